// The keyword test of a request: the name rule and the content scan
// together, with the keyword's forms prepared once per request and used for
// every file of the walk. Reports through its result; turning a failure into
// the searcher's exception is left to the searcher.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "platform/code_page.h"
#include "search/keyword_scanner.h"

// Which byte forms of the keyword the test looks for.
enum class KeywordForms {
  // The keyword's own bytes, its UTF-16LE bytes and, when it holds a
  // character outside ASCII, its bytes in the other 8-bit encoding: code page
  // 936 under UTF-8, UTF-8 under code page 936.
  AllThree,
  // The keyword's own bytes and its UTF-16LE bytes only.
  OwnAndWide,
};

// The scan form of 8-bit text in `codePage`: its bytes, folding where a byte
// is a letter a-z or A-Z of the text, never where it is the second byte of a
// double-byte character.
ScanForm EightBitScanForm(const std::string& text, kop::CodePage codePage);

// The scan form of UTF-16LE bytes: a unit that is a letter a-z or A-Z folds
// in its low byte; its high byte, and both bytes of every other unit, compare
// exactly.
ScanForm WideScanForm(const std::string& utf16LeBytes);

class KeywordMatcher {
 public:
  KeywordMatcher(kop::CodePage codePage, KeywordForms forms);

  // Prepares the tests that follow for `keyword`. An empty keyword asks for
  // no test: every name holds it.
  void Prepare(const std::string& keyword);

  // The keyword of the latest Prepare ("" before the first).
  const std::string& Keyword() const { return keyword_; }

  // The keyword's bytes in the other 8-bit encoding, or "" when it has none:
  // an ASCII keyword, strict forms, or a character the other table lacks.
  const std::string& OtherForm() const { return otherForm_; }

  // The name test: the upper-cased keyword occurs in the upper-cased name (as
  // the code page defines, never from the second byte of a double-byte
  // character), or else the other form occurs in it as it does in content:
  // only the keyword's letters a-z and A-Z match in either case.
  bool NameHolds(const std::string& name) const;

  // The name test on the part of `path` after its last "/", then, when that
  // fails, the content test on the regular file at `path`. Never throws for
  // the file's sake: CannotOpen and CannotRead tell a failure. Once
  // `*cancel` turns true, reads fail, so a long scan ends within one piece
  // with CannotRead. Matchers of different threads may test at once.
  KeywordResult FileHolds(const std::string& path, const std::atomic<bool>* cancel = nullptr);

  // The content scan as Prepare set it up, for a scan of every place
  // (FileScan) with the same forms.
  KeywordScanner& ContentScanner() { return scanner_; }

  // Asked before every piece of a content read: false ends the read, which
  // then gives CannotRead. Only the searcher's own thread sets one.
  void SetKeepGoing(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }

 private:
  kop::CodePage codePage_;
  KeywordForms forms_;
  std::string keyword_;
  std::string upperKeyword_;
  std::string otherForm_;
  KeywordScanner scanner_;
  std::function<bool()> keepGoing_;
  KeywordScanner otherFormScanner_;  // the other form alone, for names
};
