// The request's criteria in the walk, the quick search and the coverage
// record: exclusions, the hidden rule and size bounds, under every thread
// count.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/test_tree.h"
#include "search/kopkuisou.h"
#include "search/test_scripted_file_system.h"
#include "search/test_reports.h"
#include "search/test_threads.h"

namespace kop {
namespace {

using namespace std::string_literals;

// What one request gave its caller and left behind.
struct Outcome {
  // The number Search returned; every test that checks it expects it to equal the count of scFound
  // reports.
  std::int32_t count = -1;
  std::vector<std::string> found;    // in report order
  std::vector<std::string> folders;  // folder reports, in report order
  bool walked = false;               // only a walk reports scFinished
  // The searcher's FolderList after the request: the folders recorded as holding files of the
  // type, which the cache file lists line by line.
  std::vector<std::string> folderList;
  // The cache file and the coverage record, each read back from the searcher's file names after
  // the request; the tests assert them present before looking inside.
  std::optional<std::string> cacheFile;
  // Fields ended by NUL bytes: the location, an empty field, the pattern and a fingerprint of the
  // cache file, then the rules of a walk that passed names over.
  std::optional<std::string> coverage;
};

// Criteria with only exclusion patterns and the hidden rule set, sizes and keyword rules left off;
// Excluding({}, false) equals the default criteria, so Any() is false for it.
SearchCriteria Excluding(std::vector<std::string> patterns, bool noHidden = false) {
  SearchCriteria criteria;
  criteria.exclude = std::move(patterns);
  criteria.noHidden = noHidden;
  return criteria;
}

// Criteria with only size bounds; nullopt leaves that bound off. Sized(3, nullopt) passes nothing
// in the project tree, where every file holds just the two bytes "kw".
SearchCriteria Sized(std::optional<std::int64_t> minSize, std::optional<std::int64_t> maxSize) {
  SearchCriteria criteria;
  criteria.minSize = minSize;
  criteria.maxSize = maxSize;
  return criteria;
}

// Takes its argument by value and sorts the copy, for comparing finds whose report order varies
// with the thread count.
std::vector<std::string> Sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Each test gets a fresh project tree, a scripted file system in force for the whole test, and
// sets of the folders listed and files opened during the latest request.
class WalkFilterTest : public WalkThreadsTest {
 protected:
  // reports and answer are shared inline globals, so they are cleared here to keep one test's
  // reports or stop rule out of the next.
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    // Every folder listed, by the walk or a worker, on any thread.
    fileSystem.onListing = [this](const std::string& folder) {
      // The hook runs on workers' threads too, hence the lock; the trailing "/" is cut so entries
      // compare with the folder reports.
      const std::lock_guard<std::mutex> lock(mutex);
      listed.insert(folder.substr(0, folder.size() - 1));
    };
    // Called only once a file has opened, so a file that fails to open never shows here.
    fileSystem.opened = [this](const std::string& path) {
      const std::lock_guard<std::mutex> lock(mutex);
      opened.insert(path);
    };
    // A project tree: "a.txt" < "b.bak" < "node_modules" < "olds" < "src"
    // after ".git"; in src ".env.txt" < "c.txt" < "node_modules". Every
    // file holds the keyword in its content, none in its name.
    tree.File("top/.git/HEAD.txt", "kw");
    tree.File("top/.git/objects/ab.txt", "kw");
    tree.File("top/a.txt", "kw");
    tree.File("top/b.bak", "kw");
    tree.File("top/node_modules/pkg/index.txt", "kw");
    tree.File("top/olds/x.bak", "kw");
    tree.File("top/src/.env.txt", "kw");
    tree.File("top/src/c.txt", "kw");
    tree.File("top/src/node_modules/dep/d.txt", "kw");
  }
  // The global answer would otherwise outlive the fixture and stop requests in later tests.
  void TearDown() override { answer = nullptr; }

