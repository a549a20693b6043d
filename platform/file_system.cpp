#include "platform/file_system.h"

#include <dirent.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

namespace kop {
namespace {

// Listings that hold a descriptor of their folder, over all walks and
// threads, and how many may: a walk holds one per level, and a tree can be
// deeper than the process may open. A look-ahead worker holds one listing
// at a time, briefly.
std::atomic<std::size_t> heldListings = 0;
std::atomic<std::size_t> maxHeldListings = 256;

// A quarter of the descriptors the process may open, at most 256: enough
// for the depth of any ordinary tree, and leaves the rest to the program.
void RefreshMaxHeldListings() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  maxHeldListings = std::clamp<rlim_t>(limit.rlim_cur / 4, 4, 256);
}

bool OutOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

// Whether the latest failed open of this thread failed for want of a
// descriptor; false after a successful one.
thread_local bool lastOpenOutOfDescriptors = false;
thread_local int lastOpenErrno = 0;

// Notes the outcome of an open that gave `fd`.
int NoteOpen(int fd) {
  lastOpenOutOfDescriptors = fd < 0 && OutOfDescriptors();
  lastOpenErrno = fd < 0 ? errno : 0;
  return fd;
}

// The folder a walk started from, held open so that folders below it can be
// opened by a path relative to it that no link may cross. Shared by every
// listing of one walk; its descriptor counts against no level.
struct Anchor {
  explicit Anchor(int fd) : fd(fd) {}
  ~Anchor() { close(fd); }
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;
  const int fd;
};

// The end of the piece of `path` that starts at `pos` and is the longest
// that a system call resolves: at a "/" when the rest is longer. npos when
// no "/" makes the piece short enough (no name is that long).
std::size_t PieceEnd(const std::string& path, std::size_t pos) {
  if (path.size() - pos < kMaxPathBytes) return path.size();
  const std::size_t end = path.rfind('/', pos + kMaxPathBytes - 2);
  return end == std::string::npos || end <= pos ? std::string::npos : end;
}

// OpenBeneath's openat2 for a `relative` longer than a path resolves in one
// call: each piece below the folder the one before it opened, by the same
// rules (`how`), the last with its flags, the others only as a place to go
// on from. -1 with errno set when one cannot be opened.
int OpenBeneathInPieces(int anchorFd, const std::string& relative, const open_how& how) {
  int current = anchorFd;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = PieceEnd(relative, pos);
    if (end == std::string::npos) {
      if (current != anchorFd) close(current);
      errno = ENAMETOOLONG;
      return -1;
    }
    const bool last = end == relative.size();
    open_how step = how;
    if (!last) step.flags = O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    const std::string piece = relative.substr(pos, end - pos);
    const long fd = syscall(SYS_openat2, current, piece.c_str(), &step, sizeof step);
    const int error = errno;
    if (current != anchorFd) close(current);
    errno = error;
    if (fd < 0 || last) return static_cast<int>(fd);
    current = static_cast<int>(fd);
    pos = end + 1;
  }
}

