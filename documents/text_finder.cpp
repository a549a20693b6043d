#include "documents/text_finder.h"

#include <string.h>

#include <algorithm>

#include "platform/code_page.h"

namespace kop {
namespace {

// The length of the well-formed character that starts at `text[pos]`, 0
// when none does; *character receives it.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t* character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead < 0x80) {
    *character = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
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
    return 0;
  }
  if (pos + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  value = (value << 6) | (byte(1) & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  *character = value;
  return length;
}

void AppendUpperCase(std::string_view utf8, std::string* out) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[pos]);
    if (byte < 0x80) {
      out->push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 0x20) : static_cast<char>(byte));
      ++pos;
      continue;
    }
    char32_t character;
    const std::size_t length = DecodeUtf8(utf8, pos, &character);
    if (length == 0) {
      out->push_back(static_cast<char>(byte));
      ++pos;
      continue;
    }
    AppendUtf8(SimpleUpperCase(character), out);
    pos += length;
  }
}

// Where a character that the text's end cuts short begins; the text's size
// when it ends whole.
std::size_t CompleteLength(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return need > back ? text.size() - back : text.size();
  }
  return text.size();
}

}  // namespace

std::string UpperCaseUtf8(std::string_view utf8) {
  std::string upper;
  upper.reserve(utf8.size());
  AppendUpperCase(utf8, &upper);
  return upper;
}

TextFinder::TextFinder(std::string_view utf8Keyword) : keyword_(UpperCaseUtf8(utf8Keyword)) {}

void TextFinder::Restart() {
  window_.clear();
  partial_.clear();
  found_ = false;
}

bool TextFinder::Take(std::string_view utf8) {
  if (found_ || keyword_.empty()) return !found_;
  std::string joined;
  if (!partial_.empty()) {
    joined = partial_;
    joined.append(utf8);
    utf8 = joined;
  }
  const std::size_t complete = CompleteLength(utf8);
  AppendUpperCase(utf8.substr(0, complete), &window_);
  partial_.assign(utf8.substr(complete));
  if (memmem(window_.data(), window_.size(), keyword_.data(), keyword_.size()) != nullptr) {
    found_ = true;
    return false;
  }
  // Keep the tail that the keyword could start in and end in the next piece.
  const std::size_t keep = std::min(window_.size(), keyword_.size() - 1);
  window_.erase(0, window_.size() - keep);
  return true;
}

}  // namespace kop
