/*
 * Tests how ParseSearchOptions turns command-line arguments into SearchOptions or a usageError
 * text. Most tests are tables of cases, and each case runs under a SCOPED_TRACE of its own
 * arguments so that a failure names the case. Cases that should succeed first require an empty
 * usageError and then check only the fields they touch. Cases that should fail compare the whole
 * message, which names the first fault found. Whether a keyword is checked as a regular expression
 * depends on --regex and on the code page passed in.
 */
#include "app/search_options.h"

#include <gtest/gtest.h>

#include <functional>

namespace kop {
namespace {

// Fixes the code page to UTF-8 for every test except the code-page test, which calls
// ParseSearchOptions directly so that it can vary it.
ParsedSearchOptions Parse(const std::vector<std::string>& args) { return ParseSearchOptions(args, CodePage::Utf8); }

TEST(SearchOptions, WithoutOptionsAFullSearchOfEveryTypeWithTheDefaults) {
  // A lone location is enough to parse; every other field keeps its default, and the defaults are
  // pinned here.
  const ParsedSearchOptions parsed = Parse({"/home/li/文档"});
  ASSERT_EQ(parsed.usageError, "");
  const SearchOptions& options = parsed.options;
  EXPECT_EQ(options.location, "/home/li/文档");
  EXPECT_EQ(options.pattern, "*.*");
  EXPECT_EQ(options.keyword, "");
  EXPECT_EQ(options.dataDir, "");
  EXPECT_FALSE(options.help);
  EXPECT_FALSE(options.quick);
  EXPECT_EQ(options.forms, KeywordForms::AllThree);
  EXPECT_TRUE(options.insideDocuments);
  EXPECT_FALSE(options.afterDays);
  EXPECT_FALSE(options.beforeDays);
  EXPECT_FALSE(options.criteria.Any());
  EXPECT_EQ(options.threads, DefaultSearchThreads());
  EXPECT_FALSE(options.lines);
  EXPECT_FALSE(options.events);
  EXPECT_EQ(options.terminator, '\n');
}

TEST(SearchOptions, EachOptionSetsWhatItNames) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const SearchOptions&)> check;
  };
  // Each check reads only the fields its own options set, so a case says nothing about the fields
  // around them.
  const Case cases[] = {
      {{"--quick", "L"}, [](const SearchOptions& o) { EXPECT_TRUE(o.quick); }},
      {{"--type", "*.txt;*.doc", "--keyword=报告", "L"},
       [](const SearchOptions& o) {
         EXPECT_EQ(o.pattern, "*.txt;*.doc");
         EXPECT_EQ(o.keyword, "报告");
       }},
      // Options may follow the location, and a value may begin with "-".
      {{"L", "--data-dir", "/tmp/d", "--keyword", "-x"},
       [](const SearchOptions& o) {
         EXPECT_EQ(o.location, "L");
         EXPECT_EQ(o.dataDir, "/tmp/d");
         EXPECT_EQ(o.keyword, "-x");
       }},
      {{"--strict-forms", "--no-documents", "L"},
       [](const SearchOptions& o) {
         EXPECT_EQ(o.forms, KeywordForms::OwnAndWide);
         EXPECT_FALSE(o.insideDocuments);
       }},
      {{"--no-archives", "L"}, [](const SearchOptions& o) { EXPECT_FALSE(o.insideArchives); }},
      {{"L"}, [](const SearchOptions& o) { EXPECT_TRUE(o.insideArchives); }},
      {{"--word", "--case", "L"},
       [](const SearchOptions& o) {
         // KeywordRules is compared whole, so every flag not named in the initialiser must stay
         // false.
         EXPECT_EQ(o.criteria.keyword, (KeywordRules{.wholeWord = true, .matchCase = true}));
       }},
      {{"--regex", "--pinyin", "--keyword", "a.c", "L"},
       [](const SearchOptions& o) {
         EXPECT_EQ(o.criteria.keyword, (KeywordRules{.regex = true, .pinyin = true}));
       }},
      {{"--exclude", ".git", "--exclude=*~", "--no-hidden", "L"},
       [](const SearchOptions& o) {
         EXPECT_EQ(o.criteria.exclude, (std::vector<std::string>{".git", "*~"}));
         EXPECT_TRUE(o.criteria.noHidden);
       }},
      {{"--min-size", "1K", "--max-size=2m", "L"},
       [](const SearchOptions& o) {
         // K and M multiply by 1024 and 1024 * 1024, and the lower-case "2m" is accepted as well.
         EXPECT_EQ(o.criteria.minSize, 1024);
         EXPECT_EQ(o.criteria.maxSize, 2 * 1024 * 1024);
       }},
      {{"--min-size", "0", "--max-size", "0", "L"},
       [](const SearchOptions& o) {
         EXPECT_EQ(o.criteria.minSize, 0);
         EXPECT_EQ(o.criteria.maxSize, 0);
       }},
      {{"--max-size", "8G", "L"},
       [](const SearchOptions& o) { EXPECT_EQ(o.criteria.maxSize, std::int64_t{8} << 30); }},
      // Day numbers count from 1899-12-30, whatever the zone.
      {{"--after", "2024-02-29", "--before=2024-03-01", "L"},
       [](const SearchOptions& o) {
         // The leap day 2024-02-29 is accepted, and the day after it gets a number exactly 1
         // higher.
         EXPECT_EQ(o.afterDays, 45351.0);
         EXPECT_EQ(o.beforeDays, 45352.0);
       }},
      {{"--threads", "auto", "L"}, [](const SearchOptions& o) { EXPECT_EQ(o.threads, kThreadsByTheWork); }},
      {{"--threads=1", "L"}, [](const SearchOptions& o) { EXPECT_EQ(o.threads, 1u); }},
      {{"--threads", "256", "L"}, [](const SearchOptions& o) { EXPECT_EQ(o.threads, 256u); }},
      {{"--lines", "--events", "-0", "L"},
       [](const SearchOptions& o) {
         EXPECT_TRUE(o.lines);
         EXPECT_TRUE(o.events);
         // "-0" ends each output record with NUL instead of a newline.
         EXPECT_EQ(o.terminator, '\0');
       }},
      // After "--" everything is the location; "-" alone is one anyway.
      {{"--", "--quick"},
       [](const SearchOptions& o) {
         EXPECT_EQ(o.location, "--quick");
         EXPECT_FALSE(o.quick);
       }},
      {{"-"}, [](const SearchOptions& o) { EXPECT_EQ(o.location, "-"); }},
      // --help wins over what follows it, wrong or not.
      {{"--help", "--no-such-option"}, [](const SearchOptions& o) { EXPECT_TRUE(o.help); }},
      {{"-h"}, [](const SearchOptions& o) { EXPECT_TRUE(o.help); }},
  };
  // ASSERT_EQ inside the loop returns from the whole test, so the first case that fails to parse
  // stops all the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedSearchOptions parsed = Parse(c.args);
    ASSERT_EQ(parsed.usageError, "");
    c.check(parsed.options);
  }
}

