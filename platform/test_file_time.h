// For tests: gives a file a chosen modification time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace kop {

// Sets the modification time of `path` (a link's target) to `unixSeconds`
// plus `nanoseconds` after 1970-01-01 00:00 UTC. False when it cannot be set
// or the file system cannot hold that time (ext4 ends at 2446, tmpfs does not).
inline bool SetModifiedTime(const std::string& path, std::int64_t unixSeconds, long nanoseconds = 0) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), nanoseconds}};
  struct stat st;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && stat(path.c_str(), &st) == 0 &&
         st.st_mtim.tv_sec == unixSeconds && st.st_mtim.tv_nsec == nanoseconds;
}

}  // namespace kop
