/*
 * Works out the program's folders from the environment, the process's own executable link, the
 * user database and the working folder. Each answer is a string path, and failures fall back to a
 * fixed path or "" instead of reporting an error.
 */
#include "platform/places.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kop {

std::string XdgKopsouFolder(const char* variable, const char* belowHome) {
  const char* set = std::getenv(variable);
  std::string folder;
  // Only an absolute value is used. A relative value falls back to HOME, and with HOME unset as
  // well the result becomes "/.cache/kopsou/".
  if (set != nullptr && set[0] == '/') {
    folder = set;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : "") + "/" + belowHome;
  }
  // Avoids a doubled slash: "/tmp/c/" and "/tmp/c" both give "/tmp/c/kopsou/".
  if (folder.back() != '/') folder += '/';
  return folder + "kopsou/";
}

std::string DefaultDataFolder() { return XdgKopsouFolder("XDG_CACHE_HOME", ".cache"); }

std::string ApplicationFolder() {
  char path[PATH_MAX];
  // readlink writes no terminator, so only its returned length n is used.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "./";
  std::string exe(path, static_cast<std::size_t>(n));
  // Keeps everything up to and including the last "/", for example "/opt/k/bin/kopsou" gives
  // "/opt/k/bin/".
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string ModulePath(const std::string& fileName) {
  const std::string folder = ApplicationFolder();
  const std::string besideProgram = folder + fileName;
  // A module lying beside the executable, as in a build tree, wins over the installed place.
  if (access(besideProgram.c_str(), F_OK) == 0) return besideProgram;
  return folder + KOPSOU_INSTALLED_MODULE_FOLDER + fileName;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  std::string folder;
  if (home != nullptr && home[0] == '/') {
    folder = home;
  } else if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    folder = user->pw_dir;
  }
  if (folder.empty()) return "/";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // A folder deeper than PATH_MAX can still be current.
    if (errno != ERANGE) return "/";
    // ERANGE means the buffer was too short, so it is doubled and the call retried.
    buffer.resize(buffer.size() * 2);
  }
}

bool SetCurrentFolder(const std::string& folder) {
  // c_str() would cut the path at an embedded NUL and name a different folder, so such a path is
  // refused.
  if (folder.find('\0') != std::string::npos) return false;
  return chdir(folder.c_str()) == 0;
}

std::string OwnNameOf(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::string();
  // With a null buffer, realpath allocates the result, which is freed just below.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::string();
  const std::string full = resolved;
  std::free(resolved);
  // For "/" the last slash is at 0, so the name is "".
  return full.substr(full.rfind('/') + 1);
}

bool CanOpenFolder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return false;
  // O_DIRECTORY makes the open fail for anything that is not a folder; the descriptor only proves
  // access and is closed at once.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace kop
