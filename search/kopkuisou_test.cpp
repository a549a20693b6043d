/*
 * Tests of the searcher's visible behaviour. Each test builds a temporary tree and a separate
 * cache folder, runs Search, ScanTree or ScanFolder with the recording callback, and compares the
 * reports, the count, FolderList and the cache file's bytes with values traced by hand.
 * SearcherTest and FoundIdentityTest are parameterized over kWalkThreads, so every case runs once
 * for each thread setting; the expectations must hold whether or not look-ahead workers run. Under
 * SearcherTest, file access goes through ScriptedFileSystem, which lets a test make paths
 * unreadable or unlistable, make a replacement fail, and count the files opened.
 */
#include "search/kopkuisou.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/test_reports.h"
#include "platform/test_tree.h"
#include "search/test_scripted_file_system.h"
#include "search/test_threads.h"

namespace kop {
namespace {

// Each test gets its own tree and data folder. The scripted file system stays installed for the
// fixture's whole life.
class SearcherTest : public WalkThreadsTest {
 protected:
  // The report log and the stop answer live outside the fixture, so they are reset here; no test
  // then sees another's reports or answers.
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    // Cache files go into data's "cache" folder (CacheDir). It is made apart from the walked tree,
    // so a walk of "top" never meets it.
    data.Folder("cache");
  }
  // Answer lambdas capture the test's locals by reference, so one must not outlive its test.
  void TearDown() override { answer = nullptr; }

  // A tree whose sorted order makes the walk's order known:
  // ".hidden" < "B.TXT" < "a.txt" < "notes.md" < "sub" < "y.txt" < "z".
  void MakeTree() {
    tree.File("top/.hidden/f.txt", "f");
    tree.File("top/B.TXT", "b");
    tree.File("top/a.txt", "a");
    tree.File("top/notes.md", "n");
    tree.File("top/sub/c.txt", "c");
    tree.File("top/sub/deep/d.doc", "d");
    tree.File("top/y.txt", "y");
    tree.File("top/z/e.txt", "e");
  }

  std::string Top() const { return tree.Path("top"); }
  // Ends with "/" as the searcher's DataDir does, so expected cache names are plain
  // concatenations.
  std::string CacheDir() const { return data.Path("cache") + "/"; }

