#include "search/look_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/test_tree.h"
#include "search/kopkuisou.h"
#include "search/test_scripted_file_system.h"
#include "search/test_reports.h"
#include "search/test_threads.h"

namespace kop {
namespace {

// The threads of this process now, less those already exiting: a joined
// thread can stay listed for a moment after the join returns, but it
// carries the kernel's exiting flag from before the join could return.
std::size_t ThreadsNow() {
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  std::size_t threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The flags are the seventh field after the name, which ends at the
    // last ")" whatever it holds; a task gone meanwhile has no such field.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) continue;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    for (int i = 0; i < 7; ++i) fields >> field;
    if (!fields) continue;
    if ((std::stoul(field) & kExiting) == 0) ++threads;
  }
  return threads;
}

// Everything one request gives its caller.
struct Outcome {
  std::vector<Report> reports;
  std::int32_t count = -1;
  std::string failure;  // what() of the exception that left Search, if one did
  std::vector<std::string> folders;
  std::optional<std::string> cacheFile;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "count " << o.count << ", failure '" << o.failure << "', reports";
  for (const Report& r : o.reports) out << " " << r;
  return out;
}

// An awkward tree and one request over it at a time.
class LookAheadTree : public testing::Test {
 protected:
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    // A runtime may start a helper thread of its own with the first thread
    // (ThreadSanitizer does): count it in.
    std::thread([] {}).join();
    baseline = ThreadsNow();
    // What the walk finds awkward, and enough folders for workers to run
    // ahead of it.
    tree.File("top/.hidden/f.txt", "kw");
    tree.File("top/B.TXT", "x KW x");
    tree.File("top/a.txt", "nothing");
    tree.File("top/with space & $(x).txt", "kw");
    tree.File("top/gbk\xD6\xD0\xCE\xC4.txt", "hay");
    tree.File("top/bad\xFFutf8.doc", "\xD6\xD0\xCE\xC4");
    tree.File("top/line\nbreak.txt", "kw");
    tree.File("top/name-kw.doc", "");
    tree.File("top/sub/c.txt", std::string("k\0w\0", 4));
    tree.File("top/sub/deep/d.doc", "kw 中文");
    tree.File("top/z/e.txt", "kw");
    tree.File("top/unreadable.txt", "kw");
    tree.File("top/closed/x.txt", "kw");
    tree.File("top/real/r.txt", "kw");
    tree.Link("top/link.txt", tree.Path("top/real/r.txt"));
    tree.Link("top/loop", ".");
    tree.Link("top/elsewhere", tree.Path("top/z"));
    tree.Link("top/dangling.txt", tree.Path("nowhere"));
    tree.Fifo("top/pipe.txt");
    for (int i = 0; i < 12; ++i) {
      const std::string folder = "top/many/d" + std::to_string(i);
      tree.File(folder + "/f.txt", i % 3 == 0 ? "kw" : "hay");
      tree.File(folder + "/inner/g.doc", i % 4 == 0 ? "中文" : "hay");
      tree.File(folder + "/inner/other.md", "kw");
    }
    fileSystem.unreadable.insert(Top() + "/unreadable.txt");
    fileSystem.unlistable.insert(Top() + "/closed/");
  }
  void TearDown() override { answer = nullptr; }

  std::string Top() const { return tree.Path("top"); }

  // Runs one request with `threads` threads and `criteria`, answering as
  // `answerWith` says, and checks that no thread outlives it. A quick
  // request reads the record of a full walk alone made just before it.
  Outcome Run(std::size_t threads, const std::string& keyword,
              const std::function<bool(const Report&)>& answerWith = nullptr, bool quick = false,
              const SearchCriteria& criteria = {}) {
    std::filesystem::remove_all(data.Path("cache"));
    data.Folder("cache");
    Tkopkuisou searcher(data.Path("cache"));
    searcher.Criteria = criteria;
    if (quick) {
      searcher.SearchThreads = 1;
      searcher.Search(keyword, Top(), "*.txt;*.doc", false, nullptr);
    }
    reports.clear();
    answer = answerWith;
    searcher.SearchThreads = threads;
    Outcome outcome;
    try {
      outcome.count = searcher.Search(keyword, Top(), "*.txt;*.doc", quick, Record);
    } catch (const std::exception& e) {
      outcome.failure = e.what();
    }
    outcome.reports = reports;
    outcome.folders = searcher.FolderList;
    outcome.cacheFile = TempTree::ReadPath(searcher.CacheFileName);
    EXPECT_EQ(ThreadsNow(), baseline) << "a worker outlived the request";
    return outcome;
  }

