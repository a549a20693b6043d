#include "documents/text_finder.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/code_page.h"
#include "platform/text_regex.h"
#include "platform/word_edges.h"

namespace kop {
namespace {

// The length of the well-formed character that starts at `text[pos]`, 0
// when none does; *character receives it.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t* character) {
  const DecodedCharacter decoded = DecodeUtf8At(text, pos);
  if (decoded.character == kNoCharacter) return 0;
  *character = decoded.character;
  return decoded.lengthBytes;
}

// Appends the upper case of the character at `pos`, or the byte there when
// it starts none; the bytes it took.
inline std::size_t AppendUpperCaseAt(std::string_view utf8, std::size_t pos, std::string* out) {
  const auto byte = static_cast<unsigned char>(utf8[pos]);
  if (byte < 0x80) {
    out->push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 0x20) : static_cast<char>(byte));
    return 1;
  }
  char32_t character;
  const std::size_t length = DecodeUtf8(utf8, pos, &character);
  if (length == 0) {
    out->push_back(static_cast<char>(byte));
    return 1;
  }
  AppendUtf8(SimpleUpperCase(character), out);
  return length;
}

void AppendUpperCase(std::string_view utf8, std::string* out) {
  for (std::size_t pos = 0; pos < utf8.size();) pos += AppendUpperCaseAt(utf8, pos, out);
}

// The same, and for each byte appended the offset in `utf8` of what it
// came from.
void AppendUpperCaseMapped(std::string_view utf8, std::string* out, std::vector<std::uint32_t>* origins) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t before = out->size();
    const std::size_t length = AppendUpperCaseAt(utf8, pos, out);
    origins->insert(origins->end(), out->size() - before, static_cast<std::uint32_t>(pos));
    pos += length;
  }
}

// The text after a place that a hit's line shows, and the keyword's own
// length in the text at most (an upper-cased character can be shorter than
// the character, never less than a quarter of it): what the window keeps
// beyond the places it hands over.
std::size_t KeptBytes(const std::string& upperKeyword) {
  return 4 * upperKeyword.size() + kMaxDocumentHitTextBytes + 8;
}

// The paragraphs with text that end in `text`: its line breaks that end a
// line that is not empty; `before` is the byte before it ("\n" at the
// text's start).
std::uint64_t EndedParagraphs(std::string_view text, char before) {
  std::uint64_t ended = 0;
  for (char byte : text) {
    if (byte == '\n' && before != '\n') ++ended;
    before = byte;
  }
  return ended;
}

// Text taken before the window is searched.
constexpr std::size_t kLookBytes = 256 * 1024;

// Where a character that the text's end cuts short begins; the text's size
// when it ends whole.
std::size_t CompleteLength(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const char last = text[text.size() - back];
    if (IsUtf8Continuation(last)) continue;  // look further back
    const auto byte = static_cast<unsigned char>(last);
    const std::size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return need > back ? text.size() - back : text.size();
  }
  return text.size();
}

}  // namespace

std::string UpperCaseUtf8(std::string_view utf8) {
  std::string upper;
  upper.reserve(utf8.size());
  AppendUpperCase(utf8, &upper);
  return upper;
}

TextFinder::TextFinder(std::string_view utf8Keyword, bool matchCase)
    : keyword_(matchCase ? std::string(utf8Keyword) : UpperCaseUtf8(utf8Keyword)), matchCase_(matchCase) {}

void TextFinder::Restart() {
  window_.clear();
  partial_.clear();
  found_ = false;
}

bool TextFinder::Take(std::string_view utf8) {
  if (found_ || keyword_.empty()) return !found_;
  std::string joined;
  if (!partial_.empty()) {
    joined = partial_;
    joined.append(utf8);
    utf8 = joined;
  }
  const std::size_t complete = CompleteLength(utf8);
  if (matchCase_) {
    window_.append(utf8.substr(0, complete));
  } else {
    AppendUpperCase(utf8.substr(0, complete), &window_);
  }
  partial_.assign(utf8.substr(complete));
  if (memmem(window_.data(), window_.size(), keyword_.data(), keyword_.size()) != nullptr) {
    found_ = true;
    return false;
  }
  // Keep the tail that the keyword could start in and end in the next piece.
  const std::size_t keep = std::min(window_.size(), keyword_.size() - 1);
  window_.erase(0, window_.size() - keep);
  return true;
}

bool HitHandover::Wants() {
  if (given_ < kMaxDocumentHits) return true;
  take_(context_, nullptr);
  stopped_ = true;
  return false;
}