  TempTree tree;
  TempTree data;
  ScriptedFileSystem fileSystem;
  // Declared after fileSystem, so it is built after it and destroyed before it.
  ScopedFileSystem useScripted{fileSystem};
};

// The extension is matched as a substring of the lower-cased pattern. So "a.tx" passes "*.txt"
// because ".tx" occurs in it, while "a.text" fails because ".text" does not. "noext" has no
// extension and passes only where the pattern holds "*.*", as in "junk*.*junk".
TEST(TypeFilter, ExtensionOccursInPatternOrPatternTakesAll) {
  struct Case {
    const char* name;
    const char* pattern;
    bool passes;
  };
  const Case cases[] = {
      {"a.txt", "*.txt", true},      {"REPORT.TXT", "*.txt", true},  {"report.txt", "*.TXT", true},
      {"a.tx", "*.txt", true},       {"a.t", "*.txt", true},         {"a.", "*.txt", true},
      {"a.text", "*.txt", false},    {"a.html", "*.htm", false},     {"a.doc", "*.txt;*.doc", true},
      {"noext", "*.*", true},        {"noext", "*.txt", false},      {"a.txt", "txt", false},
      {"a.txt", "", false},          {".txt", "*.txt", true},        {"a.b.txt", "*.txt", true},
      {"a.txt.bak", "*.txt", false}, {"x.TxT", "junk*.*junk", true},
      // Letter case folds at both ends of A-Z, in names and in patterns, and
      // nowhere beside them ("@" and "[" lie next to A and Z).
      {"a.ZIP", "*.zip", true},      {"x.7Z", "*.7z", true},         {"b.GZ", "*.gz", true},
      {"a.zip", "*.ZIP", true},      {"a.az", "*.AZ", true},         {"a.[", "*.{", false},
      {"a.@", "*.`", false},         {"a.{", "*.[", false},
      // A pattern that is the extension and nothing more.
      {"n.txt", ".txt", true},       {"n.txt", ".TXT", true},        {"n.txt", ".tx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + c.pattern);
    // Only the pattern is lowered here, since PassesTypeFilter expects a lower-case pattern and
    // folds the name itself.
    EXPECT_EQ(PassesTypeFilter(c.name, LowerCaseBytes(c.pattern)), c.passes);
  }
  // An extension longer than any file system's name, as a caller may pass.
  EXPECT_TRUE(PassesTypeFilter("a." + std::string(300, 'E'), "*." + std::string(300, 'e')));
}

// Depth-first: a folder is reported before its entries, and a subfolder is walked where it falls
// in sorted order among the files.
TEST_P(SearcherTest, FullWalkReportsDepthFirstAndRecordsFoldersAtTheirFirstFileOfTheType) {
  MakeTree();
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  const std::string top = Top();

  // An empty keyword tests names by type only, so the count is the six text files.
  EXPECT_EQ(searcher.Search("", top, "*.txt", false, Record), 6);

  const std::vector<Report> expected = {
      {scFolder, top},
      {scFolder, top + "/.hidden"},
      {scFound, top + "/.hidden/f.txt"},
      {scFound, top + "/B.TXT"},
      {scFound, top + "/a.txt"},
      {scFolder, top + "/sub"},
      {scFound, top + "/sub/c.txt"},
      {scFolder, top + "/sub/deep"},
      {scFound, top + "/y.txt"},
      {scFolder, top + "/z"},
      {scFound, top + "/z/e.txt"},
      {scFinished, top},
  };
  EXPECT_EQ(reports, expected);
  // The top folder met its first text file after ".hidden" was walked; the
  // folder holding only a .doc is not recorded. Case is kept as walked.
  const std::vector<std::string> folders = {top + "/.hidden", top, top + "/sub", top + "/z"};
  EXPECT_EQ(searcher.FolderList, folders);
  // The name is the location's first byte plus the pattern with "*" and "." removed, plus ".dat".
  EXPECT_EQ(searcher.CacheFileName, CacheDir() + top.substr(0, 1) + "txt.dat");
  // One CRLF-ended line per recorded folder, in FolderList order.
  EXPECT_EQ(TempTree::ReadPath(searcher.CacheFileName),
            top + "/.hidden\r\n" + top + "\r\n" + top + "/sub\r\n" + top + "/z\r\n");
  // Counted by the scripted file system: the type test alone needs no content.
  EXPECT_EQ(fileSystem.filesOpened, 0) << "no keyword, no file opened";
}

TEST_P(SearcherTest, AKeywordSearchRecordsEachFolderAtItsFirstFileOfTheTypeHitOrNot) {
  // "a.txt" < "m" < "none" < "only.md" < "z.txt": the top's first text file
  // comes before its subfolders, its first hit after them.
  tree.File("top/a.txt", "hay");
  tree.File("top/m/x.txt", "kw");
  tree.File("top/none/n.txt", "hay");
  tree.File("top/only.md", "kw");
  // only.md holds the keyword but is not of the type, so it is neither found nor makes the top a
  // folder of the type.
  tree.File("top/z.txt", "kw");
  const std::string top = Top();
  const std::vector<Report> found = {
      {scFolder, top},      {scFolder, top + "/m"}, {scFound, top + "/m/x.txt"}, {scFolder, top + "/none"},
      {scFound, top + "/z.txt"}, {scFinished, top},
  };
  const std::vector<std::string> folders = {top, top + "/m", top + "/none"};
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  // "KW" matches the content "kw" because letter case is ignored by default. Hits: m/x.txt and
  // z.txt; a.txt and n.txt hold only "hay".
  EXPECT_EQ(searcher.Search("KW", top, "*.txt", false, Record), 2);
  EXPECT_EQ(reports, found);
  EXPECT_EQ(searcher.FolderList, folders);
  // top is first because a.txt comes before the subfolders. none is recorded although its n.txt
  // misses.
  EXPECT_EQ(TempTree::ReadPath(searcher.CacheFileName), top + "\r\n" + top + "/m\r\n" + top + "/none\r\n");
}

// Requests with and without a keyword alternate across every entry point. Each request prepares
// its own keyword test, so an empty keyword must not reuse the last one and must open nothing.
TEST_P(SearcherTest, EveryRequestTestsForItsOwnKeywordAnEmptyOneForNone) {
  tree.File("top/a.txt", "kw");
  tree.File("top/b.txt", "hay");
  const std::string top = Top();
  // A request without a keyword finds both files and opens neither.
  const auto foundUnopened = [&](const std::function<std::int32_t()>& request) {
    const int opened = fileSystem.filesOpened;
    EXPECT_EQ(request(), 2);
    EXPECT_EQ(fileSystem.filesOpened, opened);
  };
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  EXPECT_EQ(searcher.Search("KW", top, "*.txt", false, nullptr), 1);
  foundUnopened([&] { return searcher.Search("", top, "*.txt", false, nullptr); });
  // Quick requests read the cache file written by the two full walks above.
  EXPECT_EQ(searcher.Search("KW", top, "*.txt", true, nullptr), 1);
  EXPECT_EQ(searcher.Search("", top, "*.txt", true, nullptr), 2);
  EXPECT_EQ(searcher.ScanTree("KW", top, "*.txt", nullptr), 1);
  foundUnopened([&] { return searcher.ScanFolder("", top, "*.txt", nullptr); });
  // Prepares "KW" outside any request; the ScanTree after it must still test for nothing.
  EXPECT_TRUE(searcher.FileHoldsKeyword(top + "/a.txt", "KW"));
  foundUnopened([&] { return searcher.ScanTree("", top, "*.txt", nullptr); });
}

// Only one trailing "/" is dropped. "Docs//" is walked as "Docs/", so its entries appear as
// "Docs//Report.TXT". scFinished always names the location as passed.
TEST_P(SearcherTest, TrailingSeparatorIsDroppedOnceAndTheCallerTextIsKeptElsewhere) {
  tree.File("Docs/Report.TXT");
  struct Case {
    std::string location;
    std::string base;
  };
  const Case cases[] = {
      {tree.Path("Docs/"), tree.Path("Docs")},
      {tree.Path("Docs//"), tree.Path("Docs/")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    reports.clear();
    Tkopkuisou& searcher = NewSearcher(CacheDir());
    searcher.Search("", c.location, "*.txt", false, Record);
    const std::vector<Report> expected = {
        {scFolder, c.base}, {scFound, c.base + "/Report.TXT"}, {scFinished, c.location}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(searcher.FolderList, std::vector<std::string>{c.base});
  }
}

// "/" less its trailing "/" is the empty base. Its first byte "/" doubles the separator in the
// cache name. Every report, scFinished included, is answered with stop, so no cache file is
// written.
TEST_P(SearcherTest, RootIsWalkedWithTheEmptyBaseAndItsCacheFileSitsBehindADoubledSeparator) {
  // Stop at once: the root's own report is all this test needs.
  answer = [](const Report&) { return true; };
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  EXPECT_EQ(searcher.Search("", "/", "*.txt", false, Record), 0);
  const std::vector<Report> expected = {{scFolder, ""}, {scFinished, "/"}};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(searcher.CacheFileName, CacheDir() + "/txt.dat");
  EXPECT_FALSE(data.Exists("cache/txt.dat"));
}

TEST_P(SearcherTest, StopWindsTheWalkDownAndKeepsTheCacheFileUnwritten) {
  MakeTree();
  const std::string top = Top();
  const std::string cacheName = CacheDir() + top.substr(0, 1) + "txt.dat";
  // An existing cache file shows that a stopped walk leaves it as it was.
  data.File("cache/" + top.substr(0, 1) + "txt.dat", "old\r\n");
  // From the report of "sub" on, every report is answered with stop.
  bool stopping = false;
  // The flag stays set once "sub" is reported: sub's own walk ends, then y.txt's report stops the
  // top loop, and scFinished is answered with stop too.
  answer = [&](const Report& r) { return stopping = stopping || r.path == top + "/sub"; };
  Tkopkuisou& searcher = NewSearcher(CacheDir());

  // Found and not stopped: .hidden/f.txt, B.TXT, a.txt. y.txt is reported
  // with stop and not counted; the top walk ends there, so z is never entered.
  EXPECT_EQ(searcher.Search("", top, "*.txt", false, Record), 3);
  const std::vector<Report> expected = {
      {scFolder, top},
      {scFolder, top + "/.hidden"},
      {scFound, top + "/.hidden/f.txt"},
      {scFound, top + "/B.TXT"},
      {scFound, top + "/a.txt"},
      {scFolder, top + "/sub"},
      {scFound, top + "/y.txt"},
      {scFinished, top},
  };
  EXPECT_EQ(reports, expected);
  // sub's c.txt was never met and z was never entered, so neither folder is recorded.
  EXPECT_EQ(searcher.FolderList, (std::vector<std::string>{top + "/.hidden", top}));
  EXPECT_EQ(TempTree::ReadPath(cacheName), "old\r\n");
}

// Every file is found and counted, but stop on scFinished alone keeps the cache file from being
// written.
TEST_P(SearcherTest, StopAnsweredOnlyToFinishedStillKeepsTheCacheFileUnwritten) {
  tree.File("top/a.txt");
  answer = [](const Report& r) { return r.code == scFinished; };
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  EXPECT_EQ(searcher.Search("", Top(), "*.txt", false, Record), 1);
  EXPECT_FALSE(std::filesystem::exists(searcher.CacheFileName));
}

// A null callback never answers stop. The pattern's letter case is kept in the cache name
// ("TXT.dat"), and the cache file gets its four folder lines.
TEST_P(SearcherTest, WithoutCallbackTheWalkRunsToTheEndAndWritesTheCacheFile) {
  MakeTree();
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  EXPECT_EQ(searcher.Search("", Top(), "*.TXT", false, nullptr), 6);
  EXPECT_EQ(searcher.CacheFileName, CacheDir() + Top().substr(0, 1) + "TXT.dat");
  const auto cache = TempTree::ReadPath(searcher.CacheFileName);
  ASSERT_TRUE(cache);
  EXPECT_EQ(std::count(cache->begin(), cache->end(), '\n'), 4);
}

// "*.*" and "" both reduce to nothing, so they share ".dat". Separators such as ";" stay:
// "*.TXT;*.doc" gives "TXT;doc.dat".
TEST_P(SearcherTest, CacheFileNameTakesFirstByteAndPatternWithoutStarsAndDots) {
  tree.Folder("top");
  struct Case {
    const char* pattern;
    const char* suffix;
  };
  const Case cases[] = {{"*.txt", "txt.dat"}, {"txt", "txt.dat"}, {".txt", "txt.dat"},
                        {"*.*", ".dat"},      {"", ".dat"},       {"*.TXT;*.doc", "TXT;doc.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Tkopkuisou& searcher = NewSearcher(CacheDir());
    searcher.Search("", Top(), c.pattern, false, nullptr);
    EXPECT_EQ(searcher.CacheFileName, CacheDir() + Top().substr(0, 1) + c.suffix);
  }
}

// An empty pattern passes no name, yet the full walk still replaces the shared ".dat" file, here
// with an empty one.
TEST_P(SearcherTest, EmptyPatternFindsNothingAndWritesAnEmptyCacheFile) {
  MakeTree();
  const std::string cacheName = CacheDir() + Top().substr(0, 1) + ".dat";
  data.File("cache/" + Top().substr(0, 1) + ".dat", "from *.*\r\n");
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  EXPECT_EQ(searcher.Search("", Top(), "", false, nullptr), 0);
  EXPECT_EQ(TempTree::ReadPath(cacheName), "");
}

// The data folder lies below a regular file, so nothing can be created in it. Every report is made
// before the failure, and FolderList already holds the walk's folders when it is thrown.
TEST_P(SearcherTest, CacheWriteFailureEndsTheRequestAfterTheReports) {
  tree.File("top/a.txt");
  data.File("plain-file");
  // A data folder below a regular file: nothing can be created there. The
  // coverage record is the first file written.
  Tkopkuisou& searcher = NewSearcher(data.Path("plain-file/sub"));
  try {
    searcher.Search("", Top(), "*.txt", false, Record);
    FAIL() << "no failure";
  } catch (const SearchError& e) {
    EXPECT_EQ(std::string(e.what()),
              "不能创建文件 " + data.Path("plain-file/sub/") + Top().substr(0, 1) + "txt.dat");
  }
  EXPECT_EQ(reports.size(), 3u) << "folder, found and finished reached the caller";
  EXPECT_EQ(searcher.FolderList, std::vector<std::string>{Top()});
}

TEST_P(SearcherTest, CacheWriteFailureLeavesTheOldCacheFileAndNoTemporaryFile) {
  tree.File("top/a.txt");
  const std::string name = Top().substr(0, 1) + "txt.dat";
  data.File("cache/" + name, "old\r\n");
  // Makes the scripted replacement of a written file fail; the old cache content must survive.
  fileSystem.failReplace = true;
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  EXPECT_THROW(searcher.Search("", Top(), "*.txt", false, nullptr), SearchError);
  EXPECT_EQ(data.Read("cache/" + name), "old\r\n");

  fileSystem.failReplace = false;
  searcher.Search("", Top(), "*.txt", false, nullptr);
  EXPECT_EQ(data.Read("cache/" + name), Top() + "\r\n");
  std::vector<std::string> names;
  // After a successful retry, only the cache file and its ".location" record remain: the
  // replacements leave nothing behind.
  for (const auto& entry : std::filesystem::directory_iterator(CacheDir())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  const std::string fileName = std::filesystem::path(CacheDir() + name).filename().string();
  EXPECT_EQ(names, (std::vector<std::string>{fileName, fileName + ".location"}))
      << "the replacements leave no temporary file behind";
}

// A callback exception at B.TXT makes it uncounted. One at sub's own folder report skips sub's
// whole subtree. Count: f, a, y, e = 4.
TEST_P(SearcherTest, FailuresWithinOneEntrySkipThatEntryOnly) {
  MakeTree();
  const std::string top = Top();
  fileSystem.unreadable.insert(top + "/a.txt");
  // The callback fails for one file and for one subfolder's own report.
  answer = [&](const Report& r) -> bool {
    if (r.path == top + "/B.TXT" || r.path == top + "/sub") throw std::runtime_error("callee");
    return false;
  };
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  // A keyword that every name holds: files match by name, unopened.
  EXPECT_EQ(searcher.Search("t", top, "*.txt", false, Record), 4);
  const std::vector<Report> expected = {
      {scFolder, top},           {scFolder, top + "/.hidden"}, {scFound, top + "/.hidden/f.txt"},
      {scFound, top + "/B.TXT"},  // the callee failed: not counted
      {scFound, top + "/a.txt"},  // matched by name, so never opened
      {scFolder, top + "/sub"},   // the callee failed: sub is skipped
      {scFound, top + "/y.txt"}, {scFolder, top + "/z"},       {scFound, top + "/z/e.txt"},
      {scFinished, top},
  };
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(fileSystem.filesOpened, 0);

  // With a keyword no name holds, the unreadable file is passed over silently
  // and the others are tested by content.
  reports.clear();
  answer = nullptr;
  // No name holds "kw", so each file's content is read. The unreadable a.txt fails within its
  // entry and is skipped. sub is walked again now that no answer throws, and only y.txt is found.
  tree.File("top/y.txt", "has the word kw");
  EXPECT_EQ(searcher.Search("KW", top, "*.txt", false, Record), 1);
  EXPECT_EQ(std::count(reports.begin(), reports.end(), Report{scFound, top + "/y.txt"}), 1);
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.code == scFound; }),
            1);
}

// The location's own report failing is not caught per entry: the exception leaves Search and
// nothing is written.
TEST_P(SearcherTest, CallbackFailureAtTheLocationsOwnReportEndsTheRequest) {
  tree.File("top/a.txt");
  answer = [](const Report&) -> bool { throw std::runtime_error("callee"); };
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  EXPECT_THROW(searcher.Search("", Top(), "*.txt", false, Record), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(searcher.CacheFileName));
}

// Sorted order: dangling.txt, elsewhere, link.txt, loop, pipe.txt, real. The two links to folders
// are neither reported nor entered, so the "." cycle cannot recur. The dangling link, the file
// link and the FIFO pass as files by name.
TEST_P(SearcherTest, LinksToFoldersAreNeitherEnteredNorListedOtherEntriesAreFiles) {
  tree.File("top/real/a.txt", "kw");
  tree.Link("top/loop", ".");                         // a cycle
  tree.Link("top/elsewhere", tree.Path("top/real"));  // a link to a folder
  tree.Link("top/link.txt", tree.Path("top/real/a.txt"));
  tree.Link("top/dangling.txt", tree.Path("nowhere"));
  tree.Fifo("top/pipe.txt");
  const std::string top = Top();
  Tkopkuisou& searcher = NewSearcher(CacheDir());

  EXPECT_EQ(searcher.Search("", top, "*.txt", false, Record), 4);
  const std::vector<Report> expected = {
      {scFolder, top},
      {scFound, top + "/dangling.txt"},
      {scFound, top + "/link.txt"},
      {scFound, top + "/pipe.txt"},
      {scFolder, top + "/real"},
      {scFound, top + "/real/a.txt"},
      {scFinished, top},
  };
  EXPECT_EQ(reports, expected);

  // With a keyword the FIFO is never opened (the walk would hang) and fails
  // like an unreadable file; the link to a file is read through.
  reports.clear();
  // With a keyword the content decides. The dangling link and the FIFO yield no hit. link.txt is
  // read through to real/a.txt's "kw", so both names are found.
  EXPECT_EQ(searcher.Search("KW", top, "*.txt", false, Record), 2);
  const std::vector<Report> withKeyword = {
      {scFolder, top},           {scFound, top + "/link.txt"},
      {scFolder, top + "/real"}, {scFound, top + "/real/a.txt"},
      {scFinished, top},
  };
  EXPECT_EQ(reports, withKeyword);
}

// Each case is tried full and quick. LocationError carries the window's text, the errno text (""
// when none is known) and the location as passed, and the cache file seeded beforehand must be
// untouched.
TEST_P(SearcherTest, ALocationThatCannotBeListedIsAnErrorThatLeavesTheCacheFileAlone) {
  tree.File("plain.txt", "x");
  tree.Folder("refused");
  fileSystem.unlistable.insert(tree.Path("refused/"));
  struct Case {
    const char* name;
    std::string location;
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"missing", tree.Path("missing"), "找不到文件夹 " + tree.Path("missing"), "No such file or directory"},
      {"missing, trailing slash", tree.Path("missing/"), "找不到文件夹 " + tree.Path("missing/"),
       "No such file or directory"},
      {"a file", tree.Path("plain.txt"), "不是文件夹：" + tree.Path("plain.txt"), "Not a directory"},
      {"refused", tree.Path("refused"), "不能打开文件夹 " + tree.Path("refused"), ""},
  };
  for (const Case& c : cases) {
    for (const bool quick : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (quick ? ", quick" : ", full"));
      reports.clear();
      Tkopkuisou& searcher = NewSearcher(CacheDir());
      // Every location lies under the tree's root, so all share the cache name taken from the
      // root's first byte.
      const std::string cacheFile = CacheDir() + tree.Root().substr(0, 1) + "txt.dat";
      std::ofstream(cacheFile, std::ios::binary) << "/kept\r\n";
      try {
        searcher.Search("", c.location, "*.txt", quick, Record);
        ADD_FAILURE() << "no failure";
      } catch (const LocationError& e) {
        EXPECT_EQ(std::string(e.what()), c.text);
        EXPECT_EQ(e.Reason(), c.reason);
        EXPECT_EQ(e.Location(), c.location);
      }
      EXPECT_EQ(TempTree::ReadPath(cacheFile), "/kept\r\n");
      // A folder report may be made before the failure, but no file or finished report.
      EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.code != scFolder; }),
                0);
    }
  }
  // A walk of one folder on its own still yields nothing for a missing one.
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  reports.clear();
  // ScanTree does not throw for a missing folder: it reports it and yields 0.
  EXPECT_EQ(searcher.ScanTree("", tree.Path("missing"), "*.txt", Record), 0);
  EXPECT_EQ(reports, (std::vector<Report>{{scFolder, tree.Path("missing")}}));
}

