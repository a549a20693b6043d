// The parts of a search's summary besides its count and time: a stopped
// search, the running count, the age of a quick search's record and the
// folders and the archives that could not be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "helpers/search_text.h"
#include "platform/test_file_time.h"

namespace kop {
namespace {

TEST(SearchSummary, AStoppedSearchSaysSoInTheFinishedOnesShape) {
  EXPECT_EQ(StoppedSearchSummaryText(0, 0.0), "已停止,找到文件0个,耗时：0.00秒");
  EXPECT_EQ(StoppedSearchSummaryText(56252, 1.454), "已停止,找到文件56252个,耗时：1.45秒");
  EXPECT_EQ(StoppedSearchSummaryText(7, 2.5, true), "已停止,找到文件7个,耗时：2.50秒（已用更多条件）");
  // Only the opening words differ.
  const std::string finished = SearchSummaryText(7, 2.5, true);
  const std::string stopped = StoppedSearchSummaryText(7, 2.5, true);
  EXPECT_EQ(finished.substr(finished.find(',')), stopped.substr(stopped.find(',')));
  EXPECT_EQ(RunningCountText(0), "已找到0个");
  EXPECT_EQ(RunningCountText(300000), "已找到300000个");
}

TEST(SearchSummary, TheRecordsTimeIsTheLocalDayAndMinuteItWasWritten) {
  struct Case {
    const char* zone;
    std::int64_t unixSeconds;
    std::int32_t nanoseconds;
    std::string text;
  };
  const Case cases[] = {
      // 2026-12-10 06:03:59 UTC; the seconds are dropped, not rounded.
      {"CST-8", 1796882639, 999999999, "，文件夹记录于2026-12-10 14:03"},
      {"UTC0", 1796882639, 0, "，文件夹记录于2026-12-10 06:03"},
      // West of Greenwich the day before; the hour keeps its zero.
      {"EST5", 1796882639, 0, "，文件夹记录于2026-12-10 01:03"},
      {"HST10", 1796882639, 0, "，文件夹记录于2026-12-09 20:03"},
      // Midnight of a new year.
      {"CST-8", 1798732800, 0, "，文件夹记录于2027-01-01 00:00"},
      // Before 1970.
      {"UTC0", -86400, 0, "，文件夹记录于1969-12-31 00:00"},
      // Beyond the years a date is written in: no age rather than a wrong one.
      {"UTC0", 253402300800, 0, ""},
      {"UTC0", -62135596801, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unixSeconds));
    const ScopedTimeZone zone(c.zone);
    EXPECT_EQ(FolderRecordTimeText(FileTime{c.unixSeconds, c.nanoseconds}), c.text);
  }
  EXPECT_EQ(FolderRecordTimeText(std::nullopt), "") << "a search that walked tells no record";
}

TEST(SearchSummary, FoldersThatCouldNotBeReadAreCountedAndNamedWithTheirReason) {
  EXPECT_EQ(UnreadFoldersText(0), "");
  EXPECT_EQ(UnreadFoldersText(1), "，1个文件夹无法读取");
  EXPECT_EQ(UnreadFoldersText(1234), "，1234个文件夹无法读取");
  struct Case {
    int error;
    std::string text;
  };
  const Case cases[] = {
      {EACCES, "/home/me/工资（没有权限）"},
      {EPERM, "/home/me/工资（没有权限）"},
      {ENOENT, "/home/me/工资（文件夹已不存在）"},
      {ENOTDIR, "/home/me/工资（已不是文件夹）"},
      {ELOOP, "/home/me/工资（已不是文件夹）"},
      {EMFILE, "/home/me/工资（打开的文件太多）"},
      // No text of ours: the system's.
      {EIO, std::string("/home/me/工资（") + std::strerror(EIO) + "）"},
      // No reason known: the folder alone.
      {0, "/home/me/工资"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(UnreadFolderText("/home/me/工资", c.error), c.text);
  }
}

TEST(SearchSummary, ArchivesNotReadToTheirEndAreCountedAndNamedWithWhatEndedThem) {
  EXPECT_EQ(UnreadArchivesText(0), "");
  EXPECT_EQ(UnreadArchivesText(1), "，1个压缩包未读完");
  EXPECT_EQ(UnreadArchivesText(305), "，305个压缩包未读完");
  struct Case {
    ArchiveEnd end;
    std::uint64_t encrypted;
    std::string text;
  };
  const Case cases[] = {
      {ArchiveEnd::kUnreadable, 0, "/d/资料.zip（已损坏或不完整）"},
      {ArchiveEnd::kMembers, 0, "/d/资料.zip（文件超过100000个）"},
      {ArchiveEnd::kExpandedBytes, 0, "/d/资料.zip（解压后超过1024 MB）"},
      {ArchiveEnd::kRatio, 0, "/d/资料.zip（解压后超过原大小的200倍）"},
      {ArchiveEnd::kTooDeep, 0, "/d/资料.zip（压缩包套压缩包超过3层）"},
      {ArchiveEnd::kNestedTooLarge, 0, "/d/资料.zip（内含的压缩包超过64 MB）"},
      {ArchiveEnd::kTime, 0, "/d/资料.zip（读取时间或内存超出限度）"},
      {ArchiveEnd::kRead, 3, "/d/资料.zip（3个加密文件的内容未读）"},
      {ArchiveEnd::kUnreadable, 1, "/d/资料.zip（已损坏或不完整；1个加密文件的内容未读）"},
      // An end this window has no words of its own for.
      {static_cast<ArchiveEnd>(99), 0, "/d/资料.zip（未读完）"},
      {ArchiveEnd::kRead, 0, "/d/资料.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    EXPECT_EQ(UnreadArchiveText("/d/资料.zip", c.end, c.encrypted), c.text);
  }
}

}  // namespace
}  // namespace kop
