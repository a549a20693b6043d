// Test support: a file system that wraps the real one to fail on demand or
// to list folders in a fixed order.
#pragma once

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kop {

// Wraps the real file system: lists folders sorted by name ("." and ".."
// first, as byte order gives them, or last when a test asks) so that walks
// report in a known order, adds made-up files to folders, counts the files
// opened for reading, and fails the operations a test names.
// Look-ahead workers call it from their threads; a test changes it only
// between requests.
class ScriptedFileSystem : public FileSystem {
 public:
  std::set<std::string> unreadable;  // paths that cannot be opened
  bool failReplace = false;          // ReplaceFile fails
  // ReplaceFile succeeds this many more times and then fails, as if the
  // program had ended there; negative: no limit.
  int replacesLeft = -1;
  std::set<std::string> unlistable;  // folders (ending with "/") that cannot be listed
  // Folders (ending with "/") that cannot be listed, and the errno that
  // their listing fails with.
  std::map<std::string, int> refusedWith;
  // Listing a folder or opening a file throws on any thread but the one that
  // made this file system when this says so for the path.
  std::function<bool(const std::string&)> throwsOffThread;
  // Opens on the thread that made this file system that fail once each for
  // want of descriptors, as when look-ahead workers hold them all: folders
  // (ending with "/") and files. A path is taken out when it was refused.
  std::set<std::string> outOfDescriptorsOnce;
  // Opens on any other thread that fail for want of descriptors when this
  // says so for the path, as when the walk's levels hold them all; counted
  // in refusedOffThread.
  std::function<bool(const std::string&)> outOfDescriptorsOffThread;
  std::atomic<int> refusedOffThread = 0;
  // Called as each folder (ending with "/") is listed, on any thread: a
  // test's clock moves on here as far as a slow disk would take.
  std::function<void(const std::string&)> onListing;
  // Called with the path of each file opened here, once it is open, on any
  // thread.
  std::function<void(const std::string&)> opened;
  std::atomic<int> filesOpened = 0;  // look-ahead workers open files too
  // Paths whose size cannot be read, as for a file gone since it was
  // listed.
  std::set<std::string> sizeless;
  std::atomic<int> sizesRead = 0;            // by the walk and the workers
  std::atomic<std::uint64_t> bytesRead = 0;  // by every file opened here
  // Lists names in descending byte order instead: "." and ".." come last,
  // as on a real file system any entry may come first.
  bool descending = false;
  // Folders (ending with "/") listed with this many more regular files,
  // "made0.txt", "made1.txt" and on, that exist nowhere: a folder of any
  // size without touching the disk. Only their names can be used.
  std::map<std::string, std::size_t> madeUpFiles;

  std::unique_ptr<FolderListing> ListFolder(const std::string& folder) override {
    ThrowOffThread(folder);
    if (onListing) onListing(folder);
    if (unlistable.count(folder) != 0 || RefusedForDescriptors(folder)) return nullptr;
    if (const auto refused = refusedWith.find(folder); refused != refusedWith.end()) {
      NoteRefusedOpen(refused->second);
      return nullptr;
    }
    auto listing = real_.ListFolder(folder);
    if (!listing) return nullptr;
    auto sorted = std::make_unique<SortedListing>(*this, folder);
    sorted->identity = listing->OwnIdentity();
    FolderEntry entry;
    while (listing->Next(&entry)) sorted->entries.push_back(entry);
    const auto madeUp = madeUpFiles.find(folder);
    for (std::size_t i = 0; madeUp != madeUpFiles.end() && i < madeUp->second; ++i) {
      sorted->entries.push_back({"made" + std::to_string(i) + ".txt", kAttrArchive});
    }
    std::sort(sorted->entries.begin(), sorted->entries.end(), [this](const FolderEntry& a, const FolderEntry& b) {
      return descending ? a.name > b.name : a.name < b.name;
    });
    return sorted;
  }
  std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path) override {
    ThrowOffThread(path);
    ++filesOpened;
    if (unreadable.count(path) != 0 || RefusedForDescriptors(path)) return nullptr;
    auto file = real_.OpenRegularFile(path);
    if (!file) return nullptr;
    if (opened) opened(path);
    return std::make_unique<CountingFile>(*this, std::move(file));
  }
  bool IsExistingFile(const std::string& path) override { return real_.IsExistingFile(path); }
  std::optional<std::int64_t> FileSizeBytes(const std::string& path) override {
    ++sizesRead;
    if (sizeless.count(path) != 0) return std::nullopt;
    return real_.FileSizeBytes(path);
  }
  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    return real_.ReadWholeFile(path);
  }
  WriteResult ReplaceFile(const std::string& path, const std::string& content, FileAccess access) override {
    if (failReplace || replacesLeft == 0) return {false, "injected failure"};
    if (replacesLeft > 0) --replacesLeft;
    return real_.ReplaceFile(path, content, access);
  }

 private:
  void ThrowOffThread(const std::string& path) const {
    if (throwsOffThread && std::this_thread::get_id() != madeBy_ && throwsOffThread(path)) {
      throw std::runtime_error("injected failure off the calling thread");
    }
  }

  bool RefusedForDescriptors(const std::string& path) {
    if (std::this_thread::get_id() != madeBy_) {
      if (!outOfDescriptorsOffThread || !outOfDescriptorsOffThread(path)) return false;
      ++refusedOffThread;
    } else if (outOfDescriptorsOnce.erase(path) == 0) {
      return false;
    }
    NoteRefusedOpen(EMFILE);
    return true;
  }

  struct CountingFile : ReadableFile {
    CountingFile(ScriptedFileSystem& owner, std::unique_ptr<ReadableFile> real)
        : owner(owner), real(std::move(real)) {}
    std::uint64_t SizeBytes() const override { return real->SizeBytes(); }
    std::int64_t Read(char* buffer, std::size_t count) override {
      const std::int64_t n = real->Read(buffer, count);
      if (n > 0) owner.bytesRead += static_cast<std::uint64_t>(n);
      return n;
    }
    DataRun SkipToData() override { return real->SkipToData(); }
    bool Rewind() override { return real->Rewind(); }
    bool Facts(struct stat* facts) const override { return real->Facts(facts); }
    std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
      return real->ReadAt(offset, buffer, count);
    }
    ScriptedFileSystem& owner;
    std::unique_ptr<ReadableFile> real;
  };

  struct SortedListing : FolderListing {
    SortedListing(ScriptedFileSystem& owner, std::string folder) : owner(owner), folder(std::move(folder)) {}
    std::unique_ptr<FolderListing> ListSubfolder(const std::string& name) override {
      return owner.ListFolder(folder + name + "/");
    }
    ScriptedFileSystem& owner;
    std::string folder;
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
    std::optional<EntryIdentity> identity;
    std::optional<EntryIdentity> OwnIdentity() override { return identity; }
    bool Next(FolderEntry* entry) override {
      if (next >= entries.size()) return false;
      *entry = entries[next++];
      return true;
    }
  };
  FileSystem& real_ = RealFileSystem();
  const std::thread::id madeBy_ = std::this_thread::get_id();
};

}  // namespace kop
