// A quick search tells when the full search that recorded its folders wrote
// the cache file: the file's modification time, read from the file it
// visited; a request that walked tells none.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/test_file_time.h"
#include "platform/test_tree.h"
#include "search/kopkuisou.h"
#include "search/test_threads.h"

namespace kop {

void PrintTo(const FileTime& time, std::ostream* out) { *out << time.unixSeconds << " s " << time.nanoseconds << " ns"; }

namespace {

class QuickRecordTime : public WalkThreadsTest {
 protected:
  void SetUp() override {
    tree.File("top/a.txt");
    tree.File("top/sub/b.txt");
    data.Folder("cache");
  }
  TempTree tree;
  TempTree data;
};

TEST_P(QuickRecordTime, IsTheCacheFilesTimeAfterAVisitAndNoneAfterAWalk) {
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  const std::string top = tree.Path("top");
  EXPECT_EQ(searcher.Search("", top, "*.txt", false, nullptr), 2);
  EXPECT_EQ(searcher.QuickRecordWritten, std::nullopt) << "a full search";
  // 2026-12-10 06:03:59.25 UTC.
  const FileTime written{1796882639, 250000000};
  ASSERT_TRUE(SetModifiedTime(searcher.CacheFileName, written.unixSeconds, written.nanoseconds));

  EXPECT_EQ(searcher.Search("", top, "*.txt", true, nullptr), 2);
  EXPECT_EQ(searcher.QuickRecordWritten, std::optional<FileTime>(written));
  EXPECT_EQ(searcher.Search("", top + "/sub", "*.txt", true, nullptr), 1);
  EXPECT_EQ(searcher.QuickRecordWritten, std::optional<FileTime>(written)) << "a location below the record's";

  // Requests that walk, because the record does not cover them or there is
  // none, tell no record of theirs; each request starts without one.
  EXPECT_EQ(searcher.Search("", tree.Path(""), "*.txt", true, nullptr), 2);
  EXPECT_EQ(searcher.QuickRecordWritten, std::nullopt) << "outside the record's location";
  ASSERT_TRUE(SetModifiedTime(searcher.CacheFileName, written.unixSeconds));
  EXPECT_EQ(searcher.Search("", top, "*.doc", true, nullptr), 0);
  EXPECT_EQ(searcher.QuickRecordWritten, std::nullopt) << "no cache file for the pattern";
  EXPECT_EQ(searcher.Search("", top, "*.txt", false, nullptr), 2);
  EXPECT_EQ(searcher.QuickRecordWritten, std::nullopt);

  // A cache file from before records were kept is visited as it stands,
  // and tells its time too.
  std::ofstream(searcher.CacheFileName, std::ios::binary | std::ios::trunc) << top << "\r\n";
  ASSERT_EQ(std::remove(searcher.CoverageFileName.c_str()), 0);
  ASSERT_TRUE(SetModifiedTime(searcher.CacheFileName, 1000000000));
  EXPECT_EQ(searcher.Search("", top, "*.txt", true, nullptr), 1);
  EXPECT_EQ(searcher.QuickRecordWritten, std::optional<FileTime>(FileTime{1000000000, 0}));
}

INSTANTIATE_TEST_SUITE_P(Walk, QuickRecordTime, testing::ValuesIn(kWalkThreads), WalkThreadsName);

}  // namespace
}  // namespace kop
