// Small rules of the search commands that need no window: the blank-location
// test, the elapsed time and the texts of the summary and the error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "platform/document_text.h"
#include "platform/file_facts.h"

namespace kop {

// True when `text` holds nothing but bytes 0 to 32 (blanks and controls).
bool IsBlankText(const std::string& text);

// Seconds between two local date-time values (days).
double ElapsedSeconds(double startDays, double endDays);

// "搜索完毕,找到文件<count>个,耗时：<seconds with two decimals>秒", UTF-8;
// with `moreCriteriaUsed`, followed by "（已用更多条件）".
std::string SearchSummaryText(int count, double seconds, bool moreCriteriaUsed = false);

// The summary of a search that 停止 ended, in the finished one's shape:
// "已停止,找到文件<count>个,耗时：<seconds with two decimals>秒", UTF-8;
// with `moreCriteriaUsed`, followed by "（已用更多条件）".
std::string StoppedSearchSummaryText(int count, double seconds, bool moreCriteriaUsed = false);

// The count of files listed so far, shown beside the folder being
// searched: "已找到<count>个", UTF-8.
std::string RunningCountText(int count);

// What the summary of a quick search adds: "，文件夹记录于<date> <time>",
// the local day and time (yyyy-mm-dd hh:mm) when the full search that
// recorded its folders wrote them; "" when that time is not known or lies
// outside the years 1 to 9999. UTF-8.
std::string FolderRecordTimeText(const std::optional<FileTime>& written);

// What the summary adds when folders could not be listed:
// "，<count>个文件夹无法读取", UTF-8; "" for none.
std::string UnreadFoldersText(std::size_t count);

// One folder that could not be listed, as the window names it:
// "<shown path>（<reason>）", the system's reason `error` in Chinese
// (the system's own text for one without); the path alone when `error`
// is 0. `shownPath` is the path as the window shows it, UTF-8.
std::string UnreadFolderText(const std::string& shownPath, int error);

// What the summary adds when archives were not read to their end, or had
// encrypted members whose content was passed over: "，<count>个压缩包未读完",
// UTF-8; "" for none.
std::string UnreadArchivesText(std::size_t count);

// One such archive, as the window names it: "<shown path>（<reasons>）",
// the bound or fault that ended its reading (`end`, none for kRead) and
// "<n>个加密文件的内容未读" for `encryptedMembers`, joined by "；".
// `shownPath` is the path as the window shows it, UTF-8.
std::string UnreadArchiveText(const std::string& shownPath, ArchiveEnd end, std::uint64_t encryptedMembers);

// What the summary adds when a document reader could not be started:
// "，文档无法读取：<reason>", UTF-8, the reason in Chinese (the system's own
// text for an error without one); "" for kNone.
std::string DocumentsUnreadText(const ReaderStartFailure& failure);

// The failure's text as the error report shows it: "." appended when the
// last byte sorts after ".".
std::string ErrorReportText(const std::string& message);

// `bytes` (text in `codePage`) as a terminal may show it: every control
// character (C0, DEL, C1) and every byte that is not part of a valid
// character is written as "\x" and two hexadecimal digits, so that no
// name can drive the terminal; other characters stay as they are. Cut
// before the character that would make it longer than `maxBytes`.
std::string TerminalSafeText(const std::string& bytes, CodePage codePage, std::size_t maxBytes);

}  // namespace kop
