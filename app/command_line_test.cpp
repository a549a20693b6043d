// Drives the built program as scripts do: arguments in, bytes and an exit
// status out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "search/test_tree.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads both pipes to their ends and closes them.
void DrainBoth(int outFd, int errFd, std::string* out, std::string* err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* texts[2] = {out, err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// How the program is started besides its arguments.
struct Start {
  std::vector<std::string> env;  // extra environment, NAME=VALUE
  // SIGINT is blocked and already pending when the program starts, as if
  // Ctrl-C came before it could take it: the signal and the mask survive
  // exec, so nothing depends on when the program gets to its handler.
  bool interrupted = false;
  // Soft and hard limit of open descriptors, when not 0.
  rlim_t fileLimit = 0;
  // Descriptors the program inherits open, taking from that limit.
  int extraDescriptors = 0;
};

// Runs kopsou with `args` and waits for it.
Outcome Kopsou(const std::vector<std::string>& args, const Start& start = {}) {
  std::vector<std::string> all = {KOPSOU_EXE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("KOPSOU_", 0) != 0) environment.push_back(*e);
  }
  environment.insert(environment.end(), start.env.begin(), start.env.end());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (start.interrupted) {
      // A signal that is ignored is dropped even while blocked; the parent
      // of the test may ignore SIGINT (a background job of a script does).
      signal(SIGINT, SIG_DFL);
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGINT);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      raise(SIGINT);
    }
    if (start.fileLimit != 0) {
      const rlimit limit = {start.fileLimit, start.fileLimit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    for (int i = 0; i < start.extraDescriptors; ++i) {
      if (dup(0) < 0) _exit(126);
    }
    execve(KOPSOU_EXE, argv.data(), envp.data());
    _exit(127);
  }
  Outcome run;
  EXPECT_GT(pid, 0);
  close(outPipe[1]);
  close(errPipe[1]);
  // Both pipes are read as data comes, so a child that fills one while we
  // wait on the other cannot stall.
  DrainBoth(outPipe[0], errPipe[0], &run.out, &run.err);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

std::vector<std::string> SortedLines(const std::string& text, char end = '\n') {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = text.find(end, pos);
    lines.push_back(text.substr(pos, next - pos));
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    tree.File("docs/Report.TXT", "nothing");
    tree.File("docs/notes.txt", "the Needle is here");
    tree.File("docs/wide.txt", std::string("\xFF\xFEn\0e\0e\0d\0l\0e\0", 14));
    tree.File("docs/sub/other.doc", "needle");
    tree.File("docs/sub/line\nbreak.txt", "");
  }
  std::string Docs() const { return tree.Path("docs"); }
  std::string DataDir() const { return data.Path("cache"); }
  TempTree tree;
  TempTree data;
};

TEST_F(CommandLine, PrintsFoundPathsWritesTheCacheAndExitsZero) {
  const Outcome run = Kopsou({"search", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(run.status, 0) << run.err;
  // The name with a line break shows why scripts want -0.
  auto lines = SortedLines(run.out);
  EXPECT_EQ(lines, (std::vector<std::string>{Docs() + "/Report.TXT", Docs() + "/notes.txt",
                                             Docs() + "/sub/line", Docs() + "/wide.txt",
                                             "break.txt"}));
  EXPECT_EQ(run.err, "") << "stderr is no terminal: no progress, no summary";
  const std::string cache = TempTree::ReadPath(DataDir() + "/" + Docs().substr(0, 1) + "txt.dat");
  EXPECT_EQ(SortedLines(cache), (std::vector<std::string>{Docs() + "\r", Docs() + "/sub\r"}));
}

TEST_F(CommandLine, KeywordFindsNameAndBothContentFormsWithNulRecords) {
  const Outcome run = Kopsou({"search", "--keyword=NEEDLE", "--type=*.txt;*.doc", "-0",
                          "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(SortedLines(run.out, '\0'),
            (std::vector<std::string>{Docs() + "/notes.txt", Docs() + "/sub/other.doc",
                                      Docs() + "/wide.txt"}));
}

TEST_F(CommandLine, EventsShowEveryReportInOrder) {
  tree.File("flat/a.txt");
  const std::string flat = tree.Path("flat");
  const Outcome run = Kopsou({"search", "--events", "--type", "*.txt", "--data-dir", DataDir(), flat + "/"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "folder\t" + flat + "\nfound\t" + flat + "/a.txt\nfinished\t" + flat + "/\n");
}

TEST_F(CommandLine, ExitStatusTellsFoundNothingAndErrors) {
  struct Case { const char* name; std::vector<std::string> args; int status; std::string errStart; };
  data.File("plain");
  const Case cases[] = {
      {"nothing found", {"search", "--keyword", "absent-word", "--data-dir", DataDir(), Docs()}, 1, ""},
      {"blank location", {"search", "--data-dir", DataDir(), " \t"}, 2, "kopsou search: LOCATION is blank"},
      {"no location", {"search"}, 2, "kopsou search: LOCATION is missing"},
      {"unknown option", {"search", "--fast", Docs()}, 2, "kopsou search: unknown option --fast"},
      {"option without value", {"search", Docs(), "--type"}, 2, "kopsou search: --type needs a value"},
      {"cache cannot be written", {"search", "--data-dir", data.Path("plain/x"), Docs()}, 2,
       "不能创建文件 " + data.Path("plain/x/") + Docs().substr(0, 1) + ".dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Kopsou(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << run.err;
  }
  // The reports made before the failure stay printed.
  const Outcome failed = Kopsou({"search", "--type", "*.doc", "--data-dir", data.Path("plain/x"), Docs()});
  EXPECT_EQ(failed.out, Docs() + "/sub/other.doc\n");
}

TEST_F(CommandLine, CodePage936ConvertsTheKeywordAndTheMessages) {
  tree.File("gbk/a.txt", "xx\xD6\xD0\xCE\xC4xx");       // 中文 in code page 936
  tree.File("gbk/b.txt", "xx中文xx");                   // the same in UTF-8
  const Outcome run = Kopsou({"search", "--keyword", "\xD6\xD0\xCE\xC4", "--data-dir", DataDir(),
                          tree.Path("gbk")},
                         {.env = {"KOPSOU_CODEPAGE=936"}});
  EXPECT_EQ(run.out, tree.Path("gbk") + "/a.txt\n");
  data.File("plain");
  const Outcome failed = Kopsou({"search", "--data-dir", data.Path("plain/x"), tree.Path("gbk")},
                            {.env = {"KOPSOU_CODEPAGE=936"}});
  EXPECT_EQ(failed.err.substr(0, 13), "\xB2\xBB\xC4\xDC\xB4\xB4\xBD\xA8\xCE\xC4\xBC\xFE ");
  const Outcome warned = Kopsou({"search", "--data-dir", DataDir(), tree.Path("gbk")},
                            {.env = {"KOPSOU_CODEPAGE=latin1"}});
  EXPECT_NE(warned.err.find("KOPSOU_CODEPAGE=latin1"), std::string::npos);
  EXPECT_EQ(warned.status, 0);
}

TEST_F(CommandLine, InterruptStopsTheWalkAndLeavesNoCacheFile) {
  // The program starts with SIGINT blocked and pending, so Ctrl-C arrives the
  // moment it is ready to take it, before the first report: every report is
  // then answered with stop.
  const Outcome run = Kopsou({"search", "--events", "--data-dir", DataDir(), Docs()}, {.env = {}, .interrupted = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "folder\t" + Docs() + "\nfinished\t" + Docs() + "\n");
  EXPECT_FALSE(std::filesystem::exists(DataDir() + "/" + Docs().substr(0, 1) + ".dat"));
}

TEST_F(CommandLine, QuickSearchReadsTheCacheFileOfAFullSearch) {
  const std::string cache = DataDir() + "/" + Docs().substr(0, 1) + "txt.dat";
  const Outcome full = Kopsou({"search", "--quick", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(full.status, 0);
  EXPECT_NE(full.out.find(Docs() + "/notes.txt\n"), std::string::npos);

  // A hand-edited cache: only the listed folder is visited, one level deep.
  std::ofstream(cache, std::ios::binary) << Docs() + "/sub\n" + tree.Path("elsewhere") + "\n";
  const Outcome quick = Kopsou({"search", "--quick", "--events", "--type", "*.txt", "--data-dir",
                                DataDir(), Docs()});
  EXPECT_EQ(quick.status, 0);
  EXPECT_EQ(quick.out, "folder\t" + Docs() + "/sub\nfound\t" + Docs() + "/sub/line\nbreak.txt\n" +
                           "folder\t" + tree.Path("elsewhere") + "\n");

  std::ofstream(cache, std::ios::binary) << "";
  const Outcome empty = Kopsou({"search", "--quick", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");

  std::filesystem::remove(cache);
  mkfifo(cache.c_str(), 0644);  // exists, but cannot be read as a file
  const Outcome broken = Kopsou({"search", "--quick", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err, "不能打开文件 " + cache + "\n");
}

TEST(CommandLineDeepTree, ListsEveryLevelWhateverTheDescriptorLimit) {
  // 1500 levels, far more than the program may open at once, well within
  // the longest path; a file every 100 levels and at the bottom.
  TempTree tree;
  constexpr int kLevels = 1500;
  std::string folder = tree.Root();
  std::vector<std::size_t> expected;
  for (int level = 1; level <= kLevels; ++level) {
    folder += "/d";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << level;
    if (level % 100 == 0 || level == kLevels) {
      std::ofstream(folder + "/f.txt") << "";
      expected.push_back(static_cast<std::size_t>(level));
    }
  }
  // The level of each found file, as the paths are too long to show; 0 for
  // a line that is no such file.
  auto levels = [&](const std::string& out) {
    std::vector<std::size_t> found;
    for (const std::string& line : SortedLines(out)) {
      const std::string root = tree.Root();
      const std::string end = "/f.txt";
      bool chain = line.size() >= root.size() + end.size() && line.rfind(root, 0) == 0 &&
                   line.compare(line.size() - end.size(), end.size(), end) == 0;
      const std::size_t chainBytes = chain ? line.size() - root.size() - end.size() : 0;
      for (std::size_t i = 0; chain && i < chainBytes; ++i) {
        chain = line[root.size() + i] == (i % 2 == 0 ? '/' : 'd');
      }
      found.push_back(chain ? chainBytes / 2 : 0);
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  struct Case { const char* name; Start start; };
  const Case cases[] = {
      {"a limit of 64", {.env = {}, .interrupted = false, .fileLimit = 64, .extraDescriptors = 0}},
      {"descriptors running out", {.env = {}, .interrupted = false, .fileLimit = 64, .extraDescriptors = 52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Kopsou({"search", "--type", "*.txt", "--data-dir", tree.Path("cache"),
                                tree.Path("d")}, c.start);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(levels(run.out), expected);
  }
  // Removed from the bottom up by path: the fixture's own removal would
  // hold a descriptor per level.
  for (int level = kLevels; level >= 1; --level) {
    if (level % 100 == 0 || level == kLevels) unlink((folder + "/f.txt").c_str());
    rmdir(folder.c_str());
    folder.resize(folder.size() - 2);
  }
}

TEST(CommandLineHelp, DocumentsEveryOption) {
  const Outcome run = Kopsou({"search", "--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--quick", "--type", "--keyword", "--data-dir", "--events", "-0",
                             "KOPSOU_CODEPAGE", "Exit status"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