  // Absolute path of a relative name inside the fixture's tree.
  std::string P(const std::string& relative) const { return tree.Path(relative); }
  std::vector<std::string> Ps(const std::vector<std::string>& relatives) const {
    std::vector<std::string> paths;
    for (const std::string& relative : relatives) paths.push_back(P(relative));
    return paths;
  }

  // One request with `criteria` in the data folder `dataDir`, as a fresh
  // searcher with the row's threads makes it.
  Outcome Run(const std::string& dataDir, const SearchCriteria& criteria, const std::string& keyword,
              const std::string& location, const std::string& pattern, bool quick) {
    // Cleared per request, so the sets and reports describe this request alone; a fresh searcher
    // means only what the data folder holds on disk carries from one request to the next.
    reports.clear();
    listed.clear();
    opened.clear();
    Tkopkuisou& searcher = NewSearcher(dataDir);
    searcher.Criteria = criteria;
    Outcome outcome;
    outcome.count = searcher.Search(keyword, location, pattern, quick, Record);
    for (const Report& r : reports) {
      if (r.code == scFound) outcome.found.push_back(r.path);
      if (r.code == scFolder) outcome.folders.push_back(r.path);
      // A quick search answered from the cache never reports scFinished, so walked stays false for
      // it.
      outcome.walked = outcome.walked || r.code == scFinished;
    }
    outcome.folderList = searcher.FolderList;
    outcome.cacheFile = TempTree::ReadPath(searcher.CacheFileName);
    outcome.coverage = TempTree::ReadPath(searcher.CoverageFileName);
    return outcome;
  }

  // The files a full search of `location` with `criteria` finds, walked
  // alone with a data folder of its own.
  std::vector<std::string> FullFinds(const SearchCriteria& criteria, const std::string& location,
                                     const std::string& pattern) {
    // A data folder of its own, so this reference search can neither reuse nor overwrite the cache
    // under test; quick is false and the keyword empty, so it walks and finds every file of the
    // type that the criteria pass.
    TempTree own;
    Tkopkuisou searcher(own.Root());
    searcher.SearchThreads = 1;
    searcher.Criteria = criteria;
    reports.clear();
    searcher.Search("", location, pattern, false, Record);
    std::vector<std::string> found;
    for (const Report& r : reports) {
      if (r.code == scFound) found.push_back(r.path);
    }
    return Sorted(found);
  }

