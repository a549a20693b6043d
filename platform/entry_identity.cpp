#include "platform/entry_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kop {
namespace {

EntryIdentity IdentityOf(const struct stat& facts) {
  // The kernel's devices have 12 bits of major and 20 of minor number.
  const std::uint32_t device =
      static_cast<std::uint32_t>((major(facts.st_dev) << 20) | (minor(facts.st_dev) & 0xfffff));
  return {device, static_cast<std::uint32_t>(facts.st_mode & S_IFMT),
          static_cast<std::uint64_t>(facts.st_ino)};
}

}  // namespace

std::optional<EntryIdentity> IdentityOfEntry(const std::string& path) {
  return IdentityOfEntryAt(AT_FDCWD, path);
}

std::optional<EntryIdentity> IdentityOfEntryAt(int folderFd, const std::string& name) {
  // The system call would end the name at a NUL byte and look at another entry.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  struct stat facts;
  if (fstatat(folderFd, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return IdentityOf(facts);
}

std::optional<EntryIdentity> IdentityOfFolder(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  struct stat facts;
  if (stat(path.c_str(), &facts) != 0) return std::nullopt;
  return IdentityOf(facts);
}

std::optional<EntryIdentity> IdentityOfOpenFile(int fd) {
  struct stat facts;
  if (fstat(fd, &facts) != 0) return std::nullopt;
  return IdentityOf(facts);
}

bool EntryChanged(const std::string& path, const EntryIdentity& listed) {
  if (!listed.Known()) return false;
  const std::optional<EntryIdentity> now = IdentityOfEntry(path);
  return now && *now != listed;
}

}  // namespace kop
