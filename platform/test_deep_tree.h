// Test support: folder trees deeper than a path the system resolves whole,
// made and removed through descriptors, one level at a time.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kop {

// Makes `levels` folders named `name` below the folder `root`, each inside
// the one before, and a file "deep.txt" holding `content` in the last one;
// returns that file's path. No call resolves more than one name, so the
// path may be far longer than the system resolves at once. "" when a step
// failed.
inline std::string MakeDeepTree(const std::string& root, const std::string& name, int levels,
                                const std::string& content) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string path = root;
  for (int i = 0; i < levels; ++i) {
    if (mkdirat(fd, name.c_str(), 0755) != 0) break;
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    close(fd);
    fd = next;
    if (fd < 0) return "";
    path += "/" + name;
  }
  const int file = openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  close(fd);
  if (file < 0) return "";
  const bool written = write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(file);
  return written ? path + "/deep.txt" : "";
}

// Removes everything inside the folder open as `fd`, however deep, and
// closes `fd`.
inline void RemoveInside(int fd) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  // Again from the start until a pass removes nothing: entries removed
  // while a folder is read may hide others from that reading.
  for (bool removed = true; removed;) {
    removed = false;
    rewinddir(dir);
    while (const dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      const int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        RemoveInside(sub);
        removed |= unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) == 0;
      } else {
        removed |= unlinkat(dirfd(dir), name.c_str(), 0) == 0;
      }
    }
  }
  closedir(dir);
}

// Removes the folder `path` and everything inside it, however deep.
inline void RemoveDeepTree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  RemoveInside(fd);
  rmdir(path.c_str());
}

}  // namespace kop
