// The file system as the searcher needs it: list a folder, read a file's
// content in pieces, read a whole small file, replace a file atomically.
// Paths are bytes as the file system gives them. The real implementation is
// the default; tests install a wrapper that fails on demand through
// ScopedFileSystem.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "platform/entry_identity.h"
#include "platform/scoped_override.h"

namespace kop {

// Attribute bits of a folder entry.
constexpr std::uint32_t kAttrReadOnly = 1;
constexpr std::uint32_t kAttrHidden = 2;
constexpr std::uint32_t kAttrDirectory = 16;
constexpr std::uint32_t kAttrArchive = 32;

struct FolderEntry {
  std::string name;
  // kAttrDirectory for a real folder ("." and ".." included), kAttrHidden for
  // a name starting with ".", kAttrArchive for any other entry. The read-only
  // bit needs a stat per entry and is left to FileFacts-style callers.
  std::uint32_t attributes = 0;
};

// One open enumeration. Entries come in the order readdir gives them, "." and
// ".." included. Symbolic links to folders are left out; a link to anything
// else is listed as a file.
class FolderListing {
 public:
  virtual ~FolderListing() = default;
  // Fills *entry with the next entry; false when there are no more (or the
  // folder could not be read further).
  virtual bool Next(FolderEntry* entry) = 0;
  // Starts listing the subfolder `name` of this folder, opened relative to
  // it so the walk does not resolve the whole path again for every folder.
  // Never through a symbolic link, at any depth: where descriptors run short
  // the subfolder is opened below the folder the walk started from, no link
  // crossed on the way. nullptr when that enumeration cannot start or
  // `name` (or a folder above it) is now a link. A listing made here must
  // not outlive the listing it came from.
  virtual std::unique_ptr<FolderListing> ListSubfolder(const std::string& name) = 0;
  // Lets the folder's descriptor go, for a walk short of descriptors: the
  // entries not yet read are read into memory first, and subfolders open
  // below the folder the walk started from from then on. False when the
  // listing holds none it can let go (this default).
  virtual bool LetDescriptorGo() { return false; }
  // The size of the entry `name` of this folder, whose whole path is
  // `path`, as the system records it, a link in its place followed: looked
  // up relative to the folder's descriptor while the listing holds one,
  // else by `path` through CurrentFileSystem().FileSizeBytes (this
  // default). nullopt when the entry's facts cannot be read.
  virtual std::optional<std::int64_t> EntrySizeBytes(const std::string& name, const std::string& path);
  // The identity of the entry `name` of this folder (whose whole path is
  // `path`), a link as itself: looked up relative to the folder's descriptor
  // while the listing holds one, else by `path` (this default). nullopt
  // when the entry's facts cannot be read.
  virtual std::optional<EntryIdentity> EntryIdentityOf(const std::string& name, const std::string& path);
  // The identity of the folder this listing lists, as it was opened,
  // whatever its path names now. nullopt where it cannot be told; this
  // default cannot tell it.
  virtual std::optional<EntryIdentity> OwnIdentity() { return std::nullopt; }
};

// A folder held open, below which folders are listed by a path relative to
// it that crosses no symbolic link. Its listings may be made on any thread.
class FolderAnchor {
 public:
  virtual ~FolderAnchor() = default;
  // Lists the folder `relative` below the anchor (names joined by "/", ""
  // for the anchor's own folder). nullptr when it cannot be listed, or
  // when `relative` holds an empty, "." or ".." component, is absolute, or
  // a link lies anywhere on the way.
  virtual std::unique_ptr<FolderListing> ListBelow(const std::string& relative) = 0;
};

// True when `relative` is names joined by "/": not absolute, no empty, "."
// or ".." component. "" (a folder itself) is plain. FolderAnchor::ListBelow
// lists only such paths.
bool IsPlainRelativePath(const std::string& relative);

// Which permissions a file made by ReplaceFile gets.
enum class FileAccess {
  Shared,   // 0644 less the umask
  Private,  // 0600: only the user may read it
};

// The longest path, terminator included, that the system resolves in one
// call. Folders and files deeper down are still reached: the walk opens
// each folder relative to one it holds, and a longer path is resolved a
// piece at a time (PathAt).
constexpr std::size_t kMaxPathBytes = 4096;

// A path as the system calls that take a folder's descriptor and a name
// (openat, fstatat) take it. A path shorter than kMaxPathBytes is passed
// as it is, relative to the current folder. A longer one is split before
// its last name: the folder part is opened a piece at a time, each piece
// shorter than kMaxPathBytes and ending at a "/", links followed as the
// whole path would follow them, and the calls go relative to that folder.
class PathAt {
 public:
  explicit PathAt(const std::string& path);
  ~PathAt();
  PathAt(const PathAt&) = delete;
  PathAt& operator=(const PathAt&) = delete;
  // False when the folder part could not be opened; errno tells why.
  bool Resolved() const { return resolved_; }
  // The folder to call relative to: AT_FDCWD, or a descriptor held here.
  int Folder() const { return folder_; }
  // The name relative to Folder().
  const char* Name() const { return name_.c_str(); }