  std::size_t baseline = 0;
  TempTree tree;
  TempTree data;
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted{fileSystem};
};

// The walk with workers (the test's row) against the walk alone.
class LookAheadTest : public LookAheadTree, public testing::WithParamInterface<std::size_t> {};

// How the default chooses its threads.
using LookAheadByTheWork = LookAheadTree;

// A clock that moves only when a listing of the scripted file system says
// how long it took: from memory, every listing takes no time at all.
class ScriptedClock : public Clock {
 public:
  double LocalNowDays() override { return 45000.0; }
  std::int64_t MonotonicMicroseconds() override { return now; }
  std::atomic<std::int64_t> now = 0;
};

TEST_P(LookAheadTest, WorkersChangeNoReportNoCountNoRecordAndNoCacheFile) {
  for (const char* keyword : {"", "KW", "中文"}) {
    SCOPED_TRACE(keyword);
    const Outcome alone = Run(1, keyword);
    ASSERT_GT(alone.reports.size(), 30u);
    EXPECT_EQ(Run(GetParam(), keyword), alone);
  }
}

TEST_P(LookAheadTest, AStopOrACalleeFailureAtAnyReportEndsAsItDoesForTheWalkAlone) {
  const std::size_t total = Run(1, "KW").reports.size();
  for (std::size_t at = 0; at < total; ++at) {
    SCOPED_TRACE("at report " + std::to_string(at));
    // From this report on, as the window's stop button answers.
    const auto stopFrom = [at](const Report&) { return reports.size() > at; };
    // At this report only: the walk goes on above the folder that stopped.
    const auto stopOnce = [at](const Report&) { return reports.size() == at + 1; };
    const auto failOnce = [at](const Report&) -> bool {
      if (reports.size() == at + 1) throw std::runtime_error("callee");
      return false;
    };
    EXPECT_EQ(Run(GetParam(), "KW", stopFrom), Run(1, "KW", stopFrom));
    EXPECT_EQ(Run(GetParam(), "KW", stopOnce), Run(1, "KW", stopOnce));
    EXPECT_EQ(Run(GetParam(), "KW", failOnce), Run(1, "KW", failOnce));
  }
}

TEST_P(LookAheadTest, AQuickSearchOverTheRecordedFoldersGivesWhatTheWalkAloneGives) {
  for (const char* keyword : {"", "KW"}) {
    SCOPED_TRACE(keyword);
    const Outcome alone = Run(1, keyword, nullptr, true);
    ASSERT_GT(alone.reports.size(), 20u);
    EXPECT_EQ(Run(GetParam(), keyword, nullptr, true), alone);
  }
  const std::size_t total = Run(1, "KW", nullptr, true).reports.size();
  for (std::size_t at = 0; at < total; ++at) {
    SCOPED_TRACE("at report " + std::to_string(at));
    const auto stopFrom = [at](const Report&) { return reports.size() > at; };
    const auto stopOnce = [at](const Report&) { return reports.size() == at + 1; };
    const auto failOnce = [at](const Report&) -> bool {
      if (reports.size() == at + 1) throw std::runtime_error("callee");
      return false;
    };
    EXPECT_EQ(Run(GetParam(), "KW", stopFrom, true), Run(1, "KW", stopFrom, true));
    EXPECT_EQ(Run(GetParam(), "KW", stopOnce, true), Run(1, "KW", stopOnce, true));
    EXPECT_EQ(Run(GetParam(), "KW", failOnce, true), Run(1, "KW", failOnce, true));
  }
}

TEST_P(LookAheadTest, UnderEveryCriterionWorkersChangeNothingStoppedOrNot) {
  SearchCriteria excluding;
  excluding.exclude = {"many", "inner", "*.doc"};
  SearchCriteria hiding;
  hiding.noHidden = true;
  SearchCriteria sized;
  sized.minSize = 2;
  sized.maxSize = 3;
  for (const SearchCriteria& criteria : {excluding, hiding, sized}) {
    for (const bool quick : {false, true}) {
      SCOPED_TRACE(std::string(quick ? "quick, " : "full, ") + std::to_string(criteria.exclude.size()) +
                   " patterns, hidden " + (criteria.noHidden ? "out" : "in") + ", sizes " +
                   (criteria.minSize ? "bounded" : "free"));
      const Outcome alone = Run(1, "KW", nullptr, quick, criteria);
      ASSERT_GT(alone.reports.size(), 5u);
      EXPECT_EQ(Run(GetParam(), "KW", nullptr, quick, criteria), alone);
      const std::size_t total = alone.reports.size();
      for (std::size_t at = 0; at < total; ++at) {
        SCOPED_TRACE("stopped from report " + std::to_string(at));
        const auto stopFrom = [at](const Report&) { return reports.size() > at; };
        EXPECT_EQ(Run(GetParam(), "KW", stopFrom, quick, criteria), Run(1, "KW", stopFrom, quick, criteria));
      }
    }
  }
}

