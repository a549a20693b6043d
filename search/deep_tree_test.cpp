// Trees deeper than a path the system resolves whole, and folders that
// cannot be listed: the walk finds every file below the location however
// deep, with and without workers, and names each folder it could not list.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/test_deep_tree.h"
#include "platform/test_tree.h"
#include "search/kopkuisou.h"
#include "search/test_reports.h"
#include "search/test_scripted_file_system.h"
#include "search/test_threads.h"

namespace kop {

// For the messages of failed checks.
std::ostream& operator<<(std::ostream& out, const UnlistedFolder& folder) {
  return out << "{\"" << folder.path << "\", " << folder.error << "}";
}

namespace {

// What one request gave: its reports, its count and the folders it could
// not list.
struct Outcome {
  std::vector<Report> reports;
  std::int32_t count = -1;
  std::vector<UnlistedFolder> unlisted;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "count " << o.count << ", reports";
  for (const Report& r : o.reports) out << " " << r;
  out << ", unlisted";
  for (const UnlistedFolder& u : o.unlisted) out << " " << u;
  return out;
}

class DeepTree : public WalkThreadsTest {
 protected:
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    data.Folder("cache");
  }
  void TearDown() override {
    answer = nullptr;
    // TempTree's removal goes by whole paths, which a deep tree outgrows.
    RemoveDeepTree(tree.Path("top"));
  }

  // One request of `searcher` for `keyword` and "*.txt" below `location`.
  static Outcome Run(Tkopkuisou& searcher, const std::string& keyword, const std::string& location, bool quick) {
    reports.clear();
    Outcome outcome;
    outcome.count = searcher.Search(keyword, location, "*.txt", quick, Record);
    outcome.reports = reports;
    outcome.unlisted = searcher.UnlistedFolders;
    return outcome;
  }

