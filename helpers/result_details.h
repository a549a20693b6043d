// What the result actions read from a path and show about it: the folder
// part and the extension of a path, a relative path taken against a folder,
// and the detail line of the status bar, of a file and of a member of an
// archive.
// Paths split at "/" only; no byte of a double-byte character of code page
// 936 equals "/" or ".", so a byte search is right in both code pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kop {

// Everything up to and including the last "/"; empty when there is none.
std::string FolderPart(const std::string& path);

// The path that `path` names when taken against the absolute folder
// `folder`: `path` itself when it is absolute or `folder` is empty,
// otherwise `folder`, a "/" unless `folder` ends with one, and `path`. The
// bytes are joined as they are, "." and ".." parts included.
std::string PathInFolder(const std::string& folder, const std::string& path);

// The text from the last "." to the end, dot included, when that dot comes
// after the last "/"; empty otherwise.
std::string ExtensionOf(const std::string& path);

// The local date-time value `localDays` written as the date with "-", a
// blank and the time: the hour on the 24-hour clock without a leading zero,
// then minutes and seconds, two digits each, joined by ":"
// ("2024-10-01 9:30:00"). 0 gives "1899-12-30 0:00:00".
std::string DateTimeText(double localDays);

// `sizeBytes` in the largest of KB, MB, GB and TB (1024 bytes, 1024 KB, ...)
// that it reaches, with one decimal rounded half up ("2.0 GB", "1.5 KB");
// a size that rounds to 1024.0 of a unit is written in the next one. Sizes
// beyond 1024 TB stay in TB. Empty below 1024 bytes.
std::string ReadableSizeText(std::int64_t sizeBytes);

// "文件长度<length>，最后修改日期<DateTimeText(modifiedLocalDays)>", UTF-8,
// with "（<ReadableSizeText>）" after the length from 1024 bytes on;
// "文件不存在" for a negative length, the mark of a file that is gone.
std::string DetailLineText(std::int64_t lengthBytes, double modifiedLocalDays);

// The detail line of a member of an archive, UTF-8:
// "文件长度<length>，最后修改日期<date>，压缩包“<archive>”内的“<member>”",
// the length and the date as DetailLineText writes them ("文件长度未知"
// where the archive does not tell the member's length), then the archive
// and the member as the window shows them (UTF-8): the facts first, where a
// narrow status bar keeps them in view.
std::string MemberDetailLineText(const std::string& shownArchive, const std::string& shownMember,
                                 std::optional<std::uint64_t> lengthBytes, double modifiedLocalDays);

}  // namespace kop
