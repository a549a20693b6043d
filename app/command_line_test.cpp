// Drives the built program as scripts do: arguments in, bytes and an exit
// status out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/test_program_runner.h"
#include "platform/test_file_time.h"
#include "documents/test_documents.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

// Each test gets a fresh fixture, so neither the tree under docs nor the separate data tree
// holding the cache folder carries files or cache files from one test into the next; tests add
// their own files to tree beside docs.
class CommandLine : public testing::Test {
 protected:
  // The five files cover what the tests tell apart: an upper-case extension, a capitalised keyword
  // in plain text, the keyword as UTF-16LE content, a match of another type in a subfolder, and a
  // file name holding a line break.
  void SetUp() override {
    tree.File("docs/Report.TXT", "nothing");
    tree.File("docs/notes.txt", "the Needle is here");
    // The content holds NUL bytes, so its length of 14 is passed: a two-byte mark and six letters
    // of two bytes each. Built from the literal alone, the string would stop at the first NUL.
    tree.File("docs/wide.txt", std::string("\xFF\xFEn\0e\0e\0d\0l\0e\0", 14));
    tree.File("docs/sub/other.doc", "needle");
    // Empty content, so a keyword in the text cannot find this file; only its name or type can.
    tree.File("docs/sub/line\nbreak.txt", "");
  }
  std::string Docs() const { return tree.Path("docs"); }
  // The cache folder lives in its own temporary tree, apart from the searched one, so cache files
  // stay outside every searched location.
  std::string DataDir() const { return data.Path("cache"); }
  TempTree tree;
  TempTree data;
};

