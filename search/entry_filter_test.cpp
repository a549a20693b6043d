/*
 * Checks NamePattern and EntryFilter against tables of cases. NamePattern is tried on whole names
 * byte by byte, and against the C library's fnmatch on 20000 generated patterns. EntryFilter is
 * tried on names ruled out by pattern or hidden rule, on paths ruled out by any component, on size
 * bounds, and on whether one filter's rules cover another's. Each case is built afresh and traced
 * by name, so a failure shows its inputs.
 */
#include "search/entry_filter.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kop {
namespace {

using namespace std::string_literals;

TEST(NamePattern, MatchesTheWholeNameByteForByte) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  // "a*b*c" on "aXbYbZc": the second star's run grows past "Yb" until "c" ends the name. Without
  // the final "c", every retry runs out and the match fails. "[z-a]" is an empty range, since the
  // byte loop never runs, so it matches nothing.
  const Case cases[] = {
      {".git", ".git", true},
      {".git", ".github", false},
      {".git", "a.git", false},
      {"node_modules", "Node_Modules", false},
      {"*", "", true},
      {"*", ".hidden", true},
      {"*.bak", "a.bak", true},
      {"*.bak", ".bak", true},
      {"*.bak", "a.bak.txt", false},
      {"*git", ".git", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"a**c", "ac", true},
      {"*a*", "bbb", false},
      {"?", "", false},
      {"?", "x", true},
      {"??", "x", false},
      // One byte, not one character: 中 is three bytes of UTF-8, two of GBK.
      {"?.txt", "中.txt", false},
      {"???.txt", "中.txt", true},
      {"??.txt", "\xD6\xD0.txt", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[!abc]", "d", true},
      {"[!abc]", "a", false},
      {"[^abc]", "a", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "Bx", false},
      {"[]a]", "]", true},
      {"[!]a]", "]", false},
      {"[a-]", "-", true},
      {"[\x80-\xFF]*", "\xD6\xD0", true},
      {"[\x80-\xFF]*", "abc", false},
      {"[z-a]", "m", false},
      // Unclosed: the "[" stands for itself.
      {"[ab", "[ab", true},
      {"[ab", "a", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?", "a?", true},
      {"[\\]]", "]", true},
      {"x\\", "x\\", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.pattern + "' on '" + c.name + "'");
    EXPECT_EQ(NamePattern(c.pattern).Matches(c.name), c.matches);
  }
}

TEST(NamePattern, AgreesWithTheSystemsMatcherOnPatternsOfStarsMarksAndSets) {
  // A fixed sequence of small patterns and names over a few bytes, against
  // the C library's matcher in the C locale, where the two rules agree.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  // A xorshift generator with a fixed seed, so every run tries the same patterns and a failure can
  // be reproduced.
  const auto next = [&state](std::uint64_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % below;
  };
  // "*" is listed twice, so stars are drawn twice as often as any other piece.
  static const char* const kPatternPieces[] = {"a", "b", ".", "*", "?", "[ab]", "[!a]", "\\*", "*"};
  static const char kNameBytes[] = {'a', 'b', '.', '*', 'c'};
  int matched = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string pattern;
    // Zero to four pieces, so the empty pattern is tried too.
    for (std::uint64_t i = next(5); i > 0; --i) pattern += kPatternPieces[next(std::size(kPatternPieces))];
    std::string name;
    for (std::uint64_t i = next(7); i > 0; --i) name += kNameBytes[next(sizeof kNameBytes)];
    // Flags 0 means no FNM_PERIOD, so "*" takes a leading ".", and no FNM_NOESCAPE, so "\"
    // escapes, as in NamePattern.
    const bool expected = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
    matched += expected;
    ASSERT_EQ(NamePattern(pattern).Matches(name), expected) << "'" << pattern << "' on '" << name << "'";
  }
  // Checks that at least 1000 of the 20000 rounds match, so agreement cannot come from misses
  // alone.
  EXPECT_GT(matched, 1000) << "the sequence makes matches as well as misses";
}

TEST(EntryFilter, RulesOutNamesByPatternAndByTheHiddenRule) {
  SearchCriteria criteria;
  // The `s` suffix keeps the NUL inside the pattern; without it the literal would end at "x". That
  // pattern is dropped whole, so neither "x" nor "y" is ruled out.
  criteria.exclude = {"node_modules", "*.bak", "", "x\0y"s};
  EntryFilter excluding(criteria);
  criteria.exclude.clear();
  criteria.noHidden = true;
  EntryFilter hiding(criteria);
  const EntryFilter none;
  struct Case {
    std::string name;
    bool byPattern;
    bool byHidden;
  };
  // ".bak" is ruled out both ways: "*.bak" lets the star take nothing, and the name begins with
  // ".".
  const Case cases[] = {
      {"node_modules", true, false}, {"a.bak", true, false}, {".bak", true, true}, {".git", false, true},
      {"src", false, false},         {"x", false, false},    {"y", false, false},  {"a.bak~", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(excluding.RulesOutName(c.name), c.byPattern);
    EXPECT_EQ(hiding.RulesOutName(c.name), c.byHidden);
    EXPECT_FALSE(none.RulesOutName(c.name));
  }
  // In byte order, "*" (0x2A) comes before "n".
  EXPECT_EQ(excluding.Patterns(), (std::vector<std::string>{"*.bak", "node_modules"}))
      << "in byte order, the empty pattern and the one with a NUL left out";
  EXPECT_TRUE(excluding.RulesOutNames());
  EXPECT_TRUE(hiding.RulesOutNames());
  EXPECT_FALSE(none.RulesOutNames());
  criteria = SearchCriteria{};
  criteria.exclude = {"", "a\0"s};
  EXPECT_FALSE(EntryFilter(criteria).RulesOutNames()) << "patterns that match nothing rule nothing out";
}

TEST(EntryFilter, RulesOutAPathByAnyOfItsComponentsButNeverTheLocation) {
  SearchCriteria criteria;
  criteria.exclude = {".git"};
  criteria.noHidden = false;
  const EntryFilter filter(criteria);
  struct Case {
    std::string relative;
    bool ruledOut;
  };
  // ".git" must be a whole component, so "b.git" and ".gitx" pass. The empty path, the location
  // itself, is never ruled out.
  const Case cases[] = {
      {"", false},        {".git", true},       {"a/.git", true},     {".git/objects", true},
      {"a/.git/b", true}, {"a/b.git/c", false}, {"a/.gitx/c", false}, {"src/lib", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(filter.RulesOutPath(c.relative), c.ruledOut);
  }
  // A filter with no rules returns early, before splitting the path.
  EXPECT_FALSE(EntryFilter().RulesOutPath(".git/objects"));
}

TEST(EntryFilter, SizeBoundsIncludeBothEndsAndAnUnknownSizePassesOnlyWithoutBounds) {
  const auto filterOf = [](std::optional<std::int64_t> minSize, std::optional<std::int64_t> maxSize) {
    SearchCriteria criteria;
    criteria.minSize = minSize;
    criteria.maxSize = maxSize;
    return EntryFilter(criteria);
  };
  struct Case {
    const char* name;
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
    std::optional<std::int64_t> sizeBytes;
    bool passes;
  };
  const Case cases[] = {
      {"no bounds", std::nullopt, std::nullopt, 5, true},
      {"no bounds, size unknown", std::nullopt, std::nullopt, std::nullopt, true},
      {"at the minimum", 1024, std::nullopt, 1024, true},
      {"one below the minimum", 1024, std::nullopt, 1023, false},
      {"at the maximum", std::nullopt, 1024, 1024, true},
      {"one above the maximum", std::nullopt, 1024, 1025, false},
      {"empty under a maximum", std::nullopt, 1024, 0, true},
      {"both bounds one size", 7, 7, 7, true},
      {"crossed bounds", 8, 7, 7, false},
      {"size unknown under a bound", 0, std::nullopt, std::nullopt, false},
      {"the largest size", std::nullopt, INT64_MAX, INT64_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EntryFilter filter = filterOf(c.minSize, c.maxSize);
    EXPECT_EQ(filter.HasSizeBounds(), c.minSize || c.maxSize);
    EXPECT_EQ(filter.PassesSize(c.sizeBytes), c.passes);
  }
}

TEST(EntryFilter, RulesOutAllOfWhatTheSamePatternsOrTheHiddenRuleCover) {
  const auto filterOf = [](bool noHidden, std::vector<std::string> exclude) {
    SearchCriteria criteria;
    criteria.noHidden = noHidden;
    criteria.exclude = std::move(exclude);
    return EntryFilter(criteria);
  };
  struct Case {
    const char* name;
    EntryFilter request;
    bool walkNoHidden;
    std::vector<std::string> walkPatterns;
    bool covered;
  };
  // The request filter is the one asked. The walk's rules are the arguments and need not be
  // sorted, since lookup searches the filter's own sorted texts. ".*" begins with "." and is
  // covered by the hidden rule. "*.git" can match "a.git", so it is not covered.
  const Case cases[] = {
      {"nothing ruled out by either", EntryFilter(), false, {}, true},
      {"the request rules out more", filterOf(true, {".git"}), false, {}, true},
      {"the same patterns", filterOf(false, {"node_modules", ".git"}), false, {".git", "node_modules"}, true},
      {"one pattern missing", filterOf(false, {".git"}), false, {".git", "node_modules"}, false},
      {"a pattern equivalent but not the same",
       filterOf(false, {"node_module?"}),
       false,
       {"node_modules"},
       false},
      {"the hidden rule missing", filterOf(false, {".git"}), true, {}, false},
      {"the hidden rule covers dot patterns", filterOf(true, {}), false, {".git", ".*"}, true},
      {"the hidden rule covers no other", filterOf(true, {}), false, {"*.git"}, false},
      {"no rule against a walk's rule", EntryFilter(), false, {"*.bak"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.RulesOutAllOf(c.walkNoHidden, c.walkPatterns), c.covered);
  }
}

}  // namespace
}  // namespace kop
