// Finds a keyword in text that arrives in pieces, letter case ignored by
// Unicode's simple upper-case mapping, as the name test ignores it. A piece
// may end inside a character or inside the keyword: the finder carries over
// what it needs, so memory does not grow with the text.
#pragma once

#include <string>
#include <string_view>

#include "documents/text_sink.h"

namespace kop {

// Upper-cases UTF-8 text character by character (Unicode's simple mapping,
// whatever the process's locale). Bytes that start no valid character stay
// as they are.
std::string UpperCaseUtf8(std::string_view utf8);

class TextFinder : public TextSink {
 public:
  // `utf8Keyword` is the keyword as UTF-8; an empty one is never found.
  explicit TextFinder(std::string_view utf8Keyword);

  // Forgets the text taken so far, for the next document.
  void Restart();

  // False (stop) once the keyword has been found.
  bool Take(std::string_view utf8) override;

  bool Found() const { return found_; }

 private:
  std::string keyword_;  // upper-cased
  std::string window_;   // the upper-cased tail carried over, then the piece
  std::string partial_;  // a character cut at the end of the last piece
  bool found_ = false;
};

}  // namespace kop
