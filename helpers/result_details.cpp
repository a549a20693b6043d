/*
 * Path pieces and status-bar detail lines for a result. The folder part and the extension come
 * from a byte search from the end for "/" and ".". The detail lines join the length, its readable
 * form from ReadableSizeText and the date from DateTimeText.
 */
#include "helpers/result_details.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <limits>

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
  // A dot before the last slash belongs to a folder name, so there is no extension; with no slash,
  // any last dot counts.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string DateTimeText(double localDays) {
  const LocalTimeFields t = DecodeLocalDateTime(localDays);
  char text[64];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02d-%02d %d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::string ReadableSizeText(std::int64_t sizeBytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  if (sizeBytes < 1024) return {};
  // Tenths of the unit, rounded half up, in integers: a double would round
  // sizes near 2^63 on its own.
  const unsigned __int128 size = static_cast<std::uint64_t>(sizeBytes);
  std::size_t unit = 0;
  unsigned __int128 divisor = 1024;
  // Steps up while the size reaches 1024 of the next unit, stopping at TB; 5 GiB stops at GB with
  // a divisor of 2^30.
  while (unit + 1 < std::size(kUnits) && size >= divisor * 1024) {
    ++unit;
    divisor *= 1024;
  }
  // Rounds size*10/divisor half up as (size*20 + divisor)/(divisor*2): 1536 bytes gives 31744/2048
  // = 15, that is 1.5 KB. The 128-bit width keeps size*20 from overflowing near 2^63.
  unsigned __int128 tenths = (size * 20 + divisor) / (divisor * 2);
  // 1023.95 KB and more reads as 1.0 MB, not as 1024.0 KB.
  if (tenths >= 10240 && unit + 1 < std::size(kUnits)) {
    ++unit;
    divisor *= 1024;
    tenths = (size * 20 + divisor) / (divisor * 2);
  }
  return std::to_string(static_cast<std::uint64_t>(tenths / 10)) + "." +
         std::to_string(static_cast<unsigned>(tenths % 10)) + " " + kUnits[unit];
}

std::string DetailLineText(std::int64_t lengthBytes, double modifiedLocalDays) {
  // The negative length alone decides; the time is not read.
  if (lengthBytes < 0) return "文件不存在";
  std::string text = "文件长度" + std::to_string(lengthBytes);
  const std::string readable = ReadableSizeText(lengthBytes);
  if (!readable.empty()) text += "（" + readable + "）";
  return text + "，最后修改日期" + DateTimeText(modifiedLocalDays);
}

std::string MemberDetailLineText(const std::string& shownArchive, const std::string& shownMember,
                                 std::optional<std::uint64_t> lengthBytes, double modifiedLocalDays) {
  std::string text = "文件长度";
  if (lengthBytes) {
    text += std::to_string(*lengthBytes);
    // Beyond the largest signed length the unit is TB all the same.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // The clamp keeps the cast from turning a length above 2^63 - 1 into a negative value, which
    // ReadableSizeText would treat as below 1024 and leave empty.
    const std::string readable =
        ReadableSizeText(static_cast<std::int64_t>(std::min(*lengthBytes, kLargest)));
    if (!readable.empty()) text += "（" + readable + "）";
  } else {
    text += "未知";
  }
  return text + "，最后修改日期" + DateTimeText(modifiedLocalDays) + "，压缩包“" + shownArchive + "”内的“" +
         shownMember + "”";
}

}  // namespace kop
