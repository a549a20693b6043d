/*
 * Tests TextRegex and RegexProblem: the matches Find reports under the letter-case and whole-word
 * rules, the required text a byte scan may look for, RE2's wording for patterns that do not
 * compile, and that pathological patterns end on a mebibyte of text. The Matches helper walks Find
 * from offset zero and steps past each match. Each case also checks that TextRegex::Matches agrees
 * with whether that walk found anything.
 */
#include "platform/text_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kop {
namespace {

// When compilation fails, RE2's reason is recorded as a test failure and nullptr is still
// returned, so callers ASSERT before use.
std::unique_ptr<TextRegex> Compiled(const std::string& pattern, TextRegex::Rules rules = {}) {
  std::string error;
  std::unique_ptr<TextRegex> regex = TextRegex::Compile(pattern, rules, &error);
  EXPECT_TRUE(regex) << pattern << ": " << error;
  return regex;
}

// Every match from the start on, as "[begin,end)".
std::vector<std::string> Matches(const TextRegex& regex, const std::string& text) {
  std::vector<std::string> found;
  std::size_t from = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  // from may equal text.size(), so that an empty match at the very end is found, as with x* on
  // "ab" giving [2,2).
  while (from <= text.size() && regex.Find(text, from, &begin, &end)) {
    found.push_back("[" + std::to_string(begin) + "," + std::to_string(end) + ")");
    // After an empty match the next search starts one byte on, or Find would return the same empty
    // match forever. With x* on "ab" the walk finds [0,0), then [1,1) from 1, then [2,2) from 2,
    // and from 3 the loop stops.
    from = end > begin ? end : end + 1;
  }
  return found;
}

TEST(TextRegex, FindsEveryMatchUnderTheLetterCaseAndWordRules) {
  struct Case {
    const char* name;
    std::string pattern;
    TextRegex::Rules rules;
    std::string text;
    std::vector<std::string> matches;
  };
  // In "abc abc,abc" the space and the comma each end one word and begin the next. Find therefore
  // starts nextWord_ on the character before from, so that this shared edge can be matched again.
  const Case cases[] = {
      {"letter case ignored", "ne+dle", {}, "a NEEDLE and a needle", {"[2,8)", "[15,21)"}},
      {"letter case significant", "ne+dle", {.matchCase = true}, "a NEEDLE and a needle", {"[15,21)"}},
      {"the pattern's own flag wins inside it", "(?i)needle", {.matchCase = true}, "NEEDLE", {"[0,6)"}},
      {"whole words only", "abc", {.wholeWord = true}, "abcd abc xabc abc", {"[5,8)", "[14,17)"}},
      {"a word that follows a word", "abc", {.wholeWord = true}, "abc abc,abc", {"[0,3)", "[4,7)", "[8,11)"}},
      {"a Chinese character is a letter", "abc", {.wholeWord = true}, "中abc 文 abc", {"[11,14)"}},
      {"Chinese punctuation is no letter", "abc", {.wholeWord = true}, "“abc”", {"[3,6)"}},
      {"the longer of two alternatives when only it is a word",
       "ab|abc",
       {.wholeWord = true},
       "abc",
       {"[0,3)"}},
      {"line anchors see the whole text", "^abc|abc$", {}, "abc abc abc", {"[0,3)", "[8,11)"}},
      {"anchors under the word rule", "^abc", {.wholeWord = true}, "abc abc", {"[0,3)"}},
      {"letter case folds beyond ASCII: k and the Kelvin sign",
       "k",
       {.wholeWord = true},
       " \xE2\x84\xAA ",
       {"[1,4)"}},
      {"an empty match at every place", "x*", {}, "ab", {"[0,0)", "[1,1)", "[2,2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TextRegex> regex = Compiled(c.pattern, c.rules);
    ASSERT_TRUE(regex);
    EXPECT_EQ(Matches(*regex, c.text), c.matches);
    EXPECT_EQ(regex->Matches(c.text), !c.matches.empty());
  }
}

// The text every match holds, which lets a byte scan pass over text that
// cannot match: never a character that a case-ignoring pattern meets in a
// form the scan does not fold.
TEST(TextRegex, TheRequiredTextIsOneEveryMatchHoldsAndAScanFindsInEitherCase) {
  struct Case {
    const char* pattern;
    const char* required;
  };
  // In "kopsou\\d" the unsafe k and s split the atom into "op" and "ou". Every atom holds both
  // runs, and the stable sort by length keeps "op" first. "needle|haystack" has no run common to
  // both alternatives, so it gives empty.
  const Case cases[] = {
      {"Zephyrquondam\\w*", "zephyrquondam"},
      {"ERROR: .*fails", "error: "},
      {"中文.*", "中文"},
      {"needle|haystack", ""},
      {"\\d+", ""},
      // k and s fold with the Kelvin sign and the long s, ß with ẞ.
      {"kopsou\\d", "op"},
      {"Straßenbahn", "enbahn"},
      // Ä has another case beyond ASCII: the run stops there.
      {"xÄrger", "rger"},
      {"needle|\\b\\B", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::unique_ptr<TextRegex> regex = Compiled(c.pattern);
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->RequiredText(), c.required);
  }
}

TEST(TextRegex, APatternThatDoesNotCompileGivesRe2sReason) {
  EXPECT_EQ(RegexProblem("(abc"), "missing ): (abc");
  EXPECT_EQ(RegexProblem("a**"), "bad repetition operator: **");
  EXPECT_EQ(RegexProblem("ne+dle"), "");
  std::string error;
  EXPECT_FALSE(TextRegex::Compile("[z-a]", {}, &error));
  EXPECT_EQ(error, "invalid character class range: z-a");
  EXPECT_FALSE(TextRegex::Compile("(abc", {.wholeWord = true}, &error));
  EXPECT_EQ(error, "missing ): (abc");
}

TEST(TextRegex, EachPatternThatDoesNotCompileIsToldInRe2sWords) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string problem;  // empty when it compiles
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"literal", "needle", ""},
      {"any run", "a.*b", ""},
      {"Chinese and a class", "中文\\d+", ""},
      {"flags and a count", "(?i)report_[0-9]{4}", ""},
      {"word boundaries", "\\bword\\b", ""},
      {"open group", "a(b", "missing ): a(b"},
      {"repetition of nothing", "*a", "no argument for repetition operator: *"},
      {"reversed range", "[z-a]", "invalid character class range: z-a"},
      {"trailing backslash", "ab\\", "trailing \\"},
      {"back reference, which RE2 does not have", "(a)\\1", "invalid escape sequence: \\1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegexProblem(c.pattern), c.problem);
  }
}

// Patterns that take a backtracking engine exponential time end after one
// pass over the text here.
TEST(TextRegex, APathologicalPatternEndsOnALongText) {
  // A mebibyte of 'a' with no 'b' or 'y', so no pattern here matches, while a backtracking engine
  // would try exponentially many ways.
  const std::string text(1 << 20, 'a');
  for (const char* pattern : {"(a*)*b", "(a|aa)+$b", "(x+x+)+y|(a+a+)+b"}) {
    // Under the word rule, each pattern is wrapped in firstWord_ and nextWord_, and these must end
    // too.
    for (bool wholeWord : {false, true}) {
      SCOPED_TRACE(std::string(pattern) + (wholeWord ? " as a word" : ""));
      const std::unique_ptr<TextRegex> regex = Compiled(pattern, {.wholeWord = wholeWord});
      ASSERT_TRUE(regex);
      EXPECT_FALSE(regex->Matches(text));
      EXPECT_TRUE(Matches(*regex, text).empty());
    }
  }
}

}  // namespace
}  // namespace kop
