#include "search/regex_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "platform/text_regex.h"
#include "search/keyword_matcher.h"

namespace kop {
namespace {

// Pieces as the byte scan reads them.
constexpr std::size_t kPieceBytes = 256 * 1024;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

void AppendCharacter(char32_t character, std::string* text) {
  AppendUtf8(character == kNoCharacter ? 0xFFFD : character, text);
}

// Every character of code page 936, decoded once a process as
// DecodeCharacterAt decodes it, so that a line costs a look-up a
// character rather than a conversion call.
struct Gbk936Table {
  char32_t pairs[126][256];  // lead byte 0x81-0xFE, second byte
  char32_t singles[128];     // bytes 0x80-0xFF on their own
};

const Gbk936Table& Gbk936() {
  static const Gbk936Table* const table = [] {
    auto* made = new Gbk936Table;
    std::string bytes(2, '\0');
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int second = 0; second < 256; ++second) {
        bytes[0] = static_cast<char>(lead);
        bytes[1] = static_cast<char>(second);
        const DecodedCharacter decoded = DecodeCharacterAt(bytes, 0, CodePage::Gbk936);
        made->pairs[lead - 0x81][second] = decoded.lengthBytes == 2 ? decoded.character : kNoCharacter;
      }
    }
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string single(1, static_cast<char>(byte));
      const DecodedCharacter decoded = DecodeCharacterAt(single, 0, CodePage::Gbk936);
      made->singles[byte - 0x80] = decoded.lengthBytes == 1 ? decoded.character : kNoCharacter;
    }
    return made;
  }();
  return *table;
}

}  // namespace

// A line's text as the pattern meets it: the line's own bytes where they
// are already UTF-8 (`origins` null, a byte of the text being the byte of
// the line), else the decoded text with, for each of its bytes, the line's
// byte its character began at, and the line's length last.
struct RegexFileScan::Decoded {
  std::string_view text;
  const std::vector<std::uint32_t>* origins = nullptr;
  std::size_t lineBytes = 0;

  std::size_t Origin(std::size_t textPos) const {
    if (origins == nullptr) return textPos;
    return (*origins)[textPos];
  }
};

struct RegexFileScan::Stream {
  explicit Stream(bool isWide) : wide(isWide), unit(isWide ? 2 : 1) {}
  bool wide;
  std::size_t unit;
  bool on = false;
  bool done = false;
  std::uint64_t lineStart = 0;  // the file offset of the line (or part) not yet tried
  std::uint64_t scanFrom = 0;   // where the search for the required text goes on
  std::uint64_t lineEnds = 0;   // counted before lineStart, with line counting
  std::deque<ScanHit> hits;     // tried, not yet handed out, in order
};

RegexContent::RegexContent(const TextRegex& regex, CodePage codePage, bool otherReading)
    : regex_(regex), codePage_(codePage), otherReading_(otherReading) {
  const std::string& required = regex.RequiredText();
  otherPossible_ = otherReading;
  matchesEmpty_ = regex.Matches(std::string_view());
  if (required.empty()) return;
  prefiltered_ = true;
  const CodePage otherPage = OtherEightBitCodePage(codePage);
  const std::optional<std::string> own = ConvertText(required, CodePage::Utf8, codePage);
  const std::optional<std::string> other = ConvertText(required, CodePage::Utf8, otherPage);
  ownPossible_ = own.has_value();
  otherPossible_ = otherReading && other.has_value();
  const ScanForm ownForm = ownPossible_ ? EightBitScanForm(*own, codePage) : ScanForm();
  const ScanForm otherForm = otherPossible_ ? EightBitScanForm(*other, otherPage) : ScanForm();
  eightBitForms_.SetForms(ownForm, ScanForm(), otherForm);
  eightBitCarry_ = std::max(ownForm.bytes.size(), otherForm.bytes.size());
  if (eightBitCarry_ > 0) --eightBitCarry_;
  const std::string wide = ToUtf16LeBytes(required, CodePage::Utf8);
  wideForm_.SetForms(ScanForm(), WideScanForm(wide));
  wideCarry_ = wide.size() - 1;
}