// The same first byte and pattern give the same cache name, so walking "sub" replaces the top's
// record with sub's folder alone. deep holds only a .doc.
TEST_P(SearcherTest, ASubfolderSearchReplacesTheCacheFileOfItsPattern) {
  MakeTree();
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  searcher.Search("", Top(), "*.txt", false, nullptr);
  searcher.Search("", Top() + "/sub", "*.txt", false, nullptr);
  EXPECT_EQ(TempTree::ReadPath(searcher.CacheFileName), Top() + "/sub\r\n");
}

// The keyword rules in the walk, with workers and without, full and
// quick: the files found are those the rules let through, the folder record
// is that of the plain search (folders that hold files of the type).
TEST_P(SearcherTest, TheKeywordRulesHoldInFullAndQuickSearchesAndLeaveTheRecordAlone) {
  tree.File("top/a/needles.txt", "needles only");
  tree.File("top/a/notes.txt", "the Needle is here");
  // The keyword is UTF-8, while this content is GBK. The regex case checks that content in the
  // other 8-bit encoding is matched too.
  tree.File("top/b/gbk.txt", *ConvertText("关键词42 在这里", CodePage::Utf8, CodePage::Gbk936));
  tree.File("top/b/wide.txt", "\xFF\xFE" + ToUtf16LeBytes("Needle 7", CodePage::Utf8));
  tree.File("top/c/文件搜索.txt", "nothing");
  tree.File("top/c/upper.txt", "NEEDLE");
  tree.File("top/d/other.md", "needle");
  struct Case {
    const char* name;
    KeywordRules rules;
    std::string keyword;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"no rule", {}, "needle", {"a/needles.txt", "a/notes.txt", "b/wide.txt", "c/upper.txt"}},
      {"letter case", {.matchCase = true}, "needle", {"a/needles.txt"}},
      {"whole word", {.wholeWord = true}, "needle", {"a/notes.txt", "b/wide.txt", "c/upper.txt"}},
      {"whole word and letter case", {.wholeWord = true, .matchCase = true}, "NEEDLE", {"c/upper.txt"}},
      {"a regular expression", {.regex = true}, "needle\\s+\\d", {"b/wide.txt"}},
      {"a regular expression in the other encoding", {.regex = true}, "关键词\\d+", {"b/gbk.txt"}},
      {"pinyin", {.pinyin = true}, "wjss", {"c/文件搜索.txt"}},
  };
  const std::string top = Top();
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  // The plain search fixes the reference record and cache bytes. Each rule set must leave both
  // exactly as they are, full or quick.
  ASSERT_EQ(searcher.Search("needle", top, "*.txt", false, nullptr), 4);
  const std::vector<std::string> record = searcher.FolderList;
  const std::optional<std::string> cacheFile = TempTree::ReadPath(searcher.CacheFileName);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set between requests; taken by the next Search's start.
    searcher.Criteria.keyword = c.rules;
    for (bool quick : {false, true}) {
      reports.clear();
      EXPECT_EQ(searcher.Search(c.keyword, top, "*.txt", quick, Record), static_cast<int>(c.found.size()));
      std::vector<std::string> found;
      for (const Report& report : reports) {
        if (report.code == scFound) found.push_back(report.path.substr(top.size() + 1));
      }
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, c.found) << (quick ? "quick" : "full");
      EXPECT_EQ(searcher.FolderList, record);
      EXPECT_EQ(TempTree::ReadPath(searcher.CacheFileName), cacheFile);
    }
  }
}

