#include "search/keyword_matcher.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/archive_signature.h"
#include "platform/file_system.h"
#include "platform/pinyin.h"
#include "platform/text_regex.h"
#include "platform/word_edges.h"
#include "search/regex_scan.h"

namespace kop {
namespace {

bool IsAsciiLetter(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

WordReading ReadingOf(CodePage codePage) {
  return codePage == CodePage::Gbk936 ? WordReading::kGbk936 : WordReading::kUtf8;
}

// A name as UTF-8 text: itself where it is already UTF-8, else decoded from
// the code page, bytes that do not decode as U+FFFD.
std::string NameAsUtf8(const std::string& name, CodePage codePage) {
  if (codePage == CodePage::Utf8 || IsAscii(name)) {
    bool valid = true;
    for (std::size_t pos = 0; valid && pos < name.size();) {
      const DecodedCharacter decoded = DecodeUtf8At(name, pos);
      valid = decoded.character != kNoCharacter;
      pos += decoded.lengthBytes;
    }
    if (valid) return name;
  }
  return ToUtf8(name, codePage);
}

// True when text[at, at + length) stands in the whole of `text`, read as
// `reading`, as a whole word.
bool IsWholeWordIn(const std::string& text, std::size_t at, std::size_t length, WordReading reading) {
  MatchInText match;
  match.bytes = text.data();
  match.sizeBytes = text.size();
  match.at = at;
  match.length = length;
  return IsWholeWord(match, reading);
}

// True when `needle` occurs in `text` as the word rule (when on) asks,
// `text` read as `reading`; an occurrence that begins on the second byte of
// a double-byte character of `codePage` does not count.
bool OccursIn(const std::string& text, const std::string& needle, bool wholeWord, WordReading reading,
              CodePage codePage) {
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    // An occurrence that begins on the second byte of a double-byte
    // character is no match: count the run of lead bytes just before it.
    std::size_t leadRun = 0;
    while (leadRun < at && IsLeadByte(static_cast<unsigned char>(text[at - leadRun - 1]), codePage)) {
      ++leadRun;
    }
    if (leadRun % 2 != 0) continue;
    if (!wholeWord || IsWholeWordIn(text, at, needle.size(), reading)) return true;
  }
  return false;
}

// A file whose reads fail once a cancel flag turns true or the caller no
// longer wants them (either may be absent).
class CancellableFile : public ReadableFile {
 public:
  CancellableFile(ReadableFile& file, const std::atomic<bool>* cancel, const std::function<bool()>* keepGoing)
      : file_(file), cancel_(cancel), keepGoing_(keepGoing) {}
  std::uint64_t SizeBytes() const override { return file_.SizeBytes(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) return -1;
    if (keepGoing_ != nullptr && !(*keepGoing_)()) return -1;
    return file_.Read(buffer, count);
  }
  DataRun SkipToData() override { return file_.SkipToData(); }
  std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    return file_.ReadAt(offset, buffer, count);
  }

 private:
  ReadableFile& file_;
  const std::atomic<bool>* cancel_;
  const std::function<bool()>* keepGoing_;
};

// Tells whether the first bytes a scan reads begin like an archive.
class FirstBytesWatch : public ReadableFile {
 public:
  FirstBytesWatch(ReadableFile& file, bool* archiveStart) : file_(file), archiveStart_(archiveStart) {}
  std::uint64_t SizeBytes() const override { return file_.SizeBytes(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    const std::int64_t got = file_.Read(buffer, count);
    if (first_ && got > 0) *archiveStart_ = HasArchiveSignature(buffer, static_cast<std::size_t>(got));
    first_ = false;
    return got;
  }
  DataRun SkipToData() override {
    const DataRun run = file_.SkipToData();
    // A file that starts with a hole starts with zeros: no signature.
    if (run.holeBytes > 0) first_ = false;
    return run;
  }
  std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    return file_.ReadAt(offset, buffer, count);
  }

 private:
  ReadableFile& file_;
  bool* archiveStart_;
  bool first_ = true;
};

}  // namespace

ScanForm EightBitScanForm(const std::string& text, CodePage codePage) {
  ScanForm form{text, std::vector<bool>(text.size(), false), ReadingOf(codePage)};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A second byte may look like a letter (GBK 0x81 0x41 and 0x81 0x61 are
    // two characters): it is part of its character, never a letter.
    if (IsLeadByte(byte, codePage)) {
      ++i;
      continue;
    }
    form.folds[i] = IsAsciiLetter(byte);
  }
  return form;
}

