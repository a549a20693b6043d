/*
 * Checks the day-count encoding of local calendar fields and the file lookups that report in it.
 * EncodeLocalDateTime and DecodeLocalDateTime are run as a pair on each row, and
 * FileTimeToLocalDateTime turns a Unix second plus nanoseconds into local time before encoding.
 * GetFileLength, GetFileModifiedTime, IsModifiedAfter and IsModifiedBefore are checked on entries
 * in a fresh temporary tree. Every test whose result depends on the zone holds a ScopedTimeZone
 * for its whole body, so the answers follow neither the machine's zone nor the season of the run.
 */
#include "helpers/kopFile.h"
#include "helpers/kopFindFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

#include "platform/test_file_time.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

// 24 × 3,600,000 ms; a time of day in milliseconds divided by this is its day fraction, so 12:00
// (43,200,000 ms) gives 0.5.
constexpr double kMillisecondsPerDay = 86400000.0;

// Central European time: UTC+1, UTC+2 from the last Sunday of March to the
// last Sunday of October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Each row encodes to its value and decodes back to its fields.
TEST(EncodeLocalDateTime, CountsDaysFrom18991230WithTheTimeOfDayAsFractionAndDecodesBack) {
  struct Case {
    const char* name;
    LocalTimeFields fields;
    double expected;
  };
  // Worked row: 12:34:56.789 is 45,296,789 ms, about 0.5243 of a day, added to the 45,352 whole
  // days from 1899-12-30 to 2024-03-01. Before the zero day the fraction adds to the distance
  // instead of counting forward: 06:00 on 1899-12-29 is -1 - 0.25 = -1.25, not -0.75.
  const Case cases[] = {
      {"the zero day", {1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {"noon of the zero day", {1899, 12, 30, 12, 0, 0, 0}, 0.5},
      {"day before, 06:00 runs backwards", {1899, 12, 29, 6, 0, 0, 0}, -1.25},
      {"a year before, midnight", {1898, 12, 30, 0, 0, 0, 0}, -365.0},
      {"millisecond time of day",
       {2024, 3, 1, 12, 34, 56, 789},
       45352.0 + (12 * 3600000.0 + 34 * 60000.0 + 56 * 1000.0 + 789) / kMillisecondsPerDay},
      {"leap day", {2000, 2, 29, 0, 0, 0, 0}, 36585.0},
      {"first encodable day", {1, 1, 1, 0, 0, 0, 0}, -693593.0},
      {"last encodable moment",
       {9999, 12, 31, 23, 59, 59, 999},
       2958465.0 + 86399999.0 / kMillisecondsPerDay},
  };
  // Each row is checked both ways, so a fraction that decodes to the wrong millisecond fails even
  // when the encoded value matches.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(EncodeLocalDateTime(c.fields), c.expected);
    const LocalTimeFields back = DecodeLocalDateTime(c.expected);
    const auto tie = [](const LocalTimeFields& f) {
      return std::tie(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
    };
    EXPECT_EQ(tie(back), tie(c.fields));
  }
}

// Years 10000, 0 and -5 lie outside 1..9999, 2023 has no 29 February, and month 13 and hour 24 are
// out of range.
TEST(EncodeLocalDateTime, FailsOutsideTheYears1To9999AndForImpossibleFields) {
  const LocalTimeFields cases[] = {
      {10000, 1, 1, 0, 0, 0, 0}, {0, 12, 31, 23, 59, 59, 999}, {-5, 6, 1, 0, 0, 0, 0},
      {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0},    {2024, 1, 1, 24, 0, 0, 0},
  };
  for (const LocalTimeFields& fields : cases) {
    SCOPED_TRACE(fields.year);
    // Caught by hand instead of with EXPECT_THROW so that the message text is checked too;
    // ADD_FAILURE marks a row that returned instead of throwing.
    try {
      EncodeLocalDateTime(fields);
      ADD_FAILURE() << "no failure";
    } catch (const DateEncodingError& failure) {
      EXPECT_STREQ(failure.what(), "日期编码参数无效");
    }
  }
}

// The offset comes from each instant's own date. The row at -1 s plus 500,000,000 ns is -0.5 s,
// which is 23:59:59.5 UTC on 1969-12-31 and, one hour east, 00:59:59.500 on 1970-01-01.
TEST(FileTimeToLocalDateTime, UsesTheTimeZoneRulesOfTheFilesOwnDate) {
  const ScopedTimeZone zone(kCentralEurope);
  // 2024-01-15 12:00:00 UTC is 13:00 in winter; 2024-07-15 12:00:00 UTC is
  // 14:00 in summer, whatever the season of the test run.
  const double winter = FileTimeToLocalDateTime({1705320000, 789999999});
  const double summer = FileTimeToLocalDateTime({1721044800, 0});
  EXPECT_DOUBLE_EQ(winter, EncodeLocalDateTime({2024, 1, 15, 13, 0, 0, 789}));
  EXPECT_DOUBLE_EQ(summer, EncodeLocalDateTime({2024, 7, 15, 14, 0, 0, 0}));
  // Before 1970 the same rules hold, and the nanoseconds still count forward.
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime({-1, 500000000}),
                   EncodeLocalDateTime({1970, 1, 1, 0, 59, 59, 500}));
}

// UTC0 makes local time equal UTC, so the year limits fall on exact Unix seconds: 253402300799 is
// the last second of 9999 and -62135596800 the first of year 1. One second past either limit
// throws.
TEST(FileTimeToLocalDateTime, FailsWhenTheLocalYearCannotBeEncoded) {
  const ScopedTimeZone zone("UTC0");
  // 9999-12-31 23:59:59 UTC encodes; a second later is year 10000.
  const std::int64_t lastSecond = 253402300799;
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime({lastSecond, 0}),
                   EncodeLocalDateTime({9999, 12, 31, 23, 59, 59, 0}));
  const FileTime unencodable[] = {
      {lastSecond + 1, 0},
      {-62135596801, 0},      // 0000-12-31 23:59:59
      {INT64_C(1) << 62, 0},  // beyond the system's calendar fields
      {-(INT64_C(1) << 62), 0},
  };
  for (const FileTime& time : unencodable) {
    SCOPED_TRACE(time.unixSeconds);
    EXPECT_THROW(FileTimeToLocalDateTime(time), DateEncodingError);
  }
  // 0001-01-01 00:00:00 UTC is the first encodable moment.
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime({-62135596800, 0}), -693593.0);
}