TEST(SearchOptions, WrongArgumentsAreUsageErrorsThatNameTheFirstFault) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Both "--bogus --help" and "--help --no-such-option" appear in the tests: whichever of the two
  // options comes first decides the result.
  const Case cases[] = {
      {{}, "LOCATION is missing"},
      {{"--quick"}, "LOCATION is missing"},
      {{" \t"}, "LOCATION is blank"},
      {{"a", "b"}, "more than one LOCATION: b"},
      {{"L", "--keyword"}, "--keyword needs a value"},
      {{"--no-such-option", "L"}, "unknown option --no-such-option"},
      {{"--typex=1", "L"}, "unknown option --typex=1"},
      {{"--bogus", "--help"}, "unknown option --bogus"},
      // A wrong option is named before a wrong value met earlier.
      {{"--after", "someday", "--bogus", "L"}, "unknown option --bogus"},
      {{"--exclude=", "L"}, "--exclude needs a pattern, not an empty text"},
      {{"--exclude", "a/b", "L"}, "--exclude takes a pattern of names, which hold no '/': 'a/b'"},
      {{"--after", "2023-02-29", "L"}, "--after needs a calendar day as YYYY-MM-DD, not '2023-02-29'"},
      {{"--after", "2024-2-01", "L"}, "--after needs a calendar day as YYYY-MM-DD, not '2024-2-01'"},
      {{"--before", "2024/02/01", "L"}, "--before needs a calendar day as YYYY-MM-DD, not '2024/02/01'"},
      {{"--after", "2024-03-01", "--before", "2024-03-01", "L"},
       "--before 2024-03-01 is not later than --after 2024-03-01: no file can lie between them"},
      {{"--min-size", "1T", "L"},
       "--min-size needs a size as digits with K, M or G after them or none, not '1T'"},
      {{"--max-size", "K", "L"}, "--max-size needs a size as digits with K, M or G after them or none, not 'K'"},
      {{"--max-size", "9007199254740992K", "L"},
       "--max-size needs a size as digits with K, M or G after them or none, not '9007199254740992K'"},
      {{"--max-size", "99999999999999999999", "L"},
       "--max-size needs a size as digits with K, M or G after them or none, not '99999999999999999999'"},
      {{"--min-size", "2K", "--max-size", "2047", "L"},
       "--min-size 2K is larger than --max-size 2047: no file can pass both"},
      {{"--threads", "0", "L"}, "--threads needs a number from 1 to 256 or auto, not '0'"},
      {{"--threads", "257", "L"}, "--threads needs a number from 1 to 256 or auto, not '257'"},
      {{"--threads", "+4", "L"}, "--threads needs a number from 1 to 256 or auto, not '+4'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(Parse(c.args).usageError, c.error);
  }
}

