#include "platform/file_changes.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace kop {
namespace {

constexpr std::size_t kPieceBytes = 1 << 20;

bool IsUsablePath(const std::string& path) {
  // The system call would end the path at a NUL byte and act on another entry.
  return !path.empty() && path.find('\0') == std::string::npos;
}

// A temporary file beside `target`, removed when it goes out of scope
// unless it was put in place.
class TemporaryCopy {
 public:
  explicit TemporaryCopy(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    path_ = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".kopsou-copy-XXXXXX";
    fd_ = mkstemp(path_.data());
    created_ = fd_ >= 0;
  }
  ~TemporaryCopy() {
    if (fd_ >= 0) close(fd_);
    if (created_ && !placed_) unlink(path_.c_str());
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Closes the file; false when writes failed on the way out.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  void Placed() { placed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool placed_ = false;
};

// Writes the content of `source` (facts `sourceFacts`) into `temporary`,
// with the source's permission bits and modification time, flushed to disk.
bool FillCopy(const std::string& source, const struct stat& sourceFacts, TemporaryCopy& temporary,
              const CopyProgress& progress) {
  if (!temporary.IsOpen()) return false;
  std::unique_ptr<ReadableFile> in = CurrentFileSystem().OpenRegularFile(source);
  if (!in) return false;
  const std::uint64_t total = in->SizeBytes();
  std::vector<char> piece(kPieceBytes);
  std::uint64_t done = 0;
  for (;;) {
    const std::int64_t n = in->Read(piece.data(), piece.size());
    if (n < 0) return false;
    if (n == 0) break;
    if (!WriteAll(temporary.Fd(), piece.data(), static_cast<std::size_t>(n))) return false;
    done += static_cast<std::uint64_t>(n);
    if (progress && !progress(done, total)) return false;
  }
  const timespec times[2] = {sourceFacts.st_atim, sourceFacts.st_mtim};
  return fchmod(temporary.Fd(), sourceFacts.st_mode & 07777) == 0 && futimens(temporary.Fd(), times) == 0 &&
         fsync(temporary.Fd()) == 0 && temporary.Close();
}

// Puts `from` in place as `to` unless `to` exists, in one step that no other
// program can come between. False with both as they were otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A file system that refuses the flag: a hard link fails as well on an
  // existing name, and then the old name goes.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

}  // namespace

bool SetOwnerWritable(const std::string& path, bool writable) {
  if (!IsUsablePath(path)) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  mode_t mode = st.st_mode & 07777;
  mode = writable ? (mode | S_IWUSR) : (mode & ~static_cast<mode_t>(S_IWUSR));
  // Should the entry have become a link since the lstat, NOFOLLOW keeps its
  // target untouched (the call then fails).
  return fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}

bool RemoveEntry(const std::string& path) {
  if (!IsUsablePath(path)) return false;
  // unlink never removes a folder and never follows a link.
  return unlink(path.c_str()) == 0;
}

ListedChange RemoveListedEntry(const std::string& path, const EntryIdentity& listed) {
  if (!IsUsablePath(path)) return ListedChange::kFailed;
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  if (name.empty() || name == "." || name == "..") return ListedChange::kFailed;
  // Held from the check to the removal: the name is compared and removed in
  // the one folder, whatever happens to the path above it meanwhile.
  const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return ListedChange::kFailed;
  ListedChange outcome = ListedChange::kFailed;
  const std::optional<EntryIdentity> now = IdentityOfEntryAt(folderFd, name);
  if (now && listed.Known() && *now != listed) {
    outcome = ListedChange::kChanged;
  } else if (unlinkat(folderFd, name.c_str(), 0) == 0) {
    outcome = ListedChange::kDone;
  }
  close(folderFd);
  return outcome;
}

bool CopyFileReplacing(const std::string& source, const std::string& target, const CopyProgress& progress) {
  if (!IsUsablePath(source) || !IsUsablePath(target)) return false;
  struct stat sourceFacts;
  if (stat(source.c_str(), &sourceFacts) != 0 || !S_ISREG(sourceFacts.st_mode)) return false;
  struct stat targetFacts;
  if (stat(target.c_str(), &targetFacts) == 0) {
    if (S_ISDIR(targetFacts.st_mode)) return false;
    // Writing onto the source itself would empty it before it is read.
    if (targetFacts.st_dev == sourceFacts.st_dev && targetFacts.st_ino == sourceFacts.st_ino) return false;
  }
  TemporaryCopy temporary(target);
  if (!FillCopy(source, sourceFacts, temporary, progress)) return false;
  if (rename(temporary.Path().c_str(), target.c_str()) != 0) return false;
  temporary.Placed();
  return true;
}

bool MoveFileNoReplace(const std::string& source, const std::string& target, const CopyProgress& progress) {
  if (!IsUsablePath(source) || !IsUsablePath(target)) return false;
  if (RenameNoReplace(source, target)) return true;
  if (errno != EXDEV) return false;
  // Another file system: copy, place without replacing, then remove. An
  // existing target is refused before the copy; the placing refuses it
  // again should one appear meanwhile.
  struct stat facts;
  if (lstat(target.c_str(), &facts) == 0) return false;
  struct stat sourceFacts;
  if (stat(source.c_str(), &sourceFacts) != 0 || !S_ISREG(sourceFacts.st_mode)) return false;
  TemporaryCopy temporary(target);
  if (!FillCopy(source, sourceFacts, temporary, progress)) return false;
  if (!RenameNoReplace(temporary.Path(), target)) return false;
  temporary.Placed();
  if (unlink(source.c_str()) != 0) {
    unlink(target.c_str());
    return false;
  }
  return true;
}

}  // namespace kop
