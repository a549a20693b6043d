#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "search/kopkuisou.h"
#include "search/test_reports.h"
#include "platform/test_tree.h"
#include "search/scripted_file_system.h"
#include "search/test_threads.h"

namespace {

using namespace std::string_literals;

class QuickSearch : public WalkThreadsTest {
 protected:
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    data.Folder("cache");
    tree.File("Docs/a.txt", "kw");
    tree.File("Docs/sub/b.txt");
    tree.File("Docs/sub/deeper/c.txt");
    tree.File("Documents/d.txt");
    tree.File("Other/e.txt");
    tree.File("Other/f.doc");
  }
  void TearDown() override { answer = nullptr; }

  // The cache file that a search of `location` for "*.txt" reads.
  std::string CachePath(const std::string& location) const {
    return data.Path("cache/") + location.substr(0, 1) + "txt.dat";
  }
  void WriteCache(const std::string& location, const std::string& text) const {
    std::ofstream(CachePath(location), std::ios::binary) << text;
  }
  std::string P(const std::string& relative) const { return tree.Path(relative); }

  TempTree tree;
  TempTree data;
  ScriptedFileSystem fileSystem;
  kop::ScopedFileSystem useScripted{fileSystem};
};

TEST_P(QuickSearch, VisitsOnlyCachedLinesAtOrBelowTheLocationOneLevelEach) {
  WriteCache(P(""), P("Docs") + "\r\n" + P("Docs/sub") + "\r\n" + P("Documents") + "\r\n" + P("Other") +
                        "\r\n\r\n" + P("Docs/sub/deeper") + " \r\n");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));

  // "Documents" is not below "Docs", though its name begins so. The line
  // with a trailing blank is visited with its blank and finds nothing.
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 2);
  const std::vector<Report> expected = {
      {scFolder, P("Docs")},
      {scFound, P("Docs/a.txt")},
      {scFolder, P("Docs/sub")},
      {scFound, P("Docs/sub/b.txt")},
      {scFolder, P("Documents")},
      {scFolder, P("Other")},
      {scFolder, ""},
      {scFolder, P("Docs/sub/deeper") + " "},
  };
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(searcher.FolderList, (std::vector<std::string>{P("Docs"), P("Docs/sub"), P("Docs/sub/deeper") + " "}));
  EXPECT_EQ(fileSystem.filesOpened, 1) << "the cache file alone";
}

TEST_P(QuickSearch, ACacheLineCountsOnlyBelowTheLocationAndThroughNoLink) {
  // Links are the real file system's to refuse.
  kop::ScopedFileSystem useReal{kop::RealFileSystem()};
  tree.File("Docs/sub/deeper/x.txt");
  tree.File("elsewhere/secret.txt");
  tree.File("elsewhere/inner/secret.txt");
  tree.Link("Docs/linked", P("elsewhere"));
  const std::string longLine = P("Docs/") + std::string(5000, 'x');
  struct Case {
    const char* name;
    std::string location;
    std::string line;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"the location itself", P("Docs"), P("Docs"), {P("Docs/a.txt")}},
      {"a trailing slash names the same folder", P("Docs/"), P("Docs"), {P("Docs/a.txt")}},
      {"below it, trailing slash", P("Docs/"), P("Docs/sub"), {P("Docs/sub/b.txt")}},
      {"two levels below", P("Docs"), P("Docs/sub/deeper"), {P("Docs/sub/deeper/c.txt"), P("Docs/sub/deeper/x.txt")}},
      {"a sibling whose name begins alike", P("Docs"), P("Documents"), {}},
      {"a parent of the location", P("Docs/sub"), P("Docs"), {}},
      {"a link to a folder", P("Docs"), P("Docs/linked"), {}},
      {"through a link", P("Docs"), P("Docs/linked/inner"), {}},
      {"out through ..", P("Docs"), P("Docs/../elsewhere"), {}},
      {"out through .. further down", P("Docs"), P("Docs/sub/../../elsewhere"), {}},
      {"a . component", P("Docs"), P("Docs/./sub"), {}},
      {"an empty component", P("Docs"), P("Docs//sub"), {}},
      {"a trailing slash on the line", P("Docs"), P("Docs/sub/"), {}},
      {"the location with a trailing slash", P("Docs"), P("Docs/"), {}},
      {"longer than a path can be", P("Docs"), longLine, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    // The overlong line comes before a good one, which is still read.
    WriteCache(P(""), c.line + "\n" + P("Other") + "\r\n");
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    searcher.Search("", c.location, "*.txt", true, Record);
    std::vector<std::string> found;
    std::vector<std::string> folders;
    for (const Report& r : reports) (r.code == scFound ? found : folders).push_back(r.path);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.found);
    const std::vector<std::string> expectedFolders =
        c.line == longLine ? std::vector<std::string>{P("Other")} : std::vector<std::string>{c.line, P("Other")};
    EXPECT_EQ(folders, expectedFolders) << "each line is reported, an overlong one is passed over";
  }
}

TEST_P(QuickSearch, ATreeSearchedFromTheRootIsReadBackFromTheRoot) {
  // The root is walked with the empty base and recorded as the empty line.
  WriteCache("/", "\r\n" + P("Docs") + "\r\n");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  reports.clear();
  searcher.Search("", "/", "*.txt", true, Record);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0], (Report{scFolder, ""}));
  const auto docs = std::find(reports.begin(), reports.end(), Report{scFolder, P("Docs")});
  ASSERT_NE(docs, reports.end());
  EXPECT_EQ(*std::next(docs), (Report{scFound, P("Docs/a.txt")}));
}

