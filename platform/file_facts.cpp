#include "platform/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/file_system.h"

namespace kop {

std::optional<FileFacts> ReadFileFacts(const std::string& path) {
  // The system call would end the path at a NUL byte and answer for another
  // entry.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct stat st;
  const PathAt at(path);
  if (!at.Resolved() || fstatat(at.Folder(), at.Name(), &st, 0) != 0) return std::nullopt;
  FileFacts facts;
  facts.isFolder = S_ISDIR(st.st_mode);
  facts.sizeBytes = static_cast<std::int64_t>(st.st_size);
  facts.modified.unixSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  facts.modified.nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
  return facts;
}

std::optional<LocalTimeFields> ToLocalTimeFields(FileTime time) {
  const time_t seconds = static_cast<time_t>(time.unixSeconds);
  tm local;
  // localtime_r picks the zone's offset for this moment, not today's.
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  LocalTimeFields fields;
  fields.year = static_cast<std::int64_t>(local.tm_year) + 1900;
  fields.month = local.tm_mon + 1;
  fields.day = local.tm_mday;
  fields.hour = local.tm_hour;
  fields.minute = local.tm_min;
  // A leap second (60) is kept in the minute it belongs to.
  fields.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  fields.millisecond = time.nanoseconds / 1000000;
  return fields;
}

}  // namespace kop
