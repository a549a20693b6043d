// The text rules of the window's further search criteria (更多条件): a size
// bound given as a count and a unit, the line of exclusion patterns, and
// whether a keyword is a regular expression at all. The dialog that asks
// for them lives in ui/; what the searcher does with them lives in search/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kop {

// The units a size bound is given in: 1 K is 1024 bytes, 1 M is 1024 K and
// 1 G is 1024 M.
enum class SizeUnit { Bytes, K, M, G };

// The bytes of `count` units. `count` is a decimal number of ASCII digits
// with no sign, blanks and tabs around it ignored. nullopt when it is not
// one, or when the bytes do not fit in a signed 64-bit count.
std::optional<std::int64_t> SizeBytes(const std::string& count, SizeUnit unit);

// `sizeBytes` (0 or more) as a count of the largest unit that holds it
// whole: 10485760 gives {10, M}, 1536 gives {1536, Bytes}, 0 gives
// {0, Bytes}. SizeBytes of the count in that unit gives `sizeBytes` back.
std::pair<std::int64_t, SizeUnit> SizeInLargestWholeUnit(std::int64_t sizeBytes);

// The patterns of an exclusion line (UTF-8): the pieces between the
// separators ";" and "；" (the full-width one an input method types), each
// without the blanks, tabs and ideographic spaces around it, empty pieces
// left out, in their order. A blank inside a piece stays: names hold
// blanks.
std::vector<std::string> SplitExcludePatterns(const std::string& utf8Line);

}  // namespace kop
