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

MoveInterlude* moveInterlude = nullptr;

bool IsUsablePath(const std::string& path) {
  // The system call would end the path at a NUL byte and act on another entry.
  return !path.empty() && path.find('\0') == std::string::npos;
}

// True when `now` tells the file `then` told, unchanged: the same device and
// inode, the same size and modification time.
bool SameUnchangedFile(const struct stat& now, const struct stat& then) {
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder of a path held open, with the name the path gives in it, so that
// an entry looked at and then removed is looked up in the same folder each
// time, whatever becomes of the folder's path meanwhile.
class HeldFolder {
 public:
  explicit HeldFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") return;
    fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~HeldFolder() {
    if (fd_ >= 0) close(fd_);
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The facts of the entry: of the entry itself (a link as itself), or
  // `throughLink` of the file it leads to. False when there is none.
  bool EntryFacts(struct stat* facts, bool throughLink) const {
    return fd_ >= 0 && fstatat(fd_, name_.c_str(), facts, throughLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
  }

  // Removes the entry. No system call removes an entry only while it names a
  // given file, so a caller checks just before; another program that puts a
  // new file in its place between that check and this one call still loses
  // that file. The window is that of two system calls in a row.
  bool Remove() const { return fd_ >= 0 && unlinkat(fd_, name_.c_str(), 0) == 0; }

  // Removes the entry while it is still `file`, unchanged (as Remove, checked
  // just before).
  bool RemoveIfStill(const struct stat& file) const {
    struct stat now;
    return EntryFacts(&now, false) && SameUnchangedFile(now, file) && Remove();
  }

 private:
  std::string name_;
  int fd_ = -1;
};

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
  // Closes the file, keeping its facts; false when writes failed on the
  // way out.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    const bool known = fstat(fd, &facts_) == 0;
    return close(fd) == 0 && known;
  }
  // The facts of the finished copy, once closed.
  const struct stat& Facts() const { return facts_; }
  void Placed() { placed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool placed_ = false;
  struct stat facts_ = {};
};

// The source of a copy: read through one descriptor from the first byte to
// the last, with the facts of the file that descriptor holds, whatever its
// name names meanwhile.
struct OpenSource {
  std::unique_ptr<ReadableFile> file;
  struct stat facts = {};
};

// Opens the regular file `path` (a link answers for its target) through the
// file-system seam. False when it cannot be read.
bool OpenSourceFile(const std::string& path, OpenSource* source) {
  source->file = CurrentFileSystem().OpenRegularFile(path);
  return source->file && source->file->Facts(&source->facts) && S_ISREG(source->facts.st_mode);
}

// Writes the content of `source` into `temporary`, holes kept as holes, with
// the source's permission bits and modification time, flushed to disk.
bool FillCopy(const OpenSource& source, TemporaryCopy& temporary, const CopyProgress& progress) {
  if (!temporary.IsOpen()) return false;
  ReadableFile& in = *source.file;
  const auto total = static_cast<std::uint64_t>(source.facts.st_size);
  std::vector<char> piece(kPieceBytes);
  std::uint64_t done = 0;
  for (;;) {
    // A hole stays a hole: the copy's write position moves past it, and only
    // the stored bytes that follow are read and written.
    const DataRun run = in.SkipToData();
    if (run.holeBytes > 0 && lseek(temporary.Fd(), static_cast<off_t>(run.holeBytes), SEEK_CUR) < 0) {
      return false;
    }
    done += run.holeBytes;
    const std::size_t wanted = run.dataBytes < piece.size() ? static_cast<std::size_t>(run.dataBytes) : piece.size();
    const std::int64_t n = wanted == 0 ? 0 : in.Read(piece.data(), wanted);
    if (n < 0) return false;
    if (n > 0 && !WriteAll(temporary.Fd(), piece.data(), static_cast<std::size_t>(n))) return false;
    done += static_cast<std::uint64_t>(n);
    if ((n > 0 || run.holeBytes > 0) && progress && !progress(done, total)) return false;
    if (n == 0) break;
  }
  // A hole at the end has no bytes after it to write: the length makes it.
  if (ftruncate(temporary.Fd(), static_cast<off_t>(done)) != 0) return false;
  struct stat copy;
  if (fstat(temporary.Fd(), &copy) != 0) return false;
  // Set-user-ID and set-group-ID run a program with its owner's or its
  // group's rights. A copy that belongs to another owner or group than the
  // source (any copy of another user's file: it belongs to whoever copies)
  // would lend that one's rights instead, so it goes without them.
  mode_t mode = source.facts.st_mode & 07777;
  if (copy.st_uid != source.facts.st_uid || copy.st_gid != source.facts.st_gid) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  const timespec times[2] = {source.facts.st_atim, source.facts.st_mtim};
  return fchmod(temporary.Fd(), mode) == 0 && futimens(temporary.Fd(), times) == 0 &&
         fsync(temporary.Fd()) == 0 && temporary.Close();
}

// Puts `from` in place as `to` unless `to` exists, in one step that no other
// program can come between. False with both as they were otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A file system that refuses the flag: a hard link fails as well on an
  // existing name, and then the old name goes while it still names the
  // file linked (as HeldFolder::Remove, checked just before).
  if (link(from.c_str(), to.c_str()) != 0) return false;
  struct stat linked;
  struct stat old;
  if (lstat(to.c_str(), &linked) == 0 && lstat(from.c_str(), &old) == 0 && SameFile(old, linked)) {
    unlink(from.c_str());
  }
  return true;
}

// What the name of a moved file names by the time the copy is in place.
enum class SourceNow {
  Copied,   // the file copied, unchanged
  Written,  // the file copied, written to or touched since
  Other,    // another file, or nothing
};

// Compares the entry of `folder` with `entry`, the entry as it was before
// the copy (a link as itself), and what it leads to with `copied`, the file
// the copy was read from.
SourceNow CheckSource(const HeldFolder& folder, const struct stat& entry, const struct stat& copied) {
  struct stat entryNow;
  struct stat fileNow;
  if (!folder.EntryFacts(&entryNow, false) || !folder.EntryFacts(&fileNow, true)) return SourceNow::Other;
  if (SameUnchangedFile(entryNow, entry) && SameUnchangedFile(fileNow, copied)) return SourceNow::Copied;
  if (SameFile(entryNow, entry) && SameFile(fileNow, copied)) return SourceNow::Written;
  return SourceNow::Other;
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
  OpenSource in;
  if (!OpenSourceFile(source, &in)) return false;
  struct stat targetFacts;
  if (stat(target.c_str(), &targetFacts) == 0) {
    if (S_ISDIR(targetFacts.st_mode)) return false;
    // Writing onto the source itself would empty it before it is read.
    if (SameFile(targetFacts, in.facts)) return false;
  }
  TemporaryCopy temporary(target);
  if (!FillCopy(in, temporary, progress)) return false;
  if (rename(temporary.Path().c_str(), target.c_str()) != 0) return false;
  temporary.Placed();
  return true;
}

bool MoveFileNoReplace(const std::string& source, const std::string& target, const CopyProgress& progress) {
  return MoveFileChecked(source, target, progress) == MoveOutcome::kMoved;
}

MoveOutcome MoveFileChecked(const std::string& source, const std::string& target, const CopyProgress& progress) {
  if (!IsUsablePath(source) || !IsUsablePath(target)) return MoveOutcome::kFailed;
  if (RenameNoReplace(source, target)) return MoveOutcome::kMoved;
  if (errno != EXDEV) return MoveOutcome::kFailed;
  // Another file system: copy, place without replacing, check, then remove.
  // An existing target is refused before the copy; the placing refuses it
  // again should one appear meanwhile.
  struct stat facts;
  if (lstat(target.c_str(), &facts) == 0) return MoveOutcome::kFailed;
  const HeldFolder sourceFolder(source);
  struct stat entry;
  if (!sourceFolder.EntryFacts(&entry, false)) return MoveOutcome::kFailed;
  OpenSource in;
  if (!OpenSourceFile(source, &in)) return MoveOutcome::kFailed;
  const HeldFolder targetFolder(target);
  TemporaryCopy temporary(target);
  if (!FillCopy(in, temporary, progress)) return MoveOutcome::kFailed;
  if (!RenameNoReplace(temporary.Path(), target)) return MoveOutcome::kFailed;
  temporary.Placed();
  if (moveInterlude != nullptr) (*moveInterlude)();
  // The source goes only while its name still names the file copied, as it
  // was copied: another program may have saved a new version under the name
  // meanwhile, or written to it. Then both stay and the move fails. A copy of
  // a file the name no longer names stays at the target, where it may be
  // the only copy of that file left; a copy of a file written to since goes
  // again, as the source holds that file, newer.
  switch (CheckSource(sourceFolder, entry, in.facts)) {
    case SourceNow::Copied:
      break;
    case SourceNow::Written:
      targetFolder.RemoveIfStill(temporary.Facts());
      return MoveOutcome::kSourceChanged;
    case SourceNow::Other:
      return MoveOutcome::kSourceChanged;
  }
  if (!sourceFolder.Remove()) {
    targetFolder.RemoveIfStill(temporary.Facts());
    return MoveOutcome::kFailed;
  }
  return MoveOutcome::kMoved;
}

ScopedMoveInterlude::ScopedMoveInterlude(MoveInterlude& interlude) : ScopedOverride(moveInterlude, interlude) {}

}  // namespace kop