// Opens the folder `relative` (names joined by "/") below `anchorFd` for
// listing, through no symbolic link, no "." or ".." and nothing absolute;
// -1 with errno set otherwise (ELOOP, EXDEV or ENOTDIR where a link is met).
int OpenBeneath(int anchorFd, const std::string& relative) {
  if (relative.empty()) return NoteOpen(openat(anchorFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!IsPlainRelativePath(relative)) {
    errno = EXDEV;
    return NoteOpen(-1);
  }
  open_how how = {};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, anchorFd, relative.c_str(), &how, sizeof how);
  // Deeper than a path resolves in one call: a piece at a time.
  if (fd < 0 && errno == ENAMETOOLONG) return NoteOpen(OpenBeneathInPieces(anchorFd, relative, how));
  if (fd >= 0 || errno != ENOSYS) return NoteOpen(static_cast<int>(fd));
  // Without openat2: one component at a time, none of them a link.
  int current = anchorFd;
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    const std::size_t slash = std::min(relative.find('/', pos), relative.size());
    const std::string component = relative.substr(pos, slash - pos);
    const bool last = slash == relative.size();
    int next = -1;
    next = openat(current, component.c_str(),
                  (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    const int error = errno;
    if (current != anchorFd) close(current);
    errno = error;
    if (next < 0) return NoteOpen(-1);
    current = next;
    pos = slash + 1;
  }
  return NoteOpen(current);
}

// Lists a folder through getdents64 on a descriptor of its own: no DIR
// stream, no stat of the folder, one buffer per listing. Subfolders are
// opened relative to it with O_NOFOLLOW. Deeper than maxHeldListings, or
// when descriptors run out, a listing reads its remaining entries into
// memory and lets its descriptor go; subfolders of such a listing are opened
// below the walk's anchor, never through a link. So a walk lists every
// folder that listing by the whole path could list, and only those that are
// folders, not links, at every step from where it started.
class PosixFolderListing : public FolderListing {
 public:
  // `relative` is the folder's path below `anchor` ("" for the anchor's own
  // folder, else ending with "/"); `anchor` may be null for a folder listed
  // by its own path, which then anchors its subfolders itself.
  PosixFolderListing(int fd, std::shared_ptr<Anchor> anchor, std::string relative)
      : fd_(fd), anchor_(std::move(anchor)), relative_(std::move(relative)) {
    ++heldListings;
  }
  ~PosixFolderListing() override { Release(); }

  // Opens `path` (ending with "/"); nullptr when it cannot be listed.
  static std::unique_ptr<PosixFolderListing> OpenPath(const std::string& path) {
    const PathAt at(path);
    if (!at.Resolved()) return NoteOpen(-1), nullptr;
    const int fd = NoteOpen(openat(at.Folder(), at.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFolderListing>(fd, nullptr, "");
  }

  // Opens `relative` below `anchor`; nullptr when it cannot be listed or a
  // link lies on the way.
  static std::unique_ptr<PosixFolderListing> OpenBelow(std::shared_ptr<Anchor> anchor,
                                                       const std::string& relative) {
    const int fd = OpenBeneath(anchor->fd, relative);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFolderListing>(fd, std::move(anchor), relative.empty() ? "" : relative + "/");
  }

  std::unique_ptr<FolderListing> ListSubfolder(const std::string& name) override {
    if (!anchor_) {
      // The folder a walk starts from anchors the walk; its descriptor is
      // held from here on, whatever else gives way.
      if (fd_ < 0) return nullptr;
      int anchorFd = NoteOpen(fcntl(fd_, F_DUPFD_CLOEXEC, 0));
      if (anchorFd < 0) {
        if (!OutOfDescriptors()) return nullptr;
        // Short of descriptors: this listing's own becomes the anchor.
        anchorFd = ReadRestIntoMemory(true);
      }
      anchor_ = std::make_shared<Anchor>(anchorFd);
    }
    std::string relative = relative_ + name;
    std::unique_ptr<PosixFolderListing> sub;
    if (fd_ >= 0) {
      // O_NOFOLLOW: an entry swapped for a link since it was listed is not
      // entered.
      const int fd =
          NoteOpen(openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
      if (fd >= 0) {
        sub = std::make_unique<PosixFolderListing>(fd, anchor_, relative + "/");
      } else if (OutOfDescriptors()) {
        // Free this level's descriptor and try once more below the anchor.
        ReadRestIntoMemory();
      } else {
        return nullptr;
      }
    }
    if (!sub) {
      // Never by the whole path: a folder on the way may have been swapped
      // for a link since the walk passed it.
      sub = OpenBelow(anchor_, relative);
      if (!sub) return nullptr;
    }
    if (heldListings > maxHeldListings) sub->ReadRestIntoMemory();
    return sub;
  }

  bool LetDescriptorGo() override {
    // A listing by its own path anchors its subfolders with its descriptor.
    if (fd_ < 0 || !anchor_) return false;
    ReadRestIntoMemory();
    return true;
  }

  std::optional<std::int64_t> EntrySizeBytes(const std::string& name, const std::string& path) override {
    if (fd_ < 0) return FolderListing::EntrySizeBytes(name, path);
    // Relative to the folder: no path is resolved again for every file.
    struct stat st;
    if (fstatat(fd_, name.c_str(), &st, 0) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
  }

  std::optional<EntryIdentity> EntryIdentityOf(const std::string& name, const std::string& path) override {
    if (fd_ < 0) return FolderListing::EntryIdentityOf(name, path);
    return IdentityOfEntryAt(fd_, name);
  }

  std::optional<EntryIdentity> OwnIdentity() override {
    if (fd_ >= 0) return IdentityOfOpenFile(fd_);
    return identity_;
  }

  bool Next(FolderEntry* entry) override {
    if (fd_ < 0) {
      if (nextStored_ >= stored_.size()) return false;
      *entry = std::move(stored_[nextStored_++]);
      return true;
    }
    return ReadNext(entry);
  }

 private:
  struct LinuxDirent {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
  };

  void Release() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    --heldListings;
  }

  // Keeps the entries not yet read and lets the descriptor go: closed, or
  // handed to the caller when `keep` (-1 when there was none).
  int ReadRestIntoMemory(bool keep = false) {
    if (fd_ < 0) return -1;
    FolderEntry entry;
    while (ReadNext(&entry)) stored_.push_back(entry);
    buffer_.reset();
    // Told while the folder is still open: its path may name another by now.
    identity_ = IdentityOfOpenFile(fd_);
    if (!keep) {
      Release();
      return -1;
    }
    const int fd = fd_;
    fd_ = -1;
    --heldListings;
    return fd;
  }

  bool ReadNext(FolderEntry* entry) {
    // Left unfilled: zeroing 32 KiB per folder would cost more than the listing.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<Buffer>();
    char* const buffer = buffer_->bytes;
    for (;;) {
      if (position_ >= filled_) {
        const long n = syscall(SYS_getdents64, fd_, buffer, sizeof buffer_->bytes);
        if (n <= 0) return false;
        filled_ = static_cast<std::size_t>(n);
        position_ = 0;
      }
      const auto* d = reinterpret_cast<const LinuxDirent*>(buffer + position_);
      position_ += d->d_reclen;
      const char* name = d->d_name;
      bool isFolder = false;
      switch (d->d_type) {
        case DT_DIR:
          isFolder = true;
          break;
        case DT_LNK:
          // A link to a folder is neither entered nor listed; that also keeps
          // link cycles from looping. A link to anything else is a file.
          if (TargetIsFolder(name)) continue;
          break;
        case DT_UNKNOWN: {
          struct stat st;
          if (fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
          if (S_ISDIR(st.st_mode)) {
            isFolder = true;
          } else if (S_ISLNK(st.st_mode) && TargetIsFolder(name)) {
            continue;
          }
          break;
        }
        default:
          break;
      }
      entry->name.assign(name);
      entry->attributes = isFolder ? kAttrDirectory : 0;
      if (name[0] == '.') {
        entry->attributes |= kAttrHidden;
      } else if (!isFolder) {
        entry->attributes |= kAttrArchive;
      }
      return true;
    }
  }

  bool TargetIsFolder(const char* name) const {
    struct stat st;
    return fstatat(fd_, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  }

  struct Buffer {
    alignas(8) char bytes[32768];
  };

  int fd_;
  std::shared_ptr<Anchor> anchor_;
  std::string relative_;  // below the anchor: "" or ending with "/"
  std::unique_ptr<Buffer> buffer_;
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  std::vector<FolderEntry> stored_;  // after ReadRestIntoMemory
  std::size_t nextStored_ = 0;
  std::optional<EntryIdentity> identity_;  // after ReadRestIntoMemory
};

class PosixFolderAnchor : public FolderAnchor {
 public:
  explicit PosixFolderAnchor(int fd) : anchor_(std::make_shared<Anchor>(fd)) {}
  std::unique_ptr<FolderListing> ListBelow(const std::string& relative) override {
    return PosixFolderListing::OpenBelow(anchor_, relative);
  }

 private:
  std::shared_ptr<Anchor> anchor_;
};

// Reads at a position of its own (pread), so that asking where holes lie,
// which moves the descriptor's offset, never moves the reads.
class PosixReadableFile : public ReadableFile {
 public:
  PosixReadableFile(int fd, const struct stat& facts)
      : fd_(fd),
        sizeBytes_(static_cast<std::uint64_t>(facts.st_size)),
        // Blocks that cover the size leave no room for a hole: most files
        // are never asked, which would cost two calls each.
        mayHaveHoles_(static_cast<std::uint64_t>(facts.st_blocks) * 512 < sizeBytes_) {}
  ~PosixReadableFile() override { close(fd_); }

  std::uint64_t SizeBytes() const override { return sizeBytes_; }

  std::int64_t Read(char* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t n = pread(fd_, buffer, count, position_);
      if (n >= 0) {
        position_ += n;
        return n;
      }
      if (errno != EINTR) return -1;
    }
  }

  std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    for (;;) {
      const ssize_t n = pread(fd_, buffer, count, static_cast<off_t>(offset));
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

  DataRun SkipToData() override {
    if (!mayHaveHoles_) return {};
    const off_t data = lseek(fd_, position_, SEEK_DATA);
    if (data < 0) {
      // ENXIO: nothing stored from the position on. Any other failure (a
      // file system that refuses the query) leaves the reads to find out.
      if (errno != ENXIO) return {};
      struct stat facts;
      if (fstat(fd_, &facts) != 0) return {};
      if (facts.st_size <= position_) return {0, 0};
      const auto holeBytes = static_cast<std::uint64_t>(facts.st_size - position_);
      position_ = facts.st_size;
      return {holeBytes, 0};
    }
    const off_t hole = lseek(fd_, data, SEEK_HOLE);
    const auto holeBytes = static_cast<std::uint64_t>(data - position_);
    position_ = data;
    if (hole <= data) return {holeBytes, UINT64_MAX};
    return {holeBytes, static_cast<std::uint64_t>(hole - data)};
  }

  bool Facts(struct stat* facts) const override { return fstat(fd_, facts) == 0; }

  bool Rewind() override {
    position_ = 0;
    return true;
  }

 private:
  int fd_;
  std::uint64_t sizeBytes_;
  bool mayHaveHoles_;
  off_t position_ = 0;
};

// Temporary files of ReplaceFile are named after the target, this marker and
// six characters that make them unique.
constexpr char kTemporaryMarker[] = ".kopsou-tmp-";
constexpr std::size_t kTemporaryUniqueBytes = 6;
constexpr std::time_t kStaleTemporarySeconds = 24 * 60 * 60;

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<FolderListing> ListFolder(const std::string& folder) override {
    // A walk starts here: take the limit in force now.
    if (heldListings == 0) RefreshMaxHeldListings();
    return PosixFolderListing::OpenPath(folder);
  }

  std::unique_ptr<FolderAnchor> AnchorFolder(const std::string& folder) override {
    // A walk starts here: take the limit in force now.
    if (heldListings == 0) RefreshMaxHeldListings();
    const PathAt at(folder);
    if (!at.Resolved()) return NoteOpen(-1), nullptr;
    const int fd = NoteOpen(openat(at.Folder(), at.Name(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFolderAnchor>(fd);
  }

  std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path) override {
    // Look before opening: opening a FIFO would block (or release a writer
    // waiting for a reader), and opening a device may have effects of its
    // own. Should the entry turn into one of those between the two calls,
    // O_NONBLOCK keeps the open from blocking and a read then fails.
    struct stat st;
    const PathAt at(path);
    if (!at.Resolved() || fstatat(at.Folder(), at.Name(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const int fd = NoteOpen(openat(at.Folder(), at.Name(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd < 0) return nullptr;
    return std::make_unique<PosixReadableFile>(fd, st);
  }

  bool IsExistingFile(const std::string& path) override {
    struct stat st;
    const PathAt at(path);
    return at.Resolved() && fstatat(at.Folder(), at.Name(), &st, 0) == 0 && !S_ISDIR(st.st_mode);
  }

  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    auto file = OpenRegularFile(path);
    if (!file) return std::nullopt;
    return ReadRest(*file);
  }


  WriteResult ReplaceFile(const std::string& path, const std::string& content, FileAccess access) override {
    // Written first into an anonymous file, which a crash leaves nowhere,
    // then given a temporary name and renamed over the target: readers see
    // the old file or the new one, never a part.
    const std::string folder = FolderOf(path);
    std::string temporary;
    const mode_t mode = access == FileAccess::Private ? 0600 : 0644;
    int error = WriteAnonymous(folder, path, content, mode, &temporary);
    if (error == kNoAnonymousFile) error = WriteNamed(path, content, mode, &temporary);
    if (error != 0) return {false, std::strerror(error)};
    if (rename(temporary.c_str(), path.c_str()) != 0) {
      error = errno;
      unlink(temporary.c_str());
      return {false, std::strerror(error)};
    }
    // The new name lasts a power cut too once the folder is on disk.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
      fsync(folderFd);
      close(folderFd);
    }
    RemoveStaleTemporaries(folder);
    return {};
  }

 private:
  // WriteAnonymous's answer when the file system (or the system) cannot
  // make or name an anonymous file; the named way is tried then.
  static constexpr int kNoAnonymousFile = -1;

  // "dir/" for "dir/name"; "./" for a bare name.
  static std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  }

  // Writes `content` into an O_TMPFILE file in `folder`, syncs it and links
  // it at a fresh temporary name for `path`, set in *temporary. 0 on
  // success, an errno value on a write failure (nothing is left behind),
  // kNoAnonymousFile when the anonymous way is not available.
  static int WriteAnonymous(const std::string& folder, const std::string& path, const std::string& content,
                            mode_t mode, std::string* temporary) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return kNoAnonymousFile;
    if (!WriteAll(fd, content.data(), content.size()) || fsync(fd) != 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    // Through /proc an unprivileged process may link an open file; the
    // AT_EMPTY_PATH form needs a capability but no /proc.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    const auto link = [&](const std::string& name) {
      if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
      }
      return errno != EEXIST && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    };
    int result = kNoAnonymousFile;
    for (int attempt = 0; attempt < 100; ++attempt) {
      *temporary = path + kTemporaryMarker + UniqueSuffix();
      if (link(*temporary)) {
        result = 0;
        break;
      }
      if (errno != EEXIST) break;  // another name will not help
    }
    if (close(fd) != 0 && result == 0) {
      result = errno;
      unlink(temporary->c_str());
    }
    return result;
  }

  // The same through a named temporary file that exists from the start; a
  // crash leaves it behind, and RemoveStaleTemporaries takes it later.
  static int WriteNamed(const std::string& path, const std::string& content, mode_t mode,
                        std::string* temporary) {
    *temporary = path + kTemporaryMarker + "XXXXXX";
    const int fd = mkstemp(temporary->data());
    if (fd < 0) return errno;
    fchmod(fd, mode & ~CurrentUmask());
    int error = WriteAll(fd, content.data(), content.size()) && fsync(fd) == 0 ? 0 : errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) unlink(temporary->c_str());
    return error;
  }

  // Six characters of [A-Za-z0-9] from the system's random source.
  static std::string UniqueSuffix() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTemporaryUniqueBytes];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
      // Early in boot the pool may be empty; a taken name is retried anyway.
      static unsigned long counter = 0;
      const unsigned long seed = (static_cast<unsigned long>(getpid()) << 20) ^
                                 static_cast<unsigned long>(std::time(nullptr)) ^ ++counter;
      for (std::size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<unsigned char>(seed >> (i * 6));
      }
    }
    std::string suffix;
    for (unsigned char byte : bytes) suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return suffix;
  }

  // Removes the temporary files of our naming in `folder` that were last
  // written more than a day ago: left by a writer that crashed. A younger
  // one may belong to a writer still at work.
  static void RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::time_t staleBefore = std::time(nullptr) - kStaleTemporarySeconds;
    const std::string_view marker = kTemporaryMarker;
    while (const dirent* d = readdir(dir)) {
      const std::string_view name = d->d_name;
      const std::size_t at = name.rfind(marker);
      if (at == std::string_view::npos || at == 0 ||
          name.size() != at + marker.size() + kTemporaryUniqueBytes) {
        continue;
      }
      struct stat st;
      if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          st.st_mtime < staleBefore) {
        unlinkat(dirfd(dir), d->d_name, 0);
      }
    }
    closedir(dir);
  }

  static mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }
};