// The rules are part of the request: a change from within a report, as a
// window's dialog makes one while a search runs, applies from the next.
TEST_P(SearcherTest, TheRulesAreTakenAtTheRequestsStart) {
  tree.File("top/a.txt", "NEEDLE");
  tree.File("top/b.txt", "NEEDLE");
  const std::string top = Top();
  Tkopkuisou& searcher = NewSearcher(CacheDir());
  answer = [&searcher](const Report&) {
    searcher.Criteria.keyword.matchCase = true;
    return false;
  };
  EXPECT_EQ(searcher.Search("needle", top, "*.txt", false, Record), 2);
  EXPECT_TRUE(searcher.Criteria.keyword.matchCase);
  EXPECT_EQ(searcher.Search("needle", top, "*.txt", false, Record), 0);
}

INSTANTIATE_TEST_SUITE_P(Walk, SearcherTest, testing::ValuesIn(kWalkThreads), WalkThreadsName);

// The searcher whose found reports RecordWithIdentity notes, and the
// identities those reports told, by path.
Tkopkuisou* identitySearcher = nullptr;
std::map<std::string, EntryIdentity> foundIdentities;

// FoundIdentity holds only during an scFound report, so it is copied while the report is made.
void RecordWithIdentity(const std::string& path, std::int32_t code, bool& stop) {
  Record(path, code, stop);
  if (code == scFound) foundIdentities[path] = identitySearcher->FoundIdentity;
}

