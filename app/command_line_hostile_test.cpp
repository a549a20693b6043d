// The command line against hostile surroundings: output that cannot be
// written, a location that is not a folder, folder names that would drive a
// terminal, folders swapped for links while the walk runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/test_program_runner.h"
#include "platform/test_deep_tree.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

// The cache file of a search of `location` for every type.
std::string CacheOf(const TempTree& data, const std::string& location) {
  return data.Path("cache/") + location.substr(0, 1) + ".dat";
}

TEST(CommandLineOutput, OutputThatCannotBeWrittenStopsTheSearchAndWritesNoCacheFile) {
  TempTree tree;
  TempTree data;
  // More than one buffer of results, so that a failure shows before the end.
  for (int i = 0; i < 3000; ++i) tree.File("many/file-with-a-rather-long-name-" + std::to_string(i) + ".txt");
  const std::vector<std::string> args = {"search", "--data-dir", data.Path("cache"), tree.Path("many")};

  struct Case {
    const char* name;
    int outFd;
    Start start;
    std::string err;
  };
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  int readerGone[2];
  ASSERT_EQ(pipe2(readerGone, O_CLOEXEC), 0);
  close(readerGone[0]);  // nobody will read
  Start pipeIgnored;
  pipeIgnored.ignorePipe = true;
  const Case cases[] = {
      {"a full disk", full, {}, "kopsou: standard output: No space left on device\n"},
      {"standard output closed", -1, {}, "kopsou: standard output: Bad file descriptor\n"},
      {"a reader that went away, SIGPIPE ignored", readerGone[1], pipeIgnored,
       "kopsou: standard output: Broken pipe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = KopsouWritingTo(c.outFd, args, c.start);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(CacheOf(data, tree.Root())));
  }
  // Without SIGPIPE ignored, the signal ends the program as it ends others.
  const Outcome killed = KopsouWritingTo(readerGone[1], args);
  EXPECT_EQ(killed.status, -1);
  EXPECT_FALSE(std::filesystem::exists(CacheOf(data, tree.Root())));
  close(full);
  close(readerGone[1]);

  // A search whose results all fit the buffer fails at its end, and still
  // writes no cache file.
  tree.File("few/one.txt");
  const int fullAgain = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const Outcome few = KopsouWritingTo(fullAgain, {"search", "--data-dir", data.Path("cache"), tree.Path("few")});
  close(fullAgain);
  EXPECT_EQ(few.status, 2);
  EXPECT_EQ(few.err, "kopsou: standard output: No space left on device\n");
  EXPECT_FALSE(std::filesystem::exists(CacheOf(data, tree.Root())));
}

TEST(CommandLineLocation, ALocationThatCannotBeListedLeavesTheCacheFileAsItWas) {
  TempTree tree;
  TempTree data;
  tree.File("docs/a.txt");
  tree.File("plain.txt");
  tree.Link("link-to-nothing", tree.Path("gone"));
  const std::string cache = CacheOf(data, tree.Root());
  data.File("cache/" + tree.Root().substr(0, 1) + ".dat", tree.Path("docs") + "\r\n");
  struct Case {
    std::string location;
    std::string reason;
  };
  const Case cases[] = {
      {tree.Path("missing"), "No such file or directory"},
      {tree.Path("plain.txt"), "Not a directory"},
      {tree.Path("plain.txt/"), "Not a directory"},
      {tree.Path("link-to-nothing"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"--threads=1", "--quick"}) {
      SCOPED_TRACE(c.location + " " + mode);
      const Outcome run = Kopsou({"search", mode, "--data-dir", data.Path("cache"), c.location});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "kopsou: " + c.location + ": " + c.reason + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(TempTree::ReadPath(cache), tree.Path("docs") + "\r\n");
    }
  }
}

TEST(CommandLineMemory, ACacheFileIsReadALineAtATimeWhateverItsSize) {
  TempTree tree;
  TempTree data;
  tree.File("docs/a.txt");
  tree.File("docs/sub/b.txt");
  data.Folder("cache");
  // A line of 100 MB between two good ones: passed over unread.
  {
    std::ofstream cache(CacheOf(data, tree.Root()), std::ios::binary);
    cache << tree.Path("docs") << "\r\n";
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) cache << block;
    cache << "\r\n" << tree.Path("docs/sub") << "\r\n";
  }
  const Outcome run = Kopsou({"search", "--quick", "--data-dir", data.Path("cache"), tree.Path("docs")});
  EXPECT_EQ(run.status, 0) << run.err;
  // A few MiB for the program (more under a sanitizer); the line itself
  // would take 100 MiB and more.
  EXPECT_LT(run.peakKiB, 64 << 10);
  EXPECT_EQ(SortedLines(run.out), (std::vector<std::string>{tree.Path("docs/a.txt"), tree.Path("docs/sub/b.txt")}));
}