RegexContent::~RegexContent() = default;

KeywordResult RegexContent::ScanFile(ReadableFile& file) {
  RegexFileScan scan(*this, file, false, true);
  ScanHit hit;
  return ResultOfFirstStep(scan.Next(&hit));
}

RegexFileScan::RegexFileScan(RegexContent& content, ReadableFile& file, bool countLines, bool firstOnly)
    : content_(content),
      file_(file),
      countLines_(countLines),
      firstOnly_(firstOnly),
      eightBit_(std::make_unique<Stream>(false)),
      wide_(std::make_unique<Stream>(true)) {}

RegexFileScan::~RegexFileScan() = default;

FileScan::Step RegexFileScan::Next(ScanHit* hit) {
  for (;;) {
    if (Release(hit)) return FileScan::Step::Hit;
    const bool done = (!eightBit_->on || eightBit_->done) && (!wide_->on || wide_->done);
    if (started_ && done) return failed_ ? FileScan::Step::CannotRead : FileScan::Step::End;
    LoadPiece();
    if (eightBit_->on && !eightBit_->done) Process(*eightBit_);
    if (wide_->on && !wide_->done) Process(*wide_);
    // What could not be read ends every reading where it stands.
    if (final_) {
      eightBit_->done = true;
      wide_->done = true;
    }
  }
}

bool RegexFileScan::LoadPiece() {
  if (final_) return false;
  std::vector<char>& buffer = content_.buffer_;
  const bool first = !started_;
  if (first) {
    started_ = true;
    sizeBytes_ = file_.SizeBytes();
    if (buffer.size() < kMaxRegexLineBytes + kPieceBytes) buffer.resize(kMaxRegexLineBytes + kPieceBytes);
  } else {
    // Only the lines the readings have not tried are kept: less than a
    // line's bound each.
    std::uint64_t keep = windowStart_ + windowBytes_;
    for (const Stream* stream : {eightBit_.get(), wide_.get()}) {
      if (stream->on && !stream->done) keep = std::min(keep, stream->lineStart);
    }
    const auto dropped = static_cast<std::size_t>(keep - windowStart_);
    std::memmove(buffer.data(), buffer.data() + dropped, windowBytes_ - dropped);
    windowBytes_ -= dropped;
    windowStart_ = keep;
  }
  // The first read takes at least what decides the UTF-16LE reading, so
  // that how the file is read is the same whatever its reads give.
  const std::uint64_t firstNeed = std::min<std::uint64_t>(sizeBytes_, kWideProbeBytes);
  do {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>({kPieceBytes, sizeBytes_ - readBytes_, buffer.size() - windowBytes_}));
    if (want == 0) {
      final_ = true;
      break;
    }
    const std::int64_t got = file_.Read(buffer.data() + windowBytes_, want);
    if (got <= 0) {
      // A failed read, or a file that shrank while read.
      final_ = true;
      failed_ = true;
      break;
    }
    windowBytes_ += static_cast<std::size_t>(got);
    readBytes_ += static_cast<std::uint64_t>(got);
    if (readBytes_ == sizeBytes_) final_ = true;
  } while (first && readBytes_ < firstNeed && !final_);
  if (first) {
    const char* bytes = buffer.data();
    const std::size_t probe = std::min<std::size_t>(windowBytes_, kWideProbeBytes);
    const bool wideBom = windowBytes_ >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    eightBit_->on = content_.ownPossible_ || content_.otherPossible_;
    wide_->on = wideBom || std::memchr(bytes, '\0', probe) != nullptr;
    if (windowBytes_ >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) eightBit_->lineStart = 3;
    if (wideBom) wide_->lineStart = 2;
    eightBit_->scanFrom = eightBit_->lineStart;
    wide_->scanFrom = wide_->lineStart;
  }
  return true;
}

bool RegexFileScan::IsAligned(const Stream& stream, std::size_t windowPos) const {
  return !stream.wide || ((windowStart_ + windowPos) & 1) == 0;
}

