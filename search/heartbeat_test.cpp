// The searcher's heartbeat: the caller's chances between reports, inside a
// long read, a large folder or a wait for a look-ahead worker. The interval
// is set to 0 so that every chance is taken: nothing depends on the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_tree.h"
#include "search/kopkuisou.h"
#include "search/test_scripted_file_system.h"
#include "search/test_reports.h"
#include "search/test_threads.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

// The hook's script: answers stop once `stopWhen` says so, and from then on
// the reports are answered with stop too, as a stop button makes them.
int beats = 0;
bool stopping = false;
std::function<bool()> stopWhen;

void Beat(bool& stop) {
  ++beats;
  EXPECT_FALSE(stopping) << "no heartbeat after its stop";
  stopping = stopWhen && stopWhen();
  stop = stopping;
}

class SearcherHeartbeat : public testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    beats = 0;
    stopping = false;
    stopWhen = nullptr;
    answer = [](const Report&) { return stopping; };
    data.Folder("cache");
    // The walk's order (sorted): a/hit.txt, a/sub/big.txt, a/sub/z.txt.
    tree.File("a/hit.txt", "zq");
    tree.File("a/sub/big.txt", std::string(kBigBytes, 'x'));
    tree.File("a/sub/z.txt", "zq");
  }
  void TearDown() override {
    answer = nullptr;
    stopWhen = nullptr;
  }

  static void Beating(Tkopkuisou& searcher, std::size_t threads) {
    searcher.Heartbeat = Beat;
    searcher.HeartbeatIntervalMilliseconds = 0;
    searcher.SearchThreads = threads;
  }

  static constexpr std::size_t kBigBytes = 4 << 20;  // sixteen pieces of a read
  TempTree tree;
  TempTree data;
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted{fileSystem};
};

TEST_F(SearcherHeartbeat, AStopInsideALongReadEndsTheReadAndTheFolder) {
  // Stop once the big file is being read: some of it read, not all.
  // hit.txt is two bytes.
  stopWhen = [&] { return fileSystem.bytesRead > 2 && fileSystem.bytesRead < 2 + kBigBytes; };
  Tkopkuisou searcher(data.Path("cache"));
  Beating(searcher, 1);
  EXPECT_EQ(searcher.Search("zq", tree.Path("a"), "*.txt", false, Record), 1);
  ASSERT_TRUE(stopping) << "the heartbeat came during the read";
  EXPECT_LT(fileSystem.bytesRead, 2 + kBigBytes) << "the read ended at the stop";
  const std::vector<Report> expected = {{scFolder, tree.Path("a")},
                                        {scFound, tree.Path("a/hit.txt")},
                                        {scFolder, tree.Path("a/sub")},
                                        {scFinished, tree.Path("a")}};
  EXPECT_EQ(reports, expected) << "the big file does not count, z.txt is never read";
  EXPECT_FALSE(fs::exists(searcher.CacheFileName)) << "a stopped search writes no cache";
}

// The same inside the scan of a regular expression: one that passes lines
// by for want of its required text, and one that tries every line.
TEST_F(SearcherHeartbeat, AStopInsideALongRegexScanEndsTheReadAndTheFolder) {
  for (const char* pattern : {"zq+", "zq|qz"}) {
    SCOPED_TRACE(pattern);
    reports.clear();
    stopping = false;
    const std::uint64_t before = fileSystem.bytesRead;
    stopWhen = [&] {
      return fileSystem.bytesRead > before + 2 && fileSystem.bytesRead < before + 2 + kBigBytes;
    };
    Tkopkuisou searcher(data.Path("cache"));
    Beating(searcher, 1);
    searcher.Criteria.keyword.regex = true;
    EXPECT_EQ(searcher.Search(pattern, tree.Path("a"), "*.txt", false, Record), 1);
    ASSERT_TRUE(stopping) << "the heartbeat came during the read";
    EXPECT_LT(fileSystem.bytesRead, before + 2 + kBigBytes) << "the read ended at the stop";
    const std::vector<Report> expected = {{scFolder, tree.Path("a")},
                                          {scFound, tree.Path("a/hit.txt")},
                                          {scFolder, tree.Path("a/sub")},
                                          {scFinished, tree.Path("a")}};
    EXPECT_EQ(reports, expected);
  }
}