TEST_F(CommandLine, PrintsFoundPathsWritesTheCacheAndExitsZero) {
  // No keyword is given, so the type alone picks the results.
  const Outcome run = Kopsou({"search", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(run.status, 0) << run.err;
  // The name with a line break shows why scripts want -0.
  auto lines = SortedLines(run.out);
  // SortedLines splits at each line feed, so the name with a break becomes two lines. Byte order
  // puts "Report.TXT" before "notes.txt" because upper-case letters sort first. Report.TXT being
  // listed shows that *.txt matches the extension whatever its case.
  EXPECT_EQ(lines, (std::vector<std::string>{Docs() + "/Report.TXT", Docs() + "/notes.txt",
                                             Docs() + "/sub/line", Docs() + "/wide.txt", "break.txt"}));
  EXPECT_EQ(run.err, "") << "stderr is no terminal: no progress, no summary";
  // The cache file is named from the first byte of the location, the type ("txt" for *.txt) and
  // ".dat". The searches below that give no --type drop the type part.
  const auto cache = TempTree::ReadPath(DataDir() + "/" + Docs().substr(0, 1) + "txt.dat");
  ASSERT_TRUE(cache);
  // The two records are the folders of docs, each ended by CR LF, so splitting at LF leaves the CR
  // on each record.
  EXPECT_EQ(SortedLines(*cache), (std::vector<std::string>{Docs() + "\r", Docs() + "/sub\r"}));
}

TEST_F(CommandLine, KeywordFindsNameAndBothContentFormsWithNulRecords) {
  // The keyword is written in capitals and still finds "Needle" and "needle". The types are a list
  // split by ";", and -0 ends each record with NUL, which is why SortedLines splits at '\0' below.
  const Outcome run =
      Kopsou({"search", "--keyword=NEEDLE", "--type=*.txt;*.doc", "-0", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Report.TXT holds no keyword and the line-break file holds no text, so three files remain:
  // plain content, content in the .doc type, and UTF-16LE content.
  EXPECT_EQ(
      SortedLines(run.out, '\0'),
      (std::vector<std::string>{Docs() + "/notes.txt", Docs() + "/sub/other.doc", Docs() + "/wide.txt"}));
}

TEST_F(CommandLine, EventsShowEveryReportInOrder) {
  // A folder of its own with one file, so the whole event list is short enough to compare exactly.
  tree.File("flat/a.txt");
  const std::string flat = tree.Path("flat");
  const Outcome run = Kopsou({"search", "--events", "--type", "*.txt", "--data-dir", DataDir(), flat + "/"});
  EXPECT_EQ(run.status, 0);
  // Each report is its kind, a tab and a path. The folder report names the location without its
  // trailing slash, while the finished report repeats the location as it was given.
  EXPECT_EQ(run.out, "folder\t" + flat + "\nfound\t" + flat + "/a.txt\nfinished\t" + flat + "/\n");
}

TEST_F(CommandLine, EveryThreadCountPrintsTheSameEventsAndCacheFile) {
  // Thirty folders with one file each. i % 3 == 0 holds for 0, 3, ..., 27, so ten of the new files
  // hold the keyword.
  for (int i = 0; i < 30; ++i) {
    tree.File("docs/many/f" + std::to_string(i) + "/x" + std::to_string(i) + ".txt",
              i % 3 == 0 ? "a needle" : "hay");
  }
  const std::string cacheFile = DataDir() + "/" + Docs().substr(0, 1) + "txt.dat";
  // The first run, with one thread, is the reference that every later thread count must match byte
  // for byte.
  std::optional<Outcome> alone;
  std::optional<std::string> aloneCache;
  for (const char* threads : {"1", "2", "16", "auto"}) {
    SCOPED_TRACE(threads);
    const Outcome run = Kopsou({"search", "--threads", threads, "--events", "--keyword", "needle", "--type",
                                "*.txt", "--data-dir", DataDir(), Docs()});
    EXPECT_EQ(run.status, 0) << run.err;
    // Outputs are compared unsorted, so the order of the events, not just their set, must not
    // depend on the thread count. The cache file read back after each run must not depend on it
    // either.
    if (!alone) {
      alone = run;
      aloneCache = TempTree::ReadPath(cacheFile);
      continue;
    }
    EXPECT_EQ(run.out, alone->out);
    EXPECT_EQ(TempTree::ReadPath(cacheFile), aloneCache);
  }
  // Counting lines: one folder report for docs and 32 for its folders (many, sub, f0 to f29).
  // Found reports come for notes.txt and wide.txt plus the ten new files, and there is one
  // finished report.
  EXPECT_EQ(std::count(alone->out.begin(), alone->out.end(), '\n'),
            1 + 32 + 2 + 10 + 1)  // the top, the folders, found, finished
      << alone->out;
}

// Exit status 0 means results were written, 1 that none were found, and 2 a usage or run error.
// Only the start of standard error is compared, and the empty start of the first case matches
// whatever it prints.
TEST_F(CommandLine, ExitStatusTellsFoundNothingAndErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errStart;
  };
  // A plain file named plain, so no data folder beneath it can be created; that failure is
  // reported as "Not a directory".
  data.File("plain");
  const Case cases[] = {
      {"nothing found", {"search", "--keyword", "absent-word", "--data-dir", DataDir(), Docs()}, 1, ""},
      {"blank location", {"search", "--data-dir", DataDir(), " \t"}, 2, "kopsou search: LOCATION is blank"},
      {"no location", {"search"}, 2, "kopsou search: LOCATION is missing"},
      {"unknown option", {"search", "--fast", Docs()}, 2, "kopsou search: unknown option --fast"},
      {"option without value", {"search", Docs(), "--type"}, 2, "kopsou search: --type needs a value"},
      {"no threads",
       {"search", "--threads", "0", Docs()},
       2,
       "kopsou search: --threads needs a number from 1 to 256 or auto, not '0'"},
      {"threads not a number",
       {"search", "--threads=2x", Docs()},
       2,
       "kopsou search: --threads needs a number from 1 to 256 or auto, not '2x'"},
      {"cache cannot be written",
       {"search", "--data-dir", data.Path("plain/x"), Docs()},
       2,
       "kopsou: cannot create file " + data.Path("plain/x/") + Docs().substr(0, 1) + ".dat: Not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Kopsou(c.args);
    EXPECT_EQ(run.status, c.status);
    // substr clips to the message's length, so a message shorter than the expected start fails the
    // comparison rather than throwing.
    EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart) << run.err;
  }
  // The reports made before the failure stay printed.
  const Outcome failed = Kopsou({"search", "--type", "*.doc", "--data-dir", data.Path("plain/x"), Docs()});
  EXPECT_EQ(failed.out, Docs() + "/sub/other.doc\n");
}

TEST_F(CommandLine, CodePage936ConvertsTheKeywordNotTheMessages) {
  tree.File("gbk/a.txt", "xx\xD6\xD0\xCE\xC4xx");  // 中文 in code page 936
  tree.File("gbk/b.txt", "xx中文xx");              // the same in UTF-8
  // Under KOPSOU_CODEPAGE=936 the keyword bytes are taken in that code page, and both files are
  // found, so the keyword is sought in its 936 form and in UTF-8 alike.
  const Outcome run =
      Kopsou({"search", "--keyword", "\xD6\xD0\xCE\xC4", "--data-dir", DataDir(), tree.Path("gbk")},
             {.env = {"KOPSOU_CODEPAGE=936"}});
  EXPECT_EQ(SortedLines(run.out),
            (std::vector<std::string>{tree.Path("gbk") + "/a.txt", tree.Path("gbk") + "/b.txt"}));
  data.File("plain");
  const Outcome failed = Kopsou({"search", "--data-dir", data.Path("plain/x"), tree.Path("gbk")},
                                {.env = {"KOPSOU_CODEPAGE=936"}});
  // The command line's own words are English whatever the code page.
  EXPECT_EQ(failed.err.rfind("kopsou: cannot create file " + data.Path("plain/x/"), 0), 0u) << failed.err;
  // An unknown code page name is repeated in a warning on standard error, and the search still
  // runs to status 0.
  const Outcome warned =
      Kopsou({"search", "--data-dir", DataDir(), tree.Path("gbk")}, {.env = {"KOPSOU_CODEPAGE=latin1"}});
  EXPECT_NE(warned.err.find("KOPSOU_CODEPAGE=latin1"), std::string::npos);
  EXPECT_EQ(warned.status, 0);
}

TEST_F(CommandLine, AChineseKeywordFindsAllThreeEncodingsUnlessStrict) {
  tree.File("cn/gbk.txt", "xx\xD6\xD0\xCE\xC4xx");  // 中文 in code page 936
  tree.File("cn/utf8.txt", "xx中文xx");
  // The literal is split so that the letter after \x87 is not read as one more hex digit of that
  // escape; "\x87e" would be a single escape.
  tree.File("cn/wide.txt",
            "\xFF\xFE"
            "-N\x87"
            "e");                            // 中文 in UTF-16LE
  tree.File("cn/\xD6\xD0\xCE\xC4.txt", "");  // a name in code page 936
  // The two characters are apart here, so the keyword as a whole is absent from this file in every
  // form.
  tree.File("cn/none.txt", "xx中xx文");
  const std::string cn = tree.Path("cn");
  // The keyword is given in UTF-8 with no code page set. It still finds the 936 content, the
  // UTF-16LE content and the 936 file name, so every form is sought by default.
  const Outcome all = Kopsou({"search", "--keyword", "中文", "--data-dir", DataDir(), cn});
  EXPECT_EQ(SortedLines(all.out), (std::vector<std::string>{cn + "/gbk.txt", cn + "/utf8.txt",
                                                            cn + "/wide.txt", cn + "/\xD6\xD0\xCE\xC4.txt"}));
  const Outcome strict =
      Kopsou({"search", "--strict-forms", "--keyword", "中文", "--data-dir", DataDir(), cn});
  // --strict-forms drops the code page 936 forms of both content and name, leaving UTF-8 and
  // UTF-16LE.
  EXPECT_EQ(SortedLines(strict.out), (std::vector<std::string>{cn + "/utf8.txt", cn + "/wide.txt"}));
}

TEST_F(CommandLine, InterruptStopsTheWalkAndLeavesNoCacheFile) {
  // The program starts with SIGINT blocked and pending, so Ctrl-C arrives the
  // moment it is ready to take it, before the first report: every report is
  // then answered with stop.
  const Outcome run =
      Kopsou({"search", "--events", "--data-dir", DataDir(), Docs()}, {.env = {}, .interrupted = true});
  EXPECT_EQ(run.status, 130) << "told apart from none found";
  // The folder report of docs and its finished report are all that appear: nothing is found, and
  // sub is never reported.
  EXPECT_EQ(run.out, "folder\t" + Docs() + "\nfinished\t" + Docs() + "\n");
  // No --type is given, so the cache file a completed search would write has no type part. Its
  // absence shows that an interrupted search writes none.
  EXPECT_FALSE(std::filesystem::exists(DataDir() + "/" + Docs().substr(0, 1) + ".dat"));
}

TEST_F(CommandLine, QuickSearchReadsTheCacheFileOfAFullSearch) {
  const std::string cache = DataDir() + "/" + Docs().substr(0, 1) + "txt.dat";
  // No cache file exists yet, and the quick search still finds notes.txt.
  const Outcome full = Kopsou({"search", "--quick", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(full.status, 0);
  EXPECT_NE(full.out.find(Docs() + "/notes.txt\n"), std::string::npos);

  // A hand-edited cache without a coverage record, as a build that kept no
  // records leaves it: only the listed folder is visited, one level deep.
  std::filesystem::remove(cache + ".location");
  // The records end in LF alone, and the second names a folder that does not exist. The docs
  // folder itself is not listed, so notes.txt, which a walk would find, stays unfound.
  std::ofstream(cache, std::ios::binary) << Docs() + "/sub\n" + tree.Path("elsewhere") + "\n";
  const Outcome quick =
      Kopsou({"search", "--quick", "--events", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(quick.status, 0);
  // Both listed folders get a folder report, the missing one too, with no error and status 0.
  // There is no finished report, and only the line-break file in sub matches *.txt.
  EXPECT_EQ(quick.out, "folder\t" + Docs() + "/sub\nfound\t" + Docs() + "/sub/line\nbreak.txt\n" +
                           "folder\t" + tree.Path("elsewhere") + "\n");

  // An empty cache lists no folder, so nothing is visited and the status is 1, the status of none
  // found.
  std::ofstream(cache, std::ios::binary) << "";
  const Outcome empty = Kopsou({"search", "--quick", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");

  std::filesystem::remove(cache);
  mkfifo(cache.c_str(), 0644);  // exists, but cannot be read as a file
  // A cache file that exists but cannot be opened is an error: status 2 with the path named. The
  // program does not walk the tree instead.
  const Outcome broken = Kopsou({"search", "--quick", "--type", "*.txt", "--data-dir", DataDir(), Docs()});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err, "kopsou: cannot open file " + cache + "\n");
}

TEST_F(CommandLine, AQuickSearchWhereNoFullSearchWasFindsWhatAFullSearchFinds) {
  tree.File("tree/a.txt");
  tree.File("tree2/b.txt");
  tree.File("usr/share/c.txt");
  // Runs a *.txt search with events in the given data folder, putting --quick straight after
  // "search" when asked.
  const auto search = [&](const std::string& dataDir, bool quick, const std::string& location) {
    std::vector<std::string> args = {"search", "--events", "--type", "*.txt", "--data-dir", dataDir, location};
    if (quick) args.insert(args.begin() + 1, "--quick");
    return Kopsou(args);
  };
  // A full search of tree alone writes the cache file that the quick searches below read.
  ASSERT_EQ(search(DataDir(), false, tree.Path("tree")).status, 0);
  // Another tree, a sibling whose name begins alike, the parent: each is
  // walked as a full search walks it, with the same reports.
  for (const std::string& location : {tree.Path("usr"), tree.Path("tree2"), tree.Root()}) {
    SCOPED_TRACE(location);
    const Outcome quick = search(DataDir(), true, location);
    // The full search it is compared with uses a fresh data folder, so no cache shapes that walk.
    // The outputs are compared sorted, so only the set of reports must agree.
    const Outcome full = search(data.Path("fresh"), false, location);
    EXPECT_EQ(quick.status, 0) << quick.err;
    EXPECT_EQ(SortedLines(quick.out), SortedLines(full.out));
  }
  // The last walk, of the parent, covers the tree below it: visited, not
  // walked, the same files found.
  const Outcome quick = search(DataDir(), true, tree.Path("tree"));
  EXPECT_EQ(quick.status, 0) << quick.err;
  // A walk ends with a finished report, so its absence tells that tree was visited from the cache.
  EXPECT_EQ(quick.out.find("finished\t"), std::string::npos) << quick.out;
  EXPECT_NE(quick.out.find("found\t" + tree.Path("tree/a.txt") + "\n"), std::string::npos) << quick.out;
}

TEST(CommandLineDeepTree, ListsEveryLevelWhateverTheDescriptorLimit) {
  // 1500 levels, far more than the program may open at once, well within
  // the longest path; a file every 100 levels and at the bottom, whose
  // content holds "kw".
  TempTree tree;
  // Each level adds "/d", two bytes, so the deepest folder's path is the root plus 3000 bytes.
  constexpr int kLevels = 1500;
  std::string folder = tree.Root();
  std::vector<std::size_t> expected;
  for (int level = 1; level <= kLevels; ++level) {
    folder += "/d";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << level;
    // expected collects 100, 200, ..., 1500: fifteen levels, the last being both a multiple of 100
    // and the bottom.
    if (level % 100 == 0 || level == kLevels) {
      std::ofstream(folder + "/f.txt") << "kw";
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
      // A line belongs to the chain only if it starts with the root, ends in "/f.txt" and holds
      // only "/d" pairs between. The pair count is its level: root + "/d/d/f.txt" leaves 4 bytes,
      // level 2.
      bool chain = line.size() >= root.size() + end.size() && line.rfind(root, 0) == 0 &&
                   line.compare(line.size() - end.size(), end.size(), end) == 0;
      const std::size_t chainBytes = chain ? line.size() - root.size() - end.size() : 0;
      for (std::size_t i = 0; chain && i < chainBytes; ++i) {
        chain = line[root.size() + i] == (i % 2 == 0 ? '/' : 'd');
      }
      found.push_back(chain ? chainBytes / 2 : 0);
    }
    // Sorted so that it compares with expected, which was built in ascending order.
    std::sort(found.begin(), found.end());
    return found;
  };
  struct Case {
    const char* name;
    Start start;
    std::vector<std::string> options;
  };
  // Shared by the cases meant to run short of descriptors: the limit of 64 with 52 extra
  // descriptors.
  const Start runningOut = {.env = {}, .interrupted = false, .fileLimit = 64, .extraDescriptors = 52};
  const Case cases[] = {
      {"a limit of 64", {.env = {}, .interrupted = false, .fileLimit = 64}, {}},
      {"descriptors running out", runningOut, {}},
      // Workers take descriptors of their own; the walk short of one ends
      // them and goes on alone. Every name holds the keyword.
      {"descriptors running out, workers and a keyword", runningOut, {"--threads", "16", "--keyword", "F"}},
      // The files are read: the walk's levels leave a descriptor for them.
      {"a limit of 64, a keyword in contents", {.env = {}, .interrupted = false, .fileLimit = 64}, {"--keyword", "kw"}},
      {"descriptors running out, a keyword in contents", runningOut, {"--threads", "1", "--keyword", "kw"}},
      {"descriptors running out, a keyword in contents by the work", runningOut, {"--keyword", "kw"}},
      {"descriptors running out, a keyword in contents, workers", runningOut,
       {"--threads", "16", "--keyword", "kw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The data folder sits in the tree's root, outside the chain of d folders. The location is the
    // first level's folder, so every file lies below it.
    std::vector<std::string> args = {"search", "--type", "*.txt", "--data-dir", tree.Path("cache")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(tree.Path("d"));
    const Outcome run = Kopsou(args, c.start);
    EXPECT_EQ(run.status, 0) << run.err;
    // levels() maps any stray line to 0, so an extra result, a missing result or a path off the
    // chain breaks the equality.
    EXPECT_EQ(levels(run.out), expected);
  }
  // Removed from the bottom up by path: the fixture's own removal would
  // hold a descriptor per level.
  for (int level = kLevels; level >= 1; --level) {
    // A file is unlinked at exactly the levels where one was made, and resize drops the two bytes
    // of "/d" to step up one level.
    if (level % 100 == 0 || level == kLevels) unlink((folder + "/f.txt").c_str());
    rmdir(folder.c_str());
    folder.resize(folder.size() - 2);
  }
}

// Central European time: UTC+1, and UTC+2 from the last Sunday of March to
// the last Sunday of October.
const std::string kCentralEurope = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";

TEST(CommandLineAfter, KeepsFilesModifiedAfterTheDayBeganInTheirOwnDatesZone) {
  TempTree tree;
  TempTree data;
  // Each file's local time follows the zone's rule of its own date; any one
  // fixed offset would misplace the winter or the summer pair.
  struct File {
    const char* name;
    std::int64_t unixSeconds;
    long nanoseconds;
  };
  const File files[] = {
      {"winter-2330.txt", 1705271400, 0},  // 2024-01-14 23:30 CET
      {"winter-0030.txt", 1705275000, 0},  // 2024-01-15 00:30 CET
      {"summer-2330.txt", 1720992600, 0},  // 2024-07-14 23:30 CEST
      {"summer-0000.txt", 1720994400, 0},  // 2024-07-15 00:00:00.000 CEST
      {"summer-0000.001.txt", 1720994400, 1000000},
      {"summer-0030.txt", 1720996200, 0},  // 2024-07-15 00:30 CEST
      {"old-1950.txt", -631152000, 0},     // 1950-01-01 01:00 CET
  };
  for (const File& file : files) {
    tree.File(std::string("t/") + file.name);
    ASSERT_TRUE(
        SetModifiedTime(tree.Path(std::string("t/") + file.name), file.unixSeconds, file.nanoseconds));
  }
  const std::string root = tree.Path("t");
  struct Case {
    const char* after;
    std::vector<std::string> listed;
  };
  // Each day starts at midnight in the zone in force on that date. For 2024-01-15 the 23:30 winter
  // file of the day before is left out and the 00:30 one kept. For 2024-07-15 the file at exactly
  // midnight is left out and the one a millisecond later kept, so a file must be modified strictly
  // after the day began. 1949-12-31 keeps the 1950 file, whose time is negative.
  const Case cases[] = {
      {"2024-01-15",
       {"/summer-0000.001.txt", "/summer-0000.txt", "/summer-0030.txt", "/summer-2330.txt",
        "/winter-0030.txt"}},
      {"2024-07-15", {"/summer-0000.001.txt", "/summer-0030.txt"}},
      {"1949-12-31",
       {"/old-1950.txt", "/summer-0000.001.txt", "/summer-0000.txt", "/summer-0030.txt", "/summer-2330.txt",
        "/winter-0030.txt", "/winter-2330.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    std::vector<std::string> expected;
    for (const std::string& name : c.listed) expected.push_back(root + name);
    // Each run sets TZ to the Central European rule, so the local dates above hold whatever zone
    // the machine uses.
    const Outcome run = Kopsou({"search", "--after", c.after, "--data-dir", data.Path("cache"), root},
                               {.env = {kCentralEurope}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SortedLines(run.out), expected);
  }
  // With --events only the files that pass are found; the other reports stay.
  tree.File("e/old.txt");
  tree.File("e/new.txt");
  // The two times are those of summer-2330 and summer-0030 above, one on each side of the start of
  // 2024-07-15.
  ASSERT_TRUE(SetModifiedTime(tree.Path("e/old.txt"), 1720992600));
  ASSERT_TRUE(SetModifiedTime(tree.Path("e/new.txt"), 1720996200));
  const std::string flat = tree.Path("e");
  const Outcome events =
      Kopsou({"search", "--events", "--after=2024-07-15", "--data-dir", data.Path("cache"), flat + "/"},
             {.env = {kCentralEurope}});
  // Only new.txt is found, while the folder and finished reports remain.
  EXPECT_EQ(events.out, "folder\t" + flat + "\nfound\t" + flat + "/new.txt\nfinished\t" + flat + "/\n");
  // Nothing after the day: exit status 1.
  const Outcome none = Kopsou({"search", "--after", "2030-01-01", "--data-dir", data.Path("cache"), root},
                              {.env = {kCentralEurope}});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
}

TEST(CommandLineAfter, SkipsFilesWhoseTimeCannotBeEncodedAndGoesOn) {
  // Times beyond year 9999 need a file system that holds them (tmpfs does).
  const std::unique_ptr<TempTree> shm = TempTree::TryIn("/dev/shm");
  // TryIn gives null when no tree can be made there, and the test is then skipped.
  if (shm == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string& root = shm->Root();
  std::ofstream(root + "/far.txt") << "";
  std::ofstream(root + "/near.txt") << "";
  const bool settable = SetModifiedTime(root + "/far.txt", 253402300800);  // 10000-01-01 00:00 UTC
  TempTree data;
  const Outcome run = Kopsou({"search", "--after", "2000-01-01", "--data-dir", data.Path("cache"), root},
                             {.env = {"TZ=UTC0"}});
  if (!settable) GTEST_SKIP() << "the file system cannot hold a time after 9999";
  EXPECT_EQ(run.status, 0) << run.err;
  // near.txt keeps its creation time, after 2000. far.txt is left out with nothing on standard
  // error and status 0.
  EXPECT_EQ(run.out, root + "/near.txt\n");
  EXPECT_EQ(run.err, "");
}

TEST(CommandLineAfter, RejectsAnythingButARealDayAsYYYYMMDD) {
  TempTree tree;
  // Each rejected value breaks one rule: a day past its month's end, a leap day in a year without
  // one, a part missing its leading zero, no dashes, trailing or leading text, another separator,
  // year zero, month 13, a sign, or nothing at all.
  for (const char* day : {"2024-02-30", "2023-02-29", "2024-2-03", "2024-02-3", "20240203", "2024-02-03x",
                          " 2024-02-03", "2024/02/03", "0000-01-01", "2024-13-01", "+024-01-01", ""}) {
    SCOPED_TRACE(day);
    // No --data-dir is given: the value is rejected before any search.
    const Outcome run = Kopsou({"search", "--after", day, tree.Root()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("kopsou search: --after needs", 0), 0u) << run.err;
  }
  const Outcome missing = Kopsou({"search", tree.Root(), "--after"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("kopsou search: --after needs a value", 0), 0u) << missing.err;
  // Leap days and the ends of the encodable years are real days.
  for (const char* day : {"2024-02-29", "0001-01-01", "9999-12-31"}) {
    SCOPED_TRACE(day);
    // Status 0 or 1 both pass; only 2, a usage error, fails the check.
    EXPECT_NE(Kopsou({"search", "--after", day, "--data-dir", tree.Path("cache"), tree.Root()}).status, 2);
  }
}

TEST_F(CommandLine, DocumentsAreSearchedByTheirTextUnlessNoDocumentsIsGiven) {
  tree.File("office/minutes.docx",
            test::ZipArchive(
                test::WordParts("<w:p><w:r><w:t>Budget </w:t></w:r><w:r><w:t>approved</w:t></w:r></w:p>")));
  tree.File("office/scan.pdf", test::PdfDocument({"cover", "the budget approved"}));
  // legacy.doc holds plain bytes, not a document of either kind, and matches as text.
  tree.File("office/legacy.doc", "budget approved");
  const std::string office = tree.Path("office");
  const Outcome run = Kopsou({"search", "--keyword", "BUDGET APPROVED", "--data-dir", DataDir(), office});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(SortedLines(run.out), (std::vector<std::string>{office + "/legacy.doc", office + "/minutes.docx",
                                                            office + "/scan.pdf"}));
  const Outcome raw =
      Kopsou({"search", "--no-documents", "--keyword", "BUDGET APPROVED", "--data-dir", DataDir(), office});
  // With --no-documents only legacy.doc's raw bytes match; the .docx and .pdf are not read for
  // their text.
  EXPECT_EQ(raw.out, office + "/legacy.doc\n");
}

// A document reader that cannot start costs the documents' text, never the
// other results or the exit status, and the search says so once.
TEST_F(CommandLine, ADocumentReaderThatCannotStartIsSaidOnceOnStandardError) {
  // Three .docx files and a PDF give four documents, yet the message must appear once.
  for (int i = 0; i < 3; ++i) {
    tree.File("office/minutes" + std::to_string(i) + ".docx",
              test::ZipArchive(test::WordParts("<w:p><w:r><w:t>budget approved</w:t></w:r></w:p>")));
  }
  tree.File("office/scan.pdf", test::PdfDocument({"cover", "the budget approved"}));
  tree.File("office/legacy.doc", "budget approved");
  // A folder whose only file is a document, for the status when every result would have to come
  // from the reader.
  tree.File("only/minutes.docx", *tree.Read("office/minutes0.docx"));
  // A copy of the program with the reader beside it as each case has it.
  const std::string program = tree.Path("bin/kopsou");
  std::filesystem::create_directories(tree.Path("bin"));
  // The reader is looked for beside the program, so a copy in the tree's bin folder lets each case
  // put a reader there, or none.
  std::filesystem::copy_file(KOPSOU_EXE, program);
  const std::string reader = tree.Path("bin/kopsou-reader");
  const std::string prefix = "kopsou: documents could not be read: ";
  struct Case {
    const char* name;
    std::string readerContent;  // none beside the program when empty
    mode_t mode;
    std::string reason;  // a suffix of the reason
  };
  const Case cases[] = {
      {"missing", "", 0, "/kopsou-reader: No such file or directory"},
      {"not executable", "#!/bin/sh\nexit 0\n", 0644, reader + ": Permission denied"},
      {"ends before it is ready", "#!/bin/sh\nexit 3\n", 0755,
       "the document reader ended before it was ready (exit status 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case so the previous case's reader does not remain; removing a missing
    // file just returns false.
    std::filesystem::remove(reader);
    if (!c.readerContent.empty()) {
      tree.File("bin/kopsou-reader", c.readerContent);
      ASSERT_EQ(chmod(reader.c_str(), c.mode), 0);
    }
    Start start;
    start.program = program;
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(threads);
      const Outcome run = Kopsou(
          {"search", "--threads", threads, "--keyword", "budget", "--data-dir", DataDir(), tree.Path("office")},
          start);
      // Status 0 because legacy.doc is still found; the four documents are lost, not the run.
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, tree.Path("office/legacy.doc") + "\n");
      ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
      // The only line feed is the last byte: one line for four documents, whatever the thread
      // count.
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_TRUE(run.err.ends_with(c.reason + "\n")) << run.err;
    }
    // Nothing else found: the status of none found.
    const Outcome none =
        Kopsou({"search", "--keyword", "budget", "--data-dir", DataDir(), tree.Path("only")}, start);
    // The only file is a document, so with no reader nothing is found and the status is 1, and the
    // message still appears.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(none.err.starts_with(prefix) && none.err.ends_with(c.reason + "\n")) << none.err;
  }
  // With the real reader nothing is said.
  const Outcome run = Kopsou({"search", "--keyword", "budget", "--data-dir", DataDir(), tree.Path("office")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SortedLines(run.out).size(), 5u);
  EXPECT_EQ(run.err, "");
}

// `ulimit -v` just below the reader's own limit: the reader keeps the lower
// hard limit and reads.
TEST_F(CommandLine, AHardAddressSpaceLimitBelowTheReadersOwnStillReadsDocuments) {
#ifdef KOPSOU_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory rules out an address-space limit";
#endif
  tree.File("office/minutes.docx",
            test::ZipArchive(test::WordParts("<w:p><w:r><w:t>budget approved</w:t></w:r></w:p>")));
  tree.File("office/scan.pdf", test::PdfDocument({"cover", "the budget approved"}));
  Start start;
  // (512u << 20) is 536870912 bytes, 512 MiB, and the limit sits 1024 bytes under it.
  start.addressSpaceLimit = (512u << 20) - 1024;
  for (const char* threads : {"1", "auto"}) {
    SCOPED_TRACE(threads);
    const Outcome run = Kopsou(
        {"search", "--threads", threads, "--keyword", "budget", "--data-dir", DataDir(), tree.Path("office")},
        start);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(SortedLines(run.out),
              (std::vector<std::string>{tree.Path("office/minutes.docx"), tree.Path("office/scan.pdf")}));
    // Both documents are read under the limit, with nothing on standard error.
    EXPECT_EQ(run.err, "");
  }
}

// ASCII text as UTF-16LE bytes.
std::string AsciiAsUtf16Le(const std::string& ascii) {
  std::string wide;
  // Each byte is followed by a NUL, so "ab" becomes "a\0b\0"; this is UTF-16LE only for ASCII
  // input.
  for (char c : ascii) wide += std::string(1, c) + '\0';
  return wide;
}

// The records of --lines, by the path printed before them: a record with
// no ":" after the root starts a path's group.
std::map<std::string, std::vector<std::string>> ByPath(const std::string& out, const std::string& root,
                                                       char end = '\n') {
  // For "/r/a.txt\n/r/a.txt:2:x\n" with root "/r" the result is {"/r/a.txt": {"/r/a.txt:2:x"}}.
  // Records before any path line would fall under the empty key.
  std::map<std::string, std::vector<std::string>> groups;
  std::string current;
  std::size_t pos = 0;
  while (pos < out.size()) {
    // The last record may lack its end byte: find gives npos and substr takes the rest. A trailing
    // end byte yields no empty record, since the loop stops at the end.
    const std::size_t next = out.find(end, pos);
    const std::string record = out.substr(pos, next - pos);
    pos = next == std::string::npos ? out.size() : next + 1;
    // The search starts after the root, so a colon inside the root cannot make a path look like a
    // line record.
    if (record.find(':', root.size()) == std::string::npos) {
      current = record;
      // Inserts an empty list, so a file found by its name alone still has a group.
      groups[current];
    } else {
      groups[current].push_back(record);
    }
  }
  return groups;
}

TEST(CommandLineLines, PrintEachHitAfterItsPathByteForByte) {
  TempTree tree;
  const std::string r = tree.Path("t");
  const std::string longLine = std::string(5000, 'y') + "needle" + std::string(5000, 'y');
  tree.File("t/a.txt", "first\nthe Needle\there\r\nx needle needle\n" + longLine + "\n");
  tree.File("t/wide.txt", "\xFF\xFE" + AsciiAsUtf16Le("one\r\nthe NEEDLE\r\n"));
  // "needle" begins at byte 9: after the five leading bytes, NULs among them, and "bin ".
  tree.File("t/bin.bin", std::string("ab\0\0\x01", 5) + "bin needle" + std::string(1, '\0'));
  tree.File("t/ctrl.txt", "x\x1b[31mneedle\n");
  tree.File("t/needle-name.txt", "nothing");
  tree.File("t/a.docx",
            test::ZipArchive(test::WordParts(
                "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell one</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r>"
                "<w:t>a needle cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")));
  tree.File("t/a.pdf", test::PdfDocument({"cover", "page two needle"}));
  tree.File("t/none.txt", "hay");
  const std::string data = tree.Path("data");
  const Outcome run = Kopsou({"search", "--lines", "--keyword", "needle", "--data-dir", data, r});
  EXPECT_EQ(run.status, 0) << run.err;
  // The tab shows as \x09 and the escape byte as \x1b, while the CR of CR LF is dropped. The long
  // line is cut to 2045 bytes on each side of the hit, 2045 + 6 + 2045 = 4096. The binary file
  // gives a byte offset after "@", the .docx a paragraph after "¶" (the first cell being paragraph
  // 1), and the PDF a page after "p".
  const std::map<std::string, std::vector<std::string>> expected = {
      {r + "/a.txt",
       {r + "/a.txt:2:the Needle\\x09here", r + "/a.txt:3:x needle needle",
        r + "/a.txt:4:" + std::string(2045, 'y') + "needle" + std::string(2045, 'y')}},
      {r + "/wide.txt", {r + "/wide.txt:2:the NEEDLE"}},
      {r + "/bin.bin", {r + "/bin.bin:@9:bin needle"}},
      {r + "/ctrl.txt", {r + "/ctrl.txt:1:x\\x1b[31mneedle"}},
      {r + "/needle-name.txt", {}},
      {r + "/a.docx", {r + "/a.docx:¶2:a needle cell"}},
      {r + "/a.pdf", {r + "/a.pdf:p2:page two needle"}},
  };
  // none.txt has no group at all; needle-name.txt has one with no lines, found by its name.
  EXPECT_EQ(ByPath(run.out, r), expected);
  // The paths and the exit status are those of the search without --lines.
  const Outcome plain = Kopsou({"search", "--keyword", "needle", "--data-dir", data, r});
  std::vector<std::string> paths;
  for (const auto& group : expected) paths.push_back(group.first);
  // std::map keeps its keys in byte order, the order SortedLines gives, so the keys compare
  // directly with the plain search's paths.
  EXPECT_EQ(SortedLines(plain.out), paths);
  EXPECT_EQ(plain.status, run.status);

  // Reports with --events, records ended by NUL with -0.
  const Outcome events = Kopsou({"search", "--lines", "--events", "-0", "--keyword", "needle", "--type",
                                 "*.pdf", "--data-dir", data, r});
  // Under --events each hit is a "line" report between its file's found report and the finished
  // report. -0 ends every record with NUL, the last one included.
  EXPECT_EQ(events.out, "folder\t" + r + std::string(1, '\0') + "found\t" + r + "/a.pdf" +
                            std::string(1, '\0') + "line\t" + r + "/a.pdf:p2:page two needle" +
                            std::string(1, '\0') + "finished\t" + r + std::string(1, '\0'));
}

// A long line with many hits, far apart or at every byte, is one record:
// the text around its first hit. A pattern that matches empty text too.
TEST(CommandLineLines, OneRecordALineAroundItsFirstHit) {
  // What a record shows of a line at most.
  constexpr std::size_t kMaxHitTextBytes = 4096;
  TempTree tree;
  const std::string r = tree.Path("t");
  tree.File("t/far.txt", "needle" + std::string(20000, 'y') + "needle" + std::string(3000, 'y') + "needle\n" +
                             "x needle\n");
  // Built from a 23-byte piece until it reaches 70000 bytes: 3044 pieces, 70012 bytes on one line
  // with no line feed.
  std::string minified;
  while (minified.size() < 70000) minified += "function f(a){return a}";
  tree.File("t/min.js", minified);
  // A first line of 100000 'a' and a second of ten, with no final line feed.
  tree.File("t/dense.txt", std::string(100000, 'a') + "\n" + std::string(10, 'a'));
  const std::string data = tree.Path("data");
  // dense.txt also matches *.txt but holds no "needle", so only far.txt has a group.
  const Outcome far = Kopsou({"search", "--lines", "--keyword", "needle", "--type", "*.txt", "--data-dir", data, r});
  EXPECT_EQ(far.status, 0) << far.err;
  // The first hit opens the line, so the window starts there: "needle" and 4090 'y', 4096 bytes in
  // all. The later hits on that line add no record.
  EXPECT_EQ(ByPath(far.out, r), (std::map<std::string, std::vector<std::string>>{
                                    {r + "/far.txt",
                                     {r + "/far.txt:1:needle" + std::string(kMaxHitTextBytes - 6, 'y'),
                                      r + "/far.txt:2:x needle"}}}));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    std::size_t records;
  };
  // One record per line holding a hit: min.js is a single line and dense.txt two, whether the
  // keyword is plain text, a regular expression, or one that matches empty text.
  const Case cases[] = {
      {"a keyword many times in a minified line", {"--keyword", "function"}, "min.js", 1},
      {"a pattern that matches empty text", {"--regex", "--keyword", "x*"}, "min.js", 1},
      {"a hit every byte", {"--keyword", "a"}, "dense.txt", 2},
      {"a match every byte", {"--regex", "--keyword", "a"}, "dense.txt", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"search", "--lines", "--data-dir", data, "--type", c.file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(r);
    const Outcome run = Kopsou(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto groups = ByPath(run.out, r);
    ASSERT_EQ(groups.count(r + "/" + c.file), 1u) << run.out.substr(0, 200);
    const std::vector<std::string>& records = groups.at(r + "/" + c.file);
    EXPECT_EQ(records.size(), c.records);
    // The 20 bytes beyond the root and the window cover the record's prefix, such as
    // "/dense.txt:1:", which is 13 bytes.
    for (const std::string& record : records) EXPECT_LE(record.size(), r.size() + 20 + kMaxHitTextBytes);
  }
}

TEST(CommandLineLines, TextIsUtf8FromTheFormTheKeywordMatchedInUnderEitherCodePage) {
  TempTree tree;
  const std::string r = tree.Path("cn");
  // 第一行 and 含有关键词的行 in code page 936.
  tree.File("cn/gbk.txt",
            "\xB5\xDA\xD2\xBB\xD0\xD0\n\xBA\xAC\xD3\xD0\xB9\xD8\xBC\xFC\xB4\xCA\xB5\xC4\xD0\xD0\n");
  tree.File("cn/utf8.txt", "关键词在第一行\n");
  // 一, 二 and 三关键词 on three lines in UTF-16LE.
  tree.File("cn/wide.txt",
            std::string("\x00\x4E\x0A\x00\x8C\x4E\x0A\x00\x09\x4E\x73\x51\x2E\x95\xCD\x8B", 16));
  const std::map<std::string, std::vector<std::string>> expected = {
      {r + "/gbk.txt", {r + "/gbk.txt:2:含有关键词的行"}},
      {r + "/utf8.txt", {r + "/utf8.txt:1:关键词在第一行"}},
      {r + "/wide.txt", {r + "/wide.txt:3:三关键词"}},
  };
  // Given in UTF-8 with no code page set, the keyword is found in all three encodings, and each
  // record's text is printed in UTF-8 whatever the file's encoding.
  const Outcome utf8 =
      Kopsou({"search", "--lines", "--keyword", "关键词", "--data-dir", tree.Path("data"), r});
  EXPECT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_EQ(ByPath(utf8.out, r), expected);
  // Under KOPSOU_CODEPAGE=936 the keyword is given as bytes of that code page, and the records
  // must equal those of the UTF-8 run.
  const Outcome gbk = Kopsou(
      {"search", "--lines", "--keyword", "\xB9\xD8\xBC\xFC\xB4\xCA", "--data-dir", tree.Path("data"), r},
      {.env = {"KOPSOU_CODEPAGE=936"}});
  EXPECT_EQ(gbk.status, 0) << gbk.err;
  EXPECT_EQ(ByPath(gbk.out, r), expected);
}

// The keyword rules from the command line: what each finds in the same
// tree, the lines --lines prints under them, and a pattern that does not
// compile as a usage error with RE2's reason.
TEST(CommandLineRules, EachRuleFindsWhatItLetsThrough) {
  TempTree tree;
  const std::string r = tree.Path("t");
  tree.File("t/a.txt", "the Needle is here\n");
  tree.File("t/b.txt", "needles only\n");
  // 中needle 关键词42 in code page 936.
  tree.File("t/c.txt",
            "\xD6\xD0needle \xB9\xD8\xBC\xFC\xB4\xCA"
            "42\n");
  tree.File("t/文件搜索.txt", "hay\n");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string keyword;
    std::vector<std::string> found;
  };
  // Without a rule matching is a case-blind substring, so "Needle" and "needles" both count.
  // --word rejects b.txt, where "needle" runs on into "s", and c.txt, where another character
  // directly precedes it. --case drops a.txt's capital N.
  const Case cases[] = {
      {"no rule", {}, "needle", {"a.txt", "b.txt", "c.txt"}},
      {"--word", {"--word"}, "needle", {"a.txt"}},
      {"--case", {"--case"}, "needle", {"b.txt", "c.txt"}},
      {"--case --word", {"--case", "--word"}, "Needle", {"a.txt"}},
      {"--regex", {"--regex"}, "^needles?\\s", {"b.txt"}},
      {"--regex in 936 text", {"--regex"}, "关键词\\d+", {"c.txt"}},
      {"--regex --word", {"--regex", "--word"}, "ne+dle", {"a.txt"}},
      {"--pinyin", {"--pinyin"}, "wjss", {"文件搜索.txt"}},
  };
  // The UTF-8 pattern of the 936 case matches c.txt's code page 936 text, and --pinyin matches
  // "wjss" against the first letters of the file name's pinyin syllables.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The data folder is the tree's "data", outside the searched folder t.
    std::vector<std::string> args = {"search", "--keyword", c.keyword, "--data-dir", tree.Path("data")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(r);
    const Outcome run = Kopsou(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected;
    for (const std::string& name : c.found) expected.push_back(r + "/" + name);
    EXPECT_EQ(SortedLines(run.out), expected);
  }
  // The pattern is case-blind like a plain keyword, so it matches "Needle is" in a.txt. c.txt's
  // text is printed in UTF-8.
  const Outcome lines = Kopsou(
      {"search", "--lines", "--regex", "--keyword", "needles?\\s\\S+", "--data-dir", tree.Path("data"), r});
  const std::map<std::string, std::vector<std::string>> expectedLines = {
      {r + "/a.txt", {r + "/a.txt:1:the Needle is here"}},
      {r + "/b.txt", {r + "/b.txt:1:needles only"}},
      {r + "/c.txt", {r + "/c.txt:1:中needle 关键词42"}},
  };
  EXPECT_EQ(ByPath(lines.out, r), expectedLines);
}

TEST(CommandLineRules, APatternThatDoesNotCompileIsAUsageError) {
  TempTree tree;
  // The location is the tree's root and no data folder is given; the usage error comes before any
  // search.
  const Outcome run = Kopsou({"search", "--regex", "--keyword", "(needle", tree.Path("")});
  EXPECT_EQ(run.status, 2);
  // The message names the option, RE2's reason and the pattern, then points to --help on a second
  // line.
  EXPECT_EQ(run.err,
            "kopsou search: --keyword is not a valid regular expression: missing ): (needle\n"
            "Try 'kopsou --help'.\n");
  EXPECT_EQ(run.out, "");
  // Without --regex the same keyword is plain text.
  tree.File("x.txt", "a (needle here");
  // As plain text the parenthesis is an ordinary byte, so x.txt matches and the status is 0.
  const Outcome plain =
      Kopsou({"search", "--keyword", "(needle", "--data-dir", tree.Path("data"), tree.Path("")});
  EXPECT_EQ(plain.status, 0) << plain.err;
}

TEST(CommandLineHelp, DocumentsEveryOption) {
  // The help goes to standard output with status 0.
  const Outcome run = Kopsou({"search", "--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option :
       {"--quick",  "--type",    "--keyword",   "--data-dir",      "--after",        "--word",
        "--case",   "--regex",   "--pinyin",    "--strict-forms",  "--no-documents", "--no-archives",
        "--before", "--exclude", "--no-hidden", "--min-size",      "--max-size",     "--threads",
        "--lines",  "--events",  "-0",          "KOPSOU_CODEPAGE", "Exit status"}) {
    // Each name only has to appear somewhere in the text, the code page variable and the exit
    // status section included.
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kop