// Gives each test a fresh TempTree. root is initialised from tree, which works only because tree
// is declared before it.
class FileFactsTest : public testing::Test {
 protected:
  std::string Write(const std::string& relative, const std::string& content) {
    return tree.File(relative, content);
  }
  // An ASSERT inside this helper ends only the helper on failure, not the calling test, which then
  // goes on with the file's previous time.
  static void SetModified(const std::string& path, FileTime time) {
    ASSERT_TRUE(SetModifiedTime(path, time.unixSeconds, time.nanoseconds)) << path;
  }
  TempTree tree;
  const std::string root = tree.Root();
};

TEST_F(FileFactsTest, LookupsAnswerForExactlyTheEntryThePathNames) {
  const ScopedTimeZone zone("UTC0");
  const FileTime written = {1700000000, 250000000};  // 2023-11-14 22:13:20.250
  const double writtenDays = EncodeLocalDateTime({2023, 11, 14, 22, 13, 20, 250});
  SetModified(Write("plain.txt", "12345"), written);
  SetModified(Write("empty.txt", ""), written);
  SetModified(Write(".hidden", "123"), written);
  // This file is literally named "a*". The file "ab", written next, is a name that "a?" would
  // match if wildcards were expanded, so the "a?" row can only answer -1 when the path is taken
  // literally.
  SetModified(Write("a*", "1"), written);
  Write("ab", "1234567");
  std::filesystem::create_directory(root + "/folder");
  SetModified(root + "/folder", written);
  symlink("plain.txt", (root + "/link").c_str());
  // The link's own modification time is set to 1 s after the epoch, with the access time left
  // alone. Any row that reported the link instead of its target would show this time.
  const timespec linkTime[2] = {{0, UTIME_OMIT}, {1, 0}};  // must not show
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/link").c_str(), linkTime, AT_SYMLINK_NOFOLLOW), 0);
  symlink("nowhere", (root + "/dangling").c_str());
  // Far beyond 259 bytes, well within what the system resolves.
  const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
  std::filesystem::create_directories(root + "/" + deep);
  SetModified(Write(deep + "/long.txt", "1234"), written);

  struct Case {
    const char* name;
    std::string path;
    std::int64_t length;
    double modifiedDays;
  };
  // A missing entry answers -1 and 0.0 together. The NUL row is a std::string that still holds "x"
  // after the NUL, and it must not be cut short to plain.txt's 5 bytes.
  const Case cases[] = {
      {"a file", root + "/plain.txt", 5, writtenDays},
      {"an empty file", root + "/empty.txt", 0, writtenDays},
      {"a hidden file", root + "/.hidden", 3, writtenDays},
      {"a folder", root + "/folder", 0, writtenDays},
      {"a link answers for its target", root + "/link", 5, writtenDays},
      {"a dangling link", root + "/dangling", -1, 0.0},
      {"a star is part of the name", root + "/a*", 1, writtenDays},
      {"no wildcard match", root + "/a?", -1, 0.0},
      {"a path longer than 259 bytes", root + "/" + deep + "/long.txt", 4, writtenDays},
      {"a missing path", root + "/missing.txt", -1, 0.0},
      {"below a file", root + "/plain.txt/x", -1, 0.0},
      {"the empty path", "", -1, 0.0},
      {"a NUL byte ends no path early", root + "/plain.txt" + std::string(1, '\0') + "x", -1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetFileLength(c.path), c.length);
    EXPECT_DOUBLE_EQ(GetFileModifiedTime(c.path), c.modifiedDays);
  }
}