TEST_P(QuickSearch, PrefixIsByteForByteWithTheLocationAsTyped) {
  WriteCache(P(""), P("Docs") + "\r\n" + P("Docs/sub") + "\r\n");
  tree.Folder("docs-other-case");
  struct Case {
    const char* name;
    std::string location;
    int found;
  };
  const Case cases[] = {
      {"the folder itself", P("Docs"), 2},
      {"trailing separator names the same folder", P("Docs/"), 2},
      {"a longer location takes nothing", P("Docs/sub/deeper"), 0},
      {"a parent takes everything", tree.Root(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    EXPECT_EQ(searcher.Search("", c.location, "*.txt", true, nullptr), c.found);
  }
}

TEST_P(QuickSearch, CacheLinesSplitAtEveryKindOfLineEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF", "/a\r\n/b\r\n", {"/a", "/b"}},
      {"LF only", "/a\n/b\n", {"/a", "/b"}},
      {"CR only", "/a\r/b\r", {"/a", "/b"}},
      {"no end after the last line", "/a\r\n/b", {"/a", "/b"}},
      {"empty lines are lines", "\r\n\n/a\r\r\n", {"", "", "/a", ""}},
      {"LF CR is two ends", "/a\n\r/b", {"/a", "", "/b"}},
      {"NUL ends the text", "/a\r\n/b\0/c\r\n"s, {"/a", "/b"}},
      {"nothing trimmed or lower-cased", " /A b \t\r\n", {" /A b \t"}},
      {"a CR LF across two read pieces", std::string(65535, 'x') + "\r\n/b", {std::string(65535, 'x'), "/b"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    WriteCache("/", c.text);
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 0);
    std::vector<std::string> folders;
    for (const Report& r : reports) folders.push_back(r.path);
    // An overlong line is passed over unreported.
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
      if (line.size() <= 4096) expected.push_back(line);
    }
    EXPECT_EQ(folders, expected) << "one folder report per line, no finished";
  }
}

TEST_P(QuickSearch, WithoutCacheFileItIsAFullSearchThatWritesOne) {
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 3);
  EXPECT_EQ(reports.back(), (Report{scFinished, P("Docs")}));
  EXPECT_EQ(TempTree::ReadPath(CachePath(P(""))),
            P("Docs") + "\r\n" + P("Docs/sub") + "\r\n" + P("Docs/sub/deeper") + "\r\n");

  // The next quick search reads it back and finds the same files, also in
  // folders whose names hold upper-case letters.
  reports.clear();
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 3);
  EXPECT_EQ(
      std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.code == scFinished; }), 0);
}

TEST_P(QuickSearch, EmptyCacheFileFindsNothingAndDoesNotFallBack) {
  WriteCache(P(""), "");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 0);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(TempTree::ReadPath(CachePath(P(""))), "");
}

TEST_P(QuickSearch, GoneFolderIsReportedAndYieldsNothing) {
  WriteCache(P(""), P("Docs/gone") + "\r\n" + P("Docs") + "\r\n");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 1);
  const std::vector<Report> expected = {
      {scFolder, P("Docs/gone")}, {scFolder, P("Docs")}, {scFound, P("Docs/a.txt")}};
  EXPECT_EQ(reports, expected);
}

TEST_P(QuickSearch, KeywordTestAndTypeFilterApplyInEachFolder) {
  WriteCache(P(""), P("Docs") + "\r\n" + P("Other") + "\r\n");
  tree.File("Other/g.txt", "has KW inside");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("kw", tree.Root(), "*.txt", true, nullptr), 2);  // a.txt, g.txt
}

TEST_P(QuickSearch, StopEndsTheFolderAtItsNextReportAndTheLoopAtTheNextLine) {
  tree.File("Docs/b2.txt");
  tree.File("Docs/b3.txt");
  const std::string cache = P("Docs") + "\r\n" + P("Documents") + "\r\n" + P("Other") + "\r\n";
  WriteCache(P(""), cache);
  bool stopping = false;
  answer = [&](const Report& r) { return stopping = stopping || r.path == P("Docs/a.txt"); };
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("", tree.Root(), "*.txt", true, Record), 0);
  const std::vector<Report> expected = {
      {scFolder, P("Docs")}, {scFound, P("Docs/a.txt")}, {scFolder, P("Documents")}};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(TempTree::ReadPath(CachePath(P(""))), cache);
}

TEST_P(QuickSearch, UnreadableCacheFileEndsTheRequestBeforeAnyReport) {
  WriteCache(P(""), P("Docs") + "\r\n");
  fileSystem.unreadable.insert(CachePath(P("")));
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  try {
    searcher.Search("", P("Docs"), "*.txt", true, Record);
    FAIL() << "no failure";
  } catch (const SearchError& e) {
    EXPECT_EQ(std::string(e.what()), "不能打开文件 " + CachePath(P("")));
  }
  EXPECT_TRUE(reports.empty());
}

TEST_P(QuickSearch, ScanFolderNeverDescendsAndNeverFails) {
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.ScanFolder("", P("Docs/"), "*.txt", Record), 1);
  EXPECT_EQ(reports, (std::vector<Report>{{scFound, P("Docs/a.txt")}}));
  EXPECT_EQ(searcher.ScanFolder("", P("missing"), "*.txt", Record), 0);
  EXPECT_EQ(searcher.ScanFolder("", P("Docs/a.txt"), "*.txt", Record), 0);
  EXPECT_TRUE(searcher.FolderList.empty()) << "records nothing";
}

INSTANTIATE_TEST_SUITE_P(Walk, QuickSearch, testing::ValuesIn(kWalkThreads), WalkThreadsName);

}  // namespace
