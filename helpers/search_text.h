// Small rules of the search commands that need no window: the blank-location
// test, the elapsed time and the texts of the summary and the error report.
#pragma once

#include <cstddef>
#include <string>

#include "platform/code_page.h"
#include "platform/document_text.h"

namespace kop {

// True when `text` holds nothing but bytes 0 to 32 (blanks and controls).
bool IsBlankText(const std::string& text);

// Seconds between two local date-time values (days).
double ElapsedSeconds(double startDays, double endDays);

// "搜索完毕,找到文件<count>个,耗时：<seconds with two decimals>秒", UTF-8;
// with `moreCriteriaUsed`, followed by "（已用更多条件）".
std::string SearchSummaryText(int count, double seconds, bool moreCriteriaUsed = false);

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
