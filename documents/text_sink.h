// Where the document readers deliver a document's text: UTF-8, in pieces,
// in reading order, paragraphs, cells, slides and pages separated by a line
// break.
#pragma once

#include <string_view>

namespace kop {

class TextSink {
 public:
  virtual ~TextSink() = default;
  // Takes the next piece; false asks the reader to stop reading the
  // document.
  virtual bool Take(std::string_view utf8) = 0;
  // Told by the PDF reader after each page's text and its line break.
  virtual void EndPage() {}
};

// How the reading of one document ended.
enum class ReadOutcome {
  kRead,        // read to its end, or to the bound of what is read
  kStopped,     // the sink asked to stop
  kUnreadable,  // not readable as its format
};

}  // namespace kop
