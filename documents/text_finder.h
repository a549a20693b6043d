// Finds a keyword in text that arrives in pieces, letter case ignored by
// Unicode's simple upper-case mapping, as the name test ignores it (or, with
// the letter-case rule, compared exactly). A piece may end inside a
// character or inside the keyword: the finder carries over what it needs, so
// memory does not grow with the text. The hit finders below give every place
// with its line, as a whole word only where asked, or every match of a
// regular expression line by line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "documents/text_sink.h"
#include "platform/document_text.h"

namespace kop {

class TextRegex;

// Upper-cases UTF-8 text character by character (Unicode's simple mapping,
// whatever the process's locale). Bytes that start no valid character stay
// as they are.
std::string UpperCaseUtf8(std::string_view utf8);

class TextFinder : public TextSink {
 public:
  // `utf8Keyword` is the keyword as UTF-8; an empty one is never found.
  // `matchCase`: letter case is significant, nothing is upper-cased.
  explicit TextFinder(std::string_view utf8Keyword, bool matchCase = false);

  // Forgets the text taken so far, for the next document.
  void Restart();

  // False (stop) once the keyword has been found.
  bool Take(std::string_view utf8) override;

  bool Found() const { return found_; }

  // The keyword as it is looked for: upper-cased unless letter case is
  // significant.
  const std::string& UpperKeyword() const { return keyword_; }
  bool MatchCase() const { return matchCase_; }

 private:
  std::string keyword_;  // upper-cased unless matchCase_
  bool matchCase_ = false;
  std::string window_;   // the upper-cased tail carried over, then the piece
  std::string partial_;  // a character cut at the end of the last piece
  bool found_ = false;
};

// Hands a hit finder's hits to its taker, each with its line cut around
// it: the first alone when `firstOnly`, and after kMaxDocumentHits a
// nullptr in place of the next; the finder has stopped after either.
class HitHandover {
 public:
  using HitTaker = void (*)(void* context, const DocumentHit* hit);
  HitHandover(HitTaker take, void* context, bool firstOnly)
      : take_(take), context_(context), firstOnly_(firstOnly) {}

  // False when kMaxDocumentHits were handed over already: hands over
  // nullptr and stops instead.
  bool Wants();
  // Cuts `hit`'s text around the span [spanBegin, spanEnd) of it, to at most
  // kMaxDocumentHitTextBytes, and hands the hit over.
  void Give(DocumentHit& hit, std::size_t spanBegin, std::size_t spanEnd);

  bool Stopped() const { return stopped_; }
  std::size_t Given() const { return given_; }

 private:
  HitTaker take_;
  void* context_;
  bool firstOnly_;
  std::size_t given_ = 0;
  bool stopped_ = false;
};

// Finds every place of a finder's keyword in a document's text, as the
// finder would find the first (the same upper-casing, across piece and
// line boundaries alike), and hands each over with its line of text (a
// paragraph, a cell, a slide's text line; a PDF's page too) cut around it.
// Places do not overlap. Holds a window of the text, not the text: memory
// stays within some hundreds of KiB whatever the document's size.
class TextHitFinder : public TextSink {
 public:
  using HitTaker = HitHandover::HitTaker;
  // `pages`: the text comes from a PDF, whose reader tells the end of each
  // page (EndPage); the hits then carry their page. `wholeWord`: only the
  // places with no letter or digit right before and after them count.
  // `firstOnly`: the finder stops (Take says false) after the first hit.
  TextHitFinder(const TextFinder& finder, bool pages, HitTaker take, void* context, bool wholeWord = false,
                bool firstOnly = false);

  // False (stop) once more places were found than kMaxDocumentHits: the
  // last one that fits has been handed over, then nullptr.
  bool Take(std::string_view utf8) override;
  void EndPage() override;
  // After the document's last piece: hands over the places that waited for
  // the text after them.
  void Finish();

  std::size_t HitsGiven() const { return handover_.Given(); }

 private:
  // Hands over the places of the window whose line is known: all of them
  // when `last`, else those far enough from the window's end; then drops
  // what no later place needs.
  void Look(bool last);
  void Give(std::size_t begin, std::size_t end, bool last);

  // True when the place [begin, end) of the window is a whole word; `last`
  // as for Look.
  bool IsWholeWordAt(std::size_t begin, std::size_t end, bool last) const;

  std::string keyword_;  // as the finder looks for it
  bool matchCase_;
  bool wholeWord_;
  bool pages_;
  HitHandover handover_;
  std::string text_;                     // the window: the text from textStart_ on
  std::uint64_t textStart_ = 0;          // in the whole text
  char byteBeforeText_ = '\n';           // "\n" at the start of the text
  std::uint64_t linesBefore_ = 0;        // paragraphs with text ended before textStart_
  std::uint64_t pagesBefore_ = 0;        // pages ended at or before textStart_
  std::vector<std::uint64_t> pageEnds_;  // after textStart_
  std::uint64_t lookFrom_ = 0;           // places start here or later
  // Paragraphs with text ended in the window before countedTo_
  // (relative), for the places in order.
  std::size_t countedTo_ = 0;
  std::uint64_t countedLines_ = 0;
};

// Every match of a regular expression in a document's text, tried line by
// line (the lines of TextHitFinder: a paragraph, a cell, a slide's text
// line, a line of a PDF's page; empty lines are not tried), each handed
// over with its line cut around it, as TextHitFinder hands its places
// over. A line longer than kMaxRegexLineBytes is tried in parts
// (platform/text_regex.h). Matches do not overlap.
class RegexHitFinder : public TextSink {
 public:
  using HitTaker = HitHandover::HitTaker;
  // `regex` outlives the finder; the rest as for TextHitFinder.
  RegexHitFinder(const TextRegex& regex, bool pages, HitTaker take, void* context, bool firstOnly = false);

  bool Take(std::string_view utf8) override;
  void EndPage() override;
  // After the document's last piece: tries the line that waited for its end.
  void Finish();

  std::size_t HitsGiven() const { return handover_.Given(); }

 private:
  // Tries what is held of the current line: `ended` when the line ends
  // there, else a part is cut off its front.
  void TryLine(bool ended);
  void Give(const std::string& text, std::size_t begin, std::size_t end, bool cutBefore, bool cutAfter);

  const TextRegex& regex_;
  bool pages_;
  HitHandover handover_;
  std::string line_;              // the current line, or what is left of it after cut parts
  bool lineCut_ = false;          // a part of the current line was tried already
  bool lineHasText_ = false;      // the current line is not empty
  std::uint64_t paragraphs_ = 0;  // lines with text ended before the current one
  std::uint64_t pagesEnded_ = 0;
};

}  // namespace kop
