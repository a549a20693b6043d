#include "search/keyword_hits.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/file_system.h"
#include "search/keyword_scanner.h"
#include "search/regex_scan.h"

namespace kop {
namespace {

// At most this many lines around a hit: what is read stays bounded.
constexpr std::size_t kMostContextLines = 64;

CodePage CodePageOf(TextEncoding encoding) {
  return encoding == TextEncoding::Gbk936 ? CodePage::Gbk936 : CodePage::Utf8;
}

TextEncoding EncodingOf(CodePage codePage) {
  return codePage == CodePage::Gbk936 ? TextEncoding::Gbk936 : TextEncoding::Utf8;
}

std::string Decode(const std::string& bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf16Le) return Utf16LeToUtf8(bytes);
  return ToUtf8(bytes, CodePageOf(encoding));
}

DecodedCharacter CharacterAt(const std::string& bytes, std::size_t pos, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf16Le) return DecodeUtf16LeAt(bytes, pos);
  return DecodeCharacterAt(bytes, pos, CodePageOf(encoding));
}

// What a binary file's text around a hit, and the runs of its start, are
// made of.
bool IsPrintable(char32_t character) {
  if (character == kNoCharacter || character == 0xFFFD) return false;
  if (character == '\t') return true;
  return character >= 0x20 && character != 0x7F && !(character >= 0x80 && character < 0xA0);
}

// The bytes without an incomplete character at their end, where something
// cut them.
std::size_t CompleteBytes(const std::string& bytes, TextEncoding encoding) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const DecodedCharacter decoded = CharacterAt(bytes, pos, encoding);
    // A character the end cuts short decodes as none; a longer one cannot
    // be cut.
    if (decoded.character == kNoCharacter && bytes.size() - pos < 4) return pos;
    pos += decoded.lengthBytes;
  }
  return bytes.size();
}

// 8-bit text whose encoding the keyword does not tell (an ASCII keyword has
// the same bytes in both): UTF-8 when it decodes so, which other text
// rarely does; else code page 936 when it decodes so; else the search's.
// Where the text is cut off, a character the cut split does not count.
TextEncoding EightBitEncodingOf(const std::string& bytes, bool cutBefore, bool cutAfter, CodePage codePage) {
  std::size_t from = 0;
  while (cutBefore && from < bytes.size() && from < 3 && IsUtf8Continuation(bytes[from])) ++from;
  std::string utf8 = bytes.substr(from);
  if (cutAfter) utf8.resize(CompleteBytes(utf8, TextEncoding::Utf8));
  if (IsValidText(utf8, CodePage::Utf8)) return TextEncoding::Utf8;
  // A cut may also fall between the two bytes of a character of 936.
  for (std::size_t skip = 0; skip <= (cutBefore ? 1u : 0u) && skip < bytes.size(); ++skip) {
    std::string gbk = bytes.substr(skip);
    if (cutAfter) gbk.resize(CompleteBytes(gbk, TextEncoding::Gbk936));
    if (IsValidText(gbk, CodePage::Gbk936)) return TextEncoding::Gbk936;
  }
  return EncodingOf(codePage);
}

// Where lines end in text of an encoding: LF, in units of one byte or two.
struct LineEnds {
  const std::string& bytes;
  std::size_t unit;  // 1, or 2 for UTF-16LE (positions then even)

  bool IsAt(std::size_t pos, char what) const {
    return pos + unit <= bytes.size() && bytes[pos] == what && (unit == 1 || bytes[pos + 1] == '\0');
  }
  // The last LF at or after `from` and before `to`; npos when none.
  std::size_t LastBefore(std::size_t to, std::size_t from = 0) const {
    for (std::size_t pos = to; pos >= from + unit;) {
      pos -= unit;
      if (IsAt(pos, '\n')) return pos;
    }
    return std::string::npos;
  }
  // The first LF at or after `from`; npos when none.
  std::size_t FirstFrom(std::size_t from) const {
    if (unit == 1) {
      const std::size_t found = bytes.find('\n', from);
      return found;
    }
    for (std::size_t pos = from; pos + unit <= bytes.size(); pos += unit) {
      if (IsAt(pos, '\n')) return pos;
    }
    return std::string::npos;
  }
  // The end of a line's text whose LF lies at `lineFeed`: a CR before it
  // (and after `notBefore`) is part of the line end.
  std::size_t TextEnd(std::size_t lineFeed, std::size_t notBefore) const {
    if (lineFeed >= notBefore + unit && IsAt(lineFeed - unit, '\r')) return lineFeed - unit;
    return lineFeed;
  }
};