// The file's time is exactly 00:00:00.000 on the day compared against, in summer time. Equal
// values pass neither test, and one millisecond to either side flips one of them.
TEST_F(FileFactsTest, DateTestsAreStrictAndNeverPassAMissingFile) {
  const ScopedTimeZone zone(kCentralEurope);
  const std::string path = Write("f.txt", "");
  SetModified(path, {1720994400, 0});  // 2024-07-15 00:00:00.000 CEST
  const double day = EncodeLocalDateTime({2024, 7, 15, 0, 0, 0, 0});
  const double millisecond = 1.0 / kMillisecondsPerDay;
  EXPECT_FALSE(IsModifiedAfter(path, day));
  EXPECT_TRUE(IsModifiedAfter(path, day - millisecond));
  EXPECT_FALSE(IsModifiedBefore(path, day));
  EXPECT_TRUE(IsModifiedBefore(path, day + millisecond));
  // The day's last millisecond before it, against the next day's start.
  SetModified(path, {1720994400 - 1, 999000000});
  EXPECT_TRUE(IsModifiedBefore(path, day));
  EXPECT_FALSE(IsModifiedAfter(path, day - millisecond));
  // A missing time reads as 0, yet it passes no day, not even one before
  // 1899-12-30, whose value is negative, nor one long after.
  EXPECT_FALSE(IsModifiedAfter(root + "/missing", -1000.0));
  EXPECT_FALSE(IsModifiedBefore(root + "/missing", 1000000.0));
}

// The old current folder is put back before any expectation runs, so later tests start from the
// folder they had.
TEST_F(FileFactsTest, RelativePathsAreTakenAgainstTheCurrentFolder) {
  Write("rel.txt", "abc");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(root);
  const std::int64_t length = GetFileLength("rel.txt");
  const double modified = GetFileModifiedTime("./rel.txt");
  std::filesystem::current_path(previous);
  EXPECT_EQ(length, 3);
  EXPECT_GT(modified, 0.0);
}

TEST_F(FileFactsTest, LengthOfAFileOf2GiBAndMoreIsItsTrueSize) {
  const std::string path = Write("big.bin", "");
  // 2^32 + 7 = 4,294,967,303 bytes, which is past both 32-bit ranges, so a length cut to 32 bits
  // would read 7.
  const std::int64_t size = (INT64_C(1) << 32) + 7;  // sparse: takes no room
  ASSERT_EQ(truncate(path.c_str(), size), 0);
  EXPECT_EQ(GetFileLength(path), size);
}

TEST_F(FileFactsTest, ModifiedTimeFollowsTheZoneOfEachFilesOwnDate) {
  const ScopedTimeZone zone(kCentralEurope);
  const std::string winter = Write("winter.txt", "w");
  const std::string summer = Write("summer.txt", "s");
  SetModified(winter, {1705320000, 0});
  SetModified(summer, {1721044800, 0});
  EXPECT_DOUBLE_EQ(GetFileModifiedTime(winter), EncodeLocalDateTime({2024, 1, 15, 13, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(GetFileModifiedTime(summer), EncodeLocalDateTime({2024, 7, 15, 14, 0, 0, 0}));
}

}  // namespace
}  // namespace kop
