/*
 * Checks the text helpers a search shows: the blank test on raw bytes, the summary with its file
 * count and two-decimal time, the note added when the document reader could not start, the dot
 * that closes an error report, and the escaping and byte-limited cutting of names before they
 * reach a terminal. Cases run under SCOPED_TRACE so that a failure names its case.
 */
#include "helpers/search_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kop {
namespace {

TEST(SearchText, BlankMeansOnlyBytesUpToSpace) {
  struct Case {
    const char* name;
    std::string text;
    bool blank;
  };
  // The second case is built with an explicit length of 7 so that its trailing NUL byte stays in
  // the string; NUL and the other control bytes count as blank, while DEL and a multi-byte space
  // do not.
  const Case cases[] = {
      {"empty", "", true},
      {"blanks and controls", std::string(" \t\r\n\x01 \0", 7), true},
      {"one letter among blanks", "  a ", false},
      {"ideographic space is not blank", "\xE3\x80\x80", false},
      {"DEL is not blank", "\x7F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsBlankText(c.text), c.blank);
  }
}

TEST(SearchText, SummaryHasCountAndTwoDecimals) {
  EXPECT_EQ(SearchSummaryText(0, 0.0), "搜索完毕,找到文件0个,耗时：0.00秒");
  // 4.567 seconds shows as 4.57, so the time is rounded to two places, and 0.0 still shows both
  // places.
  EXPECT_EQ(SearchSummaryText(123, 4.567), "搜索完毕,找到文件123个,耗时：4.57秒");
  EXPECT_EQ(SearchSummaryText(123, 4.567, false), "搜索完毕,找到文件123个,耗时：4.57秒");
  EXPECT_EQ(SearchSummaryText(7, 2.5, true), "搜索完毕,找到文件7个,耗时：2.50秒（已用更多条件）");
  // The two times differ by 1.5/86400 and the result must be 1.5, so ElapsedSeconds reads its
  // arguments as days.
  EXPECT_NEAR(ElapsedSeconds(46000.5, 46000.5 + 1.5 / 86400.0), 1.5, 1e-6);
}

TEST(SearchText, DocumentsUnreadTellsWhyTheReaderCouldNotStart) {
  const auto failure = [](ReaderStartFailure::Kind kind, int error, int exitStatus, int signal) {
    ReaderStartFailure made;
    made.kind = kind;
    made.program = "/opt/kopsou/kopsou-reader";
    made.error = error;
    made.exitStatus = exitStatus;
    made.signal = signal;
    return made;
  };
  struct Case {
    ReaderStartFailure failure;
    std::string text;
  };
  // kNone gives an empty note. kProgram names the program and kChannel does not. kEnded reports
  // the exit status or the signal. ENOENT, EACCES and EMFILE have a text of their own; other
  // errors fall back to strerror.
  const Case cases[] = {
      {failure(ReaderStartFailure::kNone, 0, 0, 0), ""},
      {failure(ReaderStartFailure::kProgram, ENOENT, 0, 0),
       "，文档无法读取：不能启动文档读取程序 /opt/kopsou/kopsou-reader（文件不存在）"},
      {failure(ReaderStartFailure::kProgram, EACCES, 0, 0),
       "，文档无法读取：不能启动文档读取程序 /opt/kopsou/kopsou-reader（没有权限）"},
      {failure(ReaderStartFailure::kChannel, EMFILE, 0, 0), "，文档无法读取：不能连接文档读取程序（打开的文件太多）"},
      // An error without a text of ours: the system's.
      {failure(ReaderStartFailure::kChannel, EPROTONOSUPPORT, 0, 0),
       std::string("，文档无法读取：不能连接文档读取程序（") + std::strerror(EPROTONOSUPPORT) + "）"},
      {failure(ReaderStartFailure::kEnded, 0, 1, 0), "，文档无法读取：文档读取程序启动时退出（退出状态 1）"},
      {failure(ReaderStartFailure::kEnded, 0, 0, 31), "，文档无法读取：文档读取程序启动时被信号 31 结束"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DocumentsUnreadText(c.failure), c.text);
  }
  // As the summary shows it.
  EXPECT_EQ(SearchSummaryText(2, 1.0) + DocumentsUnreadText(cases[1].failure),
            "搜索完毕,找到文件2个,耗时：1.00秒，文档无法读取：不能启动文档读取程序 "
            "/opt/kopsou/kopsou-reader（文件不存在）");
}

TEST(SearchText, ErrorReportAppendsDotAfterLaterCharacters) {
  EXPECT_EQ(ErrorReportText("不能创建文件 /x/txt.dat"), "不能创建文件 /x/txt.dat.");
  EXPECT_EQ(ErrorReportText("ends with a dot."), "ends with a dot.");
  // A trailing comma also keeps the dot off, and empty text stays empty rather than becoming a
  // lone dot.
  EXPECT_EQ(ErrorReportText("ends with a comma,"), "ends with a comma,");
  EXPECT_EQ(ErrorReportText(""), "");
}

TEST(SearchText, TerminalTextEscapesWhatCouldDriveTheTerminal) {
  struct Case {
    const char* name;
    CodePage codePage;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"plain and Chinese pass", CodePage::Utf8, "/home/文档 a", "/home/文档 a"},
      {"escape sequence", CodePage::Utf8, "/x/\x1b]2;owned\x07\x1b[2J", "/x/\\x1b]2;owned\\x07\\x1b[2J"},
      {"CR, LF, tab, DEL", CodePage::Utf8, "a\rb\nc\td\x7f", "a\\x0db\\x0ac\\x09d\\x7f"},
      {"C1 control in UTF-8", CodePage::Utf8, "a\xc2\x9b" "31m", "a\\xc2\\x9b31m"},
      {"lone C1 byte", CodePage::Utf8, "a\x9b" "31m", "a\\x9b31m"},
      {"invalid and overlong UTF-8", CodePage::Utf8, "\xff\xc0\xaf\xe4\xb8", "\\xff\\xc0\\xaf\\xe4\\xb8"},
      {"GBK passes under 936", CodePage::Gbk936, "\xd6\xd0\xce\xc4", "\xd6\xd0\xce\xc4"},
      {"GBK controls and broken pairs", CodePage::Gbk936, "\x1b[\x80\xd6\x1b", "\\x1b[\\x80\\xd6\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminalSafeText(c.bytes, c.codePage, 100), c.shown);
  }
  // Cut at a whole character or escape, never inside one.
  EXPECT_EQ(TerminalSafeText("ab文", CodePage::Utf8, 4), "ab");
  // "ab" plus the four-character escape needs 6 bytes, so at a limit of 5 the escape is left out
  // whole and at 6 it fits; likewise the three UTF-8 bytes of 文 do not fit after "ab" within 4.
  EXPECT_EQ(TerminalSafeText("ab\x1b", CodePage::Utf8, 5), "ab");
  EXPECT_EQ(TerminalSafeText("ab\x1b", CodePage::Utf8, 6), "ab\\x1b");
}

}  // namespace
}  // namespace kop
