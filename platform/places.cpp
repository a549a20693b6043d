#include "platform/places.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kop {

std::string DefaultDataFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string folder;
  if (cache != nullptr && cache[0] == '/') {
    folder = cache;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : "") + "/.cache";
  }
  if (folder.back() != '/') folder += '/';
  return folder + "kopsou/";
}

std::string ApplicationFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // A folder deeper than PATH_MAX can still be current.
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

bool SetCurrentFolder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return false;
  return chdir(folder.c_str()) == 0;
}

bool CanOpenFolder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return false;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace kop