TEST(CommandLineDataFolder, TheDataFolderAndCacheFilesAreTheUsersAlone) {
  TempTree tree;
  TempTree data;
  tree.File("docs/a.txt");
  data.Folder("cache");
  ASSERT_EQ(chmod(data.Path("cache").c_str(), 0755), 0);
  const Outcome run = Kopsou({"search", "--data-dir", data.Path("cache"), tree.Path("docs")});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat st;
  ASSERT_EQ(stat(data.Path("cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  for (const std::string& file : {CacheOf(data, tree.Root()), CacheOf(data, tree.Root()) + ".location"}) {
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
  }
}

TEST(CommandLineProgress, ControlCharactersInAFolderNameReachTheTerminalEscaped) {
  TempTree tree;
  TempTree data;
  // The location itself, so that it is the first folder the progress shows.
  const std::string hostile = tree.Path("x\x1b]0;owned\x07\x1b[31mred\x9b" "2J");
  tree.File("x\x1b]0;owned\x07\x1b[31mred\x9b" "2J/a.txt");
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  int outPipe[2];
  ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  const pid_t pid = Launch({"search", "--data-dir", data.Path("cache"), hostile}, {}, outPipe[1], terminal);
  close(outPipe[1]);
  close(terminal);
  std::string out;
  std::string shown;
  DrainBoth(outPipe[0], master, &out, &shown);  // the terminal ends in EIO once the program is gone
  EXPECT_EQ(WaitFor(pid), 0);
  // The results stay the exact bytes.
  EXPECT_EQ(out, hostile + "/a.txt\n");
  // The progress line shows the name escaped, and no byte of it raw.
  EXPECT_NE(shown.find("x\\x1b]0;owned\\x07\\x1b[31mred\\x9b2J"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\x1b]"), std::string::npos);
  EXPECT_EQ(shown.find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
  EXPECT_EQ(shown.find('\x9b'), std::string::npos);
}

TEST(CommandLineFolders, EachFolderThatCannotBeListedIsNamedOnStandardErrorAndTheStatusIsTheResults) {
  // An ordinary user meets a folder that is not its own to read; as root
  // the test makes one and runs the program as nobody.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder another user cannot list";
  constexpr uid_t kNobody = 65534;
  TempTree tree;
  TempTree data;
  tree.File("top/open/a.txt", "kw");
  tree.File("top/closed/secret.txt", "kw");
  tree.File("top/also\x1b[31m closed/secret.txt", "kw");
  tree.File("none/closed/secret.txt", "kw");
  for (const char* folder : {"", "top", "top/open", "none"}) {
    ASSERT_EQ(chmod(tree.Path(folder).c_str(), 0755), 0);
  }
  ASSERT_EQ(chmod(tree.Path("top/open/a.txt").c_str(), 0644), 0);
  for (const char* folder : {"top/closed", "top/also\x1b[31m closed", "none/closed"}) {
    ASSERT_EQ(chmod(tree.Path(folder).c_str(), 0700), 0);
  }
  ASSERT_EQ(chown(data.Root().c_str(), kNobody, kNobody), 0);
  Start asNobody;
  asNobody.user = kNobody;
  // The name is shown as the progress line shows it: no byte of it drives
  // the terminal. One line each, in the walk's order.
  const std::vector<std::string> closedLines = {
      "kopsou: " + tree.Path("top/also\\x1b[31m closed") + ": Permission denied",
      "kopsou: " + tree.Path("top/closed") + ": Permission denied"};
  for (const char* threads : {"--threads=1", "--threads=4"}) {
    SCOPED_TRACE(threads);
    for (const char* keyword : {"", "kw"}) {
      const Outcome found = Kopsou(
          {"search", threads, "--keyword", keyword, "--data-dir", data.Path("cache"), tree.Path("top")}, asNobody);
      EXPECT_EQ(found.status, 0) << "results were written";
      EXPECT_EQ(found.out, tree.Path("top/open/a.txt") + "\n");
      EXPECT_EQ(SortedLines(found.err), closedLines);
    }
    const Outcome none =
        Kopsou({"search", threads, "--data-dir", data.Path("cache"), tree.Path("none")}, asNobody);
    EXPECT_EQ(none.status, 1) << "none found";
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "kopsou: " + tree.Path("none/closed") + ": Permission denied\n");
  }
}

TEST(CommandLineFolders, AFolderOnlyItsOwnerMayReadIsNamedInFullAndQuickSearchesAndTheStatusIsTheResults) {
  // A pay slip in a folder of root's own, 0700, and an ordinary user who
  // looks for it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder another user cannot list";
  constexpr uid_t kNobody = 65534;
  TempTree tree;
  TempTree data;
  tree.File("home/工资单/工资单.txt", "工资 12000");
  tree.File("home/notes/readme.txt", "nothing here");
  for (const char* folder : {"", "home", "home/notes"}) ASSERT_EQ(chmod(tree.Path(folder).c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.Path("home/工资单").c_str(), 0700), 0);
  // Root's full search records the folder; the user's quick search then
  // meets it in the cache file (the cache files handed over to the user),
  // the user's full search in the walk. Both ways it is named once, and no
  // file found makes status 1.
  ASSERT_EQ(Kopsou({"search", "--type", "*.txt", "--data-dir", data.Path("cache"), tree.Path("home")}).status, 0);
  ASSERT_EQ(chown(data.Root().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(data.Path("cache").c_str(), kNobody, kNobody), 0);
  for (const auto& file : std::filesystem::directory_iterator(data.Path("cache"))) {
    ASSERT_EQ(chown(file.path().c_str(), kNobody, kNobody), 0);
  }
  Start asNobody;
  asNobody.user = kNobody;
  const std::string named = "kopsou: " + tree.Path("home/工资单") + ": Permission denied\n";
  // Quick first: the full search writes a cache file of its own.
  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick" : "full");
    const char* mode = quick ? "--quick" : "--threads=auto";
    const Outcome none = Kopsou({"search", mode, "--type", "*.txt", "--keyword", "工资", "--data-dir",
                                 data.Path("cache"), tree.Path("home")},
                                asNobody);
    EXPECT_EQ(none.status, 1) << "nothing found";
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, named);
    const Outcome found = Kopsou({"search", mode, "--type", "*.txt", "--keyword", "nothing", "--data-dir",
                                  data.Path("cache"), tree.Path("home")},
                                 asNobody);
    EXPECT_EQ(found.status, 0) << "results were written";
    EXPECT_EQ(found.out, tree.Path("home/notes/readme.txt") + "\n");
    EXPECT_EQ(found.err, named);
  }
}

TEST(CommandLineFolders, AFileFarBelowTheLongestPathIsFoundWithItsLinesAndTheSameByEveryThreadCount) {
  TempTree tree;
  TempTree data;
  tree.File("top/near.txt", "kw");
  // Thirty levels of 201-byte names: about 6 KiB of path.
  const std::string deep = MakeDeepTree(tree.Path("top"), std::string(200, 'd') + "x", 30, "one\nkw deep\n");
  ASSERT_FALSE(deep.empty());
  std::string first;
  for (const char* threads : {"--threads=1", "--threads=4", "--threads=auto"}) {
    for (const char* mode : {"--type=*.txt", "--quick"}) {
      SCOPED_TRACE(std::string(threads) + " " + mode);
      const Outcome run = Kopsou({"search", threads, mode, "--keyword", "kw", "--lines", "--data-dir",
                                  data.Path("cache"), tree.Path("top")});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_NE(run.out.find(deep + "\n" + deep + ":2:kw deep\n"), std::string::npos);
      EXPECT_NE(run.out.find(tree.Path("top/near.txt") + "\n"), std::string::npos);
      if (first.empty()) first = run.out;
      EXPECT_EQ(run.out, first);
    }
  }
  // Short of descriptors the walk lets the upper levels' go and opens the
  // deeper folders from the top, a piece of their path at a time; the file's
  // time is read a piece at a time too.
  Start limited;
  limited.fileLimit = 32;
  for (const char* threads : {"--threads=1", "--threads=4"}) {
    SCOPED_TRACE(std::string(threads) + " short of descriptors");
    const Outcome run = Kopsou({"search", threads, "--keyword", "deep", "--after", "2000-01-01", "--data-dir",
                                data.Path("cache"), tree.Path("top")},
                               limited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, deep + "\n");
  }
  RemoveDeepTree(tree.Path("top"));
}

// Swaps `a` and `b` (a folder and a link) over and over in a process of its
// own for as long as it lives.
class Swapper {
 public:
  Swapper(const std::string& a, const std::string& b) : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
    EXPECT_GT(pid_, 0);
  }
  ~Swapper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  const pid_t pid_;
};

TEST(CommandLineLinks, AFolderSwappedForALinkWhileTheWalkRunsNeverYieldsTheLinksFiles) {
  struct Case {
    const char* name;
    int depth;  // of the folder that is swapped
    rlim_t fileLimit;
  };
  // Past the depth at which the walk holds descriptors, folders are opened
  // from further up: a low limit brings that depth near.
  const Case cases[] = {{"shallow", 1, 0}, {"past the held descriptors", 30, 64}};
  for (const Case& c : cases) {
    TempTree tree;
    TempTree data;
    std::string folder = "top";
    for (int i = 1; i < c.depth; ++i) folder += "/d" + std::to_string(i);
    for (int i = 0; i < 20; ++i) tree.File(folder + "/f" + std::to_string(i) + ".txt");
    tree.File(folder + "/real/own.txt");
    tree.File(folder + "/real/sub/own.txt");
    tree.File("target/secret.txt");
    tree.File("target/sub/secret.txt");
    tree.Link(folder + "/swapped", tree.Path("target"));
    const Swapper swapper(tree.Path(folder + "/real"), tree.Path(folder + "/swapped"));
    for (const char* threads : {"--threads=1", "--threads=16"}) {
      for (int run = 0; run < 25; ++run) {
        SCOPED_TRACE(std::string(c.name) + " " + threads + " run " + std::to_string(run));
        Start limited;
        limited.fileLimit = c.fileLimit;
        const Outcome search =
            Kopsou({"search", threads, "--data-dir", data.Path("cache"), tree.Path("top")}, limited);
        EXPECT_EQ(search.status, 0) << search.err;
        ASSERT_EQ(search.out.find("secret"), std::string::npos) << search.out;
      }
    }
  }
}

}  // namespace
}  // namespace kop