// The byte order mark of the encoding at the start of `bytes`: its length,
// 0 when there is none.
std::size_t ByteOrderMarkBytes(const std::string& bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf8 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return 3;
  if (encoding == TextEncoding::Utf16Le && bytes.compare(0, 2, "\xFF\xFE") == 0) return 2;
  return 0;
}

// A line around a hit, cut at its far end: a line before keeps its end,
// a line after its start.
ShownLine LineOf(const std::string& block, std::uint64_t blockStart, std::size_t from, std::size_t to,
                 TextEncoding encoding, std::size_t maxBytes, bool before) {
  ShownLine line;
  if (blockStart + from == 0) from += ByteOrderMarkBytes(block.substr(0, to), encoding);
  line.startOffset = blockStart + from;
  line.endOffset = blockStart + to;
  line.text = Decode(block.substr(from, to - from), encoding);
  std::size_t edge = before ? line.text.size() : 0;
  std::size_t edgeEnd = edge;
  CutUtf8AroundSpan(&line.text, &edge, &edgeEnd, maxBytes, &line.cutBefore, &line.cutAfter);
  return line;
}

// A file whose reads fail once the caller no longer wants them; tells that
// apart from a failure of the file.
class KeepGoingFile : public ReadableFile {
 public:
  KeepGoingFile(ReadableFile& file, const std::function<bool()>* keepGoing)
      : file_(file), keepGoing_(keepGoing) {}
  std::uint64_t SizeBytes() const override { return file_.SizeBytes(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    if (keepGoing_ != nullptr && *keepGoing_ && !(*keepGoing_)()) {
      stopped_ = true;
      return -1;
    }
    return file_.Read(buffer, count);
  }
  DataRun SkipToData() override { return file_.SkipToData(); }
  bool Stopped() const { return stopped_; }

 private:
  ReadableFile& file_;
  const std::function<bool()>* keepGoing_;
  bool stopped_ = false;
};

// Bytes held in memory (a member of an archive, read whole) as a file.
class ContentFile : public ReadableFile {
 public:
  explicit ContentFile(std::string content) : content_(std::move(content)) {}
  std::uint64_t SizeBytes() const override { return content_.size(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    const std::int64_t n = ReadAt(position_, buffer, count);
    position_ += static_cast<std::size_t>(n);
    return n;
  }
  bool Rewind() override {
    position_ = 0;
    return true;
  }
  std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t count) override {
    if (offset >= content_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, content_.size() - offset);
    std::memcpy(buffer, content_.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }

 private:
  std::string content_;
  std::size_t position_ = 0;
};

// Reads `count` bytes at `offset` whole; false when the file gives fewer.
bool ReadWholeAt(ReadableFile& file, std::uint64_t offset, std::size_t count, std::string* bytes) {
  bytes->resize(count);
  std::size_t got = 0;
  while (got < count) {
    const std::int64_t n = file.ReadAt(offset + got, bytes->data() + got, count - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

HitForm FormOf(std::size_t given) {
  return given == 1 ? HitForm::Wide : given == 2 ? HitForm::Other : HitForm::Own;
}

}  // namespace

std::string HitLabel(const KeywordHit& hit) {
  const std::string number = std::to_string(hit.number);
  switch (hit.location) {
    case HitLocation::Line:
      return number;
    case HitLocation::Offset:
      return "@" + number;
    case HitLocation::Page:
      return "p" + number;
    case HitLocation::Paragraph:
      return "\xC2\xB6" + number;
  }
  return number;
}

bool IsBinaryStart(const std::string& start) {
  if (start.find('\0') == std::string::npos) return false;
  if (start.compare(0, 2, "\xFF\xFE") == 0) return false;
  for (std::size_t pos = 0; pos + 1 < start.size();) {
    const DecodedCharacter decoded = DecodeUtf16LeAt(start, pos);
    if (decoded.character == 0) return true;
    // A high surrogate whose pair the probe's end cuts off is no fault.
    if (decoded.character == kNoCharacter && pos + 4 <= start.size()) return true;
    pos += decoded.lengthBytes;
  }
  return false;
}

class KeywordHitFinder::Scan {
 public:
  Scan(KeywordMatcher& matcher, ReadableFile& file, const std::function<bool()>* keepGoing)
      : file_(file, keepGoing) {
    if (matcher.RegexScan() != nullptr) {
      regexScan_ = std::make_unique<RegexFileScan>(*matcher.RegexScan(), file_, true);
    } else {
      scan_ = std::make_unique<FileScan>(matcher.ContentScanner(), file_, true);
    }
  }
  FileScan::Step Next(ScanHit* hit) { return regexScan_ ? regexScan_->Next(hit) : scan_->Next(hit); }
  bool Stopped() const { return file_.Stopped(); }

 private:
  KeepGoingFile file_;
  std::unique_ptr<FileScan> scan_;
  std::unique_ptr<RegexFileScan> regexScan_;
};

KeywordHitFinder::KeywordHitFinder(CodePage codePage, KeywordForms forms, bool insideDocuments)
    : codePage_(codePage),
      insideDocuments_(insideDocuments),
      matcher_(codePage, forms),
      documents_(std::make_unique<DocumentTextSearch>()) {}

KeywordHitFinder::~KeywordHitFinder() = default;

void KeywordHitFinder::Close() {
  scan_.reset();
  file_.reset();
  nameHolds_ = false;
  binary_ = false;
  documentHits_.clear();
  nextDocumentHit_ = 0;
  documentHitsCut_ = false;
  workSinceAsked_ = 0;
  haveLine_ = false;
}

void KeywordHitFinder::SetKeepGoing(std::function<bool()> keepGoing) {
  keepGoing_ = std::move(keepGoing);
  documents_->SetHeartbeat(keepGoing_);
}

std::uint64_t KeywordHitFinder::SizeBytes() const { return file_ ? file_->SizeBytes() : 0; }

void KeywordHitFinder::Prepare(const std::string& keyword, const KeywordRules& rules) {
  if (prepared_ && keyword == keyword_ && rules == rules_) return;
  matcher_.Prepare(keyword, rules);
  keyword_ = keyword;
  rules_ = rules;
  prepared_ = true;
  keywordIsAscii_ = IsAscii(keyword) && !rules.regex;
  documents_->SetKeyword(ToUtf8(keyword, codePage_), TextRulesOf(rules));
}

bool KeywordHitFinder::Open(const std::string& path, const std::string& keyword, const KeywordRules& rules) {
  Close();
  if (keyword.empty()) return false;
  Prepare(keyword, rules);
  file_ = CurrentFileSystem().OpenRegularFile(path);
  if (!file_) return false;
  nameHolds_ = matcher_.NameHolds(path.substr(path.rfind('/') + 1));
  // The search tests the raw bytes first and a document's text after; a
  // document's text, where it holds the keyword, is what a reader wants to
  // see of it.
  if (insideDocuments_ && DocumentFormatOfName(path) != DocumentFormat::kNone &&
      documents_->DocumentHits(path, &documentHits_, &documentHitsCut_)) {
    return true;
  }
  StartRawScan();
  return true;
}

bool KeywordHitFinder::OpenContent(const std::string& name, std::string content, const std::string& keyword,
                                   const KeywordRules& rules) {
  Close();
  if (keyword.empty()) return false;
  Prepare(keyword, rules);
  file_ = std::make_unique<ContentFile>(std::move(content));
  nameHolds_ = matcher_.NameHolds(name.substr(name.rfind('/') + 1));
  StartRawScan();
  return true;
}

void KeywordHitFinder::StartRawScan() {
  documentHits_.clear();
  documentHitsCut_ = false;
  std::string probe;
  const auto probeBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(file_->SizeBytes(), kBinaryProbeBytes));
  binary_ = ReadWholeAt(*file_, 0, probeBytes, &probe) && IsBinaryStart(probe);
  // A pattern that does not compile has no hits.
  if (matcher_.IsRegex() && matcher_.RegexScan() == nullptr) return;
  scan_ = std::make_unique<Scan>(matcher_, *file_, &keepGoing_);
}

HitStep KeywordHitFinder::Next(const HitOptions& options, KeywordHit* hit) {
  *hit = KeywordHit();
  // Hits found in what was read cost no read, and a piece may hold a
  // quarter of a million of them: the hook is asked by the work they cost.
  if (workSinceAsked_ >= kHitWorkBetweenAsks) {
    workSinceAsked_ = 0;
    if (keepGoing_ && !keepGoing_()) return HitStep::Stopped;
  }
  ++workSinceAsked_;
  if (options.withText) workSinceAsked_ += kDescribedHitWork;
  if (!documentHits_.empty()) {
    if (nextDocumentHit_ >= documentHits_.size()) return HitStep::End;
    const DocumentHit& found = documentHits_[nextDocumentHit_];
    hit->location = found.page > 0 ? HitLocation::Page : HitLocation::Paragraph;
    hit->number = found.page > 0 ? static_cast<std::uint64_t>(found.page) : found.paragraph;
    hit->documentIndex = nextDocumentHit_++;
    if (options.withText) Describe(options, hit);
    return HitStep::Found;
  }
  if (!scan_) return HitStep::End;
  ScanHit found;
  switch (scan_->Next(&found)) {
    case FileScan::Step::Hit:
      break;
    case FileScan::Step::End:
      return HitStep::End;
    case FileScan::Step::CannotRead:
      return scan_->Stopped() ? HitStep::Stopped : HitStep::CannotRead;
  }
  hit->place = {found.offset, static_cast<std::uint32_t>(found.sizeBytes), FormOf(found.form),
                found.lineEnds + 1};
  hit->location = binary_ ? HitLocation::Offset : HitLocation::Line;
  hit->number = binary_ ? found.offset : hit->place.lineNumber;
  if (options.withText && !DescribeRaw(options, hit)) return HitStep::CannotRead;
  return HitStep::Found;
}

HitStep KeywordHitFinder::NextLine(const HitOptions& options, KeywordHit* hit) {
  HitOptions where = options;
  where.withText = false;
  for (;;) {
    const HitStep step = Next(where, hit);
    if (step != HitStep::Found) return step;
    // A document's page holds many lines of its text: its paragraph tells
    // them apart.
    const std::uint64_t number = hit->location == HitLocation::Page
                                     ? documentHits_[hit->documentIndex].paragraph
                                     : hit->number;
    if (haveLine_ && hit->location == lineLocation_) {
      if (hit->location == HitLocation::Offset ? hit->place.offset < lineShownEnd_ : number == lineNumber_) {
        continue;
      }
    }
    if (!Describe(options, hit)) return HitStep::CannotRead;
    workSinceAsked_ += kDescribedHitWork;
    haveLine_ = true;
    lineLocation_ = hit->location;
    lineNumber_ = number;
    lineShownEnd_ = hit->line.endOffset;
    return HitStep::Found;
  }
}

bool KeywordHitFinder::Describe(const HitOptions& options, KeywordHit* hit) {
  if (hit->location == HitLocation::Page || hit->location == HitLocation::Paragraph) {
    if (hit->documentIndex >= documentHits_.size()) return false;
    const DocumentHit& found = documentHits_[hit->documentIndex];
    hit->encoding = TextEncoding::Utf8;
    hit->line = ShownLine();
    hit->line.text = found.text;
    hit->line.cutBefore = found.cutBefore;
    hit->line.cutAfter = found.cutAfter;
    hit->spanBegin = found.spanBegin;
    hit->spanEnd = found.spanEnd;
    CutUtf8AroundSpan(&hit->line.text, &hit->spanBegin, &hit->spanEnd,
                      std::min(options.maxLineBytes, kMaxHitTextBytes), &hit->line.cutBefore,
                      &hit->line.cutAfter);
    hit->before.clear();
    hit->after.clear();
    hit->described = true;
    return true;
  }
  return DescribeRaw(options, hit);
}

bool KeywordHitFinder::DescribeRaw(const HitOptions& options, KeywordHit* hit) {
  if (!file_) return false;
  const HitPlace& place = hit->place;
  const std::uint64_t size = file_->SizeBytes();
  const std::uint64_t hitEnd = place.offset + place.sizeBytes;
  if (hitEnd > size) return false;
  const std::size_t maxBytes = std::max<std::size_t>(1, std::min(options.maxLineBytes, kMaxHitTextBytes));
  const std::size_t linesBefore = binary_ ? 0 : std::min(options.linesBefore, kMostContextLines);
  const std::size_t linesAfter = binary_ ? 0 : std::min(options.linesAfter, kMostContextLines);

  TextEncoding encoding = place.form == HitForm::Wide    ? TextEncoding::Utf16Le
                          : place.form == HitForm::Other ? EncodingOf(OtherEightBitCodePage(codePage_))
                                                         : EncodingOf(codePage_);
  const std::size_t unit = encoding == TextEncoding::Utf16Le ? 2 : 1;
  // A UTF-8 character takes at least one byte of 8-bit text, at least one
  // of two of UTF-16LE: this much of the file fills a line's text.
  const std::uint64_t rawPerLine = 2 * static_cast<std::uint64_t>(maxBytes) + 8;
  std::uint64_t before = std::min<std::uint64_t>(place.offset, rawPerLine * (1 + linesBefore));
  std::uint64_t after = std::min<std::uint64_t>(size - hitEnd, rawPerLine * (1 + linesAfter));
  // UTF-16LE units lie as the hit lies.
  before -= before % unit;
  after -= after % unit;
  const std::uint64_t blockStart = place.offset - before;
  std::string block;
  if (!ReadWholeAt(*file_, blockStart, static_cast<std::size_t>(before + place.sizeBytes + after), &block)) {
    return false;
  }
  const auto hitBegin = static_cast<std::size_t>(before);
  const std::size_t hitStop = hitBegin + place.sizeBytes;
  const bool blockReachesEnd = blockStart + block.size() == size;

  hit->before.clear();
  hit->after.clear();
  hit->line = ShownLine();
  std::size_t textBegin = 0;
  std::size_t textEnd = 0;
  if (binary_) {
    // The printable characters on either side of the hit: decoded from the
    // block's start, where a character may be cut, up to the hit; then on
    // from its end.
    if (place.form == HitForm::Own && keywordIsAscii_) encoding = TextEncoding::Utf8;
    textBegin = hitBegin;
    for (std::size_t pos = 0; pos < hitBegin;) {
      const DecodedCharacter decoded = CharacterAt(block, pos, encoding);
      const std::size_t next = std::min(hitBegin, pos + decoded.lengthBytes);
      if (!IsPrintable(decoded.character)) textBegin = next;
      pos = next;
    }
    hit->line.cutBefore = textBegin == 0 && blockStart > 0;
    textEnd = hitStop;
    while (textEnd < block.size()) {
      const DecodedCharacter decoded = CharacterAt(block, textEnd, encoding);
      if (!IsPrintable(decoded.character)) break;
      textEnd += decoded.lengthBytes;
    }
    hit->line.cutAfter = textEnd >= block.size() && !blockReachesEnd;
    textEnd = std::min(textEnd, block.size());
  } else {
    const LineEnds ends{block, unit};
    const std::size_t startFeed = ends.LastBefore(hitBegin);
    const std::size_t lineBegin = startFeed == std::string::npos ? 0 : startFeed + unit;
    hit->line.cutBefore = startFeed == std::string::npos && blockStart > 0;
    const std::size_t endFeed = ends.FirstFrom(hitStop);
    const std::size_t lineEnd = endFeed == std::string::npos ? block.size() : endFeed;
    hit->line.cutAfter = endFeed == std::string::npos && !blockReachesEnd;
    textEnd = endFeed == std::string::npos ? lineEnd : ends.TextEnd(endFeed, hitStop);
    textBegin = lineBegin;
    if (encoding != TextEncoding::Utf16Le && place.form == HitForm::Own && keywordIsAscii_) {
      encoding = EightBitEncodingOf(block.substr(textBegin, textEnd - textBegin), hit->line.cutBefore,
                                    hit->line.cutAfter, codePage_);
    }
    if (blockStart + textBegin == 0) {
      textBegin += std::min(hitBegin, ByteOrderMarkBytes(block.substr(0, hitBegin), encoding));
    }

    // Whole lines before and after, as far as the block reaches.
    std::size_t end = lineBegin;
    bool more = startFeed != std::string::npos;
    for (std::size_t k = 0; k < linesBefore && more; ++k) {
      const std::size_t feed = end - unit;
      const std::size_t previousFeed = ends.LastBefore(feed);
      const std::size_t begin = previousFeed == std::string::npos ? 0 : previousFeed + unit;
      ShownLine line = LineOf(block, blockStart, begin, ends.TextEnd(feed, begin), encoding, maxBytes, true);
      line.number = place.lineNumber - (k + 1);
      line.cutBefore = line.cutBefore || (previousFeed == std::string::npos && blockStart > 0);
      hit->before.insert(hit->before.begin(), std::move(line));
      more = previousFeed != std::string::npos;
      end = begin;
    }
    std::size_t begin = lineEnd + unit;
    more = endFeed != std::string::npos;
    for (std::size_t k = 0; k < linesAfter && more && (begin < block.size() || !blockReachesEnd); ++k) {
      if (begin >= block.size()) break;
      const std::size_t feed = ends.FirstFrom(begin);
      const std::size_t stop = feed == std::string::npos ? block.size() : ends.TextEnd(feed, begin);
      ShownLine line = LineOf(block, blockStart, begin, stop, encoding, maxBytes, false);
      line.number = place.lineNumber + (k + 1);
      line.cutAfter = line.cutAfter || (feed == std::string::npos && !blockReachesEnd);
      hit->after.push_back(std::move(line));
      more = feed != std::string::npos;
      begin = feed + unit;
    }
  }

  // The hit decoded on its own: a keyword that starts on the second byte of
  // a character shows as itself, that character's first byte as a mark.
  const std::string prefix = Decode(block.substr(textBegin, hitBegin - textBegin), encoding);
  const std::string keyword = Decode(block.substr(hitBegin, place.sizeBytes), encoding);
  hit->line.text = prefix + keyword;
  if (textEnd > hitStop) hit->line.text += Decode(block.substr(hitStop, textEnd - hitStop), encoding);
  hit->spanBegin = prefix.size();
  hit->spanEnd = prefix.size() + keyword.size();
  CutUtf8AroundSpan(&hit->line.text, &hit->spanBegin, &hit->spanEnd, maxBytes, &hit->line.cutBefore,
                    &hit->line.cutAfter);
  hit->line.number = binary_ ? 0 : place.lineNumber;
  hit->line.startOffset = blockStart + textBegin;
  hit->line.endOffset = blockStart + std::max(textEnd, hitStop);
  hit->encoding = encoding;
  hit->described = true;
  return true;
}

std::optional<FileHead> ReadFileHead(const std::string& path, CodePage codePage, std::size_t maxBytes) {
  const std::unique_ptr<ReadableFile> file = CurrentFileSystem().OpenRegularFile(path);
  if (!file) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(file->SizeBytes(), maxBytes)), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::int64_t n = file->Read(bytes.data() + got, bytes.size() - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return HeadOfBytes(std::move(bytes), file->SizeBytes() > got, codePage);
}

FileHead HeadOfBytes(std::string bytes, bool cut, CodePage codePage) {
  FileHead head;
  head.cut = cut;
  const std::string probe = bytes.substr(0, kBinaryProbeBytes);
  std::size_t begin = 0;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    head.encoding = TextEncoding::Utf8;
    begin = 3;
  } else if (bytes.compare(0, 2, "\xFF\xFE") == 0) {
    head.encoding = TextEncoding::Utf16Le;
    begin = 2;
  } else if (probe.find('\0') != std::string::npos) {
    head.binary = IsBinaryStart(probe);
    head.encoding = head.binary ? TextEncoding::Utf8 : TextEncoding::Utf16Le;
  } else {
    head.encoding = EightBitEncodingOf(bytes, false, head.cut, codePage);
  }

  if (head.binary) {
    // Runs of at least four printable characters, ASCII or UTF-8.
    for (std::size_t pos = 0; pos < bytes.size();) {
      std::size_t end = pos;
      std::size_t characters = 0;
      while (end < bytes.size()) {
        const DecodedCharacter decoded = DecodeCharacterAt(bytes, end, CodePage::Utf8);
        if (!IsPrintable(decoded.character)) break;
        end += decoded.lengthBytes;
        ++characters;
      }
      if (characters >= 4) {
        ShownLine line;
        line.startOffset = pos;
        line.endOffset = end;
        line.text = bytes.substr(pos, end - pos);
        line.cutAfter = end == bytes.size() && head.cut;
        head.lines.push_back(std::move(line));
      }
      pos = std::max(end, pos + 1);
    }
    return head;
  }

  const std::size_t unit = head.encoding == TextEncoding::Utf16Le ? 2 : 1;
  if (head.cut) bytes.resize(begin + CompleteBytes(bytes.substr(begin), head.encoding));
  const LineEnds ends{bytes, unit};
  std::uint64_t number = 1;
  while (begin < bytes.size()) {
    const std::size_t feed = ends.FirstFrom(begin);
    const std::size_t stop = feed == std::string::npos ? bytes.size() : ends.TextEnd(feed, begin);
    ShownLine line;
    line.number = number++;
    line.startOffset = begin;
    line.endOffset = stop;
    line.text = Decode(bytes.substr(begin, stop - begin), head.encoding);
    line.cutAfter = feed == std::string::npos && head.cut;
    head.lines.push_back(std::move(line));
    if (feed == std::string::npos) break;
    begin = feed + unit;
  }
  return head;
}

}  // namespace kop
