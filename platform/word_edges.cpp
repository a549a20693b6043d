#include "platform/word_edges.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace kop {
namespace {

// How many bytes either side of an ASCII match decide how its 8-bit text
// is read.
constexpr std::size_t kReadingProbeBytes = 8;

bool IsLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
// A byte that may be the second of a double-byte character of 936 and is no
// lead byte itself.
bool MayBeSecondByte(unsigned char byte) { return (byte >= 0x40 && byte <= 0x7E) || byte == 0x80; }

struct Character {
  char32_t value;
  std::size_t length;  // 0 when the bytes start no valid character
};

Character Utf8At(const unsigned char* p, std::size_t available) {
  if (available == 0) return {kNoCharacter, 0};
  const DecodedCharacter decoded =
      DecodeUtf8At(std::string_view(reinterpret_cast<const char*>(p), available), 0);
  if (decoded.character == kNoCharacter) return {kNoCharacter, 0};
  return {decoded.character, decoded.lengthBytes};
}

// The character of 936 that takes exactly `length` bytes at `p`, or
// kNoCharacter.
char32_t Gbk936At(const unsigned char* p, std::size_t length) {
  const std::string bytes(reinterpret_cast<const char*>(p), length);
  const DecodedCharacter decoded = DecodeCharacterAt(bytes, 0, CodePage::Gbk936);
  return decoded.lengthBytes == length ? decoded.character : kNoCharacter;
}

char32_t Utf16UnitAt(const unsigned char* p) { return static_cast<char32_t>(p[0] | (p[1] << 8)); }
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True when the bytes near the match decode as UTF-8; a character cut by
// the edge of what is looked at (not the text's own edge) does not count.
bool DecodesAsUtf8Near(const MatchInText& match) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(match.bytes);
  std::size_t pos = match.at > kReadingProbeBytes ? match.at - kReadingProbeBytes : 0;
  const std::size_t to = std::min(match.sizeBytes, match.at + match.length + kReadingProbeBytes);
  if (pos > 0 || !match.startsText) {
    for (int skipped = 0; skipped < 3 && pos < to && IsUtf8Continuation(bytes[pos]); ++skipped) ++pos;
  }
  while (pos < to) {
    const Character character = Utf8At(bytes + pos, match.sizeBytes - pos);
    if (character.length == 0) {
      // A lead byte whose character the held bytes cut off may go on past them.
      return !match.endsText && match.sizeBytes - pos < 4 && bytes[pos] >= 0xC2;
    }
    pos += character.length;
  }
  return true;
}

bool IsWholeUtf8Word(const MatchInText& match) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(match.bytes);
  const std::size_t at = match.at;
  const std::size_t end = at + match.length;
  if (at > 0) {
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && IsUtf8Continuation(bytes[start])) --start;
    const Character before = Utf8At(bytes + start, at - start);
    // Continuation bytes back to the held bytes' start may belong to a
    // character that begins before them: not known.
    const bool known = match.startsText || start > 0 || !IsUtf8Continuation(bytes[0]);
    if (known && (before.length != at - start || IsPartOfWord(before.value))) return false;
  }
  if (end < match.sizeBytes) {
    const Character after = Utf8At(bytes + end, match.sizeBytes - end);
    // A character the held bytes cut off is not decided on here: the caller
    // holds enough after a match unless the text ends.
    if (after.length == 0 && !match.endsText && match.sizeBytes - end < 4 &&
        static_cast<unsigned char>(bytes[end]) >= 0xC2) {
      return true;
    }
    if (IsPartOfWord(after.value)) return false;
  }
  return true;
}