TEST_F(SearcherHeartbeat, WithoutAStopReportsCountsAndRecordAreAsWithoutIt) {
  for (int i = 0; i < 50; ++i) tree.File("a/many/f" + std::to_string(i) + ".txt", i % 7 == 0 ? "zq" : "");
  for (const std::size_t threads : kWalkThreads) {
    SCOPED_TRACE(threads);
    Tkopkuisou plain(data.Path("cache"));
    plain.SearchThreads = threads;
    reports.clear();
    const std::int32_t plainCount = plain.Search("zq", tree.Path("a"), "*.txt", false, Record);
    const std::vector<Report> plainReports = reports;

    Tkopkuisou beating(data.Path("cache"));
    Beating(beating, threads);
    reports.clear();
    beats = 0;
    EXPECT_EQ(beating.Search("zq", tree.Path("a"), "*.txt", false, Record), plainCount);
    EXPECT_EQ(reports, plainReports);
    EXPECT_EQ(beating.FolderList, plain.FolderList);
    // At every piece of the big file at least, and at the entries between.
    EXPECT_GE(beats, static_cast<int>(kBigBytes / (256 << 10)));
  }
}

TEST_F(SearcherHeartbeat, AStopWhileListingALargeFolderEndsThatFolder) {
  for (int i = 0; i < 200; ++i) tree.File("a/sub/other" + std::to_string(i) + ".doc");
  tree.File("a/zz/late.txt", "zq");
  int stopAt = 0;
  stopWhen = [&] { return beats == stopAt; };
  for (const bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick" : "full");
    Tkopkuisou searcher(data.Path("cache"));
    Beating(searcher, 1);
    beats = 0;
    stopping = false;
    stopAt = -1;
    if (quick) searcher.Search("", tree.Path("a"), "*.doc", false, nullptr);  // the record
    reports.clear();
    beats = 0;
    stopAt = 20;
    searcher.Search("", tree.Path("a"), "*.doc", quick, Record);
    EXPECT_EQ(beats, 20) << "the hook is not asked again after its stop";
    // The folder's walk ended at the stop: not all of its 200 files listed.
    int found = 0;
    for (const Report& r : reports) found += r.code == scFound ? 1 : 0;
    EXPECT_LT(found, 200);
  }
}

TEST_F(SearcherHeartbeat, AStopAtAnyHeartbeatEndsTheRequestWithOrWithoutWorkers) {
  for (int i = 0; i < 12; ++i) tree.File("a/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", "zq");
  for (const std::size_t threads : kWalkThreads) {
    Tkopkuisou plain(data.Path("cache"));
    plain.SearchThreads = threads;
    reports.clear();
    answer = nullptr;
    plain.Search("zq", tree.Path("a"), "*.txt", false, Record);
    const std::vector<Report> plainReports = reports;
    answer = [](const Report&) { return stopping; };
    for (int stopAt = 1; stopAt <= 40; ++stopAt) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", stop at heartbeat " + std::to_string(stopAt));
      reports.clear();
      beats = 0;
      stopping = false;
      std::size_t reportsAtStop = 0;
      std::uint64_t bytesAtStop = 0;
      int filesAtStop = 0;
      stopWhen = [&] {
        if (beats != stopAt) return false;
        reportsAtStop = reports.size();
        bytesAtStop = fileSystem.bytesRead;
        filesAtStop = fileSystem.filesOpened;
        return true;
      };
      Tkopkuisou searcher(data.Path("cache"));
      Beating(searcher, threads);
      fs::remove(data.Path("cache/") + tree.Root().substr(0, 1) + "txt.dat");
      searcher.Search("zq", tree.Path("a"), "*.txt", false, Record);
      if (!stopping) continue;  // fewer heartbeats than that
      // Up to the stop the reports are those of a walk without heartbeat;
      // after it the request winds down and writes nothing.
      ASSERT_LE(reportsAtStop, plainReports.size());
      EXPECT_EQ(std::vector<Report>(reports.begin(), reports.begin() + static_cast<long>(reportsAtStop)),
                std::vector<Report>(plainReports.begin(), plainReports.begin() + static_cast<long>(reportsAtStop)));
      EXPECT_EQ(reports.back(), (Report{scFinished, tree.Path("a")}));
      EXPECT_FALSE(fs::exists(searcher.CacheFileName));
      // The walk opens and reads nothing more; workers end within the piece
      // they were in.
      if (threads == 1) {
        EXPECT_EQ(fileSystem.bytesRead, bytesAtStop);
        EXPECT_EQ(fileSystem.filesOpened, filesAtStop);
      }
    }
  }
}

}  // namespace
}  // namespace kop