ScanForm WideScanForm(const std::string& utf16LeBytes) {
  ScanForm form{utf16LeBytes, std::vector<bool>(utf16LeBytes.size(), false), WordReading::kUtf16Le};
  for (std::size_t i = 0; i + 1 < utf16LeBytes.size(); i += 2) {
    form.folds[i] = utf16LeBytes[i + 1] == '\0' && IsAsciiLetter(static_cast<unsigned char>(utf16LeBytes[i]));
  }
  return form;
}

TextRules TextRulesOf(const KeywordRules& rules) {
  TextRules text;
  text.wholeWord = rules.wholeWord;
  text.matchCase = rules.matchCase;
  text.regex = rules.regex;
  return text;
}

std::string RegexKeywordProblem(const std::string& keyword, CodePage codePage) {
  // Bytes that do not decode would all read as U+FFFD, and match any other
  // bytes that do not.
  if (!IsValidText(keyword, codePage)) {
    return codePage == CodePage::Utf8 ? "not valid UTF-8" : "not valid text of code page 936";
  }
  return RegexProblem(ToUtf8(keyword, codePage));
}

KeywordMatcher::KeywordMatcher(CodePage codePage, KeywordForms forms) : codePage_(codePage), forms_(forms) {}

KeywordMatcher::~KeywordMatcher() = default;

void KeywordMatcher::Prepare(const std::string& keyword, const KeywordRules& rules) {
  keyword_ = keyword;
  rules_ = rules;
  otherForm_.clear();
  upperKeyword_.clear();
  regexContent_.reset();
  regex_.reset();
  pinyinRegex_.reset();
  pinyinKeyword_.clear();
  scanner_.SetWholeWord(rules.wholeWord);
  // The pinyin readings are ASCII: a keyword outside it never meets them.
  pinyin_ = rules.pinyin && !keyword.empty() && IsAscii(keyword);
  if (rules.regex && !keyword.empty()) {
    scanner_.SetForms(ScanForm(), ScanForm());
    otherFormScanner_.SetForms(ScanForm(), ScanForm());
    const std::string pattern = ToUtf8(keyword, codePage_);
    std::string error;
    regex_ = TextRegex::Compile(pattern, {rules.matchCase, rules.wholeWord}, &error);
    if (regex_)
      regexContent_ = std::make_unique<RegexContent>(*regex_, codePage_, forms_ == KeywordForms::AllThree);
    if (pinyin_) pinyinRegex_ = TextRegex::Compile(pattern, {false, rules.wholeWord}, &error);
    return;
  }
  upperKeyword_ = rules.matchCase ? keyword : UpperCaseText(keyword, codePage_);
  // An ASCII keyword has the same bytes in both 8-bit encodings.
  if (forms_ == KeywordForms::AllThree && !IsAscii(keyword)) {
    otherForm_ = ConvertText(keyword, codePage_, OtherEightBitCodePage(codePage_)).value_or(std::string());
  }
  ScanForm ownForm = EightBitScanForm(keyword, codePage_);
  // Its bytes are the keyword in either 8-bit encoding: the text around a
  // place tells which.
  if (IsAscii(keyword)) ownForm.reading = WordReading::kEitherEightBit;
  ScanForm wideForm = WideScanForm(ToUtf16LeBytes(keyword, codePage_));
  ScanForm otherForm = EightBitScanForm(otherForm_, OtherEightBitCodePage(codePage_));
  if (rules.matchCase) {
    for (ScanForm* form : {&ownForm, &wideForm, &otherForm}) form->folds.assign(form->bytes.size(), false);
  }
  scanner_.SetForms(ownForm, wideForm, otherForm);
  otherFormScanner_.SetForms(otherForm, ScanForm());
  if (pinyin_) {
    for (char c : keyword) pinyinKeyword_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
  }
}

std::vector<std::string> KeywordMatcher::NameReadings(const std::string& name) const {
  std::vector<std::string> readings{NameAsUtf8(name, codePage_)};
  // A name left in the other 8-bit encoding (an old archive unpacked here)
  // reads in it too, as the plain keyword's other form finds it: UTF-8 where
  // it decodes so, which other text rarely does, else code page 936. The
  // window shows names by the same rule.
  if (forms_ == KeywordForms::AllThree && !IsAscii(name)) {
    const CodePage shown = IsValidText(name, CodePage::Utf8) ? CodePage::Utf8 : CodePage::Gbk936;
    if (shown != codePage_) readings.push_back(ToUtf8(name, shown));
  }
  return readings;
}

