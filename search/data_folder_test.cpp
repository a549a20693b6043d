// The searcher's own data folder (where its folder cache files live) is no
// part of any result: the walk passes over it wherever it lies below the
// location, however its path is spelled or reached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/test_tree.h"
#include "search/kopkuisou.h"
#include "search/test_reports.h"
#include "search/test_scripted_file_system.h"
#include "search/test_threads.h"

namespace kop {
namespace {

class DataFolderTest : public WalkThreadsTest {
 protected:
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    // The cache files hold the paths of the folders recorded, so they hold
    // the folder names too: "zqxj" is in the name of a folder and in a file.
    tree.File("top/a.txt", "zqxj");
    tree.File("top/zqxj/b.txt", "zqxj");
    tree.File("top/.cache/kopsou/old.txt", "zqxj");
    // Another folder of the same name is no data folder.
    tree.File("top/other/kopsou/c.txt", "zqxj");
    fileSystem.opened = [this](const std::string& path) {
      const std::lock_guard<std::mutex> lock(openedMutex);
      openedPaths.push_back(path);
    };
  }
  void TearDown() override { answer = nullptr; }

  std::string P(const std::string& relative) const { return tree.Path(relative); }

  // The paths found, sorted.
  static std::vector<std::string> Found() {
    std::vector<std::string> found;
    for (const Report& report : reports) {
      if (report.code == scFound) found.push_back(report.path);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // The files opened below `folder` (ending with "/").
  std::vector<std::string> OpenedBelow(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(openedMutex);
    std::vector<std::string> below;
    for (const std::string& path : openedPaths) {
      if (path.rfind(folder, 0) == 0) below.push_back(path);
    }
    return below;
  }

  TempTree tree;
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted{fileSystem};
  std::mutex openedMutex;
  std::vector<std::string> openedPaths;
};

TEST_P(DataFolderTest, NoFileOfTheDataFolderIsListedOrReadWhereverTheLocationAndHoweverItIsNamed) {
  tree.Link("toplink", P("top"));
  tree.Link("datalink", P("top/.cache/kopsou"));
  const std::vector<std::string> everywhere = {P("top/a.txt"), P("top/other/kopsou/c.txt"), P("top/zqxj/b.txt")};
  struct Case {
    const char* name;
    std::string dataDir;
    std::string location;
    std::vector<std::string> found;  // below the location as named
  };
  const Case cases[] = {
      {"the data folder below the location", P("top/.cache/kopsou/"), P("top"), everywhere},
      {"without its trailing separator", P("top/.cache/kopsou"), P("top"), everywhere},
      {"named through . and .. and doubled separators", P("top/zqxj/../.cache//./kopsou/"), P("top"), everywhere},
      {"reached through a link", P("datalink/"), P("top"), everywhere},
      {"the location reached through a link",
       P("top/.cache/kopsou/"),
       P("toplink"),
       {P("toplink/a.txt"), P("toplink/other/kopsou/c.txt"), P("toplink/zqxj/b.txt")}},
      {"the location is the data folder", P("top/.cache/kopsou/"), P("top/.cache/kopsou"), {}},
      {"the location is a link to the data folder", P("top/.cache/kopsou/"), P("datalink"), {}},
      {"the location is the folder holding it",
       P("top/.cache/kopsou/"),
       P("top/.cache"),
       {}},
  };
  for (const Case& c : cases) {
    for (const char* keyword : {"", "zqxj"}) {
      SCOPED_TRACE(std::string(c.name) + ", keyword \"" + keyword + "\"");
      Tkopkuisou& searcher = NewSearcher(c.dataDir);
      // Twice: the second walk meets the cache files the first one wrote.
      for (int round = 0; round < 2; ++round) {
        reports.clear();
        openedPaths.clear();
        EXPECT_EQ(searcher.Search(keyword, c.location, "*.*", false, Record), static_cast<int>(c.found.size()));
        EXPECT_EQ(Found(), c.found);
        // No worker read them ahead either.
        EXPECT_EQ(OpenedBelow(P("top/.cache/kopsou/")), std::vector<std::string>{});
        for (const std::string& folder : searcher.FolderList) {
          EXPECT_EQ(folder.find(".cache/kopsou"), std::string::npos) << folder << " is recorded";
        }
      }
      EXPECT_TRUE(tree.Exists("top/.cache/kopsou/" + searcher.CacheFileName.substr(searcher.DataDir.size())))
          << "the cache file is written in the data folder";
    }
  }
}

TEST_P(DataFolderTest, AQuickSearchWhoseCacheFileNamesTheDataFolderListsNothingOfIt) {
  // As a cache file written before the data folder was passed over may.
  const std::string dataDir = P("top/.cache/kopsou/");
  std::ofstream(dataDir + P("").substr(0, 1) + "txt.dat", std::ios::binary)
      << P("top") + "\r\n" + P("top/.cache/kopsou") + "\r\n" + P("top/zqxj") + "\r\n";
  Tkopkuisou& searcher = NewSearcher(dataDir);
  EXPECT_EQ(searcher.Search("zqxj", P("top"), "*.txt", true, Record), 2);
  EXPECT_EQ(Found(), (std::vector<std::string>{P("top/a.txt"), P("top/zqxj/b.txt")}));
  EXPECT_EQ(OpenedBelow(P("top/.cache/kopsou/")), std::vector<std::string>{searcher.CacheFileName})
      << "the cache file alone";
}

TEST_P(DataFolderTest, ADataFolderNotYetMadeAndOneOutsideTheLocationChangeNothing) {
  for (const std::string& dataDir : {P("nowhere/kopsou/"), P("outside/kopsou/")}) {
    SCOPED_TRACE(dataDir);
    if (dataDir == P("outside/kopsou/")) tree.Folder("outside/kopsou");
    Tkopkuisou& searcher = NewSearcher(dataDir);
    reports.clear();
    // A folder not yet made takes no cache file: the request ends before it
    // would write one.
    answer = [](const Report& report) { return report.code == scFinished; };
    EXPECT_EQ(searcher.Search("", P("top"), "*.txt", false, Record), 4);
    EXPECT_EQ(Found(), (std::vector<std::string>{P("top/.cache/kopsou/old.txt"), P("top/a.txt"),
                                                 P("top/other/kopsou/c.txt"), P("top/zqxj/b.txt")}));
  }
}

INSTANTIATE_TEST_SUITE_P(Walk, DataFolderTest, testing::ValuesIn(kWalkThreads), WalkThreadsName);

}  // namespace
}  // namespace kop
