// The process's "ANSI" code page: UTF-8 by default, code page 936 (GBK) when
// KOPSOU_CODEPAGE=936. Every rule that depends on lead bytes, upper-casing or
// conversion to UTF-16 takes the code page as a value so it can be tested
// under both. Conversions go through iconv, case mapping through the C
// library's Unicode tables; no toolkit is needed, so the command line starts
// without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kop {

enum class CodePage { Utf8, Gbk936 };

// The other of the two 8-bit encodings.
inline CodePage OtherEightBitCodePage(CodePage codePage) {
  return codePage == CodePage::Utf8 ? CodePage::Gbk936 : CodePage::Utf8;
}

// True when every byte of `text` is below 0x80: the same text in either
// encoding.
inline bool IsAscii(std::string_view text) {
  for (const char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

// True for a byte that continues a UTF-8 character (10xxxxxx).
inline bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// What KOPSOU_CODEPAGE asks for. Unset or "utf-8" gives UTF-8, "936" gives
// code page 936; any other value gives UTF-8 and sets *warning to a one-line
// text for the user (otherwise *warning is left empty).
CodePage CodePageFromEnvironment(std::string* warning);

// The code page of this process, chosen once by SetProcessCodePage at start-up
// (UTF-8 until then).
CodePage ProcessCodePage();
void SetProcessCodePage(CodePage codePage);

// True when the byte starts a double-byte character (0x81-0xFE in 936).
// UTF-8 has no lead bytes in this sense: every byte stands for itself.
inline bool IsLeadByte(unsigned char byte, CodePage codePage) {
  return codePage == CodePage::Gbk936 && byte >= 0x81 && byte <= 0xFE;
}

// Upper-cases text as the system defines it: decodes with the code page,
// maps each character by Unicode's simple upper-case mapping and encodes it
// back. Bytes that do not decode, and characters whose upper case the code
// page cannot hold, stay as they are.
std::string UpperCaseText(const std::string& text, CodePage codePage);

// The UTF-16LE bytes of the text, low byte first, no terminator. Every byte
// that does not decode becomes U+FFFD.
std::string ToUtf16LeBytes(const std::string& text, CodePage codePage);

// The text as UTF-8. Every byte that does not decode becomes U+FFFD.
std::string ToUtf8(const std::string& text, CodePage codePage);

// Cuts UTF-8 `text` to at most `maxBytes` around [*spanBegin, *spanEnd),
// at character boundaries: each side gets half of what the span leaves, the
// share one side cannot use goes to the other. The span moves with the cut;
// a span longer than `maxBytes` keeps its start and is cut itself.
// *cutBefore and *cutAfter (may be null) are set when bytes were dropped on
// that side, and left as they were otherwise.
void CutUtf8AroundSpan(std::string* text, std::size_t* spanBegin, std::size_t* spanEnd, std::size_t maxBytes,
                       bool* cutBefore = nullptr, bool* cutAfter = nullptr);

// Appends the UTF-8 bytes of `character` (at most U+10FFFF) to *out.
void AppendUtf8(char32_t character, std::string* out);

// Unicode's simple upper-case mapping of one character, whatever locale the
// process runs in.
char32_t SimpleUpperCase(char32_t character);

// True when the character is a letter with a letter case: an upper- or a
// lower-case letter, or one with an upper or lower case of its own
// (Unicode's simple mappings). False for a Han character, a digit, a mark.
bool IsCasedLetter(char32_t character);

// True for a letter or a digit of any script, by the C library's Unicode
// classes (a Han character is a letter; so is a vowel sign of an Indic
// script, which belongs to its letter): what the word rule counts as part
// of a word. False for kNoCharacter.
bool IsWordCharacter(char32_t character);

// Loads the Unicode tables that SimpleUpperCase, IsCasedLetter and
// IsWordCharacter use now rather than on their first use, for a process
// that gives up opening files before it meets text. False when they cannot
// be loaded (those functions then know ASCII alone).
bool PrepareUnicodeTables();

// The characters of the text, each with the bytes it takes; a byte that
// starts no valid character comes as kNoCharacter with length 1. Reads at
// most the four bytes at `pos`, so that a text decoded a character at a
// time costs its length.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;
struct DecodedCharacter {
  char32_t character;
  std::size_t lengthBytes;
};
DecodedCharacter DecodeCharacterAt(std::string_view text, std::size_t pos, CodePage codePage);

// The UTF-8 character at `pos` as DecodeCharacterAt decodes it under UTF-8
// (no overlong form, no surrogate, nothing past U+10FFFF), without a
// conversion call: for loops over every character of much text.
DecodedCharacter DecodeUtf8At(std::string_view text, std::size_t pos);

// UTF-16LE bytes (low byte first) as UTF-8. An unpaired surrogate, and an
// odd last byte, become U+FFFD.
std::string Utf16LeToUtf8(const std::string& utf16LeBytes);

// The character of UTF-16LE bytes at `pos`: a unit, or a surrogate pair
// (4 bytes); an unpaired surrogate comes as kNoCharacter with length 2, an
// odd last byte as kNoCharacter with length 1.
DecodedCharacter DecodeUtf16LeAt(const std::string& utf16LeBytes, std::size_t pos);

// Appends the character encoded in the code page to *out; false (and *out
// unchanged) when the code page cannot hold it.
bool EncodeCharacter(char32_t character, CodePage codePage, std::string* out);

// The text in code page `to`: nullopt when a byte of it starts no valid
// character of `from`, or a character has no place in `to`.
std::optional<std::string> ConvertText(const std::string& text, CodePage from, CodePage to);

// True when every byte of the text belongs to a valid character of the code
// page.
bool IsValidText(const std::string& text, CodePage codePage);

// Converts UTF-8 text (such as a message of our own) into the code page;
// characters the code page cannot hold become "?".
std::string FromUtf8(const std::string& utf8, CodePage codePage);

}  // namespace kop