FileSystem* current = nullptr;

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem real;
  return real;
}

FileSystem& CurrentFileSystem() { return current != nullptr ? *current : RealFileSystem(); }

ScopedFileSystem::ScopedFileSystem(FileSystem& fileSystem) : ScopedOverride(current, fileSystem) {}

PathAt::PathAt(const std::string& path) : folder_(AT_FDCWD), name_(path) {
  if (path.size() < kMaxPathBytes) return;
  // The last name, a trailing "/" kept with it; the folder part before it.
  const std::size_t cut = path.rfind('/', path.size() - 2);
  if (cut == std::string::npos) return;  // a single name: the call says it is too long
  const std::string folder = cut == 0 ? std::string("/") : path.substr(0, cut);
  int current = AT_FDCWD;
  std::size_t pos = 0;
  if (folder[0] == '/') {
    current = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
      folder_ = -1;
      resolved_ = false;
      return;
    }
  }
  for (;;) {
    // A piece that began with "/" would start again from the root.
    while (pos < folder.size() && folder[pos] == '/') ++pos;
    if (pos >= folder.size()) break;
    const std::size_t end = PieceEnd(folder, pos);
    int next = -1;
    if (end == std::string::npos) {
      errno = ENAMETOOLONG;
    } else {
      next = openat(current, folder.substr(pos, end - pos).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    const int error = errno;
    if (current != AT_FDCWD) close(current);
    if (next < 0) {
      errno = error;
      folder_ = -1;
      resolved_ = false;
      return;
    }
    current = next;
    pos = end;
  }
  folder_ = current;
  name_ = path.substr(cut + 1);
}

PathAt::~PathAt() {
  if (folder_ >= 0) close(folder_);
}

bool IsPlainRelativePath(const std::string& relative) {
  if (relative.empty()) return true;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t slash = std::min(relative.find('/', pos), relative.size());
    const std::string_view component(relative.data() + pos, slash - pos);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == relative.size()) return true;
    pos = slash + 1;
  }
}

