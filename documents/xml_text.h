// The text of one XML part of an office document, read with a streaming
// parser: which elements hold words, which end a paragraph and which stand
// for a tab or a line break depends on the vocabulary. Names are matched by
// their local part, so the prefixes a producer chose play no part.
#pragma once

#include <cstddef>
#include <memory>

#include "documents/text_sink.h"

namespace kop {

enum class XmlVocabulary {
  kWordprocessing,  // runs' text (w:t), paragraphs (w:p), tabs and breaks in runs
  kSpreadsheet,     // shared and inline strings (t in si and is), phonetic runs left out
  kPresentation,    // DrawingML text (a:t), paragraphs (a:p), breaks (a:br)
  kOpenDocument,    // paragraphs and headings (text:p, text:h), spaces, tabs,
                    // line breaks; annotations and tracked changes left out
};

// Parses one part from pieces of its bytes. Doctype declarations are
// refused (office formats have none), which also keeps entity expansion
// out; nesting deeper than kMaxXmlDepth is refused.
class XmlTextReader {
 public:
  XmlTextReader(XmlVocabulary vocabulary, TextSink& sink);
  ~XmlTextReader();
  XmlTextReader(const XmlTextReader&) = delete;
  XmlTextReader& operator=(const XmlTextReader&) = delete;

  // Parses the next piece; `last` marks the end of the part. False once the
  // part turned out malformed or the sink asked to stop; later calls then do
  // nothing.
  bool Feed(const char* data, std::size_t sizeBytes, bool last);

  // kStopped when the sink asked to stop, kUnreadable when the part is not
  // well-formed (as far as it was fed), else kRead.
  ReadOutcome Outcome() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

constexpr int kMaxXmlDepth = 10000;
// A single token (a tag with its attributes, a comment, a processing
// instruction) longer than this makes the part unreadable: the parser
// holds a token whole. Character data has no such bound, it is delivered
// as it comes.
constexpr std::size_t kMaxXmlTokenBytes = 8u << 20;

}  // namespace kop
