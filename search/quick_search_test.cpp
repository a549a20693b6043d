/*
 * Tests the quick search, a Search call with its fourth argument true, which visits only the
 * folders listed in a per-pattern cache file, one level each, instead of walking the tree. A full
 * walk comes instead when no coverage record vouches that the cache file covers the location.
 * QuickSearch writes cache files by hand and reads what the Record callback put in the shared
 * `reports` vector; `answer` can end a request at a chosen report. QuickSearchCoverage checks each
 * quick search against FullFinds, a walk with a data folder of its own, after damaging or editing
 * the ".location" record beside the cache file. Both fixtures install a ScriptedFileSystem that
 * counts opens and bytes read, can make paths unreadable, make file replacements fail or run a
 * hook after a file is opened, and each suite runs once per thread count in kWalkThreads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "search/kopkuisou.h"
#include "search/test_reports.h"
#include "platform/test_fingerprint.h"
#include "platform/test_tree.h"
#include "search/test_scripted_file_system.h"
#include "search/test_threads.h"

namespace kop {
namespace {

using namespace std::string_literals;

// A quick search of "*.txt" against cache files that each test writes itself into `data`, over a
// small tree whose "Documents" shares the prefix "Doc" with "Docs".
class QuickSearch : public WalkThreadsTest {
 protected:
  // `reports` and `answer` are cleared here and again in TearDown because they are not members:
  // each test must start with no reports and no stop rule.
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    data.Folder("cache");
    // The "kw" content is what the keyword test looks for; f.doc is there so that the "*.txt"
    // filter has something to leave out.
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
    // The name is the data folder, the location's first byte and "txt.dat": any absolute location
    // starts with "/", so "/tmp/t/Docs" gives "cache//txt.dat", the same file as CachePath("/")
    // and as CacheIn in the second fixture.
    return data.Path("cache/") + location.substr(0, 1) + "txt.dat";
  }
  void WriteCache(const std::string& location, const std::string& text) const {
    // Binary mode keeps the bytes as given, so each test picks its own line ends.
    std::ofstream(CachePath(location), std::ios::binary) << text;
  }
  std::string P(const std::string& relative) const { return tree.Path(relative); }

  TempTree tree;
  TempTree data;
  // `fileSystem` is declared before `useScripted`, so it is built before it is installed and still
  // exists when the scope is left.
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted{fileSystem};
};

// Every cache line gets an scFolder report, inside the location or not, and files are listed only
// from lines at or below it, without descending; Docs/sub/deeper holds c.txt but is not a cache
// line here.
TEST_P(QuickSearch, VisitsOnlyCachedLinesAtOrBelowTheLocationOneLevelEach) {
  WriteCache(P(""), P("Docs") + "\r\n" + P("Docs/sub") + "\r\n" + P("Documents") + "\r\n" + P("Other") +
                        "\r\n\r\n" + P("Docs/sub/deeper") + " \r\n");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));

  // "Documents" is not below "Docs", though its name begins so. The line
  // with a trailing blank is visited with its blank and finds nothing.
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 2);
  // The empty line and the out-of-location lines are reported as folders too, and no scFinished
  // appears because nothing was walked.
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
  // The order of reports follows the order of the cache lines.
  EXPECT_EQ(reports, expected);
  // FolderList keeps only the lines that counted below the location, the one with a trailing blank
  // included, in cache order.
  EXPECT_EQ(searcher.FolderList, (std::vector<std::string>{P("Docs"), P("Docs/sub"), P("Docs/sub/deeper") + " "}));
  // With an empty keyword no found file is opened, so the count stays at one.
  EXPECT_EQ(fileSystem.filesOpened, 1) << "the cache file alone";
}

// A line counts only if it equals the location or lies below it, written with no ".", "..", empty
// component or trailing slash, and reached through no link; each case checks what is found and
// that every line is still reported.
TEST_P(QuickSearch, ACacheLineCountsOnlyBelowTheLocationAndThroughNoLink) {
  // Links are the real file system's to refuse.
  ScopedFileSystem useReal{RealFileSystem()};
  tree.File("Docs/sub/deeper/x.txt");
  tree.File("elsewhere/secret.txt");
  tree.File("elsewhere/inner/secret.txt");
  // The link leads outside "Docs", so a line through it would reach files that do not lie below
  // the location.
  tree.Link("Docs/linked", P("elsewhere"));
  // A relative link that stays inside the location.
  tree.Link("Docs/beside", "sub");
  // 5000 bytes after the prefix is over the 4096-byte line limit that
  // CacheLinesSplitAtEveryKindOfLineEnd applies.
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
      {"through a link to a folder beside it", P("Docs"), P("Docs/beside/deeper"), {}},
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
    // A fresh searcher per case, so no FolderList or other state carries over from the case
    // before.
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    searcher.Search("", c.location, "*.txt", true, Record);
    std::vector<std::string> found;
    std::vector<std::string> folders;
    // Everything that is not scFound is a folder report here, since a quick search that does not
    // walk makes no scFinished.
    for (const Report& r : reports) (r.code == scFound ? found : folders).push_back(r.path);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.found);
    const std::vector<std::string> expectedFolders =
        c.line == longLine ? std::vector<std::string>{P("Other")} : std::vector<std::string>{c.line, P("Other")};
    EXPECT_EQ(folders, expectedFolders) << "each line is reported, an overlong one is passed over";
  }
}

// A full search of "/" records the root as an empty line, and a quick search of "/" visits that
// line as the root.
TEST_P(QuickSearch, ATreeSearchedFromTheRootIsReadBackFromTheRoot) {
  // The root is walked with the empty base and recorded as the empty line.
  WriteCache("/", "\r\n" + P("Docs") + "\r\n");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  reports.clear();
  searcher.Search("", "/", "*.txt", true, Record);
  // At least the root's folder report, the Docs folder report and a.txt are needed for the checks
  // that follow.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0], (Report{scFolder, ""}));
  const auto docs = std::find(reports.begin(), reports.end(), Report{scFolder, P("Docs")});
  ASSERT_NE(docs, reports.end());
  // a.txt must come right after its folder's report, so the visit of Docs lists its file before
  // the next line is taken.
  EXPECT_EQ(*std::next(docs), (Report{scFound, P("Docs/a.txt")}));
}

// The location is compared with each line as typed, with only a trailing separator dropped: a
// parent takes both cached folders, a longer location takes none.
TEST_P(QuickSearch, PrefixIsByteForByteWithTheLocationAsTyped) {
  WriteCache(P(""), P("Docs") + "\r\n" + P("Docs/sub") + "\r\n");
  tree.Folder("docs-other-case");
  struct Case {
    const char* name;
    std::string location;
    int found;
  };
  // "2" counts a.txt in Docs and b.txt in Docs/sub; Docs/sub/deeper is not a cache line, so it
  // yields 0.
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

// CR LF, a lone LF and a lone CR each end a line, LF then CR is two ends, a NUL ends the text, and
// nothing is trimmed or lower-cased.
TEST_P(QuickSearch, CacheLinesSplitAtEveryKindOfLineEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // The 65535-byte case puts its CR and its LF in separate pieces of the read, yet still makes one
  // line end; that line is then over 4096 bytes and is not reported.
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
    // These lines all start with "/", so this is the cache file read for P("Docs") too; no record
    // is written, so the file is read as it stands.
    WriteCache("/", c.text);
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    // No line lies at or below Docs, so every case finds 0 and only the folder reports remain.
    EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 0);
    std::vector<std::string> folders;
    for (const Report& r : reports) folders.push_back(r.path);
    // An overlong line is passed over unreported.
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) {
      // Lines over 4096 bytes are passed over unreported, so they leave the expected list.
      if (line.size() <= 4096) expected.push_back(line);
    }
    EXPECT_EQ(folders, expected) << "one folder report per line, no finished";
  }
}

// With no cache file the quick search walks, ends with scFinished for the location and writes each
// folder it walked as a CR LF line.
TEST_P(QuickSearch, WithoutCacheFileItIsAFullSearchThatWritesOne) {
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 3);
  EXPECT_EQ(reports.back(), (Report{scFinished, P("Docs")}));
  EXPECT_EQ(TempTree::ReadPath(CachePath(P(""))),
            P("Docs") + "\r\n" + P("Docs/sub") + "\r\n" + P("Docs/sub/deeper") + "\r\n");

  // The next quick search reads it back and finds the same files, also in
  // folders whose names hold upper-case letters.
  reports.clear();
  // The second request reads the file just written, so it lists the same three files without
  // walking and makes no scFinished report.
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 3);
  EXPECT_EQ(
      std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.code == scFinished; }), 0);
}

// An existing but empty cache file is taken as an answer: no folder is visited, no walk starts and
// the file is not rewritten.
TEST_P(QuickSearch, EmptyCacheFileFindsNothingAndDoesNotFallBack) {
  WriteCache(P(""), "");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 0);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(TempTree::ReadPath(CachePath(P(""))), "");
}

// A listed folder that no longer exists is still reported, adds no file and does not end the
// request; Docs after it is visited as usual.
TEST_P(QuickSearch, GoneFolderIsReportedAndYieldsNothing) {
  WriteCache(P(""), P("Docs/gone") + "\r\n" + P("Docs") + "\r\n");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("", P("Docs"), "*.txt", true, Record), 1);
  const std::vector<Report> expected = {
      {scFolder, P("Docs/gone")}, {scFolder, P("Docs")}, {scFound, P("Docs/a.txt")}};
  EXPECT_EQ(reports, expected);
}

// "kw" matches the file holding "KW", so the keyword test ignores case; f.doc is excluded by the
// pattern and Docs/sub is not a cache line.
TEST_P(QuickSearch, KeywordTestAndTypeFilterApplyInEachFolder) {
  WriteCache(P(""), P("Docs") + "\r\n" + P("Other") + "\r\n");
  tree.File("Other/g.txt", "has KW inside");
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.Search("kw", tree.Root(), "*.txt", true, nullptr), 2);  // a.txt, g.txt
}

// Once a.txt is reported the answer turns true, so the rest of Docs (b2.txt, b3.txt) goes
// unreported; the next line gets its folder report and then the loop ends.
TEST_P(QuickSearch, StopEndsTheFolderAtItsNextReportAndTheLoopAtTheNextLine) {
  tree.File("Docs/b2.txt");
  tree.File("Docs/b3.txt");
  const std::string cache = P("Docs") + "\r\n" + P("Documents") + "\r\n" + P("Other") + "\r\n";
  WriteCache(P(""), cache);
  bool stopping = false;
  // The `||` keeps `stopping` true for every report after a.txt.
  answer = [&](const Report& r) { return stopping = stopping || r.path == P("Docs/a.txt"); };
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  // The stopped request returns 0 even though a.txt was reported.
  EXPECT_EQ(searcher.Search("", tree.Root(), "*.txt", true, Record), 0);
  const std::vector<Report> expected = {
      {scFolder, P("Docs")}, {scFound, P("Docs/a.txt")}, {scFolder, P("Documents")}};
  EXPECT_EQ(reports, expected);
  // A stopped quick search leaves the cache file byte for byte as it was.
  EXPECT_EQ(TempTree::ReadPath(CachePath(P(""))), cache);
}

// An unopenable cache file throws SearchError with a message naming its path, before any folder is
// reported.
TEST_P(QuickSearch, UnreadableCacheFileEndsTheRequestBeforeAnyReport) {
  WriteCache(P(""), P("Docs") + "\r\n");
  fileSystem.unreadable.insert(CachePath(P("")));
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  try {
    searcher.Search("", P("Docs"), "*.txt", true, Record);
    FAIL() << "no failure";
  } catch (const SearchError& e) {
    // The message is compared whole, its fixed text followed by a space and the cache file's path.
    EXPECT_EQ(std::string(e.what()), "不能打开文件 " + CachePath(P("")));
  }
  EXPECT_TRUE(reports.empty());
}

// ScanFolder lists matching files of one folder with no descent, accepts a trailing slash, returns
// 0 for a missing folder or a file, and never adds to FolderList.
TEST_P(QuickSearch, ScanFolderNeverDescendsAndNeverFails) {
  Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
  EXPECT_EQ(searcher.ScanFolder("", P("Docs/"), "*.txt", Record), 1);
  EXPECT_EQ(reports, (std::vector<Report>{{scFound, P("Docs/a.txt")}}));
  EXPECT_EQ(searcher.ScanFolder("", P("missing"), "*.txt", Record), 0);
  EXPECT_EQ(searcher.ScanFolder("", P("Docs/a.txt"), "*.txt", Record), 0);
  EXPECT_TRUE(searcher.FolderList.empty()) << "records nothing";
}

// Folder names that hold CR or LF must not leave cache lines that name another folder, yet quick
// searches must still find what the full search found, from the location and from below it.
TEST_P(QuickSearch, AFolderWhoseNameHoldsALineEndIsFoundAsTheFullSearchFoundIt) {
  struct Case {
    const char* name;
    std::string folder;   // holds f.txt
    std::string sibling;  // holds g.txt, named as a line of `folder` would read
  };
  const Case cases[] = {
      {"LF inside", "a\nb", "a"},
      {"CR at the end", "x\r", "x"},
      {"CR LF inside", "p\r\nq", "p"},
      {"a lone CR inside", "m\rn", "m"},
      {"LF first", "\nlead", "lead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tree.Path("Line"));
    tree.File("Line/" + c.folder + "/f.txt");
    tree.File("Line/" + c.sibling + "/g.txt");
    tree.File("Line/plain/h.txt");
    // The lambda captures nothing and reads `reports` at each call, so it gives the found paths of
    // the latest request, sorted.
    const auto found = [] {
      std::vector<std::string> paths;
      for (const Report& r : reports) {
        if (r.code == scFound) paths.push_back(r.path);
      }
      std::sort(paths.begin(), paths.end());
      return paths;
    };
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    reports.clear();
    // A full search (quick false) walks and writes the cache file and its record for the case's
    // tree.
    EXPECT_EQ(searcher.Search("", P("Line"), "*.txt", false, Record), 3);
    const std::vector<std::string> full = found();
    std::vector<std::string> all = {P("Line/" + c.folder + "/f.txt"), P("Line/" + c.sibling + "/g.txt"),
                                    P("Line/plain/h.txt")};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(full, all);
    // No line of the cache file names a folder other than one the walk
    // recorded.
    const std::string cache = TempTree::ReadPath(searcher.CacheFileName).value_or("");
    // Each line must end with CR LF, the file included, and must name a folder in FolderList with
    // no CR or LF of its own.
    for (std::size_t at = 0; at < cache.size();) {
      const std::size_t end = cache.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = cache.substr(at, end - at);
      EXPECT_NE(std::find(searcher.FolderList.begin(), searcher.FolderList.end(), line), searcher.FolderList.end())
          << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
      at = end + 2;
    }
    // Once with one thread and once with the row's count, so both kinds of walk are checked
    // against the same full result.
    for (const std::size_t threads : {std::size_t{1}, GetParam()}) {
      searcher.SearchThreads = threads;
      reports.clear();
      EXPECT_EQ(searcher.Search("", P("Line"), "*.txt", true, Record), 3);
      EXPECT_EQ(found(), full);
      // Below the location too.
      reports.clear();
      EXPECT_EQ(searcher.Search("", P("Line/" + c.folder), "*.txt", true, Record), 1);
      EXPECT_EQ(found(), std::vector<std::string>{P("Line/" + c.folder + "/f.txt")});
    }
  }
}

// A line already visited is skipped without even a folder report, whatever line end it had; the
// split case's "b" is its own relative line and finds nothing.
TEST_P(QuickSearch, ARepeatedCacheLineListsEachFileOnce) {
  tree.File("Line/a/g.txt");
  tree.File("Line/a\nb/f.txt");
  struct Case {
    const char* name;
    std::string text;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {"the same line twice, apart",
       P("Docs") + "\r\n" + P("Docs/sub") + "\r\n" + P("Docs") + "\r\n",
       {{scFolder, P("Docs")}, {scFound, P("Docs/a.txt")}, {scFolder, P("Docs/sub")}, {scFound, P("Docs/sub/b.txt")}}},
      {"with other line ends", P("Docs") + "\n" + P("Docs") + "\r" + P("Docs") + "\r\n",
       {{scFolder, P("Docs")}, {scFound, P("Docs/a.txt")}}},
      // As kopsou wrote a folder named "a<LF>b" before: its name split in
      // two lines, the first naming its sibling.
      {"a folder written split", P("Line/a") + "\nb\r\n" + P("Line/a") + "\r\n",
       {{scFolder, P("Line/a")}, {scFound, P("Line/a/g.txt")}, {scFolder, "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCache(P(""), c.text);
    Tkopkuisou& searcher = NewSearcher(data.Path("cache"));
    reports.clear();
    searcher.Search("", tree.Root(), "*.txt", true, Record);
    EXPECT_EQ(reports, c.reports);
  }
}

// What one request found (sorted) and whether it walked: only a walk makes
// the scFinished report.
struct Answer {
  // Sorted, so results compare regardless of the order that threads report in.
  std::vector<std::string> found;
  // Set when any scFinished report was seen, since only a walk makes one.
  bool walked = false;
};

// Makes `folder` the process's current folder for its lifetime.
class ScopedCurrentFolder {
 public:
  // The old current folder is saved before the change so that the destructor can put it back.
  explicit ScopedCurrentFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// Puts `bytes` at `path`, or removes it for nullopt.
void Restore(const std::string& path, const std::optional<std::string>& bytes) {
  // Truncating matters: bytes shorter than the file's contents must not leave its old tail behind.
  if (bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *bytes;
  } else {
    std::filesystem::remove(path);
  }
}

// A quick search against what a full search of the same location finds
// with the walk alone, after a full search recorded some location; every
// request but that reference walks with the threads of the test's row.
class QuickSearchCoverage : public WalkThreadsTest {
 protected:
  // "tree2" begins with "tree" but is not below it, and root.txt sits in the tree's root for the
  // searches of the parent.
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    tree.File("tree/a.txt");
    tree.File("tree/sub/b.txt");
    tree.File("tree/sub/deeper/c.txt");
    tree.File("tree2/d.txt");
    tree.File("other/e.txt");
    tree.File("root.txt");
  }
  void TearDown() override { answer = nullptr; }

  Answer Run(const std::string& dataDir, const std::string& location, bool quick,
             const std::string& pattern = "*.txt") {
    return RunWith(GetParam(), dataDir, location, quick, pattern);
  }
  // A new Tkopkuisou each run, so the only thing passed between runs is the files in `dataDir`.
  static Answer RunWith(std::size_t threads, const std::string& dataDir, const std::string& location, bool quick,
                        const std::string& pattern) {
    reports.clear();
    Tkopkuisou searcher(dataDir);
    searcher.SearchThreads = threads;
    searcher.Search("", location, pattern, quick, Record);
    Answer result;
    for (const Report& r : reports) {
      if (r.code == scFound) result.found.push_back(r.path);
      result.walked = result.walked || r.code == scFinished;
    }
    std::sort(result.found.begin(), result.found.end());
    return result;
  }
  // What a full search of `location` finds with the walk alone, with a data
  // folder of its own.
  static std::vector<std::string> FullFinds(const std::string& location) {
    TempTree own;
    return RunWith(1, own.Root(), location, false, "*.txt").found;
  }
  std::string P(const std::string& relative) const { return tree.Path(relative); }
  // The files of "*.txt" for absolute locations in the data folder `dataDir`.
  static std::string CacheIn(const std::string& dataDir) { return dataDir + "//txt.dat"; }
  static std::string CoverageIn(const std::string& dataDir) { return CacheIn(dataDir) + ".location"; }

  TempTree tree;
  TempTree data;
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted{fileSystem};
};

// A record covers its location and every component-wise descendant as typed, a trailing slash
// apart; any other location walks, and either way finds what a full search finds.
TEST_P(QuickSearchCoverage, OutsideTheRecordedLocationAQuickSearchWalksAsAFullSearchDoes) {
  tree.File("tree22/f.txt");
  struct Case {
    const char* name;
    std::string recorded;  // the location of the full search before
    std::string location;
    bool walks;
  };
  const Case cases[] = {
      {"the location itself", P("tree"), P("tree"), false},
      {"with a trailing slash", P("tree"), P("tree/"), false},
      {"recorded with a trailing slash", P("tree/"), P("tree"), false},
      {"a sub-folder", P("tree"), P("tree/sub"), false},
      {"two levels below, trailing slash", P("tree"), P("tree/sub/deeper/"), false},
      {"a sibling whose name begins alike", P("tree"), P("tree2"), true},
      {"a sibling whose name begins alike and goes on", P("tree"), P("tree22"), true},
      {"the parent", P("tree"), tree.Root(), true},
      {"another tree", P("other"), P("tree"), true},
      {"out through ..", P("tree"), P("tree/../other"), true},
      {"below through .", P("tree"), P("tree/./sub"), true},
      {"below through an empty component", P("tree"), P("tree//sub"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree dataDir;
    // A full search records `c.recorded`; the quick search after it sees that record.
    Run(dataDir.Root(), c.recorded, false);
    const Answer quick = Run(dataDir.Root(), c.location, true);
    EXPECT_EQ(quick.walked, c.walks);
    EXPECT_EQ(quick.found, FullFinds(c.location));
    // Walked or visited, the record covers the location now.
    const Answer again = Run(dataDir.Root(), c.location, true);
    EXPECT_FALSE(again.walked);
    EXPECT_EQ(again.found, quick.found);
  }
}

// The record is four NUL-ended fields: location as walked, the current folder (empty for an
// absolute location), the pattern and the cache file's fingerprint.
TEST_P(QuickSearchCoverage, TheRecordHoldsTheLocationAsWalkedThePatternAndTheCacheFilesFingerprint) {
  Run(data.Root(), P("tree/"), false);
  const std::optional<std::string> cache = TempTree::ReadPath(CacheIn(data.Root()));
  ASSERT_TRUE(cache);
  // The location was given as "tree/" and its trailing slash is dropped, as the first line and the
  // record both show.
  EXPECT_EQ(*cache, P("tree") + "\r\n" + P("tree/sub") + "\r\n" + P("tree/sub/deeper") + "\r\n");
  EXPECT_EQ(TempTree::ReadPath(CoverageIn(data.Root())),
            P("tree") + '\0' + '\0' + "*.txt" + '\0' + Fingerprint(*cache) + '\0');

  // A relative location is recorded with the current folder it meant.
  TempTree relativeData;
  ScopedCurrentFolder in(tree.Root());
  Run(relativeData.Root(), "tree/", false);
  // The name takes the relative location's first byte, "t", so this file is "ttxt.dat" and the
  // lines stay relative.
  const std::string relativeCache = relativeData.Root() + "/ttxt.dat";
  ASSERT_EQ(TempTree::ReadPath(relativeCache), "tree\r\ntree/sub\r\ntree/sub/deeper\r\n");
  EXPECT_EQ(TempTree::ReadPath(relativeCache + ".location"),
            "tree"s + '\0' + std::filesystem::current_path().string() + '\0' + "*.txt" + '\0' +
                Fingerprint("tree\r\ntree/sub\r\ntree/sub/deeper\r\n") + '\0');
}

// A record of another tree does not cover "/", and a record of the root, empty location and empty
// current folder, covers every absolute location below it.
TEST_P(QuickSearchCoverage, OnlyARecordOfTheRootCoversTheRoot) {
  // After a full search of one tree, a quick search of "/" walks from the
  // root: stopped at once here, the whole disk is no test's to walk. The
  // stopped walk writes nothing.
  Run(data.Root(), P("tree"), false);
  const std::optional<std::string> cache = TempTree::ReadPath(CacheIn(data.Root()));
  const std::optional<std::string> coverage = TempTree::ReadPath(CoverageIn(data.Root()));
  // Returning true for every report stops the walk at its first report, so only the root's folder
  // and the scFinished for "/" appear.
  answer = [](const Report&) { return true; };
  Run(data.Root(), "/", true);
  EXPECT_EQ(reports, (std::vector<Report>{{scFolder, ""}, {scFinished, "/"}}));
  EXPECT_EQ(TempTree::ReadPath(CacheIn(data.Root())), cache);
  EXPECT_EQ(TempTree::ReadPath(CoverageIn(data.Root())), coverage);
  answer = nullptr;

  // A record of the root, as a full search of "/" writes it, covers every
  // absolute location: the cache lines alone are visited (c.txt is in a
  // folder this cache does not list).
  const std::string rootCache = "\r\n" + P("tree") + "\r\n" + P("tree/sub") + "\r\n";
  Restore(CacheIn(data.Root()), rootCache);
  // The fingerprint is of the exact bytes just written, so this hand-made record checks out
  // against the cache file.
  Restore(CoverageIn(data.Root()), ""s + '\0' + '\0' + "*.txt" + '\0' + Fingerprint(rootCache) + '\0');
  for (const std::string& location : {P("tree"), P("tree/sub/")}) {
    SCOPED_TRACE(location);
    const Answer quick = Run(data.Root(), location, true);
    EXPECT_FALSE(quick.walked);
    const std::vector<std::string> expected =
        location == P("tree") ? std::vector<std::string>{P("tree/a.txt"), P("tree/sub/b.txt")}
                              : std::vector<std::string>{P("tree/sub/b.txt")};
    EXPECT_EQ(quick.found, expected);
  }
}

// Without a record the cache file is used as it stands; a record that is damaged, cannot be read,
// names another pattern or holds a stale fingerprint vouches for nothing, and the request walks.
TEST_P(QuickSearchCoverage, ARecordThatCannotVouchForTheCacheFileCoversNothing) {
  struct Case {
    const char* name;
    std::string fullPattern;  // the full search's; it shares the cache file of "*.txt"
    std::function<void(const std::string& dataDir)> change;
    std::string location;
    bool walks;
    bool findsAsFull;  // else nothing
  };
  const auto nothing = [](const std::string&) {};
  // With no record, "other" is not in the cache lines, so that case finds nothing and still does
  // not walk.
  const auto noRecord = [](const std::string& dataDir) { std::filesystem::remove(CoverageIn(dataDir)); };
  const auto recordAs = [](std::function<std::string(const std::string&)> edit) {
    return [edit](const std::string& dataDir) {
      Restore(CoverageIn(dataDir), edit(*TempTree::ReadPath(CoverageIn(dataDir))));
    };
  };
  const Case cases[] = {
      {"as written", "*.txt", nothing, P("tree/sub"), false, true},
      {"no record: the cache file is read as it stands", "*.txt", noRecord, P("tree/sub"), false, true},
      {"no record, another tree: the cache file is read as it stands", "*.txt", noRecord, P("other"), false,
       false},
      {"an empty record", "*.txt", recordAs([](const std::string&) { return ""s; }), P("tree/sub"), true, true},
      {"its last NUL missing", "*.txt",
       recordAs([](const std::string& r) { return r.substr(0, r.size() - 1); }), P("tree/sub"), true, true},
      {"a byte after its last field", "*.txt", recordAs([](const std::string& r) { return r + "x"; }),
       P("tree/sub"), true, true},
      {"a record that cannot be read", "*.txt",
       [this](const std::string& dataDir) { fileSystem.unreadable.insert(CoverageIn(dataDir)); }, P("tree/sub"),
       true, true},
      {"another pattern sharing the cache file", ".txt", nothing, P("tree/sub"), true, true},
      {"a cache file changed since", "*.txt",
       [](const std::string& dataDir) { std::ofstream(CacheIn(dataDir), std::ios::app) << "/elsewhere\r\n"; },
       P("tree/sub"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree dataDir;
    Run(dataDir.Root(), P("tree"), false, c.fullPattern);
    c.change(dataDir.Root());
    const Answer quick = Run(dataDir.Root(), c.location, true);
    // Cleared before FullFinds and the next case, since a path left unreadable would break their
    // reads too.
    fileSystem.unreadable.clear();
    EXPECT_EQ(quick.walked, c.walks);
    EXPECT_EQ(quick.found, c.findsAsFull ? FullFinds(c.location) : std::vector<std::string>{});
  }
}

// A relative location is covered only when the current folder matches the one stored in the
// record.
TEST_P(QuickSearchCoverage, ARelativeLocationIsCoveredFromTheSameCurrentFolderOnly) {
  tree.File("elsewhere/tree/sub/x.txt");
  ScopedCurrentFolder in(tree.Root());
  Run(data.Root(), "tree", false);
  Answer quick = Run(data.Root(), "tree/sub", true);
  EXPECT_FALSE(quick.walked);
  EXPECT_EQ(quick.found, (std::vector<std::string>{"tree/sub/b.txt", "tree/sub/deeper/c.txt"}));

  // Now "tree/sub" means elsewhere/tree/sub, so the record cannot vouch for it and the request
  // walks.
  std::filesystem::current_path(P("elsewhere"));
  quick = Run(data.Root(), "tree/sub", true);
  EXPECT_TRUE(quick.walked);
  EXPECT_EQ(quick.found, std::vector<std::string>{"tree/sub/x.txt"});
}

// `replacesLeft` lets that many file replacements succeed before the next one fails, so each
// stopping point of the write is tried.
TEST_P(QuickSearchCoverage, AWriteCutShortAnywhereLeavesNoRecordThatVouchesForAnotherTree) {
  // Before: the files of a full search of "other", with its record or
  // without one (as a build that kept no records leaves them). Then a full
  // search of "tree" whose writes stop after 0, 1 or 2 of them, as when the
  // program ends there; whatever is left, a quick search of either tree,
  // and below one, finds what a full search finds.
  for (const bool recorded : {true, false}) {
    for (int writes = 0; writes <= 2; ++writes) {
      SCOPED_TRACE(std::string(recorded ? "recorded" : "unrecorded") + ", writes " + std::to_string(writes));
      TempTree dataDir;
      Run(dataDir.Root(), P("other"), false);
      // Removing the record leaves the files as a build without records would have.
      if (!recorded) std::filesystem::remove(CoverageIn(dataDir.Root()));

      fileSystem.replacesLeft = writes;
      Tkopkuisou& searcher = NewSearcher(dataDir.Root());
      try {
        searcher.Search("", P("tree"), "*.txt", false, nullptr);
        EXPECT_EQ(writes, 2) << "no failure";
      } catch (const SearchError& e) {
        // The failed replacement throws SearchError whose message names the cache file.
        EXPECT_EQ(std::string(e.what()), "不能创建文件 " + searcher.CacheFileName);
      }
      // Set back before the checks, so the quick searches below can write freely.
      fileSystem.replacesLeft = -1;

      const std::optional<std::string> cache = TempTree::ReadPath(CacheIn(dataDir.Root()));
      const std::optional<std::string> coverage = TempTree::ReadPath(CoverageIn(dataDir.Root()));
      if (!recorded && writes == 0) {
        // Nothing written: the files stand as that build left them.
        EXPECT_EQ(cache, P("other") + "\r\n");
        EXPECT_FALSE(coverage);
        continue;
      }
      for (const std::string& location : {P("other"), P("tree"), P("tree/sub")}) {
        SCOPED_TRACE(location);
        // Each location starts from the files as the cut-short write left them, since a quick
        // search that walks rewrites them.
        Restore(CacheIn(dataDir.Root()), cache);
        Restore(CoverageIn(dataDir.Root()), coverage);
        EXPECT_EQ(Run(dataDir.Root(), location, true).found, FullFinds(location));
      }
    }
  }
}

// The hook swaps the cache file's bytes once it is open; the quick search must still read the
// bytes it checked, so it neither walks nor finds "other".
TEST_P(QuickSearchCoverage, TheCacheFileCheckedIsTheOneRead) {
  Run(data.Root(), P("tree"), false);
  // Another writer puts other bytes in its place once it is open here.
  bool replaced = false;
  fileSystem.opened = [&](const std::string& path) {
    if (path != CacheIn(data.Root()) || replaced) return;
    // The replacement goes through the real file system, so it is not one of the scripted opens
    // and cannot set the hook off again.
    replaced = RealFileSystem().ReplaceFile(path, P("other") + "\r\n", FileAccess::Private).ok;
  };
  const Answer quick = Run(data.Root(), P("tree"), true);
  fileSystem.opened = nullptr;
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(quick.walked);
  EXPECT_EQ(quick.found, FullFinds(P("tree")));
}

// Used as the Heartbeat callback: it asks for a stop the first time it is called.
void StopAtOnce(bool& stop) { stop = true; }

// A cache file over 1 MiB and an interval of 0 make the heartbeat run while the fingerprint is
// still being read, and its stop ends the request.
TEST_P(QuickSearchCoverage, AStopAtAHeartbeatWhileTheCacheFileIsCheckedEndsTheRequest) {
  // A large cache file of the root, which covers the tree.
  std::string rootCache = "\r\n" + P("tree") + "\r\n";
  while (rootCache.size() < (1u << 20)) rootCache += P("tree/none") + "\r\n";
  Restore(CacheIn(data.Root()), rootCache);
  Restore(CoverageIn(data.Root()), ""s + '\0' + '\0' + "*.txt" + '\0' + Fingerprint(rootCache) + '\0');
  Tkopkuisou& searcher = NewSearcher(data.Root());
  searcher.Heartbeat = StopAtOnce;
  searcher.HeartbeatIntervalMilliseconds = 0;
  reports.clear();
  EXPECT_EQ(searcher.Search("", P("tree"), "*.txt", true, Record), 0);
  EXPECT_TRUE(reports.empty()) << "neither a visit nor a walk began";
  // Fewer bytes read than the file holds shows the check did not run to its end.
  EXPECT_LT(fileSystem.bytesRead, rootCache.size()) << "the check ended at the stop";
  EXPECT_EQ(TempTree::ReadPath(CacheIn(data.Root())), rootCache);
}

// Each suite runs once per thread count in kWalkThreads, its name from WalkThreadsName.
INSTANTIATE_TEST_SUITE_P(Walk, QuickSearch, testing::ValuesIn(kWalkThreads), WalkThreadsName);
INSTANTIATE_TEST_SUITE_P(Walk, QuickSearchCoverage, testing::ValuesIn(kWalkThreads), WalkThreadsName);

}  // namespace
}  // namespace kop
