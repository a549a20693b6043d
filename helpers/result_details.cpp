#include "helpers/result_details.h"

#include <cinttypes>
#include <cstdio>

#include "helpers/kopFile.h"

namespace kop {

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string PathInFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || (!path.empty() && path.front() == '/')) return path;
  return folder.back() == '/' ? folder + path : folder + "/" + path;
}

std::string ExtensionOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string DateTimeText(double localDays) {
  const LocalTimeFields t = DecodeLocalDateTime(localDays);
  char text[64];
  // The long time carries the minutes, and the pattern's own "nn" writes
  // them once more.
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02d-%02d %d:%02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.minute);
  return text;
}

std::string DetailLineText(std::int64_t lengthBytes, double modifiedLocalDays) {
  return "文件长度" + std::to_string(lengthBytes) + "，最后修改日期" + DateTimeText(modifiedLocalDays);
}

}  // namespace kop