bool KeywordMatcher::NameHolds(const std::string& name) const {
  if (!IsRegex() && LiteralNameHolds(name)) return true;
  if (!IsRegex() && !pinyin_) return false;
  for (const std::string& reading : NameReadings(name)) {
    if (IsRegex() && regex_ != nullptr && regex_->Matches(reading)) return true;
    if (pinyin_ && PinyinHolds(reading)) return true;
  }
  return false;
}

bool KeywordMatcher::LiteralNameHolds(const std::string& name) const {
  // Upper-casing keeps letters letters and the rest as it is: the word rule
  // reads the upper-cased name as it would the name.
  const std::string upperName = rules_.matchCase ? name : UpperCaseText(name, codePage_);
  if (OccursIn(upperName, upperKeyword_, rules_.wholeWord, ReadingOf(codePage_), codePage_)) return true;
  // A name written in the other encoding (a legacy archive unpacked here) is
  // compared as content is: byte for byte, only the keyword's letters folded
  // (none with the letter-case rule).
  if (!rules_.wholeWord) return otherFormScanner_.BytesHold(name.data(), name.size());
  const WordReading otherReading = ReadingOf(OtherEightBitCodePage(codePage_));
  ScanHit found;
  for (std::size_t from = 0; otherFormScanner_.FindFirst(name.data(), name.size(), from, &found);) {
    const auto at = static_cast<std::size_t>(found.offset);
    if (IsWholeWordIn(name, at, found.sizeBytes, otherReading)) return true;
    from = at + 1;
  }
  return false;
}

bool KeywordMatcher::PinyinHolds(const std::string& utf8Name) const {
  // A name of ASCII alone has no Chinese character to read.
  if (IsAscii(utf8Name)) return false;
  PinyinReadings readings;
  if (!ReadPinyin(utf8Name, &readings)) return false;
  return ReadingHolds(readings.full) || ReadingHolds(readings.initials);
}

bool KeywordMatcher::ReadingHolds(const std::string& text) const {
  if (IsRegex()) return pinyinRegex_ != nullptr && pinyinRegex_->Matches(text);
  return OccursIn(text, pinyinKeyword_, rules_.wholeWord, WordReading::kUtf8, CodePage::Utf8);
}

KeywordResult KeywordMatcher::FileHolds(const std::string& path, const std::atomic<bool>* cancel,
                                        bool* archiveStart) {
  if (archiveStart != nullptr) *archiveStart = false;
  // Linux names cannot hold "/", so the name is what follows the last one
  // whatever the code page.
  if (NameHolds(path.substr(path.rfind('/') + 1))) return KeywordResult::Held;
  // A pattern that does not compile finds nothing to read for.
  if (IsRegex() && !regexContent_) return KeywordResult::NotHeld;
  // A file that would not be read is not opened either.
  if (keepGoing_ && !keepGoing_()) return KeywordResult::CannotRead;
  std::unique_ptr<ReadableFile> file = CurrentFileSystem().OpenRegularFile(path);
  if (!file) return KeywordResult::CannotOpen;
  std::optional<FirstBytesWatch> watch;
  if (archiveStart != nullptr) watch.emplace(*file, archiveStart);
  ReadableFile& read = watch ? static_cast<ReadableFile&>(*watch) : *file;
  if (cancel == nullptr && !keepGoing_) {
    return regexContent_ ? regexContent_->ScanFile(read) : scanner_.ScanFile(read);
  }
  CancellableFile cancellable(read, cancel, keepGoing_ ? &keepGoing_ : nullptr);
  return regexContent_ ? regexContent_->ScanFile(cancellable) : scanner_.ScanFile(cancellable);
}

KeywordResult KeywordMatcher::ContentHolds(ReadableFile& file) {
  if (IsRegex() && !regexContent_) return KeywordResult::NotHeld;
  if (!keepGoing_) return regexContent_ ? regexContent_->ScanFile(file) : scanner_.ScanFile(file);
  CancellableFile cancellable(file, nullptr, &keepGoing_);
  return regexContent_ ? regexContent_->ScanFile(cancellable) : scanner_.ScanFile(cancellable);
}

}  // namespace kop