bool IsWholeGbk936Word(const MatchInText& match, LeadRunMemo* memo) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(match.bytes);
  const std::size_t at = match.at;
  const std::size_t end = at + match.length;
  if (at == 0) {
    if (match.oddLeadRunBefore) return false;
  } else {
    const unsigned char previous = bytes[at - 1];
    // Whether the byte before the match ends a double-byte character: the
    // match then begins after it, or on its second byte.
    bool pair = false;
    if (IsLead(previous)) {
      if (OddLeadRunBefore(match.bytes, at, match.oddLeadRunBefore, memo)) return false;
      pair = true;
    } else if (MayBeSecondByte(previous)) {
      pair = OddLeadRunBefore(match.bytes, at - 1, match.oddLeadRunBefore, memo);
    }
    // A character whose first byte lies before the held bytes is not known.
    if (!pair || at >= 2) {
      const char32_t before = pair ? Gbk936At(bytes + at - 2, 2) : Gbk936At(bytes + at - 1, 1);
      if (IsPartOfWord(before)) return false;
    }
  }
  if (end < match.sizeBytes) {
    if (!IsLead(bytes[end])) {
      if (IsPartOfWord(Gbk936At(bytes + end, 1))) return false;
    } else if (end + 1 < match.sizeBytes) {
      if (IsPartOfWord(Gbk936At(bytes + end, 2))) return false;
    } else if (match.endsText) {
      return false;  // a lead byte without its second byte does not decode
    }
  }
  return true;
}

bool IsWholeUtf16LeWord(const MatchInText& match) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(match.bytes);
  const std::size_t at = match.at;
  const std::size_t end = at + match.length;
  if (at >= 2) {
    const char32_t unit = Utf16UnitAt(bytes + at - 2);
    if (IsLowSurrogate(unit)) {
      const char32_t high = at >= 4 ? Utf16UnitAt(bytes + at - 4) : 0;
      if (IsHighSurrogate(high)) {
        if (IsPartOfWord(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00))) return false;
      } else if (at >= 4 || match.startsText) {
        return false;  // an unpaired surrogate does not decode
      }
    } else if (IsPartOfWord(IsHighSurrogate(unit) ? kNoCharacter : unit)) {
      return false;
    }
  }
  if (end + 2 <= match.sizeBytes) {
    const char32_t unit = Utf16UnitAt(bytes + end);
    if (IsHighSurrogate(unit)) {
      if (end + 4 <= match.sizeBytes) {
        const char32_t low = Utf16UnitAt(bytes + end + 2);
        if (IsPartOfWord(IsLowSurrogate(low) ? 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)
                                             : kNoCharacter)) {
          return false;
        }
      } else if (match.endsText) {
        return false;
      }
    } else if (IsPartOfWord(IsLowSurrogate(unit) ? kNoCharacter : unit)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsPartOfWord(char32_t character) {
  return character == kNoCharacter || character == 0xFFFD || IsWordCharacter(character);
}

bool OddLeadRunBefore(const char* bytes, std::size_t end, bool oddBeforeStart, LeadRunMemo* memo) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  const bool useMemo = memo != nullptr && memo->known && memo->at <= end;
  std::size_t pos = end;
  bool odd;
  for (;;) {
    if (useMemo && pos == memo->at) {
      odd = memo->odd != (((end - pos) & 1) != 0);
      break;
    }
    if (pos == 0) {
      odd = oddBeforeStart != ((end & 1) != 0);
      break;
    }
    if (!IsLead(b[pos - 1])) {
      odd = ((end - pos) & 1) != 0;
      break;
    }
    --pos;
  }
  if (memo != nullptr) *memo = LeadRunMemo{true, end, odd};
  return odd;
}

bool IsWholeWord(const MatchInText& match, WordReading reading, LeadRunMemo* memo) {
  switch (reading) {
    case WordReading::kUtf8:
      return IsWholeUtf8Word(match);
    case WordReading::kGbk936:
      return IsWholeGbk936Word(match, memo);
    case WordReading::kUtf16Le:
      return IsWholeUtf16LeWord(match);
    case WordReading::kEitherEightBit:
      return DecodesAsUtf8Near(match) ? IsWholeUtf8Word(match) : IsWholeGbk936Word(match, memo);
  }
  return true;
}

}  // namespace kop