void HitHandover::Give(DocumentHit& hit, std::size_t spanBegin, std::size_t spanEnd) {
  CutUtf8AroundSpan(&hit.text, &spanBegin, &spanEnd, kMaxDocumentHitTextBytes, &hit.cutBefore, &hit.cutAfter);
  hit.spanBegin = static_cast<std::uint32_t>(spanBegin);
  hit.spanEnd = static_cast<std::uint32_t>(spanEnd);
  ++given_;
  take_(context_, &hit);
  if (firstOnly_) stopped_ = true;
}

TextHitFinder::TextHitFinder(const TextFinder& finder, bool pages, HitTaker take, void* context,
                             bool wholeWord, bool firstOnly)
    : keyword_(finder.UpperKeyword()),
      matchCase_(finder.MatchCase()),
      wholeWord_(wholeWord),
      pages_(pages),
      handover_(take, context, firstOnly) {}

bool TextHitFinder::Take(std::string_view utf8) {
  const std::size_t lookAt = KeptBytes(keyword_) + kMaxDocumentHitTextBytes + kLookBytes;
  // A piece is taken in parts, so that a page of text in one piece costs
  // no more than the window.
  while (!utf8.empty() && !handover_.Stopped()) {
    const std::size_t part = std::min(utf8.size(), kLookBytes);
    text_.append(utf8.substr(0, part));
    utf8.remove_prefix(part);
    if (text_.size() >= lookAt) Look(false);
  }
  return !handover_.Stopped();
}

void TextHitFinder::EndPage() { pageEnds_.push_back(textStart_ + text_.size()); }

void TextHitFinder::Finish() { Look(true); }

void TextHitFinder::Look(bool last) {
  if (handover_.Stopped() || keyword_.empty()) return;
  const std::uint64_t end = textStart_ + text_.size();
  const std::uint64_t kept = KeptBytes(keyword_);
  const std::uint64_t decided = last ? end : end > textStart_ + kept ? end - kept : textStart_;
  if (lookFrom_ < decided) {
    std::string upper;
    std::vector<std::uint32_t> origins;
    upper.reserve(text_.size());
    origins.reserve(text_.size());
    if (matchCase_) {
      upper = text_;
      for (std::size_t i = 0; i < text_.size(); ++i) origins.push_back(static_cast<std::uint32_t>(i));
    } else {
      AppendUpperCaseMapped(text_, &upper, &origins);
    }
    const auto from = static_cast<std::uint32_t>(lookFrom_ - textStart_);
    std::size_t at =
        static_cast<std::size_t>(std::lower_bound(origins.begin(), origins.end(), from) - origins.begin());
    while (at + keyword_.size() <= upper.size()) {
      const void* found = memmem(upper.data() + at, upper.size() - at, keyword_.data(), keyword_.size());
      if (found == nullptr) break;
      const auto foundAt = static_cast<std::size_t>(static_cast<const char*>(found) - upper.data());
      const std::size_t begin = origins[foundAt];
      if (textStart_ + begin >= decided) break;
      const std::size_t stop = foundAt + keyword_.size();
      const std::size_t finish = stop < upper.size() ? origins[stop] : text_.size();
      // A place that is no whole word does not hide one that overlaps it.
      if (wholeWord_ && !IsWholeWordAt(begin, finish, last)) {
        at = foundAt + 1;
        continue;
      }
      Give(begin, finish, last);
      if (handover_.Stopped()) return;
      lookFrom_ = textStart_ + finish;
      at = stop;
    }
  }
  if (last) return;
  lookFrom_ = std::max(lookFrom_, decided);
  // What a later place needs of the text before it: its line, as far as a
  // hit's text shows it.
  const std::uint64_t keepFrom =
      lookFrom_ > textStart_ + kMaxDocumentHitTextBytes ? lookFrom_ - kMaxDocumentHitTextBytes : textStart_;
  auto drop = static_cast<std::size_t>(keepFrom - textStart_);
  while (drop < text_.size() && IsUtf8Continuation(text_[drop])) ++drop;
  if (drop == 0) return;
  linesBefore_ += EndedParagraphs(std::string_view(text_).substr(0, drop), byteBeforeText_);
  byteBeforeText_ = text_[drop - 1];
  countedTo_ = 0;
  countedLines_ = 0;
  textStart_ += drop;
  text_.erase(0, drop);
  const auto ended = std::upper_bound(pageEnds_.begin(), pageEnds_.end(), textStart_);
  pagesBefore_ += static_cast<std::uint64_t>(ended - pageEnds_.begin());
  pageEnds_.erase(pageEnds_.begin(), ended);
}

