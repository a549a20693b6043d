/*
 * Builds the status texts of a search. The finished and stopped summaries share one formatter.
 * Folder reasons fall back from folder words to general error words, then to strerror. Archive
 * reasons join a bound's text with the encrypted-member count. TerminalSafeText walks the bytes
 * one character at a time with a UTF-8 or code page 936 decoder and escapes controls and invalid
 * bytes.
 */
#include "helpers/search_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kop {

// Any byte above 32 makes the text not blank, so each byte of a multibyte character counts as
// content; an empty string is blank.
bool IsBlankText(const std::string& text) {
  for (unsigned char byte : text) {
    if (byte > 32) return false;
  }
  return true;
}

double ElapsedSeconds(double startDays, double endDays) { return (endDays - startDays) * 3600.0 * 24.0; }

namespace {

// The summary's shape after its opening words ("搜索完毕", "已停止").
std::string SummaryText(const char* opening, int count, double seconds, bool moreCriteriaUsed) {
  char text[160];
  // snprintf stops at the 160-byte buffer, so a longer text would be cut short rather than written
  // past the buffer.
  std::snprintf(text, sizeof text, "%s,找到文件%d个,耗时：%.2f秒", opening, count, seconds);
  return moreCriteriaUsed ? std::string(text) + "（已用更多条件）" : std::string(text);
}

}  // namespace

std::string SearchSummaryText(int count, double seconds, bool moreCriteriaUsed) {
  return SummaryText("搜索完毕", count, seconds, moreCriteriaUsed);
}

std::string StoppedSearchSummaryText(int count, double seconds, bool moreCriteriaUsed) {
  return SummaryText("已停止", count, seconds, moreCriteriaUsed);
}

std::string RunningCountText(int count) { return "已找到" + std::to_string(count) + "个"; }

std::string FolderRecordTimeText(const std::optional<FileTime>& written) {
  if (!written) return std::string();
  const std::optional<LocalTimeFields> t = ToLocalTimeFields(*written);
  // The year bounds keep %04d at four digits, so the text is yyyy-mm-dd hh:mm; the seconds are
  // left out, not rounded.
  if (!t || t->year < 1 || t->year > 9999) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", static_cast<int>(t->year), t->month, t->day,
                t->hour, t->minute);
  return std::string("，文件夹记录于") + text;
}

std::string UnreadFoldersText(std::size_t count) {
  if (count == 0) return std::string();
  return "，" + std::to_string(count) + "个文件夹无法读取";
}

namespace {

// The system's reason for `error` as the window says it.
std::string ErrorReasonText(int error) {
  switch (error) {
    case ENOENT:
      return "文件不存在";
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOEXEC:
      return "不是可执行的程序";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case ENOMEM:
      return "内存不足";
    case EAGAIN:
      return "资源暂时不足";
    default:
      return std::strerror(error);
  }
}

// Why a folder could not be listed, as the window says it.
std::string FolderReasonText(int error) {
  // Checked before ErrorReasonText, so ENOENT on a folder reads as a folder that is gone rather
  // than a missing file.
  switch (error) {
    case ENOENT:
      return "文件夹已不存在";
    case ENOTDIR:
    case ELOOP:
      // A folder swapped for a file or a link since its parent was listed.
      return "已不是文件夹";
    default:
      return ErrorReasonText(error);
  }
}

}  // namespace

std::string UnreadFolderText(const std::string& shownPath, int error) {
  // 0 means no reason is known, so the path is shown bare, with no empty brackets.
  if (error == 0) return shownPath;
  return shownPath + "（" + FolderReasonText(error) + "）";
}

std::string UnreadArchivesText(std::size_t count) {
  if (count == 0) return std::string();
  return "，" + std::to_string(count) + "个压缩包未读完";
}

namespace {

// Why the reading of an archive ended before its end; "" when it did not.
std::string ArchiveEndReasonText(ArchiveEnd end) {
  switch (end) {
    case ArchiveEnd::kRead:
    case ArchiveEnd::kStopped:
      return std::string();
    case ArchiveEnd::kNotArchive:
      return "不是能读取的压缩包";
    case ArchiveEnd::kUnreadable:
      return "已损坏或不完整";
    case ArchiveEnd::kMembers:
      return "文件超过" + std::to_string(kMaxArchiveMembers) + "个";
    case ArchiveEnd::kExpandedBytes:
      // Shifting by 20 writes the byte limit in whole MB, dropping any remainder.
      return "解压后超过" + std::to_string(kMaxArchiveExpandedBytes >> 20) + " MB";
    case ArchiveEnd::kRatio:
      return "解压后超过原大小的" + std::to_string(kMaxArchiveExpansionRatio) + "倍";
    case ArchiveEnd::kTime:
      return "读取时间或内存超出限度";
    case ArchiveEnd::kTooDeep:
      return "压缩包套压缩包超过" + std::to_string(kMaxArchiveDepth) + "层";
    case ArchiveEnd::kNestedTooLarge:
      return "内含的压缩包超过" + std::to_string(kMaxMemberInMemoryBytes >> 20) + " MB";
    default:
      break;
  }
  // Reached by any value outside the listed ends, such as a cast 99, which still gets a reason
  // rather than none.
  return "未读完";
}

}  // namespace

