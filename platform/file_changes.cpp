#include "platform/file_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kop {
namespace {

bool IsUsablePath(const std::string& path) {
  // The system call would end the path at a NUL byte and act on another entry.
  return !path.empty() && path.find('\0') == std::string::npos;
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

}  // namespace kop
