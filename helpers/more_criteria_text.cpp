/*
 * Turns the size and exclude-pattern criteria between text and values. A decimal count with a unit
 * becomes a byte count, and a byte count goes back to the largest unit that divides it exactly. A
 * line of patterns is split at either of two separators. Blanks, tabs and the ideographic space
 * are trimmed from both ends of each piece by the same helper, and the text between them is kept
 * as it is.
 */
#include "helpers/more_criteria_text.h"

#include <algorithm>
#include <limits>

namespace kop {
namespace {

// Indexed by the integer value of the SizeUnit; the entries run 1, 2^10, 2^20, 2^30.
constexpr std::int64_t kBytesPerUnit[] = {1, 1024, 1024 * 1024, 1024 * 1024 * 1024};

std::int64_t BytesPer(SizeUnit unit) { return kBytesPerUnit[static_cast<int>(unit)]; }

// The length of the blank at `at` of `text`: a blank or a tab (1), an
// ideographic space U+3000 in UTF-8 (3), or none (0).
std::size_t BlankAt(const std::string& text, std::size_t at) {
  if (text[at] == ' ' || text[at] == '\t') return 1;
  if (text.compare(at, 3, "\xE3\x80\x80") == 0) return 3;
  return 0;
}

// The length of the blank that ends `text` at `end`, as BlankAt.
std::size_t BlankBefore(const std::string& text, std::size_t end) {
  if (text[end - 1] == ' ' || text[end - 1] == '\t') return 1;
  if (end >= 3 && text.compare(end - 3, 3, "\xE3\x80\x80") == 0) return 3;
  return 0;
}

std::string WithoutBlanksAround(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const std::size_t blank = BlankAt(text, begin);
    if (blank == 0) break;
    begin += blank;
  }
  while (end > begin) {
    const std::size_t blank = BlankBefore(text, end);
    if (blank == 0) break;
    end -= blank;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

std::optional<std::int64_t> SizeBytes(const std::string& count, SizeUnit unit) {
  const std::string digits = WithoutBlanksAround(count);
  if (digits.empty()) return std::nullopt;
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / BytesPer(unit);
  std::int64_t value = 0;
  for (const char c : digits) {
    // A sign, an inner blank or any other non-digit byte makes the whole count nullopt.
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The check comes before multiplying: value × 10 + digit stays at most limit exactly when
    // value ≤ (limit − digit) / 10. For G the limit is (2^63 − 1) / 2^30 = 8,589,934,591, so that
    // count is accepted and 8,589,934,592 is nullopt.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value * BytesPer(unit);
}

std::pair<std::int64_t, SizeUnit> SizeInLargestWholeUnit(std::int64_t sizeBytes) {
  // Zero returns early; otherwise 0 % 2^30 == 0 would report it as 0 G.
  if (sizeBytes == 0) return {0, SizeUnit::Bytes};
  // Largest unit first: 3,145,728 is 3 M, while 1,536 is not a whole K and stays 1,536 bytes.
  for (const SizeUnit unit : {SizeUnit::G, SizeUnit::M, SizeUnit::K}) {
    if (sizeBytes % BytesPer(unit) == 0) return {sizeBytes / BytesPer(unit), unit};
  }
  return {sizeBytes, SizeUnit::Bytes};
}

std::vector<std::string> SplitExcludePatterns(const std::string& utf8Line) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  while (start <= utf8Line.size()) {
    // The nearer of the two separators.
    const std::size_t ascii = utf8Line.find(';', start);
    const std::size_t wide = utf8Line.find("\xEF\xBC\x9B", start);
    const std::size_t end = std::min({ascii, wide, utf8Line.size()});
    std::string pattern = WithoutBlanksAround(utf8Line.substr(start, end - start));
    if (!pattern.empty()) patterns.push_back(std::move(pattern));
    if (end == utf8Line.size()) break;
    // Skips the one-byte ";" or the three-byte separator, whichever ended the piece. Empty pieces
    // were already dropped, so " a ;;b;" gives {"a", "b"}.
    start = end + (end == ascii ? 1 : 3);
  }
  return patterns;
}

}  // namespace kop