std::string UnreadArchiveText(const std::string& shownPath, ArchiveEnd end, std::uint64_t encryptedMembers) {
  std::string reasons = ArchiveEndReasonText(end);
  if (encryptedMembers > 0) {
    // The separator is added only when both parts are present: kUnreadable with one encrypted
    // member gives both reasons joined, while kRead with none gives the path alone.
    if (!reasons.empty()) reasons += "；";
    reasons += std::to_string(encryptedMembers) + "个加密文件的内容未读";
  }
  return reasons.empty() ? shownPath : shownPath + "（" + reasons + "）";
}

std::string DocumentsUnreadText(const ReaderStartFailure& failure) {
  std::string reason;
  switch (failure.kind) {
    case ReaderStartFailure::kNone:
      return std::string();
    case ReaderStartFailure::kProgram:
      reason = "不能启动文档读取程序 " + failure.program + "（" + ErrorReasonText(failure.error) + "）";
      break;
    case ReaderStartFailure::kChannel:
      reason = "不能连接文档读取程序（" + ErrorReasonText(failure.error) + "）";
      break;
    case ReaderStartFailure::kEnded:
      // A nonzero signal number is reported instead of the exit status.
      reason = failure.signal != 0 ? "文档读取程序启动时被信号 " + std::to_string(failure.signal) + " 结束"
                                   : "文档读取程序启动时退出（退出状态 " + std::to_string(failure.exitStatus) + "）";
      break;
  }
  return "，文档无法读取：" + reason;
}

std::string ErrorReportText(const std::string& message) {
  // The last byte is compared unsigned, so any final byte of a multibyte UTF-8 character sorts
  // above "." and gets one; endings such as ".", "!" or ")" stay as they are, and an empty message
  // stays empty.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

namespace {

// The length of the valid UTF-8 character at `at`, 0 when the bytes there
// are not one; *codePoint is set for a valid one.
std::size_t Utf8CharacterAt(const unsigned char* at, std::size_t left, char32_t* codePoint) {
  const unsigned char lead = at[0];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    // 0x80 to 0xC1 and 0xF5 up never start a character: continuation bytes, overlong two-byte
    // leads, and leads past U+10FFFF.
    return 0;
  }
  if (left < length || at[1] < low || at[1] > high) return 0;
  // The lead keeps its low 7 - length bits (0x1F, 0x0F or 0x07). C3 A9 gives (0x03 << 6) | 0x29 =
  // 0xE9.
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i > 1 && (at[i] < 0x80 || at[i] > 0xBF)) return 0;
    value = (value << 6) | (at[i] & 0x3F);
  }
  *codePoint = value;
  return length;
}

// The length of the valid code page 936 character at `at`, 0 when none.
std::size_t GbkCharacterAt(const unsigned char* at, std::size_t left, char32_t* codePoint) {
  const unsigned char lead = at[0];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  // A lead of 0x81 to 0xFE needs a trail byte of 0x40 to 0xFE other than 0x7F; a lead at the very
  // end of the text is invalid.
  if (lead == 0x80 || lead == 0xFF || left < 2) return 0;
  const unsigned char trail = at[1];
  if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return 0;
  *codePoint = 0x100;  // not a control character; its value plays no part
  return 2;
}

// Covers C0, DEL and C1. A two-byte code page 936 character reports 0x100, so in that code page
// only single bytes can be controls.
bool IsControlCharacter(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

}  // namespace

std::string TerminalSafeText(const std::string& bytes, CodePage codePage, std::size_t maxBytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  while (at < bytes.size()) {
    char32_t codePoint = 0;
    const std::size_t length = codePage == CodePage::Utf8
                                   ? Utf8CharacterAt(data + at, bytes.size() - at, &codePoint)
                                   : GbkCharacterAt(data + at, bytes.size() - at, &codePoint);
    std::string piece;
    if (length == 0 || IsControlCharacter(codePoint)) {
      // An invalid byte alone; a control character with all its bytes.
      const std::size_t escaped = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < escaped; ++i) {
        piece += "\\x";
        piece += kHex[data[at + i] >> 4];
        piece += kHex[data[at + i] & 0xF];
      }
      at += escaped;
    } else {
      piece.assign(bytes, at, length);
      at += length;
    }
    // Each piece is checked whole before it is added, so a character or an escape is never split,
    // and the loop ends at the first piece that does not fit. With maxBytes 4, "a" followed by
    // byte 0x01 gives "a", because the four-byte escape would make five.
    if (shown.size() + piece.size() > maxBytes) break;
    shown += piece;
  }
  return shown;
}

}  // namespace kop