 private:
  int folder_;
  bool resolved_ = true;
  std::string name_;
};

// What follows a read position: a hole (bytes that read as zeros and that
// the file system keeps without storing them), then stored bytes up to the
// next hole.
struct DataRun {
  std::uint64_t holeBytes = 0;
  // UINT64_MAX when the next hole is not known; 0 when the run starts at the
  // end of the file.
  std::uint64_t dataBytes = UINT64_MAX;
};

// A regular file open for reading.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The size the file had when it was opened.
  virtual std::uint64_t SizeBytes() const = 0;
  // Reads up to `count` bytes into `buffer`; the number read, 0 at the end of
  // the file, -1 on a read error.
  virtual std::int64_t Read(char* buffer, std::size_t count) = 0;
  // Moves the read position past a hole that starts there: to the next
  // stored byte or, when a hole runs to the end of the file, to that end.
  // Tells the hole's length (the skipped bytes read as zeros) and the stored
  // bytes that follow it; nothing moves when the position lies in stored
  // bytes. Where holes are not known (a file system that does not tell
  // them, a failed query, a file without any) the answer is no hole and
  // data to an unknown end, so that reading on is always right. This default
  // gives that answer.
  virtual DataRun SkipToData() { return {}; }
  // Fills *facts with what the system keeps of the open file itself (its
  // device, inode, owner, mode, size and times), whatever its name names
  // now. False where they cannot be told; this default cannot tell them.
  virtual bool Facts(struct stat* facts) const {
    (void)facts;
    return false;
  }
  // Moves the read position back to the first byte, so that the same file
  // is read again whatever replaced its name meanwhile. False when it
  // cannot; this default cannot.
  virtual bool Rewind() { return false; }
  // Reads up to `count` bytes at `offset` into `buffer` without moving the
  // read position (a hole reads as zeros); the number read, 0 at or past the
  // end of the file, -1 on a read error or where the file cannot read at a
  // position. This default cannot.
  virtual std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) {
    (void)offset, (void)buffer, (void)count;
    return -1;
  }
};

struct WriteResult {
  bool ok = true;
  std::string error;  // errno text when !ok
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Starts listing `folder` (a path ending with "/"). nullptr when the
  // enumeration cannot start: missing, unreadable, not a folder, too long.
  virtual std::unique_ptr<FolderListing> ListFolder(const std::string& folder) = 0;

  // Holds `folder` (a path ending with "/", links followed as for
  // ListFolder) as an anchor. nullptr when it cannot be listed;
  // LastOpenErrno tells why. The real file system holds a descriptor; this
  // default lists `folder` + relative through ListFolder, for test file
  // systems that list by path.
  virtual std::unique_ptr<FolderAnchor> AnchorFolder(const std::string& folder);

  // Opens a regular file (a link to one included) for reading. Never opens a
  // FIFO, socket or device node. nullptr when the file cannot be opened.
  virtual std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path) = 0;

  // True when `path` names something that exists and is not a folder.
  virtual bool IsExistingFile(const std::string& path) = 0;

  // The size the system records for the entry `path` names, links followed
  // as OpenRegularFile follows them. nullopt when its facts cannot be read
  // (no such entry, a dangling link, a path that cannot be resolved). This
  // default asks the system.
  virtual std::optional<std::int64_t> FileSizeBytes(const std::string& path);

  // The whole content of a file; nullopt when it cannot be opened or read.
  virtual std::optional<std::string> ReadWholeFile(const std::string& path) = 0;

  // Replaces `path` with `content` through a temporary file in the same
  // folder and a rename, so that readers see the old file or the new one,
  // never a part. On failure the old file stays as it was and no temporary
  // file is left. The temporary file is anonymous until it is complete,
  // so a crash leaves nothing where the file system allows that; a crash
  // may leave a file named `path` + ".kopsou-tmp-" + six characters, which
  // a later successful replacement in that folder removes once it is a day
  // old.
  virtual WriteResult ReplaceFile(const std::string& path, const std::string& content, FileAccess access) = 0;
};

// The file system in force: the real one unless a test installed another.
FileSystem& CurrentFileSystem();
// The real POSIX file system.
FileSystem& RealFileSystem();

// Installs `fileSystem` for its lifetime and restores the previous one.
class ScopedFileSystem : public ScopedOverride<FileSystem> {
 public:
  explicit ScopedFileSystem(FileSystem& fileSystem);
};

// Raises the soft limit of open descriptors to the hard limit, so that a
// walk keeps more levels open; called once at start. A walk lists every
// folder under any limit, only more slowly below the deepest levels.
void RaiseOpenFileLimit();

// True when the latest ListFolder, ListSubfolder or OpenRegularFile of the
// calling thread that failed to open, failed because no descriptor was left
// (the process's or the system's); false once one opened.
bool LastOpenRanOutOfDescriptors();

// The errno of the latest failed open of the calling thread (as above); 0
// once one opened, or when the failure was not the system's.
int LastOpenErrno();

// Makes LastOpenRanOutOfDescriptors and LastOpenErrno of the calling thread
// tell an open that failed with `error`: for a file system that wraps the
// real one and refuses an open itself.
void NoteRefusedOpen(int error);

// The number of descriptors the process may open now (the soft limit);
// SIZE_MAX when there is no limit.
std::size_t OpenFileLimit();

// Creates `folder` and its missing parents, each with mode 0700 (the data
// folder lists the user's folders, which no other user is to read); folders
// that exist are left as they are. True when `folder` exists afterwards.
bool MakeFolders(const std::string& folder);

// MakeFolders, then, when `folder` is a folder of the user's own (not a
// link), takes the group's and others' permissions from it. True when it
// exists afterwards.
bool MakePrivateFolder(const std::string& folder);

// The rest of `file` from where it stands; nullopt when a read fails or it
// holds more than `maxBytes`.
std::optional<std::string> ReadRest(ReadableFile& file,
                                    std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// Writes all `size` bytes at `data` to `fd`, again after a signal; false
// (errno set) when a write fails.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace kop