// The identity of the entry `path` names now, a link as itself.
EntryIdentity LstatIdentity(const std::string& path) {
  const std::optional<EntryIdentity> identity = IdentityOfEntry(path);
  EXPECT_TRUE(identity.has_value()) << path;
  return identity.value_or(EntryIdentity());
}

class FoundIdentityTest : public WalkThreadsTest {
 protected:
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    foundIdentities.clear();
    data.Folder("cache");
  }
  // Cleared so that no later test reads through a pointer to a searcher from this one.
  void TearDown() override { identitySearcher = nullptr; }
  TempTree tree;
  TempTree data;
};

TEST_P(FoundIdentityTest, EachFoundReportTellsTheIdentityOfTheEntryItNamesALinkAsItself) {
  tree.File("top/a.txt", "needle");
  tree.File("top/sub/b.txt", "needle");
  tree.File("top/sub/deep/c.txt", "needle");
  tree.File("top/sub/deep/other.txt", "nothing");
  tree.Link("top/link.txt", tree.Path("top/a.txt"));
  // A second name of a.txt's file: the same identity.
  ASSERT_EQ(link(tree.Path("top/a.txt").c_str(), tree.Path("top/sub/hard.txt").c_str()), 0);
  const std::string top = tree.Path("top");
  const std::vector<std::string> withNeedle = {top + "/a.txt", top + "/link.txt", top + "/sub/b.txt",
                                               top + "/sub/deep/c.txt", top + "/sub/hard.txt"};
  std::vector<std::string> everyFile = withNeedle;
  everyFile.push_back(top + "/sub/deep/other.txt");
  struct Case {
    const char* name;
    std::string keyword;
    bool quick;
    // Listed through the scripted file system, which lists by path, rather
    // than through folder descriptors.
    bool byPath;
    const std::vector<std::string>& found;
  };
  const Case cases[] = {
      {"full search by name", "", false, false, everyFile},
      {"full search by content", "needle", false, false, withNeedle},
      {"quick search by content", "needle", true, false, withNeedle},
      {"full search listing by path", "needle", false, true, withNeedle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    foundIdentities.clear();
    // Declared before useScripted, so the scripted system outlives the scope that installs it.
    ScriptedFileSystem scripted;
    std::unique_ptr<ScopedFileSystem> useScripted;
    if (c.byPath) useScripted = std::make_unique<ScopedFileSystem>(scripted);
    Tkopkuisou& searcher = NewSearcher(data.Path("cache") + "/");
    searcher.FindIdentities = true;
    identitySearcher = &searcher;
    // A quick search visits the folders a full one recorded.
    if (c.quick) searcher.Search("", top, "*.txt", false, nullptr);
    EXPECT_EQ(searcher.Search(c.keyword, top, "*.txt", c.quick, RecordWithIdentity),
              static_cast<std::int32_t>(c.found.size()));
    std::map<std::string, EntryIdentity> expected;
    for (const std::string& path : c.found) expected[path] = LstatIdentity(path);
    EXPECT_EQ(foundIdentities, expected);
    EXPECT_NE(foundIdentities[top + "/link.txt"], foundIdentities[top + "/a.txt"]);
    EXPECT_EQ(foundIdentities[top + "/sub/hard.txt"], foundIdentities[top + "/a.txt"]);
    for (const auto& [path, identity] : foundIdentities) EXPECT_TRUE(identity.Known()) << path;
    // Read only during a found report.
    EXPECT_FALSE(searcher.FoundIdentity.Known());
  }

  // Not asked for: none told, and no facts looked up.
  foundIdentities.clear();
  Tkopkuisou& searcher = NewSearcher(data.Path("cache") + "/");
  identitySearcher = &searcher;
  // Without FindIdentities no facts are looked up: all six found files report unknown identities.
  EXPECT_EQ(searcher.Search("", top, "*.txt", false, RecordWithIdentity), 6);
  ASSERT_EQ(foundIdentities.size(), 6u);
  for (const auto& [path, identity] : foundIdentities) EXPECT_FALSE(identity.Known()) << path;
}

INSTANTIATE_TEST_SUITE_P(Walk, FoundIdentityTest, testing::ValuesIn(kWalkThreads), WalkThreadsName);

}  // namespace
}  // namespace kop