bool LastOpenRanOutOfDescriptors() { return lastOpenOutOfDescriptors; }

int LastOpenErrno() { return lastOpenErrno; }

void NoteRefusedOpen(int error) {
  errno = error;
  NoteOpen(-1);
}

namespace {

// Lists below a folder by joining paths: for file systems of tests, which
// list by path alone.
class PathFolderAnchor : public FolderAnchor {
 public:
  PathFolderAnchor(FileSystem& fileSystem, std::string folder)
      : fileSystem_(fileSystem), folder_(std::move(folder)) {}
  std::unique_ptr<FolderListing> ListBelow(const std::string& relative) override {
    if (!IsPlainRelativePath(relative)) return nullptr;
    return fileSystem_.ListFolder(relative.empty() ? folder_ : folder_ + relative + "/");
  }

 private:
  FileSystem& fileSystem_;
  std::string folder_;
};

}  // namespace

std::optional<std::int64_t> FolderListing::EntrySizeBytes(const std::string& name, const std::string& path) {
  (void)name;
  return CurrentFileSystem().FileSizeBytes(path);
}

std::optional<EntryIdentity> FolderListing::EntryIdentityOf(const std::string& name,
                                                            const std::string& path) {
  (void)name;
  return IdentityOfEntry(path);
}

std::optional<std::int64_t> FileSystem::FileSizeBytes(const std::string& path) {
  struct stat st;
  const PathAt at(path);
  if (!at.Resolved() || fstatat(at.Folder(), at.Name(), &st, 0) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

std::unique_ptr<FolderAnchor> FileSystem::AnchorFolder(const std::string& folder) {
  lastOpenErrno = 0;  // a test's refusal has no errno of its own
  if (!ListFolder(folder)) return nullptr;
  return std::make_unique<PathFolderAnchor>(*this, folder);
}

std::size_t OpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

void RaiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

bool MakeFolders(const std::string& folder) {
  std::string path;
  std::size_t pos = 0;
  while (pos <= folder.size()) {
    const std::size_t slash = folder.find('/', pos);
    const std::size_t end = slash == std::string::npos ? folder.size() : slash;
    path = folder.substr(0, end);
    if (!path.empty()) mkdir(path.c_str(), 0700);
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakePrivateFolder(const std::string& folder) {
  if (!MakeFolders(folder)) return false;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;  // a link to a folder: not ours to change
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0) {
    fchmod(fd, st.st_mode & 0700);
  }
  close(fd);
  return true;
}

std::optional<std::string> ReadRest(ReadableFile& file, std::size_t maxBytes) {
  std::string content;
  char piece[65536];
  for (;;) {
    const std::int64_t n = file.Read(piece, sizeof piece);
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(piece, static_cast<std::size_t>(n));
    if (content.size() > maxBytes) return std::nullopt;
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kop
