// The command line's criteria beside the type and the keyword: --exclude,
// --no-hidden, --min-size, --max-size and --before, through the built
// program.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/test_program_runner.h"
#include "platform/test_file_time.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

using namespace std::string_literals;

// Every bad value ends with status 2, nothing on stdout, and a stderr message of "kopsou search:
// ", the reason, then a pointer to --help. Sizes reject a sign, space, fraction, two-letter or T
// unit, and values past 2^63-1 bytes: 9223372036854775808 is 2^63, and 8589934592G is 2^33·2^30 =
// 2^63. 2K is 2048 > 2047. Dates must be real, zero-padded and past year 0000. --before must be
// strictly later than --after in whichever order they come. --exclude refuses an empty text or a
// '/'.
TEST(CommandLineCriteria, ABadValueIsAUsageErrorThatSaysWhy) {
  TempTree tree;
  const std::string sizeNeeds = " needs a size as digits with K, M or G after them or none, not '";
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  const Case cases[] = {
      {{"--min-size", "12Q"}, "--min-size" + sizeNeeds + "12Q'"},
      {{"--max-size", "-1"}, "--max-size" + sizeNeeds + "-1'"},
      {{"--max-size="}, "--max-size" + sizeNeeds + "'"},
      {{"--min-size", "K"}, "--min-size" + sizeNeeds + "K'"},
      {{"--min-size", "1.5M"}, "--min-size" + sizeNeeds + "1.5M'"},
      {{"--min-size", "12KB"}, "--min-size" + sizeNeeds + "12KB'"},
      {{"--min-size", " 1"}, "--min-size" + sizeNeeds + " 1'"},
      {{"--min-size", "+1"}, "--min-size" + sizeNeeds + "+1'"},
      {{"--min-size", "1T"}, "--min-size" + sizeNeeds + "1T'"},
      {{"--max-size", "9223372036854775808"}, "--max-size" + sizeNeeds + "9223372036854775808'"},
      {{"--max-size", "8589934592G"}, "--max-size" + sizeNeeds + "8589934592G'"},
      {{"--max-size", "99999999999999999999999"}, "--max-size" + sizeNeeds + "99999999999999999999999'"},
      {{"--min-size", "2K", "--max-size", "2047"},
       "--min-size 2K is larger than --max-size 2047: no file can pass both"},
      {{"--before", "2024-02-30"}, "--before needs a calendar day as YYYY-MM-DD, not '2024-02-30'"},
      {{"--before", "2024-7-15"}, "--before needs a calendar day as YYYY-MM-DD, not '2024-7-15'"},
      {{"--before", "0000-01-01"}, "--before needs a calendar day as YYYY-MM-DD, not '0000-01-01'"},
      {{"--after", "2024-07-15", "--before", "2024-07-15"},
       "--before 2024-07-15 is not later than --after 2024-07-15: no file can lie between them"},
      {{"--before=2024-07-14", "--after=2024-07-15"},
       "--before 2024-07-14 is not later than --after 2024-07-15: no file can lie between them"},
      {{"--exclude", ""}, "--exclude needs a pattern, not an empty text"},
      {{"--exclude", "build/output"},
       "--exclude takes a pattern of names, which hold no '/': 'build/output'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"search"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(tree.Root());
    SCOPED_TRACE(c.err);
    const Outcome run = Kopsou(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kopsou search: " + c.err + "\nTry 'kopsou --help'.\n");
  }
  for (const char* option : {"--exclude", "--min-size", "--max-size", "--before"}) {
    SCOPED_TRACE(option);
    const Outcome missing = Kopsou({"search", tree.Root(), option});
    EXPECT_EQ(missing.status, 2);
    // rfind with position 0 is a prefix test: the message must begin with the option name and
    // "needs a value", whatever follows.
    EXPECT_EQ(missing.err.rfind("kopsou search: "s + option + " needs a value", 0), 0u) << missing.err;
  }
  // The ends of what a size may be, and either case of a unit: an empty
  // folder, searched.
  TempTree data;
  // The largest accepted values: 9223372036854775807 is 2^63-1, and 8589934591G is 2^63-2^30.
  // Lower-case units are also accepted. An empty folder makes each run end with status 1 and
  // silent stderr.
  for (const char* size : {"0", "9223372036854775807", "8589934591G", "1k", "1m", "1g"}) {
    SCOPED_TRACE(size);
    const Outcome run = Kopsou({"search", "--max-size", size, "--data-dir", data.Path("cache"), tree.Root()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
  }
}

// Files sit just below, at and above 1K, and at and above 1M and 1G. Every bound includes a file
// of exactly its own size: --max-size 1K keeps k.txt (1024), and 1048577 is 1M+1, which drops
// m.txt. --max-size 0 matches nothing here, so the status is 1.
TEST(CommandLineCriteria, SizeBoundsIncludeTheirOwnSizeInBytesKMAndG) {
  TempTree tree;
  constexpr std::uint64_t kK = 1024;
  constexpr std::uint64_t kM = 1024 * kK;
  constexpr std::uint64_t kG = 1024 * kM;
  struct File {
    const char* name;
    std::uint64_t sizeBytes;
  };
  const File files[] = {{"k-1.txt", kK - 1}, {"k.txt", kK}, {"k+1.txt", kK + 1}, {"m.txt", kM},
                        {"m+1.txt", kM + 1}, {"g.txt", kG}, {"g+1.txt", kG + 1}};
  tree.Folder("s");
  for (const File& file : files) {
    // Holes: a gibibyte costs no disk.
    if (!tree.SparseFile("s/" + std::string(file.name), file.sizeBytes, {}))
      GTEST_SKIP() << "no sparse files";
  }
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {{"--min-size", "1K"}, {"g+1.txt", "g.txt", "k+1.txt", "k.txt", "m+1.txt", "m.txt"}},
      {{"--max-size", "1K"}, {"k-1.txt", "k.txt"}},
      {{"--min-size", "1024", "--max-size", "1k"}, {"k.txt"}},
      {{"--min-size", "1025", "--max-size", "1M"}, {"k+1.txt", "m.txt"}},
      {{"--min-size=1048577"}, {"g+1.txt", "g.txt", "m+1.txt"}},
      {{"--min-size", "1G"}, {"g+1.txt", "g.txt"}},
      {{"--min-size", "1g", "--max-size", "1073741824"}, {"g.txt"}},
      {{"--max-size", "1G"}, {"g.txt", "k+1.txt", "k-1.txt", "k.txt", "m+1.txt", "m.txt"}},
      {{"--max-size", "1023"}, {"k-1.txt"}},
      {{"--max-size", "0"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"search", "--data-dir", tree.Path("cache")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(tree.Path("s"));
    std::string shown;
    // Joins the options into the trace text, so a failure names the case.
    for (const std::string& option : c.options) shown += option + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> expected;
    for (const std::string& name : c.found) expected.push_back(tree.Path("s/" + name));
    const Outcome run = Kopsou(args);
    EXPECT_EQ(run.status, c.found.empty() ? 1 : 0) << run.err;
    EXPECT_EQ(SortedLines(run.out), expected);
  }
}

// Central European time: UTC+1, and UTC+2 from the last Sunday of March to
// the last Sunday of October.
const std::string kCentralEurope = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";

TEST(CommandLineCriteria, BeforeKeepsFilesModifiedBeforeTheDayBeganAndWithAfterARange) {
  TempTree tree;
  TempTree data;
  struct File {
    const char* name;
    std::int64_t unixSeconds;
    long nanoseconds;
  };
  const File files[] = {
      {"winter-2330.txt", 1705271400, 0},              // 2024-01-14 23:30 CET
      {"winter-0030.txt", 1705275000, 0},              // 2024-01-15 00:30 CET
      {"summer-2359.999.txt", 1720994399, 999000000},  // 2024-07-14 23:59:59.999 CEST
      {"summer-0000.txt", 1720994400, 0},              // 2024-07-15 00:00:00.000 CEST
      {"summer-0000.001.txt", 1720994400, 1000000},
      {"old-1950.txt", -631152000, 0},  // 1950-01-01 01:00 CET
  };
  for (const File& file : files) {
    tree.File(std::string("t/") + file.name);
    ASSERT_TRUE(
        SetModifiedTime(tree.Path(std::string("t/") + file.name), file.unixSeconds, file.nanoseconds));
  }
  const std::string root = tree.Path("t");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      // The day's first moment is not before it; the last moment before is.
      {{"--before", "2024-07-15"},
       {"old-1950.txt", "summer-2359.999.txt", "winter-0030.txt", "winter-2330.txt"}},
      {{"--before", "2024-07-16"},
       {"old-1950.txt", "summer-0000.001.txt", "summer-0000.txt", "summer-2359.999.txt", "winter-0030.txt",
        "winter-2330.txt"}},
      {{"--before", "2024-01-15"}, {"old-1950.txt", "winter-2330.txt"}},
      {{"--after", "2024-01-14", "--before", "2024-07-15"},
       {"summer-2359.999.txt", "winter-0030.txt", "winter-2330.txt"}},
      {{"--after", "2024-07-14", "--before=2024-07-15"}, {"summer-2359.999.txt"}},
      {{"--after", "2024-07-15", "--before", "2024-07-16"}, {"summer-0000.001.txt"}},
      {{"--before", "1950-01-01"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"search", "--data-dir", data.Path("cache")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(root);
    std::string shown;
    for (const std::string& option : c.options) shown += option + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> expected;
    for (const std::string& name : c.listed) expected.push_back(root + "/" + name);
    // TZ fixes the local zone, so the day boundaries do not depend on the machine running the
    // test.
    const Outcome run = Kopsou(args, {.env = {kCentralEurope}});
    EXPECT_EQ(run.status, c.listed.empty() ? 1 : 0) << run.err;
    EXPECT_EQ(SortedLines(run.out), expected);
  }
}

TEST(CommandLineCriteria, ExcludedFoldersAreLeftOutOfTheCacheAndAQuickSearchExcludingLessWalks) {
  TempTree tree;
  TempTree data;
  tree.File("p/.git/HEAD.txt", "ab");
  tree.File("p/node_modules/m/index.txt", "abc");
  tree.File("p/notes.txt", "abcd");
  tree.File("p/notes.txt.bak", "abcd");
  tree.File("p/.env.txt", "abcd");
  tree.File("p/src/long.txt", "abcdefghij");
  tree.File("p/src/s.txt", "a");
  const std::string p = tree.Path("p");
  // The cache file's name is built from the first character of p and the type; the test reads it
  // directly.
  const std::string cacheFile = data.Path("cache/") + p.substr(0, 1) + "txt.dat";
  const auto search = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {"search", "--events",   "--type",
                                     "*.txt",  "--data-dir", data.Path("cache")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(p);
    return Kopsou(args);
  };
  const auto found = [](const std::string& out) {
    std::vector<std::string> paths;
    for (const std::string& line : SortedLines(out)) {
      if (line.rfind("found\t", 0) == 0) paths.push_back(line.substr(6));
    }
    return paths;
  };
  // Only a walk emits a "finished" record, so its absence means the answer came from the cache.
  const auto walked = [](const Outcome& run) { return run.out.find("finished\t") != std::string::npos; };

  const Outcome excluding = search({"--exclude", ".git", "--exclude=node_modules", "--exclude", "*.bak"});
  EXPECT_EQ(excluding.status, 0) << excluding.err;
  EXPECT_EQ(found(excluding.out), (std::vector<std::string>{p + "/.env.txt", p + "/notes.txt",
                                                            p + "/src/long.txt", p + "/src/s.txt"}));
  EXPECT_EQ(excluding.out.find("folder\t" + p + "/.git"), std::string::npos) << excluding.out;
  const std::optional<std::string> cache = TempTree::ReadPath(cacheFile);
  ASSERT_TRUE(cache);
  // Each cached folder ends with "\r". Only p and p/src remain, as node_modules/m and .git were
  // excluded.
  EXPECT_EQ(SortedLines(*cache), (std::vector<std::string>{p + "\r", p + "/src\r"}));
  const std::optional<std::string> record = TempTree::ReadPath(cacheFile + ".location");
  ASSERT_TRUE(record);
  EXPECT_NE(record->find("\0hidden\0*.bak\0.git\0node_modules\0"s), std::string::npos);

  // The same exclusions and more: visited, and the hidden rule applies.
  const Outcome quick = search(
      {"--quick", "--no-hidden", "--exclude", ".git", "--exclude", "node_modules", "--exclude", "*.bak"});
  // --no-hidden drops .env.txt even though the cache was written without it.
  EXPECT_FALSE(walked(quick)) << quick.out;
  EXPECT_EQ(found(quick.out),
            (std::vector<std::string>{p + "/notes.txt", p + "/src/long.txt", p + "/src/s.txt"}));

  // Fewer exclusions: the cache lacks folders, so the quick search walks.
  const Outcome fewer = search({"--quick", "--exclude", ".git"});
  EXPECT_TRUE(walked(fewer)) << fewer.out;
  EXPECT_EQ(found(fewer.out),
            (std::vector<std::string>{p + "/.env.txt", p + "/node_modules/m/index.txt", p + "/notes.txt",
                                      p + "/src/long.txt", p + "/src/s.txt"}));

  // Everything at once, on a quick search of what that walk recorded.
  const Outcome all =
      search({"--quick", "--exclude", ".git", "--no-hidden", "--exclude", "node_modules", "--min-size", "2",
              "--max-size", "4", "--after", "2000-01-01", "--before", "2200-01-01"});
  EXPECT_FALSE(walked(all)) << all.out;
  EXPECT_EQ(found(all.out), std::vector<std::string>{p + "/notes.txt"});
}

}  // namespace
}  // namespace kop
