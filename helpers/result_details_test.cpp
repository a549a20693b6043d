/*
 * Table tests for the path pieces and the detail lines. Dates are built with EncodeLocalDateTime,
 * so the detail lines read them back through DateTimeText. Each case is traced by its name or its
 * size.
 */
#include "helpers/result_details.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "helpers/kopFile.h"

namespace kop {
namespace {

TEST(ResultDetails, FolderPartAndExtensionSplitAtTheLastSlashAndDot) {
  struct Case {
    const char* name;
    std::string path;
    std::string folder;
    std::string extension;
  };
  // Only "/" and "." are searched for, byte by byte. Colons, backslashes and bytes that are not
  // UTF-8 pass through, and a name that starts with a dot counts as all extension.
  const Case cases[] = {
      {"plain", "/home/me/report.txt", "/home/me/", ".txt"},
      {"dot in a folder only", "/home/a.b/report", "/home/a.b/", ""},
      {"last dot wins", "/x/archive.tar.gz", "/x/", ".gz"},
      {"name ending in a dot", "/x/report.", "/x/", "."},
      {"dot-name", "/x/.profile", "/x/", ".profile"},
      {"colon is an ordinary character", "/x/c:report:txt", "/x/", ""},
      {"backslash is an ordinary character", "/x/a\\b.doc", "/x/", ".doc"},
      {"at the root", "/readme", "/", ""},
      {"no slash", "notes.md", "", ".md"},
      // A GBK character whose second byte is the byte of a backslash (0x81 0x5C);
      // no GBK byte equals "/" or ".", so bytes are searched alike in both code pages.
      {"GBK folder", "/\x81\x5c\xd6\xd0/\xce\xc4.txt", "/\x81\x5c\xd6\xd0/", ".txt"},
      {"not UTF-8", "/bad\xff/x\xfe.t\xfft", "/bad\xff/", ".t\xfft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderPart(c.path), c.folder);
    EXPECT_EQ(ExtensionOf(c.path), c.extension);
  }
}

TEST(ResultDetails, PathInFolderJoinsOnlyRelativePaths) {
  struct Case {
    const char* name;
    std::string folder;
    std::string path;
    std::string joined;
  };
  // Only a path starting with "/" is left alone: a leading blank makes it relative. The root
  // already ends in "/", so no second slash is added.
  const Case cases[] = {
      {"relative", "/home/me", "tree/a.txt", "/home/me/tree/a.txt"},
      {"absolute stays", "/home/me", "/tmp/a.txt", "/tmp/a.txt"},
      {"the root as folder", "/", "tree/a.txt", "/tree/a.txt"},
      {"dot parts kept", "/home/me", "../x/./a.txt", "/home/me/../x/./a.txt"},
      {"a blank starts a relative path", "/home/me", " /a.txt", "/home/me/ /a.txt"},
      {"no folder", "", "tree/a.txt", "tree/a.txt"},
      {"odd bytes", "/bad\xff d", "\xce\xc4/x\xfe.txt", "/bad\xff d/\xce\xc4/x\xfe.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathInFolder(c.folder, c.path), c.joined);
  }
}

TEST(ResultDetails, DetailLineWritesTheLengthAndTheTimeWithTheMinutesOnce) {
  struct Case {
    const char* name;
    std::int64_t length;
    double localDays;
    std::string expected;
  };
  // 1234 bytes is 1.205 KB, written 1.2 KB; 5368709123 is 5 GiB and 3 bytes, written 5.0 GB. The
  // 999 milliseconds are expected to be dropped, not rounded up to 59 seconds. %04 pads year 1 to
  // 0001.
  const Case cases[] = {
      {"the hour without a leading zero", 1000, EncodeLocalDateTime({2024, 10, 1, 9, 30, 0, 0}),
       "文件长度1000，最后修改日期2024-10-01 9:30:00"},
      {"minutes and seconds told apart", 1234, EncodeLocalDateTime({2024, 3, 5, 9, 7, 45, 0}),
       "文件长度1234（1.2 KB），最后修改日期2024-03-05 9:07:45"},
      {"a missing file", -1, 0.0, "文件不存在"},
      {"a missing file whatever its time", -1, EncodeLocalDateTime({2024, 3, 5, 9, 7, 45, 0}), "文件不存在"},
      {"above 4 GiB, late in the day", INT64_C(5368709123),
       EncodeLocalDateTime({1999, 12, 31, 23, 59, 58, 999}),
       "文件长度5368709123（5.0 GB），最后修改日期1999-12-31 23:59:58"},
      {"an empty file at midnight", 0, EncodeLocalDateTime({2000, 1, 1, 0, 0, 0, 0}),
       "文件长度0，最后修改日期2000-01-01 0:00:00"},
      {"before 1899-12-30", 7, EncodeLocalDateTime({1850, 6, 1, 18, 30, 5, 0}),
       "文件长度7，最后修改日期1850-06-01 18:30:05"},
      {"the year 1", 1, EncodeLocalDateTime({1, 1, 1, 12, 0, 0, 0}),
       "文件长度1，最后修改日期0001-01-01 12:00:00"},
  };
  // A negative length gives only the missing-file text, whatever the date, as the two -1 cases
  // check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetailLineText(c.length, c.localDays), c.expected);
  }
}

TEST(ResultDetails, MemberDetailLineNamesTheArchiveAndTheMemberWithItsLengthAndTime) {
  // One date serves every case, so only the length part varies.
  const double day = EncodeLocalDateTime({2024, 3, 5, 9, 7, 45, 0});
  struct Case {
    const char* name;
    std::optional<std::uint64_t> length;
    std::string expected;
  };
  // UINT64_MAX is written out in full digits, but its readable form is clamped to 2^63 - 1 and
  // gives 8388608.0 TB.
  const Case cases[] = {
      {"small", 12, "文件长度12，最后修改日期2024-03-05 9:07:45，压缩包“资料.zip”内的“docs/报告.txt”"},
      {"readable", 1536,
       "文件长度1536（1.5 KB），最后修改日期2024-03-05 9:07:45，压缩包“资料.zip”内的“docs/报告.txt”"},
      {"not told", std::nullopt,
       "文件长度未知，最后修改日期2024-03-05 9:07:45，压缩包“资料.zip”内的“docs/报告.txt”"},
      {"beyond a signed length", UINT64_MAX,
       "文件长度18446744073709551615（8388608.0 TB），最后修改日期2024-03-05 9:07:45，"
       "压缩包“资料.zip”内的“docs/报告.txt”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemberDetailLineText("资料.zip", "docs/报告.txt", c.length, day), c.expected);
  }
}

TEST(ResultDetails, ReadableSizeFrom1024BytesOnInTheLargestUnitReachedWithOneDecimal) {
  struct Case {
    std::int64_t sizeBytes;
    std::string expected;
  };
  // 1073741823 is one byte under 1 GiB: in MB it rounds to 10240 tenths, so it moves up and reads
  // 1.0 GB. 2^50 bytes has no unit above TB and reads 1024.0 TB.
  const Case cases[] = {
      {0, ""},
      {1023, ""},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      // 1.0498 KB rounds down, 1.0508 KB up.
      {1075, "1.0 KB"},
      {1076, "1.1 KB"},
      // Just below 1023.95 KB, and from there on the next unit.
      {1048524, "1023.9 KB"},
      {1048525, "1.0 MB"},
      {1048575, "1.0 MB"},
      {1048576, "1.0 MB"},
      {INT64_C(2147483647), "2.0 GB"},
      {INT64_C(2147483648), "2.0 GB"},
      {INT64_C(1073741823), "1.0 GB"},
      {INT64_C(1099511627776), "1.0 TB"},
      {INT64_C(1125899906842624), "1024.0 TB"},
      {INT64_MAX, "8388608.0 TB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeBytes);
    EXPECT_EQ(ReadableSizeText(c.sizeBytes), c.expected);
  }
  // 2^31 bytes also goes through the whole detail line, where the readable size sits between the
  // length and the date.
  EXPECT_EQ(DetailLineText(INT64_C(2147483648), EncodeLocalDateTime({2024, 10, 1, 9, 30, 0, 0})),
            "文件长度2147483648（2.0 GB），最后修改日期2024-10-01 9:30:00");
}

}  // namespace
}  // namespace kop