std::size_t RegexFileScan::FindLineEnd(const Stream& stream, std::size_t from, std::size_t to) const {
  const char* bytes = content_.buffer_.data();
  for (std::size_t pos = from; pos < to;) {
    const void* found = std::memchr(bytes + pos, '\n', to - pos);
    if (found == nullptr) return kNone;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
    if (!stream.wide || (IsAligned(stream, at) && at + 1 < windowBytes_ && bytes[at + 1] == '\0')) return at;
    pos = at + 1;
  }
  return kNone;
}

std::size_t RegexFileScan::FindLastLineEnd(const Stream& stream, std::size_t from, std::size_t to) const {
  const char* bytes = content_.buffer_.data();
  for (std::size_t end = to; end > from;) {
    const void* found = memrchr(bytes + from, '\n', end - from);
    if (found == nullptr) return kNone;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
    if (!stream.wide || (IsAligned(stream, at) && at + 1 < windowBytes_ && bytes[at + 1] == '\0')) return at;
    end = at;
  }
  return kNone;
}

std::uint64_t RegexFileScan::CountLineEnds(const Stream& stream, std::size_t from, std::size_t to) const {
  const char* bytes = content_.buffer_.data();
  if (!stream.wide) return static_cast<std::uint64_t>(std::count(bytes + from, bytes + to, '\n'));
  std::uint64_t count = 0;
  for (std::size_t at = FindLineEnd(stream, from, to); at != kNone; at = FindLineEnd(stream, at + 2, to)) {
    ++count;
  }
  return count;
}

std::size_t RegexFileScan::NextCandidate(const Stream& stream, std::size_t from) const {
  const KeywordScanner& forms = stream.wide ? content_.wideForm_ : content_.eightBitForms_;
  ScanHit found;
  for (std::size_t pos = from; forms.FindFirst(content_.buffer_.data(), windowBytes_, pos, &found);) {
    const auto at = static_cast<std::size_t>(found.offset);
    if (IsAligned(stream, at)) return at;
    pos = at + 1;
  }
  return kNone;
}

void RegexFileScan::Process(Stream& stream) {
  const std::size_t unit = stream.unit;
  const std::size_t carry = stream.wide ? content_.wideCarry_ : content_.eightBitCarry_;
  const char* bytes = content_.buffer_.data();
  auto s = static_cast<std::size_t>(stream.lineStart - windowStart_);
  for (;;) {
    if (firstOnly_ && !stream.hits.empty()) break;
    std::size_t candidate = s;
    if (content_.prefiltered_) {
      const std::size_t from = std::max(s, static_cast<std::size_t>(stream.scanFrom - windowStart_));
      candidate = NextCandidate(stream, from);
      if (candidate == kNone) {
        if (final_) {
          s = windowBytes_;
          stream.done = true;
          break;
        }
        // The whole lines before the last line end hold no required text.
        const std::size_t last = FindLastLineEnd(stream, s, windowBytes_);
        if (last != kNone) {
          if (countLines_) stream.lineEnds += CountLineEnds(stream, s, last + unit);
          s = last + unit;
        }
        // A part is cut where the line goes on past the bound: a line of
        // the bound's length itself is tried whole.
        while (windowBytes_ - s >= kMaxRegexLineBytes + unit) s += kMaxRegexLineBytes;
        // The required text may begin in the last bytes and end in the next
        // piece.
        stream.scanFrom = windowStart_ + std::max(s, windowBytes_ - std::min(windowBytes_, carry));
        break;
      }
    } else if (s >= windowBytes_) {
      if (final_) stream.done = true;
      break;
    }
    // The line, or the part of a long line, that holds the candidate.
    const std::size_t previous = FindLastLineEnd(stream, s, candidate);
    if (previous != kNone) {
      if (countLines_) stream.lineEnds += CountLineEnds(stream, s, previous + unit);
      s = previous + unit;
    }
    s += (candidate - s) / kMaxRegexLineBytes * kMaxRegexLineBytes;
    const std::size_t limit = std::min(windowBytes_, s + kMaxRegexLineBytes + unit);
    const std::size_t lineEnd = FindLineEnd(stream, s, limit);
    if (lineEnd != kNone) {
      // A CR before the line end is part of the line end.
      std::size_t textEnd = lineEnd;
      if (textEnd >= s + unit && bytes[textEnd - unit] == '\r' && (unit == 1 || bytes[textEnd - 1] == '\0')) {
        textEnd -= unit;
      }
      TryLine(stream, s, textEnd);
      if (countLines_) ++stream.lineEnds;
      s = lineEnd + unit;
    } else if (s + kMaxRegexLineBytes + unit <= windowBytes_) {
      TryLine(stream, s, s + kMaxRegexLineBytes);
      s += kMaxRegexLineBytes;
    } else if (final_) {
      TryLine(stream, s, windowBytes_);
      s = windowBytes_;
    } else {
      // The line goes on past the window: tried once it ends.
      stream.scanFrom = windowStart_ + candidate;
      break;
    }
    stream.scanFrom = windowStart_ + s;
  }
  stream.lineStart = windowStart_ + s;
}

