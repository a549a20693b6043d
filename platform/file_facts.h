// Facts about one file-system entry (what kind it is, its size, its
// modification time) and a file time's local calendar fields. A lookup takes
// the path literally, follows symbolic links and needs no toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kop {

// A moment as the file system records it: seconds since 1970-01-01 00:00 UTC
// (negative before) plus 0 to 999999999 nanoseconds.
struct FileTime {
  std::int64_t unixSeconds = 0;
  std::int32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

struct FileFacts {
  bool isFolder = false;
  // The size the system records for the entry (for a folder, a file-system
  // detail of no meaning to the user).
  std::int64_t sizeBytes = 0;
  FileTime modified;
};

// The facts of the entry `path` names, after following symbolic links; a
// relative path is taken against the process's current folder. "*" and "?"
// are ordinary characters. nullopt when there is no such entry, a link points
// to nothing, the path cannot be resolved, or it holds a NUL byte.
std::optional<FileFacts> ReadFileFacts(const std::string& path);

// A local date and time of day, millisecond resolution.
struct LocalTimeFields {
  std::int64_t year = 0;  // may lie before year 1 or after 9999
  int month = 1;          // 1-12
  int day = 1;            // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// `time` in local time under the time-zone rules (TZ) that apply at that very
// moment, daylight saving included; the part below a millisecond is dropped.
// nullopt when the year does not fit the system's calendar fields.
std::optional<LocalTimeFields> ToLocalTimeFields(FileTime time);

}  // namespace kop
