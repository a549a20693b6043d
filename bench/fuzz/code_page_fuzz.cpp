// Fuzz target: the code page conversions and upper-casing under both code
// pages, against references built another way: UTF-8 decoded by hand, code
// page 936 from a table of every one- and two-byte code, each converted on
// its own. Checks that nothing reads past the text and that the results
// agree: the UTF-16LE form, the upper-cased text, the conversion between the
// code pages, the validity test and (936) the conversion of our own UTF-8
// messages.
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/code_page.h"

namespace {

using kop::CodePage;

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Character {
  char32_t character;  // kInvalid for a byte that starts none
  std::size_t lengthBytes;
};

// UTF-8 as the standard defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
Character DecodeUtf8(const std::string& text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b = at(0);
  if (b < 0x80) return {b, 1};
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, value = b & 0x0F;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, value = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  if (pos + length > text.size()) return {kInvalid, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = at(i);
    if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return {kInvalid, 1};
    value = value << 6 | (c & 0x3F);
  }
  return {value, length};
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// One whole conversion with a fresh descriptor; nullopt when it fails.
std::optional<std::string> Convert(const char* to, const char* from, const std::string& bytes) {
  iconv_t cd = iconv_open(to, from);
  std::string out(16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

char32_t FromUtf32(const std::string& four) {
  return static_cast<unsigned char>(four[0]) | static_cast<unsigned char>(four[1]) << 8 |
         static_cast<unsigned char>(four[2]) << 16 |
         static_cast<char32_t>(static_cast<unsigned char>(four[3])) << 24;
}

// Code page 936: every single byte from 0x80 and every pair that decodes,
// and the way back for every character met.
struct Table936 {
  std::map<std::string, char32_t> decode;
  std::map<char32_t, std::string> encode;
  Table936() {
    for (int first = 0x80; first <= 0xFF; ++first) {
      Add(std::string(1, static_cast<char>(first)));
      for (int second = 0x30; second <= 0xFF; ++second) {
        Add(std::string{static_cast<char>(first), static_cast<char>(second)});
      }
    }
  }
  void Add(const std::string& bytes) {
    const std::optional<std::string> wide = Convert("UTF-32LE", "CP936", bytes);
    if (!wide || wide->size() != 4) return;
    decode[bytes] = FromUtf32(*wide);
  }
  // The bytes of `c` in 936; nullopt when it has none.
  std::optional<std::string> Encode(char32_t c) {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    auto found = encode.find(c);
    if (found == encode.end()) {
      std::string four(4, '\0');
      for (int i = 0; i < 4; ++i) four[i] = static_cast<char>(c >> (8 * i));
      const std::optional<std::string> bytes = Convert("CP936", "UTF-32LE", four);
      found = encode.emplace(c, bytes ? *bytes : std::string()).first;
    }
    if (found->second.empty()) return std::nullopt;
    return found->second;
  }
};

Table936& Gbk() {
  static Table936 table;
  return table;
}

Character Decode(const std::string& text, std::size_t pos, CodePage codePage) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return {b, 1};
  if (codePage == CodePage::Utf8) return DecodeUtf8(text, pos);
  if (pos + 1 < text.size()) {
    const auto pair = Gbk().decode.find(text.substr(pos, 2));
    if (pair != Gbk().decode.end()) return {pair->second, 2};
  }
  const auto single = Gbk().decode.find(text.substr(pos, 1));
  if (single != Gbk().decode.end()) return {single->second, 1};
  return {kInvalid, 1};
}

std::optional<std::string> Encode(char32_t c, CodePage codePage) {
  if (codePage == CodePage::Utf8) return EncodeUtf8(c);
  return Gbk().Encode(c);
}

std::string ReferenceUtf16Le(const std::string& text, CodePage codePage) {
  std::string wide;
  auto unit = [&wide](char32_t u) {
    wide += static_cast<char>(u & 0xFF);
    wide += static_cast<char>(u >> 8 & 0xFF);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const Character c = Decode(text, pos, codePage);
    const char32_t value = c.character == kInvalid ? 0xFFFD : c.character;
    if (value >= 0x10000) {
      unit(0xD800 + ((value - 0x10000) >> 10));
      unit(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      unit(value);
    }
    pos += c.lengthBytes;
  }
  return wide;
}

std::string ReferenceUpper(const std::string& text, CodePage codePage) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string upper;
  for (std::size_t pos = 0; pos < text.size();) {
    const Character c = Decode(text, pos, codePage);
    std::optional<std::string> mapped;
    if (c.character != kInvalid) {
      const auto up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c.character), unicode));
      if (up != c.character) mapped = Encode(up, codePage);
    }
    upper += mapped ? *mapped : text.substr(pos, c.lengthBytes);
    pos += c.lengthBytes;
  }
  return upper;
}

std::string ReferenceFromUtf8(const std::string& utf8) {
  std::string bytes;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Character c = Decode(utf8, pos, CodePage::Utf8);
    const std::optional<std::string> encoded =
        c.character == kInvalid ? std::nullopt : Encode(c.character, CodePage::Gbk936);
    bytes += encoded ? *encoded : "?";
    pos += c.lengthBytes;
  }
  return bytes;
}

// The text in code page `to`; nullopt when a byte starts no character of
// `from` or a character has no place in `to`.
std::optional<std::string> ReferenceConvert(const std::string& text, CodePage from, CodePage to) {
  std::string converted;
  for (std::size_t pos = 0; pos < text.size();) {
    const Character c = Decode(text, pos, from);
    if (c.character == kInvalid) return std::nullopt;
    const std::optional<std::string> encoded =
        from == to ? text.substr(pos, c.lengthBytes) : Encode(c.character, to);
    if (!encoded) return std::nullopt;
    converted += *encoded;
    pos += c.lengthBytes;
  }
  return converted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CodePage codePage = data[0] % 2 == 0 ? CodePage::Utf8 : CodePage::Gbk936;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (kop::ToUtf16LeBytes(text, codePage) != ReferenceUtf16Le(text, codePage)) std::abort();
  if (kop::UpperCaseText(text, codePage) != ReferenceUpper(text, codePage)) std::abort();
  if (codePage == CodePage::Gbk936 && kop::FromUtf8(text, codePage) != ReferenceFromUtf8(text)) {
    std::abort();
  }
  for (CodePage to : {CodePage::Utf8, CodePage::Gbk936}) {
    if (kop::ConvertText(text, codePage, to) != ReferenceConvert(text, codePage, to)) std::abort();
  }
  if (kop::IsValidText(text, codePage) != ReferenceConvert(text, codePage, codePage).has_value()) {
    std::abort();
  }
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const kop::DecodedCharacter got = kop::DecodeCharacterAt(text, pos, codePage);
    const Character expected = Decode(text, pos, codePage);
    if (got.lengthBytes != expected.lengthBytes ||
        (got.character == kop::kNoCharacter) != (expected.character == kInvalid) ||
        (expected.character != kInvalid && got.character != expected.character)) {
      std::abort();
    }
  }
  return 0;
}
