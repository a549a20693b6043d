/*
 * Converts code-page bytes to the text the window shows and back. DecodeForDisplay sends UTF-8 to
 * a decoding that can fall back to GBK part by part, and every other code page to a decoding that
 * goes one character at a time. EncodeFromDisplay does the reverse and writes "?" for what the
 * code page cannot hold. ShownBytes keeps the last bytes shown with their text, so that text left
 * unchanged maps back to exactly those bytes.
 */
#include "platform/display_text.h"

#include <QList>
#include <QStringDecoder>

namespace kop {
namespace {

// The loop moves on only by decoded.lengthBytes, so that length must be at least one. Each unit
// that does not decode becomes a single U+FFFD.
QString DecodeCharacters(const std::string& bytes, CodePage codePage) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t pos = 0; pos < bytes.size();) {
    const DecodedCharacter decoded = DecodeCharacterAt(bytes, pos, codePage);
    if (decoded.character == kNoCharacter) {
      text.append(QChar(QChar::ReplacementCharacter));
    } else {
      const char32_t ucs4[1] = {decoded.character};
      text.append(QString::fromUcs4(ucs4, 1));
    }
    pos += decoded.lengthBytes;
  }
  return text;
}

// UTF-8 text, where a part between "/" that is no UTF-8 but valid GBK is
// decoded as GBK: names unpacked from legacy archives. "/" is never a byte
// of a GBK character, so the parts split cleanly.
QString DecodeUtf8OrGbkParts(const std::string& bytes) {
  // The whole string is tried as UTF-8 first; it is split at "/" only when that decoding reports
  // an error.
  QStringDecoder whole(QStringDecoder::Utf8);
  QString text = whole(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!whole.hasError()) return text;
  text.clear();
  // The loop runs while `from` equals the size, so a trailing "/" gives an empty last part. For
  // "a/": the first part is "a", then "/" is added and `from` becomes 2; the next find gives npos,
  // clamped to 2, so the part is "" and the loop breaks.
  for (std::size_t from = 0; from <= bytes.size();) {
    const std::size_t slash = std::min(bytes.find('/', from), bytes.size());
    const std::string part = bytes.substr(from, slash - from);
    // A part that is invalid under both encodings goes to fromUtf8, which replaces its bad
    // sequences.
    if (!IsValidText(part, CodePage::Utf8) && IsValidText(part, CodePage::Gbk936)) {
      text += DecodeCharacters(part, CodePage::Gbk936);
    } else {
      text += QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size()));
    }
    // The loop breaks before the separator is added, so the text never gets a "/" after its last
    // part.
    if (slash == bytes.size()) break;
    text += QLatin1Char('/');
    from = slash + 1;
  }
  return text;
}

}  // namespace

QString DecodeForDisplay(const std::string& bytes, CodePage codePage) {
  if (codePage == CodePage::Utf8) return DecodeUtf8OrGbkParts(bytes);
  return DecodeCharacters(bytes, codePage);
}

std::string EncodeFromDisplay(const QString& text, CodePage codePage) {
  if (codePage == CodePage::Utf8) return text.toStdString();
  std::string bytes;
  for (char32_t character : text.toUcs4()) {
    // Each character the code page cannot encode becomes exactly one '?' byte.
    if (!EncodeCharacter(character, codePage, &bytes)) bytes.push_back('?');
  }
  return bytes;
}

// Both the bytes and their text are stored so that BytesOf can tell when the text is unchanged.
QString ShownBytes::Show(const std::string& bytes) {
  bytes_ = bytes;
  text_ = DecodeForDisplay(bytes, codePage_);
  return text_;
}

std::string ShownBytes::BytesOf(const QString& text) const {
  // A GBK part shown under UTF-8 comes back as its GBK bytes while the text is unchanged. Once the
  // text is edited, it is encoded as UTF-8 instead.
  return text == text_ ? bytes_ : EncodeFromDisplay(text, codePage_);
}

}  // namespace kop
