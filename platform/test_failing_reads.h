// For tests: the real file system, except that reading a file fails once a
// chosen number of bytes has been read from it, as a disk that goes bad
// midway would.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace kop {

class FailingReadsFileSystem : public FileSystem {
 public:
  explicit FailingReadsFileSystem(std::uint64_t failAfterBytes) : failAfterBytes_(failAfterBytes) {}

  std::unique_ptr<FolderListing> ListFolder(const std::string& folder) override {
    return real_.ListFolder(folder);
  }
  std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path) override {
    std::unique_ptr<ReadableFile> file = real_.OpenRegularFile(path);
    if (!file) return nullptr;
    return std::make_unique<FailingFile>(std::move(file), failAfterBytes_);
  }
  bool IsExistingFile(const std::string& path) override { return real_.IsExistingFile(path); }
  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    return real_.ReadWholeFile(path);
  }
  WriteResult ReplaceFile(const std::string& path, const std::string& content, FileAccess access) override {
    return real_.ReplaceFile(path, content, access);
  }

 private:
  class FailingFile : public ReadableFile {
   public:
    FailingFile(std::unique_ptr<ReadableFile> file, std::uint64_t failAfterBytes)
        : file_(std::move(file)), left_(failAfterBytes) {}
    std::uint64_t SizeBytes() const override { return file_->SizeBytes(); }
    std::int64_t Read(char* buffer, std::size_t count) override {
      if (left_ == 0) return -1;
      const std::int64_t n = file_->Read(buffer, count < left_ ? count : left_);
      if (n > 0) left_ -= static_cast<std::uint64_t>(n);
      return n;
    }
    // Holes skipped count as nothing read.
    DataRun SkipToData() override { return file_->SkipToData(); }
    bool Facts(struct stat* facts) const override { return file_->Facts(facts); }
    // Bytes read again count again.
    bool Rewind() override { return file_->Rewind(); }
    // Reads at a position count as reads too.
    std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
      if (left_ == 0) return -1;
      const std::int64_t n = file_->ReadAt(offset, buffer, count < left_ ? count : left_);
      if (n > 0) left_ -= static_cast<std::uint64_t>(n);
      return n;
    }

   private:
    std::unique_ptr<ReadableFile> file_;
    std::uint64_t left_;
  };

  std::uint64_t failAfterBytes_;
  FileSystem& real_ = RealFileSystem();
};

}  // namespace kop
