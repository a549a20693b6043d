/*
 * Table tests of the more-criteria text rules. Each case runs under SCOPED_TRACE, so a failure
 * names the case. The size tests also feed each count shown by SizeInLargestWholeUnit back through
 * SizeBytes.
 */
#include "helpers/more_criteria_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kop {
namespace {

// The largest signed 64-bit byte count, 2^63 - 1, which SizeBytes must reach exactly and never
// pass.
constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int64_t>::max();

TEST(MoreCriteriaText, SizeIsADecimalCountOfItsUnit) {
  struct Case {
    const char* name;
    std::string count;
    SizeUnit unit;
    std::optional<std::int64_t> bytes;
  };
  // The bounds are traced per unit: 8589934591 is 2^33 - 1, and 2^33 - 1 G is 2^63 - 2^30 bytes,
  // which fits, while 2^33 G is 2^63 and overflows. The full-width digits fail because only ASCII
  // digits count.
  const Case cases[] = {
      {"zero", "0", SizeUnit::Bytes, 0},
      {"bytes", "1536", SizeUnit::Bytes, 1536},
      {"K is 1024 bytes", "10", SizeUnit::K, 10240},
      {"M, blanks around", " 2 ", SizeUnit::M, 2 * 1024 * 1024},
      {"G, a tab before", "\t3", SizeUnit::G, INT64_C(3) << 30},
      {"leading zeros", "007", SizeUnit::Bytes, 7},
      {"the largest count of bytes", "9223372036854775807", SizeUnit::Bytes, kMaxBytes},
      {"one byte more", "9223372036854775808", SizeUnit::Bytes, std::nullopt},
      {"the largest count of G", "8589934591", SizeUnit::G, INT64_C(8589934591) << 30},
      {"one G more", "8589934592", SizeUnit::G, std::nullopt},
      {"many digits", "123456789012345678901234567890", SizeUnit::Bytes, std::nullopt},
      {"empty", "", SizeUnit::K, std::nullopt},
      {"blanks only", "   ", SizeUnit::K, std::nullopt},
      {"negative", "-1", SizeUnit::Bytes, std::nullopt},
      {"plus sign", "+1", SizeUnit::Bytes, std::nullopt},
      {"fraction", "1.5", SizeUnit::M, std::nullopt},
      {"unit letter in the count", "12K", SizeUnit::Bytes, std::nullopt},
      {"letter", "12Q", SizeUnit::Bytes, std::nullopt},
      {"blank inside", "1 0", SizeUnit::Bytes, std::nullopt},
      {"full-width digits", "\xEF\xBC\x91\xEF\xBC\x90", SizeUnit::Bytes, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SizeBytes(c.count, c.unit), c.bytes);
  }
}

TEST(MoreCriteriaText, SizeIsShownInTheLargestUnitThatHoldsItWholeAndReadsBack) {
  struct Case {
    std::int64_t bytes;
    std::int64_t count;
    SizeUnit unit;
  };
  // Each size reads back unchanged. (1 << 30) + 1024 bytes is not a whole number of M, so it stays
  // in K as 2^20 + 1. kMaxBytes is odd, so it stays in bytes.
  const Case cases[] = {
      {0, 0, SizeUnit::Bytes},
      {1, 1, SizeUnit::Bytes},
      {1023, 1023, SizeUnit::Bytes},
      {1024, 1, SizeUnit::K},
      {1536, 1536, SizeUnit::Bytes},
      {3 * 1024, 3, SizeUnit::K},
      {1024 * 1024, 1, SizeUnit::M},
      {10 * 1024 * 1024, 10, SizeUnit::M},
      {(INT64_C(1) << 30) + 1024, (INT64_C(1) << 20) + 1, SizeUnit::K},
      {INT64_C(1) << 40, 1024, SizeUnit::G},
      {kMaxBytes, kMaxBytes, SizeUnit::Bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto [count, unit] = SizeInLargestWholeUnit(c.bytes);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(unit, c.unit);
    // The count goes through std::to_string and back through SizeBytes, so the pair must give the
    // byte count back exactly.
    EXPECT_EQ(SizeBytes(std::to_string(count), unit), c.bytes);
  }
}

TEST(MoreCriteriaText, ExclusionLineIsSplitAtSemicolons) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> patterns;
  };
  // Only the pieces between separators survive: runs of separators and trailing ones give no empty
  // pattern, blanks inside a piece stay, and glob characters pass through untouched.
  const Case cases[] = {
      {"empty", "", {}},
      {"separators only", " ; ;;", {}},
      {"two names", ".git;node_modules", {".git", "node_modules"}},
      {"blanks around and empty pieces",
       "  .git ; node_modules ;; *.bak ;",
       {".git", "node_modules", "*.bak"}},
      {"a blank inside a name stays", "Program Files;build output", {"Program Files", "build output"}},
      {"full-width semicolon", "build；*.tmp", {"build", "*.tmp"}},
      {"ideographic spaces around", "\xE3\x80\x80资料\xE3\x80\x80;\t旧 文件", {"资料", "旧 文件"}},
      {"glob characters kept", "[ab]?*.o;*~", {"[ab]?*.o", "*~"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitExcludePatterns(c.line), c.patterns);
  }
}

}  // namespace
}  // namespace kop
