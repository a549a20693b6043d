// The word rule: whether a match stands in its text as a whole word, with
// no letter or digit of any script (IsWordCharacter) right before or right
// after it, the neighbours read as characters of the text's encoding; bytes
// that do not decode there count as part of a word. Where
// the match lies in the text and how far the text reaches are the caller's
// to say.
#pragma once

#include <cstddef>

namespace kop {

// How the text around a match is read.
enum class WordReading {
  kUtf8,
  // Code page 936: a second byte (which may look like an ASCII letter) is
  // never a character of its own, and a match that begins on one is inside
  // a character.
  kGbk936,
  // UTF-16LE units, aligned as the match is; a surrogate pair is one
  // character.
  kUtf16Le,
  // ASCII bytes in 8-bit text of either encoding (an ASCII keyword has the
  // same bytes in both): read as UTF-8 where the bytes around the match
  // decode as UTF-8, else as code page 936.
  kEitherEightBit,
};

// How far either side of a match the rule looks: a caller whose bytes stop
// short of the text's start or end holds at least this many there.
constexpr std::size_t kWordContextBytes = 16;

// Where the runs of lead bytes (0x81-0xFE) of code-page-936 text were last
// counted, so that a long stretch of double-byte text is counted once
// however many matches it holds. Belongs to one buffer of bytes; a fresh
// one for new bytes.
struct LeadRunMemo {
  bool known = false;
  std::size_t at = 0;  // a position in the bytes
  bool odd = false;    // the run of lead bytes just before `at` has odd length
};

// A match and the bytes around it.
struct MatchInText {
  const char* bytes = nullptr;
  std::size_t sizeBytes = 0;
  std::size_t at = 0;  // the match is bytes[at, at + length)
  std::size_t length = 0;
  bool startsText = true;  // bytes[0] is the text's first byte
  bool endsText = true;    // the text ends where the bytes end
  // Code page 936: the run of lead bytes just before bytes[0] has odd length.
  bool oddLeadRunBefore = false;
};

// True for what the word rule counts as part of a word beside a match: a
// letter or digit (IsWordCharacter), and bytes that do not decode
// (kNoCharacter, or U+FFFD as a decoder gives them): most likely a letter
// of an encoding the text is not read in, such as the é of Latin-1 text.
bool IsPartOfWord(char32_t character);

// True when the match has no part of a word (IsPartOfWord) right before it
// and none right after it. The text's start and end are word edges; so are
// bytes the caller does not hold. A match that begins inside a character is
// not a whole word. `memo` (may be null) speeds up matches in order within
// the same bytes.
bool IsWholeWord(const MatchInText& match, WordReading reading, LeadRunMemo* memo = nullptr);

// Code page 936: true when the run of lead bytes that ends just before
// bytes[end] has odd length, counting on into the bytes before bytes[0]
// with `oddBeforeStart` when the run reaches back that far.
bool OddLeadRunBefore(const char* bytes, std::size_t end, bool oddBeforeStart, LeadRunMemo* memo = nullptr);

}  // namespace kop
