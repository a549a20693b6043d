// The keyword test of a request: the name rule and the content scan
// together, with the keyword's forms prepared once per request and used for
// every file of the walk, under the request's keyword rules (whole word,
// letter case, regular expression, pinyin; search/search_criteria.h).
// Reports through its result; turning a failure into the searcher's
// exception is left to the searcher.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/document_text.h"
#include "search/keyword_scanner.h"
#include "search/search_criteria.h"

namespace kop {

class TextRegex;

class RegexContent;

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
// double-byte character; read as the code page's text for the word rule.
ScanForm EightBitScanForm(const std::string& text, CodePage codePage);

// The scan form of UTF-16LE bytes: a unit that is a letter a-z or A-Z folds
// in its low byte; its high byte, and both bytes of every other unit, compare
// exactly.
ScanForm WideScanForm(const std::string& utf16LeBytes);

// The text rules of documents that go with keyword rules.
TextRules TextRulesOf(const KeywordRules& rules);

// For a keyword taken as a regular expression (in `codePage`, converted to
// UTF-8 as the search converts it): "" when it compiles, else RE2's reason,
// for the user ("missing ): (abc").
std::string RegexKeywordProblem(const std::string& keyword, CodePage codePage);

class KeywordMatcher {
 public:
  KeywordMatcher(CodePage codePage, KeywordForms forms);
  ~KeywordMatcher();
  KeywordMatcher(const KeywordMatcher&) = delete;
  KeywordMatcher& operator=(const KeywordMatcher&) = delete;

  // Prepares the tests that follow for `keyword` under `rules`. An empty
  // keyword asks for no test: every name holds it. A keyword taken as a
  // regular expression that does not compile (see RegexKeywordProblem) is
  // held by nothing.
  void Prepare(const std::string& keyword, const KeywordRules& rules = KeywordRules());

  // The keyword and rules of the latest Prepare ("" and none before the
  // first).
  const std::string& Keyword() const { return keyword_; }
  const KeywordRules& Rules() const { return rules_; }

  // The keyword's bytes in the other 8-bit encoding, or "" when it has none:
  // an ASCII keyword, strict forms, a regular expression, or a character
  // the other table lacks.
  const std::string& OtherForm() const { return otherForm_; }

  // The name test. A keyword: the upper-cased keyword occurs in the
  // upper-cased name (as the code page defines, never from the second byte
  // of a double-byte character), or else the other form occurs in it as it
  // does in content: only the keyword's letters a-z and A-Z match in either
  // case. With the letter-case rule nothing is upper-cased or folded; with
  // the word rule an occurrence counts where it stands as a whole word in
  // the name, read in its encoding. A regular expression: it matches the
  // name decoded to UTF-8 from the code page or, with all three forms, from
  // the other 8-bit encoding where the name is written in it (NameReadings).
  // With the pinyin rule, an ASCII keyword (or pattern) also tries the
  // pinyin readings of a name holding Chinese characters, in either of
  // those decodings, full and by initials, letter case ignored, under the
  // word rule alike.
  bool NameHolds(const std::string& name) const;

  // The name test on the part of `path` after its last "/", then, when that
  // fails, the content test on the regular file at `path`: the byte forms
  // (KeywordScanner, under the word rule where it is on), or the lines of a
  // regular expression (RegexContent). Never throws for the file's sake:
  // CannotOpen and CannotRead tell a failure. Once `*cancel` turns true,
  // reads fail, so a long scan ends within one piece with CannotRead.
  // Matchers of different threads may test at once.
  // `*archiveStart` (when given) is set when the content was read and its
  // first bytes are an archive's (HasArchiveSignature): what the read
  // shows at no cost of its own.
  KeywordResult FileHolds(const std::string& path, const std::atomic<bool>* cancel = nullptr,
                          bool* archiveStart = nullptr);

  // The content test alone on the open file `file` (the name test left to
  // the caller): as FileHolds tests a file's content, from the file's
  // current position, for SizeBytes() bytes.
  KeywordResult ContentHolds(ReadableFile& file);

  // The content scan of a keyword as Prepare set it up, for a scan of every
  // place (FileScan) with the same forms and word rule.
  KeywordScanner& ContentScanner() { return scanner_; }

  // The content test of a regular expression as Prepare set it up, for a
  // scan of every match (RegexFileScan); nullptr for a plain keyword and
  // for a pattern that does not compile.
  RegexContent* RegexScan() { return regexContent_.get(); }

  // True when the latest Prepare was for a regular expression.
  bool IsRegex() const { return rules_.regex && !keyword_.empty(); }

  // Asked before every piece of a content read: false ends the read, which
  // then gives CannotRead. Only the searcher's own thread sets one.
  void SetKeepGoing(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }

 private:
  // The literal keyword's test of `name` as written in the code page.
  bool LiteralNameHolds(const std::string& name) const;
  // The name as UTF-8 text, as patterns and the pinyin rule read it: decoded
  // from the code page and, with all three forms, from the other 8-bit
  // encoding where the name is written in it.
  std::vector<std::string> NameReadings(const std::string& name) const;
  // The tests of the pinyin rule on a name's reading `utf8Name`.
  bool PinyinHolds(const std::string& utf8Name) const;
  // True when the pinyin reading `text` holds the keyword (or matches the
  // pattern), letter case ignored, under the word rule.
  bool ReadingHolds(const std::string& text) const;

  CodePage codePage_;
  KeywordForms forms_;
  std::string keyword_;
  KeywordRules rules_;
  std::string upperKeyword_;  // as names are compared: upper-cased unless letter case counts
  std::string otherForm_;
  KeywordScanner scanner_;
  std::function<bool()> keepGoing_;
  KeywordScanner otherFormScanner_;  // the other form alone, for names
  // A regular expression, as the names and the content meet it.
  std::unique_ptr<TextRegex> regex_;
  std::unique_ptr<RegexContent> regexContent_;
  // The pinyin rule: the pattern for the readings (case ignored) when the
  // keyword is a regular expression, else the lower-cased keyword; off for a
  // keyword outside ASCII.
  bool pinyin_ = false;
  std::string pinyinKeyword_;
  std::unique_ptr<TextRegex> pinyinRegex_;
};

}  // namespace kop