TEST_P(LookAheadTest, WorkersRunDuringTheRequestAndNoneOutlivesItsEnd) {
  std::size_t during = 0;
  Run(GetParam(), "KW", [&](const Report&) {
    during = std::max(during, ThreadsNow());
    return false;
  });
  // By the work: the walk reads a file's content, so workers come in.
  EXPECT_EQ(during, baseline + (GetParam() == kThreadsByTheWork ? WorkersForContent() : GetParam() - 1));

  // Stopped at once: the location's own report and the end, nothing found,
  // nothing written.
  const Outcome stopped = Run(GetParam(), "KW", [](const Report&) { return true; });
  const std::vector<Report> expected = {{scFolder, Top()}, {scFinished, Top()}};
  EXPECT_EQ(stopped.reports, expected);
  EXPECT_EQ(stopped.count, 0);
  EXPECT_FALSE(stopped.cacheFile);

  // Failures that leave Search: the callee at the location's own report,
  // and the cache file that cannot be written.
  const Outcome calleeFailed =
      Run(GetParam(), "KW", [](const Report&) -> bool { throw std::runtime_error("callee"); });
  EXPECT_EQ(calleeFailed.failure, "callee");
  fileSystem.failReplace = true;
  const Outcome cacheFailed = Run(GetParam(), "KW");
  EXPECT_EQ(cacheFailed.failure.rfind("不能创建文件 ", 0), 0u) << cacheFailed.failure;
}