void RegexFileScan::TryLine(Stream& stream, std::size_t begin, std::size_t end) {
  const char* line = content_.buffer_.data() + begin;
  const std::size_t lineBytes = end - begin;
  const std::uint64_t offset = windowStart_ + begin;
  lineHits_.clear();
  decoded_.clear();
  origins_.clear();
  Decoded text;
  text.lineBytes = lineBytes;
  if (stream.wide) {
    for (std::size_t pos = 0; pos < lineBytes;) {
      const auto unitAt = [line](std::size_t at) {
        return static_cast<char32_t>(static_cast<unsigned char>(line[at]) |
                                     (static_cast<unsigned char>(line[at + 1]) << 8));
      };
      char32_t character = kNoCharacter;
      std::size_t length = pos + 2 <= lineBytes ? 2 : 1;
      if (length == 2) {
        const char32_t unit = unitAt(pos);
        if (unit < 0xD800 || unit > 0xDFFF) {
          character = unit;
        } else if (unit <= 0xDBFF && pos + 4 <= lineBytes) {
          const char32_t low = unitAt(pos + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            character = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            length = 4;
          }
        }
      }
      const std::size_t before = decoded_.size();
      AppendCharacter(character, &decoded_);
      origins_.insert(origins_.end(), decoded_.size() - before, static_cast<std::uint32_t>(pos));
      pos += length;
    }
    origins_.push_back(static_cast<std::uint32_t>(lineBytes));
    text.text = decoded_;
    text.origins = &origins_;
    TryReading(text, 1, offset, stream.lineEnds, true);
  } else if (IsAscii(std::string_view(line, lineBytes))) {
    // ASCII reads alike in both 8-bit encodings: one try, as the code page's.
    text.text = std::string_view(line, lineBytes);
    TryReading(text, 0, offset, stream.lineEnds, true);
  } else {
    const CodePage readings[2] = {content_.codePage_, OtherEightBitCodePage(content_.codePage_)};
    const bool possible[2] = {content_.ownPossible_, content_.otherPossible_};
    const Gbk936Table& table = Gbk936();
    for (int reading = 0; reading < 2; ++reading) {
      if (!possible[reading]) continue;
      decoded_.clear();
      origins_.clear();
      bool valid = true;
      for (std::size_t pos = 0; pos < lineBytes;) {
        const auto byte = static_cast<unsigned char>(line[pos]);
        char32_t character = byte;
        std::size_t length = 1;
        if (byte >= 0x80 && readings[reading] == CodePage::Utf8) {
          const DecodedCharacter decoded = DecodeUtf8At(std::string_view(line, lineBytes), pos);
          character = decoded.character;
          length = decoded.lengthBytes;
        } else if (byte >= 0x80) {
          character = table.singles[byte - 0x80];
          if (byte >= 0x81 && byte <= 0xFE && pos + 1 < lineBytes) {
            const char32_t pair = table.pairs[byte - 0x81][static_cast<unsigned char>(line[pos + 1])];
            if (pair != kNoCharacter) {
              character = pair;
              length = 2;
            }
          }
        }
        valid = valid && character != kNoCharacter;
        const std::size_t before = decoded_.size();
        AppendCharacter(character, &decoded_);
        origins_.insert(origins_.end(), decoded_.size() - before, static_cast<std::uint32_t>(pos));
        pos += length;
      }
      origins_.push_back(static_cast<std::uint32_t>(lineBytes));
      // Valid UTF-8 is its own text, byte for byte.
      const bool same = valid && readings[reading] == CodePage::Utf8;
      text.text = same ? std::string_view(line, lineBytes) : std::string_view(decoded_);
      text.origins = same ? nullptr : &origins_;
      TryReading(text, reading == 0 ? 0 : 2, offset, stream.lineEnds, valid);
      if (firstOnly_ && !lineHits_.empty()) break;
    }
  }
  if (lineHits_.empty()) return;
  // The readings' matches in the order of the file; the same bytes matched
  // in both 8-bit readings are one hit, of the reading that decodes the
  // line (whose text is the one to show).
  std::stable_sort(lineHits_.begin(), lineHits_.end(), [](const LineHit& a, const LineHit& b) {
    return a.hit.offset != b.hit.offset         ? a.hit.offset < b.hit.offset
           : a.hit.sizeBytes != b.hit.sizeBytes ? a.hit.sizeBytes > b.hit.sizeBytes
                                                : a.clean && !b.clean;
  });
  for (std::size_t i = 0; i < lineHits_.size(); ++i) {
    if (i > 0 && lineHits_[i].hit.offset == lineHits_[i - 1].hit.offset &&
        lineHits_[i].hit.sizeBytes == lineHits_[i - 1].hit.sizeBytes) {
      continue;
    }
    stream.hits.push_back(lineHits_[i].hit);
  }
}