  TempTree tree;
  TempTree data;
};

TEST_P(DeepTree, AFileFarBelowTheLongestPathIsFoundByNameAndContentFullAndQuick) {
  // Thirty levels of 201-byte names: about 6 KiB of path, half again what
  // the system resolves at once.
  tree.File("top/near.txt", "kw");
  const std::string deep = MakeDeepTree(tree.Path("top"), std::string(200, 'd') + "x", 30, "a kw down here");
  ASSERT_FALSE(deep.empty());
  ASSERT_GT(deep.size(), kMaxPathBytes + 1000);
  for (const char* keyword : {"", "KW", "down here"}) {
    SCOPED_TRACE(keyword);
    const std::string expectedCount = std::string(keyword) == "down here" ? "1" : "2";
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    const Outcome full = Run(searcher, keyword, tree.Path("top"), false);
    EXPECT_EQ(std::to_string(full.count), expectedCount);
    EXPECT_NE(std::find(full.reports.begin(), full.reports.end(), Report{scFound, deep}), full.reports.end());
    EXPECT_EQ(full.unlisted, std::vector<UnlistedFolder>{});
    // The deepest folder is in the record and read back from it.
    const std::string bottom = deep.substr(0, deep.rfind('/'));
    EXPECT_NE(std::find(searcher.FolderList.begin(), searcher.FolderList.end(), bottom),
              searcher.FolderList.end());
    const Outcome quick = Run(searcher, keyword, tree.Path("top"), true);
    EXPECT_EQ(quick.count, full.count);
    EXPECT_NE(std::find(quick.reports.begin(), quick.reports.end(), Report{scFound, deep}), quick.reports.end());
    EXPECT_EQ(quick.unlisted, std::vector<UnlistedFolder>{});

    // The walk alone gives the same reports in the same order.
    Tkopkuisou alone(data.Path("cache"));
    alone.SearchThreads = 1;
    EXPECT_EQ(Run(alone, keyword, tree.Path("top"), false), full);
    EXPECT_EQ(Run(alone, keyword, tree.Path("top"), true), quick);
  }
  // A location that is itself longer than a path can be, three levels
  // above the bottom: full, and quick from the record of the top.
  const std::string bottom = deep.substr(0, deep.rfind('/'));
  const std::string inner = bottom.substr(0, bottom.size() - 3 * 202);
  ASSERT_GT(inner.size(), kMaxPathBytes);
  for (const bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick" : "full");
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    if (quick) Run(searcher, "", tree.Path("top"), false);
    const Outcome outcome = Run(searcher, "kw", inner, quick);
    EXPECT_EQ(outcome.count, 1);
    EXPECT_NE(std::find(outcome.reports.begin(), outcome.reports.end(), Report{scFound, deep}),
              outcome.reports.end());
  }
}

// A tree with folders that cannot be listed, each for a reason of its own.
class UnlistedFolders : public DeepTree {
 protected:
  void SetUp() override {
    DeepTree::SetUp();
    tree.File("top/a/closed/secret.txt", "kw");
    tree.File("top/a/open.txt", "kw");
    tree.File("top/b/gone/x.txt", "kw");
    tree.File("top/c/inner/y.txt", "kw");
    tree.File("top/z.txt", "kw");
    fileSystem.refusedWith[P("a/closed/")] = EACCES;
    fileSystem.refusedWith[P("b/gone/")] = ENOENT;
    fileSystem.refusedWith[P("c/")] = EIO;
  }
  std::string P(const std::string& relative) const { return tree.Path("top/" + relative); }

  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted{fileSystem};
};

TEST_P(UnlistedFolders, EachIsNamedWithItsReasonInTheOrderOfTheReports) {
  const std::vector<UnlistedFolder> expected = {
      {P("a/closed"), EACCES}, {P("b/gone"), ENOENT}, {P("c"), EIO}};
  for (const char* keyword : {"", "kw"}) {
    SCOPED_TRACE(keyword);
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    const Outcome full = Run(searcher, keyword, P(""), false);
    EXPECT_EQ(full.count, 2);
    EXPECT_EQ(full.unlisted, expected);
    // Each is reported as a folder, as before.
    EXPECT_NE(std::find(full.reports.begin(), full.reports.end(), Report{scFolder, P("c")}), full.reports.end());
    Tkopkuisou alone(data.Path("cache"));
    alone.SearchThreads = 1;
    EXPECT_EQ(Run(alone, keyword, P(""), false), full);

    // A request starts a list of its own.
    EXPECT_EQ(Run(searcher, keyword, P("a/"), false).unlisted, std::vector<UnlistedFolder>{expected[0]});
    reports.clear();
    searcher.ScanTree(keyword, P("b"), "*.txt", Record);
    EXPECT_EQ(searcher.UnlistedFolders, std::vector<UnlistedFolder>{expected[1]});
  }
}

TEST_P(UnlistedFolders, ACachedFolderThatCannotBeListedIsNamedToo) {
  std::ofstream(data.Path("cache/") + P("").substr(0, 1) + "txt.dat", std::ios::binary)
      << P("a") + "\r\n" + P("a/closed") + "\r\n" + P("b/gone") + "\r\n" + tree.Path("outside") + "\r\n";
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  const Outcome quick = Run(searcher, "", P(""), true);
  EXPECT_EQ(quick.count, 1);
  // A line below no location is passed over, not named.
  EXPECT_EQ(quick.unlisted, (std::vector<UnlistedFolder>{{P("a/closed"), EACCES}, {P("b/gone"), ENOENT}}));
}

TEST_P(UnlistedFolders, AFolderPassedOverForAStopIsNotNamed) {
  // Stopped at each folder's own report, before it is listed.
  for (const std::string& at : {P("a/closed"), P("c")}) {
    SCOPED_TRACE(at);
    answer = [&](const Report& r) { return r.code == scFolder && r.path == at; };
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    const Outcome full = Run(searcher, "kw", P(""), false);
    for (const UnlistedFolder& u : full.unlisted) EXPECT_NE(u.path, at);
    EXPECT_EQ(full.unlisted.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Walk, DeepTree, testing::ValuesIn(kWalkThreads), WalkThreadsName);
INSTANTIATE_TEST_SUITE_P(Walk, UnlistedFolders, testing::ValuesIn(kWalkThreads), WalkThreadsName);

}  // namespace
}  // namespace kop