TEST_P(LookAheadTest, FailuresInsideWorkersLeaveTheWorkToTheWalk) {
  const Outcome alone = Run(1, "KW");
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> throws;
  };
  const Case cases[] = {
      {"every listing and every file", [](const std::string&) { return true; }},
      {"one branch", [](const std::string& path) { return path.find("/many/d1") != std::string::npos; }},
      {"files only", [](const std::string& path) { return path.back() != '/'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileSystem.throwsOffThread = c.throws;
    EXPECT_EQ(Run(GetParam(), "KW"), alone);
  }
}

TEST_P(LookAheadTest, TheWalkShortOfDescriptorsEndsTheWorkersAndTriesAgain) {
  const Outcome alone = Run(1, "KW");
  struct Case {
    const char* name;
    std::string refused;
  };
  // Workers may not do the walk's part here, so the walk opens it itself
  // while they run; only the walk alone, after them, gets a descriptor.
  const Case cases[] = {
      {"a folder", Top() + "/sub/"},
      {"a file", Top() + "/z/e.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileSystem.throwsOffThread = [&c](const std::string& path) { return path == c.refused; };
    fileSystem.outOfDescriptorsOnce = {c.refused};
    EXPECT_EQ(Run(GetParam(), "KW"), alone);
    EXPECT_TRUE(fileSystem.outOfDescriptorsOnce.empty()) << "the walk never opened it itself";
  }
}

TEST_P(LookAheadTest, AFileAWorkerCouldNotOpenForWantOfDescriptorsIsTestedByTheWalk) {
  const Outcome alone = Run(1, "KW");
  // No worker gets a descriptor for a file; the walk, with its own, opens
  // every one.
  fileSystem.outOfDescriptorsOffThread = [](const std::string& path) { return path.back() != '/'; };
  // Workers that run from the start test the top's files while the walk is
  // in its first subfolder: the walk meets B.TXT only after a worker was
  // refused it. By the work, workers come in later and may or may not
  // meet a file before the walk.
  const bool fromTheStart = GetParam() != kThreadsByTheWork;
  const auto afterAWorkerWasRefused = [&](const Report& r) {
    if (fromTheStart && r.code == scFolder && r.path == Top() + "/.hidden") {
      while (fileSystem.refusedOffThread == 0) std::this_thread::yield();
    }
    return false;
  };
  EXPECT_EQ(Run(GetParam(), "KW", afterAWorkerWasRefused), alone);
}

// A folder larger than the window gives the walk every entry: listed
// ahead by a worker, those the worker held and the rest from its listing;
// listed by the walk while workers run, those it held for them and the
// rest from its own listing.
TEST_P(LookAheadTest, AFolderLargerThanTheWindowGivesEveryEntryWhoeverListsIt) {
  tree.Folder("top/big");
  fileSystem.madeUpFiles[Top() + "/big/"] = 70000;
  tree.Folder("top/sub/big");
  fileSystem.madeUpFiles[Top() + "/sub/big/"] = 70000;
  // No worker can list this one: the walk does.
  fileSystem.throwsOffThread = [this](const std::string& path) { return path == Top() + "/sub/big/"; };
  const Outcome alone = Run(1, "");
  ASSERT_GT(alone.reports.size(), 140000u);
  // The walk reaches "big" only once a worker has begun to list it, and
  // then waits for that worker's listing. By the work, no worker comes in
  // for names from memory.
  const bool fromTheStart = GetParam() != kThreadsByTheWork;
  const std::thread::id walk = std::this_thread::get_id();
  std::atomic<bool> listedAhead = false;
  fileSystem.onListing = [&](const std::string& folder) {
    if (folder == Top() + "/big/" && std::this_thread::get_id() != walk) listedAhead = true;
  };
  const auto onceAWorkerListsIt = [&](const Report& r) {
    if (fromTheStart && r.code == scFound && r.path == Top() + "/B.TXT") {
      while (!listedAhead) std::this_thread::yield();
    }
    return false;
  };
  const Outcome ahead = Run(GetParam(), "", onceAWorkerListsIt);
  EXPECT_EQ(listedAhead.load(), fromTheStart);
  // Compared whole, shown by size: the reports run to over 140 000.
  EXPECT_EQ(ahead.reports.size(), alone.reports.size());
  EXPECT_TRUE(ahead == alone);
}

// Workers brought in by a slow listing take over the folder the walk has
// just entered, whose first entry the walk has read already: a file or a
// subfolder when "." does not come first.
TEST_F(LookAheadByTheWork, AFolderWhoseListingBringsWorkersInKeepsItsFirstEntry) {
  ScriptedClock clock;
  ScopedClock useClock(clock);
  fileSystem.descending = true;
  // Walked first, and whichever of them brings the workers in comes first
  // with a file of the type or with a subfolder.
  for (int i = 10; i < 30; ++i) {
    const std::string folder = "top/zz" + std::to_string(i);
    tree.File(folder + (i % 2 == 0 ? "/sub/f.txt" : "/f.txt"), "kw");
    tree.File(folder + "/a.txt", "kw");
  }
  const Outcome alone = Run(1, "");
  fileSystem.onListing = [&](const std::string&) { clock.now += 5000; };
  std::size_t during = 0;
  const Outcome byTheWork = Run(kThreadsByTheWork, "", [&](const Report&) {
    during = std::max(during, ThreadsNow());
    return false;
  });
  EXPECT_EQ(during, baseline + WorkersForWaits());
  EXPECT_EQ(byTheWork, alone);
}

TEST_F(LookAheadByTheWork, WorkersComeInToReadContentsAndBesideListingsThatWaitNotForNamesFromMemory) {
  ScriptedClock clock;
  ScopedClock useClock(clock);
  struct Case {
    const char* name;
    const char* keyword;
    std::int64_t listingMicroseconds;  // how long each listing takes
    std::size_t workers;               // running while the walk reports
    int foldersAdded;                  // empty folders added to the tree first
  };
  // The cases run in order: the last one's folders stay.
  const Case cases[] = {
      {"names from memory", "", 0, 0, 0},
      {"names from memory, every call a little slow", "", 25, 0, 0},
      // 50 microseconds a folder: not worth a thread in a tree this small.
      {"a few names from a disk the host caches", "", 50, 0, 0},
      {"names from a slow disk", "", 5000, WorkersForWaits(), 0},
      {"contents", "KW", 0, WorkersForContent(), 0},
      {"many names from a disk the host caches", "", 50, WorkersForWaits(), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.foldersAdded; ++i) tree.Folder("top/wide/w" + std::to_string(i));
    fileSystem.onListing = [&](const std::string&) { clock.now += c.listingMicroseconds; };
    std::size_t during = 0;
    const Outcome byTheWork = Run(kThreadsByTheWork, c.keyword, [&](const Report&) {
      during = std::max(during, ThreadsNow());
      return false;
    });
    EXPECT_EQ(during, baseline + c.workers);
    EXPECT_EQ(byTheWork, Run(1, c.keyword));
  }
}

INSTANTIATE_TEST_SUITE_P(Walk, LookAheadTest, testing::Values(2, 16, kThreadsByTheWork), WalkThreadsName);

}  // namespace
}  // namespace kop