  // Guards listed and opened, which the file system's hooks fill from any thread.
  std::mutex mutex;
  std::set<std::string> listed;
  std::set<std::string> opened;
  TempTree tree;
  TempTree data;
  // useScripted refers to fileSystem, so fileSystem is declared first: members are built in
  // declaration order and destroyed in reverse.
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted{fileSystem};
};

// Each folder on a line ended by CR LF, the last included; an empty list gives an empty text.
std::string CacheText(const std::vector<std::string>& folders) {
  std::string text;
  for (const std::string& folder : folders) text += folder + "\r\n";
  return text;
}

TEST_P(WalkFilterTest, AnExcludedFolderIsNeverListedNorRecordedAndAnExcludedFileIsNoFileOfTheType) {
  struct Case {
    const char* name;
    SearchCriteria criteria;
    std::vector<std::string> found;    // in the walk's order
    std::vector<std::string> folders;  // reported, in the walk's order
    std::vector<std::string> recorded;
  };
  // recorded holds the folders with files of the type right in them: top/node_modules holds only a
  // subfolder, so it is reported yet never recorded, and olds drops out of the record once *.bak
  // is excluded, as x.bak was its only file.
  const Case cases[] = {
      {"nothing excluded",
       {},
       {"top/.git/HEAD.txt", "top/.git/objects/ab.txt", "top/a.txt", "top/b.bak",
        "top/node_modules/pkg/index.txt", "top/olds/x.bak", "top/src/.env.txt", "top/src/c.txt",
        "top/src/node_modules/dep/d.txt"},
       {"top", "top/.git", "top/.git/objects", "top/node_modules", "top/node_modules/pkg", "top/olds",
        "top/src", "top/src/node_modules", "top/src/node_modules/dep"},
       {"top/.git", "top/.git/objects", "top", "top/node_modules/pkg", "top/olds", "top/src",
        "top/src/node_modules/dep"}},
      {"folders by name, at every depth",
       Excluding({".git", "node_modules"}),
       {"top/a.txt", "top/b.bak", "top/olds/x.bak", "top/src/.env.txt", "top/src/c.txt"},
       {"top", "top/olds", "top/src"},
       {"top", "top/olds", "top/src"}},
      {"files by a glob: a folder of excluded files only is not recorded",
       Excluding({"*.bak"}),
       {"top/.git/HEAD.txt", "top/.git/objects/ab.txt", "top/a.txt", "top/node_modules/pkg/index.txt",
        "top/src/.env.txt", "top/src/c.txt", "top/src/node_modules/dep/d.txt"},
       {"top", "top/.git", "top/.git/objects", "top/node_modules", "top/node_modules/pkg", "top/olds",
        "top/src", "top/src/node_modules", "top/src/node_modules/dep"},
       {"top/.git", "top/.git/objects", "top", "top/node_modules/pkg", "top/src",
        "top/src/node_modules/dep"}},
      {"hidden folders and files",
       Excluding({}, true),
       {"top/a.txt", "top/b.bak", "top/node_modules/pkg/index.txt", "top/olds/x.bak", "top/src/c.txt",
        "top/src/node_modules/dep/d.txt"},
       {"top", "top/node_modules", "top/node_modules/pkg", "top/olds", "top/src", "top/src/node_modules",
        "top/src/node_modules/dep"},
       {"top", "top/node_modules/pkg", "top/olds", "top/src", "top/src/node_modules/dep"}},
      {"a set and a star on folders and files alike",
       Excluding({"[.n]*"}),
       {"top/a.txt", "top/b.bak", "top/olds/x.bak", "top/src/c.txt"},
       {"top", "top/olds", "top/src"},
       {"top", "top/olds", "top/src"}},
      {"a mark: the only folder it matches",
       Excluding({"s?c"}),
       {"top/.git/HEAD.txt", "top/.git/objects/ab.txt", "top/a.txt", "top/b.bak",
        "top/node_modules/pkg/index.txt", "top/olds/x.bak"},
       {"top", "top/.git", "top/.git/objects", "top/node_modules", "top/node_modules/pkg", "top/olds"},
       {"top/.git", "top/.git/objects", "top", "top/node_modules/pkg", "top/olds"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree dataDir;
    // The keyword "KW" finds content "kw" because letter case is folded by default; the pattern
    // holds two globs separated by ";".
    const Outcome outcome = Run(dataDir.Root(), c.criteria, "KW", P("top"), "*.txt;*.bak", false);
    EXPECT_EQ(outcome.count, static_cast<std::int32_t>(c.found.size()));
    EXPECT_EQ(outcome.found, Ps(c.found));
    EXPECT_EQ(outcome.folders, Ps(c.folders));
    EXPECT_TRUE(outcome.walked);
    EXPECT_EQ(outcome.folderList, Ps(c.recorded));
    EXPECT_EQ(outcome.cacheFile, CacheText(Ps(c.recorded)));
    // Listed by anyone, the walk or a worker ahead of it: exactly the
    // folders entered, so no excluded one was ever opened.
    EXPECT_EQ(listed, std::set<std::string>(outcome.folders.begin(), outcome.folders.end()));
    // opened is a set, so read comes out sorted; with the keyword in every file's content, each
    // file of the type that is not excluded is opened exactly once.
    std::vector<std::string> read(opened.begin(), opened.end());
    EXPECT_EQ(read, Sorted(Ps(c.found))) << "an excluded file is never read";
  }
}

TEST_P(WalkFilterTest, TheLocationItselfIsNeverTestedOnlyWhatLiesBelowIt) {
  // The location top/.git matches ".git" and begins with ".", yet it is still entered; only
  // objects below it is passed over.
  const SearchCriteria criteria = Excluding({".git", "objects"}, true);
  const Outcome walked = Run(data.Root(), criteria, "", P("top/.git"), "*.txt", false);
  EXPECT_EQ(walked.found, Ps({"top/.git/HEAD.txt"}));
  EXPECT_EQ(walked.folders, Ps({"top/.git"}));
  EXPECT_EQ(walked.folderList, Ps({"top/.git"}));
  // The quick search's own location is visited too.
  const Outcome quick = Run(data.Root(), criteria, "", P("top/.git"), "*.txt", true);
  // A quick search from an empty data folder does not walk, and finds the same file the walk did.
  EXPECT_FALSE(quick.walked);
  EXPECT_EQ(quick.found, Ps({"top/.git/HEAD.txt"}));
}

TEST_P(WalkFilterTest, SizeBoundsPassFilesWithinThemBeforeAnyContentIsReadWhateverTheRecordSays) {
  const std::string pad(4096, 'x');
  tree.File("sizes/empty.txt", "");
  // "kw" plus 1021 bytes makes 1023, so each name gives the file's size in bytes.
  tree.File("sizes/f1023.txt", "kw" + pad.substr(0, 1021));
  tree.File("sizes/f1024.txt", "kw" + pad.substr(0, 1022));
  tree.File("sizes/f1025.txt", "kw" + pad.substr(0, 1023));
  tree.File("sizes/large/only.txt", "kw" + pad.substr(0, 4094));
  tree.Link("sizes/link.txt", P("sizes/f1025.txt"));  // its size is its target's
  // A dangling link has no size, so it is found only when no bound is set.
  tree.Link("sizes/dangling.txt", P("nowhere"));      // no size to read
  const std::vector<std::string> all = {"sizes/dangling.txt", "sizes/empty.txt", "sizes/f1023.txt",
                                        "sizes/f1024.txt",    "sizes/f1025.txt", "sizes/large/only.txt",
                                        "sizes/link.txt"};
  struct Case {
    const char* name;
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
    // Only the scripted file system can refuse a size, so real passes skip cases that set this.
    std::set<std::string> sizeless;  // the scripted file system's only
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"no bounds", std::nullopt, std::nullopt, {}, all},
      {"at least 1024",
       1024,
       std::nullopt,
       {},
       {"sizes/f1024.txt", "sizes/f1025.txt", "sizes/large/only.txt", "sizes/link.txt"}},
      {"at most 1024", std::nullopt, 1024, {}, {"sizes/empty.txt", "sizes/f1023.txt", "sizes/f1024.txt"}},
      {"exactly 1024", 1024, 1024, {}, {"sizes/f1024.txt"}},
      {"exactly 1025, a link by its target", 1025, 1025, {}, {"sizes/f1025.txt", "sizes/link.txt"}},
      {"at least 0: every size that can be read",
       0,
       std::nullopt,
       {},
       {"sizes/empty.txt", "sizes/f1023.txt", "sizes/f1024.txt", "sizes/f1025.txt", "sizes/large/only.txt",
        "sizes/link.txt"}},
      {"at most 0", std::nullopt, 0, {}, {"sizes/empty.txt"}},
      {"crossed bounds", 1025, 1023, {}, {}},
      {"a size that cannot be read", 1024, 1024, {"sizes/f1024.txt"}, {}},
  };
  // Each case runs against both file systems, since they read sizes by different routes.
  for (const bool real : {false, true}) {
    // The real file system reads sizes through the folder's descriptor, the
    // scripted one by path.
    std::optional<ScopedFileSystem> useReal;
    // Declared inside the loop, so the real file system is in force for this pass alone and the
    // scripted one returns when useReal goes out of scope.
    if (real) useReal.emplace(RealFileSystem());
    for (const Case& c : cases) {
      if (real && !c.sizeless.empty()) continue;
      SCOPED_TRACE(std::string(c.name) + (real ? ", real file system" : ", scripted file system"));
      fileSystem.sizeless.clear();
      for (const std::string& relative : c.sizeless) fileSystem.sizeless.insert(P(relative));
      const SearchCriteria criteria = Sized(c.minSize, c.maxSize);
      TempTree dataDir;
      // An empty keyword finds files by name alone, without reading content.
      const Outcome names = Run(dataDir.Root(), criteria, "", P("sizes"), "*.txt", false);
      EXPECT_EQ(Sorted(names.found), Ps(c.found));
      // sizes/large is recorded even when only.txt, at 4096 bytes, is out of bounds: the record
      // never depends on sizes.
      EXPECT_EQ(Sorted(names.folderList), Ps({"sizes", "sizes/large"})) << "the record is as without bounds";
      EXPECT_EQ(names.cacheFile, CacheText(names.folderList));

      const Outcome contents = Run(dataDir.Root(), criteria, "KW", P("sizes"), "*.txt", false);
      std::vector<std::string> holding;
      for (const std::string& relative : c.found) {
        // empty.txt holds no keyword and the dangling link cannot be opened, so neither is found
        // by content even within the bounds.
        if (relative != "sizes/empty.txt" && relative != "sizes/dangling.txt") holding.push_back(relative);
      }
      EXPECT_EQ(Sorted(contents.found), Ps(holding));
      // opened is filled only through the scripted file system's hook, so there is nothing to
      // check on a real pass.
      if (real) continue;
      std::vector<std::string> read(opened.begin(), opened.end());
      std::vector<std::string> readable;
      for (const std::string& relative : c.found) {
        if (relative != "sizes/dangling.txt") readable.push_back(relative);
      }
      EXPECT_EQ(read, Sorted(Ps(readable))) << "only files within the bounds are read";
    }
  }
  fileSystem.sizeless.clear();
  // Reset so the count covers only the unbounded request below.
  fileSystem.sizesRead = 0;
  const Outcome unbounded = Run(data.Root(), {}, "", P("sizes"), "*.txt", false);
  EXPECT_EQ(fileSystem.sizesRead, 0) << "no bound, no size read";
  EXPECT_EQ(Sorted(unbounded.found), Ps(all));
}

TEST_P(WalkFilterTest, CriteriaAreTakenAtEachRequestsStartAndSizeBoundsLeaveTheRecordsShape) {
  const Outcome plain = Run(data.Root(), {}, "", P("top"), "*.txt", false);
  ASSERT_TRUE(plain.coverage);
  // A plain walk's record holds the four fields, each ended by one NUL, and nothing after them.
  EXPECT_EQ(std::count(plain.coverage->begin(), plain.coverage->end(), '\0'), 4);

  // Sizes change what is found, never the cache file or its record.
  const Outcome sized = Run(data.Root(), Sized(3, std::nullopt), "", P("top"), "*.txt", false);
  // Every file under top is two bytes long, below the bound of 3.
  EXPECT_TRUE(sized.found.empty());
  EXPECT_EQ(sized.cacheFile, plain.cacheFile);
  EXPECT_EQ(sized.coverage, plain.coverage);

  // A searcher that had criteria and has none again searches as the plain
  // search does.
  Tkopkuisou& searcher = NewSearcher(data.Root());
  searcher.Criteria = Excluding({"src"}, true);
  searcher.Search("", P("top"), "*.txt", false, nullptr);
  // The record differs once rules are written after the fields.
  EXPECT_NE(TempTree::ReadPath(searcher.CoverageFileName), plain.coverage);
  searcher.Criteria = SearchCriteria{};
  reports.clear();
  // Setting the criteria back to the default makes the same searcher give the plain search's
  // count, cache file and record.
  EXPECT_EQ(searcher.Search("", P("top"), "*.txt", false, Record),
            static_cast<std::int32_t>(plain.found.size()));
  EXPECT_EQ(TempTree::ReadPath(searcher.CacheFileName), plain.cacheFile);
  EXPECT_EQ(TempTree::ReadPath(searcher.CoverageFileName), plain.coverage);
}

TEST_P(WalkFilterTest, AWalkThatPassedNamesOverRecordsItsRulesAfterTheFourFields) {
  const Outcome plain = Run(data.Root(), {}, "", P("top"), "*.txt", false);
  ASSERT_TRUE(plain.coverage);
  struct Case {
    const char* name;
    SearchCriteria criteria;
    std::string rules;  // what follows the four fields
  };
  // Patterns are written once each in byte order, after a word for the hidden rule: "hidden" when
  // it is off, "no-hidden" when it is on.
  const Case cases[] = {
      {"patterns in byte order, each once", Excluding({"node_modules", ".git", "node_modules"}),
       "hidden\0.git\0node_modules\0"s},
      {"the hidden rule alone", Excluding({}, true), "no-hidden\0"s},
      {"both", Excluding({"*.bak"}, true), "no-hidden\0*.bak\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree dataDir;
    const Outcome outcome = Run(dataDir.Root(), c.criteria, "", P("top"), "*.txt", false);
    ASSERT_TRUE(outcome.cacheFile && outcome.coverage);
    // The four fields as ever, for this walk's own cache file.
    const std::string four = P("top") + '\0' + '\0' + "*.txt" + '\0';
    // rfind at position 0 tests only whether the record starts with these fields.
    ASSERT_EQ(outcome.coverage->rfind(four, 0), 0u);
    const std::size_t fingerprintEnd = outcome.coverage->find('\0', four.size());
    ASSERT_NE(fingerprintEnd, std::string::npos);
    const std::string fingerprint = outcome.coverage->substr(four.size(), fingerprintEnd - four.size());
    // The fingerprint's length is the digit count of the cache file's size plus 17: a cache file
    // of 120 bytes gives 3 + 17 = 20 characters.
    EXPECT_EQ(fingerprint.size(), std::to_string(outcome.cacheFile->size()).size() + 17);
    EXPECT_EQ(outcome.coverage->substr(fingerprintEnd + 1), c.rules);
  }
}

TEST_P(WalkFilterTest, AQuickRequestIsAnsweredOnlyByAWalkThatRuledOutNoMoreThanItDoes) {
  struct Case {
    const char* name;
    SearchCriteria walk;
    SearchCriteria quick;
    bool walks;
  };
  // A quick request walks unless every name the earlier walk ruled out is ruled out by the request
  // too; the hidden rule covers any pattern beginning with "." but not the reverse, and size
  // bounds do not count.
  const Case cases[] = {
      {"neither rules anything out", {}, {}, false},
      {"the request rules out more", {}, Excluding({".git"}), false},
      {"the same patterns in another order", Excluding({".git", "node_modules"}),
       Excluding({"node_modules", ".git"}), false},
      {"the request rules out less", Excluding({".git"}), {}, true},
      {"one pattern fewer", Excluding({".git", "node_modules"}), Excluding({"node_modules"}), true},
      {"the hidden rule covers a dot pattern", Excluding({".git"}), Excluding({}, true), false},
      {"a dot pattern does not cover the hidden rule", Excluding({}, true), Excluding({".git"}), true},
      {"the hidden rule and more", Excluding({}, true), Excluding({"node_modules"}, true), false},
      {"excluded files count as much as folders", Excluding({"*.bak"}), {}, true},
      {"size bounds on the request", Excluding({".git"}),
       [] {
         SearchCriteria criteria = Excluding({".git"});
         criteria.minSize = 2;
         criteria.maxSize = 2;
         return criteria;
       }(),
       false},
  };
  for (const Case& c : cases) {
    // Both locations lie inside the walked tree, so the request may be answered from its record
    // either way.
    for (const std::string& location : {P("top"), P("top/src")}) {
      SCOPED_TRACE(std::string(c.name) + " at " + location);
      TempTree dataDir;
      // The first request walks top and leaves the cache file and record that the quick request
      // weighs.
      Run(dataDir.Root(), c.walk, "", P("top"), "*.txt;*.bak", false);
      const Outcome quick = Run(dataDir.Root(), c.quick, "", location, "*.txt;*.bak", true);
      EXPECT_EQ(quick.walked, c.walks);
      // Walked or answered from the cache, the quick search finds what a full search with its own
      // criteria finds.
      EXPECT_EQ(Sorted(quick.found), FullFinds(c.quick, location, "*.txt;*.bak"));
      // Walked or visited, the record covers the request now.
      const Outcome again = Run(dataDir.Root(), c.quick, "", location, "*.txt;*.bak", true);
      EXPECT_FALSE(again.walked);
      EXPECT_EQ(Sorted(again.found), Sorted(quick.found));
    }
  }
}

TEST_P(WalkFilterTest, AQuickSearchVisitsNoCachedFolderRuledOutBelowItsLocationAndTestsTheFilesOfTheOthers) {
  // 2048 bytes, above the maximum of 1024 set below, so it is listed but never found.
  tree.File("top/src/big.txt", std::string(2048, 'k'));
  tree.File("top/src/c.bak", "kw");
  // Written by hand, without a record: trusted as it stands.
  std::filesystem::create_directories(data.Path("cache"));
  const std::string cache = CacheText(Ps({"top", "top/.git", "top/.git/objects", "top/node_modules/pkg",
                                          "top/src", "top/src/node_modules/dep", "elsewhere"}));
  // The name joins the first character of the tree's path with the pattern's extensions, so the
  // quick search below finds this file.
  std::ofstream(data.Path("cache/") + P("").substr(0, 1) + "txt;bak.dat", std::ios::binary) << cache;
  SearchCriteria criteria = Excluding({"node_modules", "*.bak"}, true);
  criteria.maxSize = 1024;
  const Outcome quick = Run(data.Path("cache"), criteria, "", P("top"), "*.txt;*.bak", true);
  EXPECT_FALSE(quick.walked);
  // A line outside the location is reported as ever; the lines ruled out
  // below it are passed over unreported and never listed.
  EXPECT_EQ(quick.folders, Ps({"top", "top/src", "elsewhere"}));
  // Only folders under the location that the criteria leave in stay in the list: .git falls to the
  // hidden rule, the node_modules lines to their pattern.
  EXPECT_EQ(quick.folderList, Ps({"top", "top/src"}));
  // big.txt exceeds the maximum, c.bak is excluded, and .env.txt is hidden.
  EXPECT_EQ(quick.found, Ps({"top/a.txt", "top/src/c.txt"}));
  // No folder ruled out by the criteria is ever opened, not even by a look-ahead worker.
  for (const std::string& folder : listed) {
    EXPECT_TRUE(folder == P("top") || folder == P("top/src")) << folder << " was listed";
  }
  EXPECT_EQ(quick.cacheFile, cache) << "a quick search writes nothing";
}

TEST_P(WalkFilterTest, AWalkOfOneTreeAndOfOneFolderTakeTheCriteriaToo) {
  Tkopkuisou& searcher = NewSearcher(data.Root());
  searcher.Criteria = Excluding({"node_modules", "*.bak"}, true);
  reports.clear();
  // Only a.txt and c.txt remain in the whole tree once hidden names, node_modules and *.bak are
  // passed over.
  EXPECT_EQ(searcher.ScanTree("", P("top"), "*.txt;*.bak", Record), 2);
  std::vector<std::string> found;
  for (const Report& r : reports) {
    if (r.code == scFound) found.push_back(r.path);
  }
  EXPECT_EQ(found, Ps({"top/a.txt", "top/src/c.txt"}));
  reports.clear();
  // Only c.txt is found in top/src: .env.txt falls to the hidden rule.
  EXPECT_EQ(searcher.ScanFolder("", P("top/src"), "*.txt;*.bak", Record), 1);
  EXPECT_EQ(reports, (std::vector<Report>{{scFound, P("top/src/c.txt")}}));
}

// Every test above runs once per thread count, named "Alone", "Threads2", "Threads16" and
// "ByTheWork".
INSTANTIATE_TEST_SUITE_P(Walk, WalkFilterTest, testing::ValuesIn(kWalkThreads), WalkThreadsName);

}  // namespace
}  // namespace kop
