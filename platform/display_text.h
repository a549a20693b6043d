// Bytes in the code page to and from the text the window shows and edits.
// The engine never sees QString; this is where bytes meet the toolkit.
#pragma once

#include <QString>
#include <string>

#include "platform/code_page.h"

namespace kop {

// Decodes bytes for display; bytes that do not decode show as U+FFFD. Under
// UTF-8, a part of a path between "/" that is no UTF-8 but valid GBK (code
// page 936) is shown decoded as GBK.
QString DecodeForDisplay(const std::string& bytes, CodePage codePage);

// Encodes display text into the code page; characters the code page cannot
// hold become "?".
std::string EncodeFromDisplay(const QString& text, CodePage codePage);

// Bytes shown in an editable text box. Decoding does not always survive the
// way back (a GBK part under UTF-8, bytes that decode to nothing), so the
// exact bytes stand behind the text for as long as the box shows the text
// they were shown as; a text that differs stands for itself.
class ShownBytes {
 public:
  explicit ShownBytes(CodePage codePage) : codePage_(codePage) {}
  // Keeps `bytes` and gives the text to show for them.
  QString Show(const std::string& bytes);
  // The bytes `text` stands for: the kept bytes when `text` is the text
  // Show gave, `text` encoded in the code page otherwise.
  std::string BytesOf(const QString& text) const;

 private:
  CodePage codePage_;
  std::string bytes_;
  QString text_;
};

}  // namespace kop