TEST(SearchOptions, ARegularExpressionIsCheckedOnlyWhenTheKeywordIsOne) {
  // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the detail after it comes
  // from the regular-expression check.
  const std::string error = Parse({"--regex", "--keyword", "(报告", "L"}).usageError;
  EXPECT_EQ(error.rfind("--keyword is not a valid regular expression: ", 0), 0u) << error;
  EXPECT_NE(error.find("missing )"), std::string::npos) << error;
  // Without --regex the same unbalanced text passes, because it is then a plain keyword.
  EXPECT_EQ(Parse({"--keyword", "(报告", "L"}).usageError, "");
  EXPECT_EQ(Parse({"--regex", "--keyword", "报告.*2024", "L"}).usageError, "");
}

// A pattern is text: bytes that do not decode in the code page would all
// read as U+FFFD and match any other such bytes.
TEST(SearchOptions, ARegularExpressionMustBeTextOfItsCodePage) {
  struct Case {
    std::string keyword;
    CodePage codePage;
    std::string error;
  };
  // The same four bytes pass under code page 936 and fail under UTF-8, so validity is judged
  // against the code page given.
  const Case cases[] = {
      {"报告.*", CodePage::Utf8, ""},
      {"a\xFF" "b", CodePage::Utf8, "--keyword is not a valid regular expression: not valid UTF-8"},
      {"\xC3", CodePage::Utf8, "--keyword is not a valid regular expression: not valid UTF-8"},
      {"\xB1\xA8\xB8\xE6", CodePage::Utf8, "--keyword is not a valid regular expression: not valid UTF-8"},
      {"\xB1\xA8\xB8\xE6", CodePage::Gbk936, ""},
      {"a\x81", CodePage::Gbk936, "--keyword is not a valid regular expression: not valid text of code page 936"},
      {"\xFF", CodePage::Gbk936, "--keyword is not a valid regular expression: not valid text of code page 936"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keyword));
    // Each keyword is parsed twice: once with --regex, which expects the error in the table, and
    // once as a plain keyword, which must always pass.
    EXPECT_EQ(ParseSearchOptions({"--regex", "--keyword", c.keyword, "L"}, c.codePage).usageError, c.error);
    // A plain keyword is bytes, whatever they are.
    EXPECT_EQ(ParseSearchOptions({"--keyword", c.keyword, "L"}, c.codePage).usageError, "");
  }
}

}  // namespace
}  // namespace kop
