/*
 * Converts text between UTF-8, code page 936 and UTF-16LE, and answers case and word questions
 * about single characters. Every non-ASCII path decodes one character at a time with
 * DecodeCharacterAt, which goes through iconv into UTF-32LE, and writes it back with
 * EncodeCharacter or AppendUtf8. The iconv descriptors are cached per thread and reset before each
 * use, so no call inherits another's state. Case mapping and character classes come from one
 * C.UTF-8 locale, loaded once and shared by all threads. Texts that are all ASCII skip iconv
 * entirely.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <wctype.h>

namespace kop {
namespace {

// Read by ProcessCodePage and written by SetProcessCodePage; UTF-8 until that is called.
CodePage processCodePage = CodePage::Utf8;

// Only two names are ever handed to iconv: any code page but 936 is opened as UTF-8.
const char* IconvName(CodePage codePage) { return codePage == CodePage::Gbk936 ? "CP936" : "UTF-8"; }

// One iconv descriptor per direction and code page and thread (a descriptor
// keeps state between calls), opened on first use and closed when the thread
// ends.
struct Converters {
  // (iconv_t)-1 is what iconv_open returns on failure, and here it also marks a slot not yet
  // opened. The first index is 1 for code page 936, the second is 1 for the direction into the
  // code page.
  iconv_t slots[2][2] = {{(iconv_t)-1, (iconv_t)-1}, {(iconv_t)-1, (iconv_t)-1}};
  ~Converters() {
    for (auto& pair : slots) {
      for (iconv_t slot : pair) {
        if (slot != (iconv_t)-1) iconv_close(slot);
      }
    }
  }
};

// A failed iconv_open leaves the slot at (iconv_t)-1, so the next call for that slot tries to open
// it again.
iconv_t Converter(CodePage codePage, bool toCodePage) {
  static thread_local Converters converters;
  iconv_t& slot = converters.slots[codePage == CodePage::Gbk936][toCodePage];
  if (slot == (iconv_t)-1) {
    slot = toCodePage ? iconv_open(IconvName(codePage), "UTF-32LE")
                      : iconv_open("UTF-32LE", IconvName(codePage));
  }
  return slot;
}

// Used where a byte that does not decode must still yield a character: ToUtf16LeBytes,
// Utf16LeToUtf8 and ToUtf8.
constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// From the C library's built-in UTF-8 locale.
namespace {

// The C library's UTF-8 locale, whose character classes and case mappings
// are Unicode's whatever locale the process runs in; (locale_t)0 when it
// cannot be loaded. Loaded from the locale files on first use.
locale_t UnicodeLocale() {
  // A function-local static is initialised once, even under concurrent first calls. A failed load
  // is cached as (locale_t)0 too, so it is never retried.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return unicode;
}

}  // namespace

// Calling UnicodeLocale forces the one-time load of its static.
bool PrepareUnicodeTables() { return UnicodeLocale() != static_cast<locale_t>(0); }

char32_t SimpleUpperCase(char32_t character) {
  const locale_t unicode = UnicodeLocale();
  // Without the locale every character is its own upper case.
  if (unicode == static_cast<locale_t>(0)) return character;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(character), unicode));
}

bool IsCasedLetter(char32_t character) {
  const locale_t unicode = UnicodeLocale();
  // The ASCII test folds case with | 0x20: 'A' (0x41) becomes 'a' (0x61), while '@' (0x40) becomes
  // '`' (0x60), which lies outside a-z. Without the locale, any non-ASCII character counts as
  // uncased.
  if (character < 0x80 || unicode == static_cast<locale_t>(0)) {
    const char32_t folded = character | 0x20;
    return character < 0x80 && folded >= 'a' && folded <= 'z';
  }
  const auto wide = static_cast<wint_t>(character);
  // A character counts when either class holds or when either mapping changes it.
  return iswupper_l(wide, unicode) != 0 || iswlower_l(wide, unicode) != 0 ||
         towupper_l(wide, unicode) != wide || towlower_l(wide, unicode) != wide;
}

bool IsWordCharacter(char32_t character) {
  // Only ASCII letters and digits: '_' (0x5F) folds to 0x7F and is not a word character.
  if (character < 0x80) {
    const char32_t folded = character | 0x20;
    return (folded >= 'a' && folded <= 'z') || (character >= '0' && character <= '9');
  }
  if (character == kNoCharacter) return false;
  const locale_t unicode = UnicodeLocale();
  return unicode != static_cast<locale_t>(0) && iswalnum_l(static_cast<wint_t>(character), unicode) != 0;
}

// Chooses 1 to 4 bytes by range. For example, U+00E4 gives 0xC0|(0xE4>>6) = 0xC3 and
// 0x80|(0xE4&0x3F) = 0xA4.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The result counts as decoded only when iconv fills all four output bytes, that is, exactly one
// UTF-32LE character; consumed bytes are given minus inLeft. For example, "\xD6\xD0" under 936
// claims 2 bytes, iconv writes 2D 4E 00 00, and the result is {U+4E2D, 2}. An invalid or cut-short
// sequence leaves output unwritten and yields kNoCharacter with length 1, so the caller resumes at
// the next byte.
DecodedCharacter DecodeCharacterAt(std::string_view text, std::size_t pos, CodePage codePage) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {byte, 1};
  iconv_t cd = Converter(codePage, false);
  // Resets the descriptor's shift state left by the previous call on this thread.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data() + pos);
  // Only the bytes the lead byte claims: handed the whole rest, iconv would
  // convert ahead into its own buffer, and decoding a text a character at a
  // time would cost its length squared.
  std::size_t claimed = 1;
  if (codePage == CodePage::Gbk936) {
    claimed = byte >= 0x81 && byte <= 0xFE ? 2 : 1;
  } else {
    // A byte from 0x80 to 0xBF claims only itself, so iconv sees it alone and rejects it under
    // UTF-8. Under 936 the byte 0x80 is also decoded alone.
    claimed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  }
  // A lead byte near the text's end claims no more than remains: a lone trailing 0xD6 hands iconv
  // one byte, which it reports incomplete.
  std::size_t inLeft = std::min<std::size_t>(text.size() - pos, claimed);
  const std::size_t given = inLeft;
  unsigned char out[4];
  char* outPtr = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof out;
  const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  if (outLeft == 0) {
    // One character converted; the rest did not fit (E2BIG) or there was no
    // rest.
    (void)rc;
    // Assembles the UTF-32LE output low byte first.
    return {out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24), given - inLeft};
  }
  return {kNoCharacter, 1};
}

// The second-byte bounds exclude overlong forms (E0 needs A0 or more, F0 needs 90 or more),
// surrogates (ED allows at most 9F) and values past U+10FFFF (F4 allows at most 8F). C0, C1 and F5
// or above are never leads. For example, E4 B8 AD gives 0x04, then 0x138, then 0x4E2D.
DecodedCharacter DecodeUtf8At(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kNoCharacter, 1};
  }
  // The length check comes before reading any byte past the lead.
  if (pos + length > text.size() || byte(1) < low || byte(1) > high) return {kNoCharacter, 1};
  value = (value << 6) | (byte(1) & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    // A bad continuation yields length 1, so the next decode starts at the byte after the lead.
    if ((byte(i) & 0xC0) != 0x80) return {kNoCharacter, 1};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, length};
}

// Feeds the character to iconv as four UTF-32LE bytes and accepts up to eight output bytes. iconv
// returns -1 for a character the code page cannot hold, and *out is appended only after success.
bool EncodeCharacter(char32_t character, CodePage codePage, std::string* out) {
  if (character < 0x80) {
    out->push_back(static_cast<char>(character));
    return true;
  }
  iconv_t cd = Converter(codePage, true);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  unsigned char in[4] = {static_cast<unsigned char>(character), static_cast<unsigned char>(character >> 8),
                         static_cast<unsigned char>(character >> 16),
                         static_cast<unsigned char>(character >> 24)};
  char* inPtr = reinterpret_cast<char*>(in);
  std::size_t inLeft = sizeof in;
  char bytes[8];
  char* outPtr = bytes;
  std::size_t outLeft = sizeof bytes;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
    return false;
  }
  out->append(bytes, sizeof bytes - outLeft);
  return true;
}

// The comparison is exact and case-sensitive: "UTF-8" in capitals gets the warning and UTF-8.
CodePage CodePageFromEnvironment(std::string* warning) {
  warning->clear();
  const char* value = std::getenv("KOPSOU_CODEPAGE");
  if (value == nullptr || std::strcmp(value, "utf-8") == 0) return CodePage::Utf8;
  if (std::strcmp(value, "936") == 0) return CodePage::Gbk936;
  *warning =
      std::string("kopsou: KOPSOU_CODEPAGE=") + value + " is not supported (use utf-8 or 936); using UTF-8";
  return CodePage::Utf8;
}

CodePage ProcessCodePage() { return processCodePage; }

void SetProcessCodePage(CodePage codePage) { processCodePage = codePage; }

// An all-ASCII text maps only a-z. Otherwise a character is re-encoded only when its upper case
// differs and fits the code page; its bytes are copied as they were otherwise. The result can be
// shorter: U+0131 (two bytes in UTF-8) becomes the one byte 'I'.
std::string UpperCaseText(const std::string& text, CodePage codePage) {
  std::string upper;
  upper.reserve(text.size());
  if (IsAscii(text)) {
    for (char c : text) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
    return upper;
  }
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCharacter decoded = DecodeCharacterAt(text, pos, codePage);
    const char32_t mapped =
        decoded.character == kNoCharacter ? kNoCharacter : SimpleUpperCase(decoded.character);
    // An undecodable byte maps to kNoCharacter, which equals itself, so it is copied unchanged.
    if (mapped == decoded.character || !EncodeCharacter(mapped, codePage, &upper)) {
      upper.append(text, pos, decoded.lengthBytes);
    }
    pos += decoded.lengthBytes;
  }
  return upper;
}

// A character above U+FFFF becomes a surrogate pair. For example, U+1F600 gives v = 0xF600, a high
// unit of 0xD800 + 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 = 0xDE00, which is the bytes 3D
// D8 00 DE.
std::string ToUtf16LeBytes(const std::string& text, CodePage codePage) {
  std::string wide;
  wide.reserve(text.size() * 2);
  auto putUnit = [&wide](char16_t unit) {
    wide.push_back(static_cast<char>(unit & 0xFF));
    wide.push_back(static_cast<char>(unit >> 8));
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCharacter decoded = DecodeCharacterAt(text, pos, codePage);
    const char32_t character = decoded.character == kNoCharacter ? kReplacement : decoded.character;
    if (character >= 0x10000) {
      const char32_t v = character - 0x10000;
      putUnit(static_cast<char16_t>(0xD800 + (v >> 10)));
      putUnit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      putUnit(static_cast<char16_t>(character));
    }
    pos += decoded.lengthBytes;
  }
  return wide;
}

// When no conversion is needed, the text is only validated against `from`. Otherwise the first bad
// byte or unencodable character discards everything converted so far. An empty text counts as
// ASCII and comes back empty.
std::optional<std::string> ConvertText(const std::string& text, CodePage from, CodePage to) {
  if (from == to || IsAscii(text)) {
    if (!IsValidText(text, from)) return std::nullopt;
    return text;
  }
  std::string converted;
  converted.reserve(text.size() * 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCharacter decoded = DecodeCharacterAt(text, pos, from);
    if (decoded.character == kNoCharacter || !EncodeCharacter(decoded.character, to, &converted)) {
      return std::nullopt;
    }
    pos += decoded.lengthBytes;
  }
  return converted;
}

// An empty or all-ASCII text is valid without any decoding.
bool IsValidText(const std::string& text, CodePage codePage) {
  if (IsAscii(text)) return true;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCharacter decoded = DecodeCharacterAt(text, pos, codePage);
    if (decoded.character == kNoCharacter) return false;
    pos += decoded.lengthBytes;
  }
  return true;
}

std::string FromUtf8(const std::string& utf8, CodePage codePage) {
  if (codePage == CodePage::Utf8) return utf8;
  std::string bytes;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const DecodedCharacter decoded = DecodeCharacterAt(utf8, pos, CodePage::Utf8);
    if (decoded.character == kNoCharacter || !EncodeCharacter(decoded.character, codePage, &bytes)) {
      bytes.push_back('?');
    }
    pos += decoded.lengthBytes;
  }
  return bytes;
}

// For example, 3D D8 00 DE gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone low unit, a high
// unit at the end, or a high unit before a non-low unit yields kNoCharacter with length 2.
DecodedCharacter DecodeUtf16LeAt(const std::string& bytes, std::size_t pos) {
  if (pos + 2 > bytes.size()) return {kNoCharacter, 1};
  const auto unitAt = [&bytes](std::size_t at) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  const char32_t unit = unitAt(pos);
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 2};
  if (unit <= 0xDBFF && pos + 4 <= bytes.size()) {
    const char32_t low = unitAt(pos + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 4};
  }
  return {kNoCharacter, 2};
}

// Example: in a 20-byte text with the span [15,18) and maxBytes 10, room is 7. Before gets
// min(15,3) = 3, after gets min(2,4) = 2, then before is raised to min(15,5) = 5, giving [10,20).
// The second computation of before hands it the share that after could not use.
void CutUtf8AroundSpan(std::string* text, std::size_t* spanBegin, std::size_t* spanEnd, std::size_t maxBytes,
                       bool* cutBefore, bool* cutAfter) {
  if (text->size() <= maxBytes) return;
  std::size_t start = 0;
  std::size_t end = 0;
  const std::size_t spanBytes = *spanEnd - *spanBegin;
  if (spanBytes >= maxBytes) {
    start = *spanBegin;
    end = start + maxBytes;
  } else {
    const std::size_t room = maxBytes - spanBytes;
    const std::size_t beforeAvailable = *spanBegin;
    const std::size_t afterAvailable = text->size() - *spanEnd;
    std::size_t before = std::min(beforeAvailable, room / 2);
    const std::size_t after = std::min(afterAvailable, room - before);
    before = std::min(beforeAvailable, room - after);
    start = *spanBegin - before;
    end = *spanEnd + after;
  }
  // On character boundaries, dropping a character the bound cuts.
  while (start < text->size() && start < *spanBegin && IsUtf8Continuation((*text)[start])) ++start;
  while (end > start && end < text->size() && IsUtf8Continuation((*text)[end])) --end;
  // Both flags are only ever set, never cleared.
  if (cutBefore != nullptr && start > 0) *cutBefore = true;
  if (cutAfter != nullptr && end < text->size()) *cutAfter = true;
  *text = text->substr(start, end - start);
  *spanBegin = std::min(*spanBegin - start, text->size());
  *spanEnd = std::min(*spanEnd - start, text->size());
}

// DecodeUtf16LeAt never returns a lone surrogate, so every character appended here has a valid
// UTF-8 form.
std::string Utf16LeToUtf8(const std::string& bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const DecodedCharacter decoded = DecodeUtf16LeAt(bytes, pos);
    AppendUtf8(decoded.character == kNoCharacter ? kReplacement : decoded.character, &utf8);
    pos += decoded.lengthBytes;
  }
  return utf8;
}

// Each undecodable byte grows into the three bytes of U+FFFD, so the reserve is only a starting
// size.
std::string ToUtf8(const std::string& text, CodePage codePage) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCharacter decoded = DecodeCharacterAt(text, pos, codePage);
    AppendUtf8(decoded.character == kNoCharacter ? kReplacement : decoded.character, &utf8);
    pos += decoded.lengthBytes;
  }
  return utf8;
}

}  // namespace kop