void RegexFileScan::TryReading(const Decoded& text, int form, std::uint64_t fileOffset,
                               std::uint64_t lineEnds, bool clean) {
  const TextRegex& regex = content_.regex_;
  std::vector<LineHit>* hits = &lineHits_;
  if (firstOnly_) {
    if (regex.Matches(text.text))
      hits->push_back({{fileOffset, static_cast<std::size_t>(form), 0, lineEnds}, clean});
    return;
  }
  std::size_t from = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  while (regex.Find(text.text, from, &begin, &end)) {
    const std::size_t rawBegin = text.Origin(begin);
    const std::size_t rawEnd = end >= text.text.size() ? text.lineBytes : text.Origin(end);
    hits->push_back(
        {{fileOffset + rawBegin, static_cast<std::size_t>(form), rawEnd - rawBegin, lineEnds}, clean});
    // Such a pattern matches at every character: the line is answered.
    if (content_.matchesEmpty_) break;
    if (end > begin) {
      from = end;
      continue;
    }
    // After an empty match the next one begins a character further on.
    if (end >= text.text.size()) break;
    from = end + 1;
    while (from < text.text.size() && IsUtf8Continuation(text.text[from])) ++from;
  }
}

bool RegexFileScan::Release(ScanHit* hit) {
  for (;;) {
    Stream* next = nullptr;
    for (Stream* stream : {eightBit_.get(), wide_.get()}) {
      if (stream->hits.empty()) continue;
      if (next == nullptr || stream->hits.front().offset < next->hits.front().offset) next = stream;
    }
    if (next == nullptr) return false;
    if (!firstOnly_) {
      // A line still to be tried may hold a match before this one.
      for (const Stream* stream : {eightBit_.get(), wide_.get()}) {
        if (stream->on && !stream->done && stream->lineStart <= next->hits.front().offset) return false;
      }
    }
    const ScanHit front = next->hits.front();
    next->hits.pop_front();
    if (!firstOnly_ && front.offset < releasedEnd_) continue;
    releasedEnd_ = front.offset + front.sizeBytes;
    *hit = front;
    return true;
  }
}

}  // namespace kop