void TextHitFinder::Give(std::size_t begin, std::size_t end, bool last) {
  if (!handover_.Wants()) return;
  DocumentHit hit;
  // The line as far as a hit's text can show it.
  const std::size_t backTo = begin > kMaxDocumentHitTextBytes ? begin - kMaxDocumentHitTextBytes : 0;
  std::size_t lineBegin = begin;
  while (lineBegin > backTo && text_[lineBegin - 1] != '\n') --lineBegin;
  hit.cutBefore = lineBegin > 0 ? text_[lineBegin - 1] != '\n' : byteBeforeText_ != '\n';
  const std::size_t forwardTo = std::min(text_.size(), end + kMaxDocumentHitTextBytes);
  std::size_t lineEnd = end;
  while (lineEnd < forwardTo && text_[lineEnd] != '\n') ++lineEnd;
  hit.cutAfter = lineEnd < text_.size() ? text_[lineEnd] != '\n' : !last;
  countedLines_ += EndedParagraphs(std::string_view(text_).substr(countedTo_, begin - countedTo_),
                                   countedTo_ > 0 ? text_[countedTo_ - 1] : byteBeforeText_);
  countedTo_ = begin;
  hit.paragraph = linesBefore_ + countedLines_ + 1;
  if (pages_) {
    hit.page = static_cast<int>(
        1 + pagesBefore_ +
        static_cast<std::uint64_t>(std::upper_bound(pageEnds_.begin(), pageEnds_.end(), textStart_ + begin) -
                                   pageEnds_.begin()));
  }
  hit.text = text_.substr(lineBegin, lineEnd - lineBegin);
  handover_.Give(hit, begin - lineBegin, end - lineBegin);
}

bool TextHitFinder::IsWholeWordAt(std::size_t begin, std::size_t end, bool last) const {
  // The window keeps a hit's line before every place it looks at, and the
  // kept bytes after it until the text's last piece.
  MatchInText match;
  match.bytes = text_.data();
  match.sizeBytes = text_.size();
  match.at = begin;
  match.length = end - begin;
  match.startsText = textStart_ == 0;
  match.endsText = last;
  return IsWholeWord(match, WordReading::kUtf8);
}

RegexHitFinder::RegexHitFinder(const TextRegex& regex, bool pages, HitTaker take, void* context,
                               bool firstOnly)
    : regex_(regex), pages_(pages), handover_(take, context, firstOnly) {}

bool RegexHitFinder::Take(std::string_view utf8) {
  while (!utf8.empty() && !handover_.Stopped()) {
    const std::size_t lineEnd = utf8.find('\n');
    const std::size_t part = lineEnd == std::string_view::npos ? utf8.size() : lineEnd;
    line_.append(utf8.substr(0, part));
    if (part > 0) lineHasText_ = true;
    while (line_.size() > kMaxRegexLineBytes && !handover_.Stopped()) TryLine(false);
    if (lineEnd == std::string_view::npos) break;
    TryLine(true);
    utf8.remove_prefix(lineEnd + 1);
  }
  return !handover_.Stopped();
}

void RegexHitFinder::EndPage() { ++pagesEnded_; }

void RegexHitFinder::Finish() {
  if (!handover_.Stopped()) TryLine(true);
}

void RegexHitFinder::TryLine(bool ended) {
  std::size_t partBytes = line_.size();
  if (!ended) {
    // A part ends on a character boundary at most kMaxRegexLineBytes in.
    partBytes = kMaxRegexLineBytes;
    while (partBytes > 0 && IsUtf8Continuation(line_[partBytes])) --partBytes;
    if (partBytes == 0) partBytes = kMaxRegexLineBytes;
  }
  const std::string part = line_.substr(0, partBytes);
  const bool cutBefore = lineCut_;
  const bool cutAfter = !ended;
  if (!part.empty()) {
    std::size_t from = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    while (!handover_.Stopped() && regex_.Find(part, from, &begin, &end)) {
      Give(part, begin, end, cutBefore, cutAfter);
      if (end > begin) {
        from = end;
      } else {
        // After an empty match the next one begins a character further on.
        if (end >= part.size()) break;
        from = end + 1;
        while (from < part.size() && IsUtf8Continuation(part[from])) ++from;
      }
    }
  }
  line_.erase(0, partBytes);
  if (ended) {
    if (lineHasText_) ++paragraphs_;
    lineHasText_ = false;
    lineCut_ = false;
    line_.clear();
  } else {
    lineCut_ = true;
  }
}

void RegexHitFinder::Give(const std::string& text, std::size_t begin, std::size_t end, bool cutBefore,
                          bool cutAfter) {
  if (!handover_.Wants()) return;
  DocumentHit hit;
  hit.paragraph = paragraphs_ + 1;
  if (pages_) hit.page = static_cast<int>(pagesEnded_ + 1);
  hit.text = text;
  hit.cutBefore = cutBefore;
  hit.cutAfter = cutAfter;
  handover_.Give(hit, begin, end);
}

}  // namespace kop
