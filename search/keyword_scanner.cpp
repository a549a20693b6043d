#include "search/keyword_scanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/file_system.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kop {
namespace {

// Pieces of 256 KiB read into a page-aligned buffer: large enough that the
// system calls cost little, small enough to stay in the cache while scanned.
constexpr std::size_t kPieceBytes = 256 * 1024;
constexpr std::size_t kPageBytes = 4096;

inline bool IsAsciiLetter(unsigned char byte) {
  const unsigned char lower = byte | 0x20;
  return lower >= 'a' && lower <= 'z';
}

}  // namespace

// One form, each byte kept as a key and a case bit: 0x20 where the byte
// folds, 0 elsewhere, the key being the byte with its case bit set. A content
// byte matches where, with the case bit set, it equals the key: for a letter
// that accepts exactly both cases, elsewhere the byte alone.
//
// Two probe bytes pick the candidate offsets before the whole form is
// compared. A probe sets bit 0x20 of the content byte whether or not the
// form's byte folds and compares it with the byte with that bit set: a
// superset of what the form accepts there, which the whole comparison then
// narrows. One OR and one compare per probe is what keeps the scan near
// memory speed.
struct KeywordScanner::Form {
  std::string keys;
  std::string caseBits;
  std::size_t probeOffset = 0;  // second probe, from the form's start
  unsigned char firstKey = 0;
  unsigned char probeKey = 0;
  std::size_t given = 0;  // which form of SetForms this is
  WordReading reading = WordReading::kUtf8;

  Form(const ScanForm& form, std::size_t givenIndex) : given(givenIndex), reading(form.reading) {
    keys.reserve(form.bytes.size());
    caseBits.reserve(form.bytes.size());
    for (std::size_t i = 0; i < form.bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(form.bytes[i]);
      const bool folds = i < form.folds.size() && form.folds[i] && IsAsciiLetter(byte);
      const unsigned char caseBit = folds ? 0x20 : 0;
      keys.push_back(static_cast<char>(byte | caseBit));
      caseBits.push_back(static_cast<char>(caseBit));
    }
    if (keys.empty()) return;
    // The last byte is the usual second probe; in a UTF-16LE form of ASCII
    // text it is a zero that every unit of such text holds, so the last
    // non-zero byte serves better there.
    probeOffset = keys.size() - 1;
    while (probeOffset > 0 && keys[probeOffset] == '\0') --probeOffset;
    firstKey = static_cast<unsigned char>(keys[0] | 0x20);
    probeKey = static_cast<unsigned char>(keys[probeOffset] | 0x20);
  }

  std::size_t SizeBytes() const { return keys.size(); }

  bool SameAs(const Form& other) const {
    return keys == other.keys && caseBits == other.caseBits && reading == other.reading;
  }

  bool MatchesAt(const unsigned char* at) const {
    const auto* key = reinterpret_cast<const unsigned char*>(keys.data());
    const auto* caseBit = reinterpret_cast<const unsigned char*>(caseBits.data());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if ((at[i] | caseBit[i]) != key[i]) return false;
    }
    return true;
  }

  // True when the form lies wholly inside `sizeBytes` at `p`.
  bool MatchesWithin(const unsigned char* data, std::size_t p, std::size_t sizeBytes) const {
    return !keys.empty() && keys.size() <= sizeBytes - p && (data[p] | 0x20) == firstKey &&
           MatchesAt(data + p);
  }
};

namespace {

using Form = KeywordScanner::Form;

// A place found: the offset and the index of the form in the scanner's
// list; offset kNotFound when there is none.
struct Found {
  std::size_t at;
  std::size_t form;
};
constexpr std::size_t kNotFound = SIZE_MAX;

// From `from` on, one offset at a time, every form at each: the smallest
// offset, and the first form there.
inline Found ScalarFindFrom(const Form* forms, std::size_t count, const unsigned char* data, std::size_t from,
                            std::size_t sizeBytes) {
  for (std::size_t p = from; p < sizeBytes; ++p) {
    for (std::size_t i = 0; i < count; ++i) {
      if (forms[i].MatchesWithin(data, p, sizeBytes)) return {p, i};
    }
  }
  return {kNotFound, 0};
}

#if defined(__x86_64__)

// The first candidate of one block that the whole form confirms; kNotFound
// when none does.
inline std::size_t CheckCandidates(const Form& form, unsigned mask, const unsigned char* data, std::size_t p,
                                   std::size_t sizeBytes) {
  while (mask != 0) {
    const std::size_t at = p + static_cast<std::size_t>(__builtin_ctz(mask));
    if (at + form.SizeBytes() <= sizeBytes && form.MatchesAt(data + at)) return at;
    mask &= mask - 1;
  }
  return kNotFound;
}

inline std::size_t LargestProbeOffset(const Form* forms, std::size_t count) {
  std::size_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, forms[i].probeOffset);
  return largest;
}

// Tests the first and the probe byte of every form for 32 offsets at a time;
// only offsets where both bytes fit are compared in full. The number of forms
// is fixed at compile time and the loops over them are unrolled, so that
// every key and every block's hits stay in registers. Of a block's places
// the smallest offset wins, so places come in order whatever their form.
template <std::size_t kForms>
__attribute__((target("avx2"))) Found Avx2FindAnyOf(const Form* forms, const unsigned char* data,
                                                    std::size_t sizeBytes) {
  const std::size_t reach = LargestProbeOffset(forms, kForms) + 32;
  std::size_t p = 0;
  if (sizeBytes >= reach) {
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    __m256i firstKeys[kForms];
    __m256i probeKeys[kForms];
    for (std::size_t i = 0; i < kForms; ++i) {
      firstKeys[i] = _mm256_set1_epi8(static_cast<char>(forms[i].firstKey));
      probeKeys[i] = _mm256_set1_epi8(static_cast<char>(forms[i].probeKey));
    }
    for (; p + reach <= sizeBytes; p += 32) {
      const __m256i v =
          _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p)), caseBit);
      __m256i hits[kForms];
      __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 3
      for (std::size_t i = 0; i < kForms; ++i) {
        const __m256i probe = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + forms[i].probeOffset)), caseBit);
        hits[i] =
            _mm256_and_si256(_mm256_cmpeq_epi8(v, firstKeys[i]), _mm256_cmpeq_epi8(probe, probeKeys[i]));
        any = _mm256_or_si256(any, hits[i]);
      }
      if (_mm256_testz_si256(any, any)) continue;
      Found best = {kNotFound, 0};
#pragma GCC unroll 3
      for (std::size_t i = 0; i < kForms; ++i) {
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits[i]));
        const std::size_t at = CheckCandidates(forms[i], mask, data, p, sizeBytes);
        if (at < best.at) best = {at, i};
      }
      if (best.at != kNotFound) return best;
    }
  }
  return ScalarFindFrom(forms, kForms, data, p, sizeBytes);
}

// The same with 16 offsets at a time, for processors without AVX2.
template <std::size_t kForms>
Found Sse2FindAnyOf(const Form* forms, const unsigned char* data, std::size_t sizeBytes) {
  const std::size_t reach = LargestProbeOffset(forms, kForms) + 16;
  std::size_t p = 0;
  if (sizeBytes >= reach) {
    const __m128i caseBit = _mm_set1_epi8(0x20);
    __m128i firstKeys[kForms];
    __m128i probeKeys[kForms];
    for (std::size_t i = 0; i < kForms; ++i) {
      firstKeys[i] = _mm_set1_epi8(static_cast<char>(forms[i].firstKey));
      probeKeys[i] = _mm_set1_epi8(static_cast<char>(forms[i].probeKey));
    }
    for (; p + reach <= sizeBytes; p += 16) {
      const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p)), caseBit);
      unsigned masks[kForms];
      unsigned any = 0;
#pragma GCC unroll 3
      for (std::size_t i = 0; i < kForms; ++i) {
        const __m128i probe = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + forms[i].probeOffset)), caseBit);
        masks[i] = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(v, firstKeys[i]), _mm_cmpeq_epi8(probe, probeKeys[i]))));
        any |= masks[i];
      }
      if (any == 0) continue;
      Found best = {kNotFound, 0};
#pragma GCC unroll 3
      for (std::size_t i = 0; i < kForms; ++i) {
        const std::size_t at = CheckCandidates(forms[i], masks[i], data, p, sizeBytes);
        if (at < best.at) best = {at, i};
      }
      if (best.at != kNotFound) return best;
    }
  }
  return ScalarFindFrom(forms, kForms, data, p, sizeBytes);
}

Found Avx2FindAny(const Form* forms, std::size_t count, const unsigned char* data, std::size_t sizeBytes) {
  switch (count) {
    case 1:
      return Avx2FindAnyOf<1>(forms, data, sizeBytes);
    case 2:
      return Avx2FindAnyOf<2>(forms, data, sizeBytes);
    default:
      return Avx2FindAnyOf<3>(forms, data, sizeBytes);
  }
}

Found Sse2FindAny(const Form* forms, std::size_t count, const unsigned char* data, std::size_t sizeBytes) {
  switch (count) {
    case 1:
      return Sse2FindAnyOf<1>(forms, data, sizeBytes);
    case 2:
      return Sse2FindAnyOf<2>(forms, data, sizeBytes);
    default:
      return Sse2FindAnyOf<3>(forms, data, sizeBytes);
  }
}

#endif

Found ScalarFindAny(const Form* forms, std::size_t count, const unsigned char* data, std::size_t sizeBytes) {
  return ScalarFindFrom(forms, count, data, 0, sizeBytes);
}

using FindAny = Found (*)(const Form*, std::size_t, const unsigned char*, std::size_t);

FindAny ChooseFindAny() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? Avx2FindAny : Sse2FindAny;
#else
  return ScalarFindAny;
#endif
}

FindAny findAny = ChooseFindAny();

constexpr std::size_t kMostForms = 3;

}  // namespace

bool ForceScanVariant(ScanVariant variant) {
  switch (variant) {
    case ScanVariant::Plain:
      findAny = ScalarFindAny;
      return true;
#if defined(__x86_64__)
    case ScanVariant::Sse2:
      findAny = Sse2FindAny;
      return true;
    case ScanVariant::Avx2:
      __builtin_cpu_init();
      if (!__builtin_cpu_supports("avx2")) return false;
      findAny = Avx2FindAny;
      return true;
#endif
    default:
      return false;
  }
}

KeywordScanner::KeywordScanner() = default;

KeywordScanner::~KeywordScanner() { std::free(buffer_); }

void KeywordScanner::SetForms(const ScanForm& ansiForm, const ScanForm& wideForm, const ScanForm& otherForm) {
  forms_.clear();
  forms_.reserve(kMostForms);
  shortestBytes_ = 0;
  std::size_t longest = 0;
  const ScanForm* const given[] = {&ansiForm, &wideForm, &otherForm};
  for (std::size_t index = 0; index < kMostForms; ++index) {
    if (given[index]->bytes.empty()) continue;
    Form form(*given[index], index);
    bool seen = false;
    for (const Form& earlier : forms_) seen = seen || earlier.SameAs(form);
    if (seen) continue;
    shortestBytes_ = forms_.empty() ? form.SizeBytes() : std::min(shortestBytes_, form.SizeBytes());
    longest = std::max(longest, form.SizeBytes());
    forms_.push_back(std::move(form));
  }
  carryBytes_ = longest > 0 ? longest - 1 : 0;
  countsLeadRuns_ = false;
  for (const Form& form : forms_) {
    countsLeadRuns_ = countsLeadRuns_ || form.reading == WordReading::kGbk936 ||
                      form.reading == WordReading::kEitherEightBit;
  }
}

bool KeywordScanner::BytesHold(const char* data, std::size_t sizeBytes) const {
  if (forms_.empty()) return false;
  return findAny(forms_.data(), forms_.size(), reinterpret_cast<const unsigned char*>(data), sizeBytes).at !=
         kNotFound;
}

bool KeywordScanner::FindFirst(const char* data, std::size_t sizeBytes, std::size_t from,
                               ScanHit* hit) const {
  if (forms_.empty() || from >= sizeBytes) return false;
  // A form looks only forward from its offset: the bytes from `from` on are
  // all it needs.
  const Found found = findAny(forms_.data(), forms_.size(),
                              reinterpret_cast<const unsigned char*>(data) + from, sizeBytes - from);
  if (found.at == kNotFound) return false;
  hit->offset = from + found.at;
  hit->form = forms_[found.form].given;
  hit->sizeBytes = forms_[found.form].SizeBytes();
  return true;
}

void KeywordScanner::EnsureBuffer(std::size_t carryBytes) {
  const std::size_t room = std::max<std::size_t>(1, (carryBytes + kPageBytes - 1) / kPageBytes) * kPageBytes;
  if (buffer_ != nullptr && room <= carryRoom_) return;
  std::free(buffer_);
  buffer_ = nullptr;
  // Reads land on a page boundary: the copy out of the page cache is several
  // times faster there.
  buffer_ = static_cast<char*>(std::aligned_alloc(kPageBytes, room + kPieceBytes));
  if (buffer_ == nullptr) throw std::bad_alloc();
  carryRoom_ = room;
}

KeywordResult ResultOfFirstStep(FileScan::Step step) {
  switch (step) {
    case FileScan::Step::Hit:
      return KeywordResult::Held;
    case FileScan::Step::End:
      return KeywordResult::NotHeld;
    case FileScan::Step::CannotRead:
      break;
  }
  return KeywordResult::CannotRead;
}

KeywordResult KeywordScanner::ScanFile(ReadableFile& file) {
  FileScan scan(*this, file);
  ScanHit hit;
  return ResultOfFirstStep(scan.Next(&hit));
}

FileScan::FileScan(KeywordScanner& scanner, ReadableFile& file, bool countLines)
    : scanner_(scanner),
      file_(file),
      countLines_(countLines),
      // Counting looks at the byte after a line feed (a UTF-16LE line end is
      // 0A 00): at least that byte is carried.
      afterBytes_(std::max<std::size_t>(scanner.carryBytes_ + (scanner.wholeWord_ ? kWordContextBytes : 0),
                                        countLines ? 1 : 0)),
      carryBytes_(afterBytes_ + (scanner.wholeWord_ ? kWordContextBytes : 0)) {}

std::uint64_t FileScan::FileOffsetAt(std::size_t windowPos) const {
  for (auto segment = segments_.rbegin(); segment != segments_.rend(); ++segment) {
    if (segment->windowPos <= windowPos) return segment->fileOffset + (windowPos - segment->windowPos);
  }
  return windowPos;
}

void FileScan::CountLineEndsTo(std::size_t windowPos) {
  if (!countLines_ || windowPos <= countedPos_) return;
  std::size_t pos = countedPos_;
  // The byte after a line feed is in the window: at least one byte is
  // carried, and the last window is counted to its end, where no unit can
  // start.
  const auto countWide = [this](std::size_t at) {
    if (at + 1 < windowBytes_ && window_[at + 1] == '\0') ++wideLineFeeds_[FileOffsetAt(at) & 1];
  };
#if defined(__x86_64__)
  // 16 bytes at a time: text has a line feed every few dozen bytes, too
  // often for a call per line feed to keep up with the scan.
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  for (; pos + 16 <= windowPos && pos + 17 <= windowBytes_; pos += 16) {
    const auto* at = reinterpret_cast<const __m128i*>(window_ + pos);
    const auto feeds =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(at), lineFeed)));
    if (feeds == 0) continue;
    lineFeeds_ += static_cast<std::uint64_t>(__builtin_popcount(feeds));
    const auto zerosAfter = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window_ + pos + 1)), zero)));
    for (unsigned pairs = feeds & zerosAfter; pairs != 0; pairs &= pairs - 1) {
      ++wideLineFeeds_[FileOffsetAt(pos + static_cast<std::size_t>(__builtin_ctz(pairs))) & 1];
    }
  }
#endif
  const char* at = window_ + pos;
  const char* const end = window_ + windowPos;
  while ((at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) !=
         nullptr) {
    ++lineFeeds_;
    countWide(static_cast<std::size_t>(at - window_));
    ++at;
  }
  countedPos_ = windowPos;
}

bool FileScan::LoadWindow() {
  constexpr std::size_t kPiece = kPieceBytes;
  if (!started_) {
    started_ = true;
    remaining_ = file_.SizeBytes();
    if (scanner_.forms_.empty() || remaining_ < scanner_.shortestBytes_) {
      step_ = Step::End;
      return false;
    }
    scanner_.EnsureBuffer(carryBytes_);
  }
  char* const pieceStart = scanner_.buffer_ + scanner_.carryRoom_;
  std::size_t carried = 0;
  if (haveWindow_) {
    // Keep the tail that a form crossing into the next piece could start in;
    // the scan and the count go on where they were, within it.
    carried = std::min(carryBytes_, windowBytes_);
    const std::size_t dropped = windowBytes_ - carried;
    if (scanner_.wholeWord_ && scanner_.countsLeadRuns_) {
      // The runs of lead bytes reach back past any carry in double-byte
      // text: their parity goes along instead.
      oddLeadRunBeforeWindow_ = OddLeadRunBefore(window_, dropped, oddLeadRunBeforeWindow_, &leadRuns_);
    }
    leadRuns_ = LeadRunMemo();
    std::memmove(pieceStart - carried, window_ + dropped, carried);
    pos_ = pos_ > dropped ? pos_ - dropped : 0;
    countedPos_ = countedPos_ > dropped ? countedPos_ - dropped : 0;
    std::vector<Segment> kept;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const std::size_t next = i + 1 < segments_.size() ? segments_[i + 1].windowPos : windowBytes_;
      if (next <= dropped) continue;
      const Segment& segment = segments_[i];
      if (segment.windowPos >= dropped) {
        kept.push_back({segment.windowPos - dropped, segment.fileOffset});
      } else {
        kept.push_back({0, segment.fileOffset + (dropped - segment.windowPos)});
      }
    }
    segments_.swap(kept);
    haveWindow_ = false;
  }
  for (;;) {
    if (remaining_ == 0 && zerosLeft_ == 0) {
      step_ = Step::End;
      return false;
    }
    std::size_t got = 0;
    std::uint64_t base = 0;
    if (zerosLeft_ > 0) {
      got = static_cast<std::size_t>(std::min<std::uint64_t>(zerosLeft_, kPiece));
      std::memset(pieceStart, 0, got);
      // The zeros stand for the hole's last bytes: a form that ends in the
      // data after the hole starts among them.
      base = holeEnd_ - zerosLeft_;
      zerosLeft_ -= got;
    } else {
      if (dataLeft_ == 0) {
        const DataRun run = file_.SkipToData();
        const std::uint64_t holeBytes = std::min(run.holeBytes, remaining_);
        remaining_ -= holeBytes;
        fileOffset_ += holeBytes;
        holeEnd_ = fileOffset_;
        // A hole is a run of zeros. One longer than the longest form is
        // scanned as that many zeros: every window across either of its
        // edges or within it is still there, and no form reaches across it
        // from the data before to the data after.
        zerosLeft_ = std::min<std::uint64_t>(holeBytes, carryBytes_ + 1);
        dataLeft_ = run.dataBytes;
        if (zerosLeft_ > 0) continue;
        // The file ends before the size it had when opened.
        if (dataLeft_ == 0) return EndShort(pieceStart, carried);
      }
      const std::size_t want =
          static_cast<std::size_t>(std::min({remaining_, dataLeft_, std::uint64_t{kPiece}}));
      const std::int64_t read = file_.Read(pieceStart, want);
      // A failed read, or a file that shrank while read.
      if (read <= 0) return EndShort(pieceStart, carried);
      got = static_cast<std::size_t>(read);
      base = fileOffset_;
      fileOffset_ += got;
      remaining_ -= got;
      dataLeft_ -= got;
    }
    window_ = pieceStart - carried;
    windowBytes_ = carried + got;
    segments_.push_back({carried, base});
    final_ = remaining_ == 0 && zerosLeft_ == 0;
    haveWindow_ = true;
    return true;
  }
}

bool FileScan::EndShort(char* pieceStart, std::size_t carried) {
  window_ = pieceStart - carried;
  windowBytes_ = carried;
  final_ = true;
  haveWindow_ = true;
  lastStep_ = Step::CannotRead;
  return true;
}

FileScan::Step FileScan::Next(ScanHit* hit) {
  if (step_ != Step::Hit) return step_;
  for (;;) {
    if (!haveWindow_ && !LoadWindow()) return step_;
    // Offsets in the carried tail are decided in the next window, where every
    // form fits: so places come in order and none comes twice.
    const std::size_t decided = final_                       ? windowBytes_
                                : windowBytes_ > afterBytes_ ? windowBytes_ - afterBytes_
                                                             : 0;
    ScanHit found;
    bool placed = false;
    while (pos_ < decided && scanner_.FindFirst(window_, windowBytes_, pos_, &found) &&
           found.offset < decided) {
      // A place that is no whole word hides none that overlaps it.
      if (scanner_.wholeWord_ && !StandsAsWord(static_cast<std::size_t>(found.offset), found)) {
        pos_ = static_cast<std::size_t>(found.offset) + 1;
        continue;
      }
      placed = true;
      break;
    }
    if (placed) {
      const auto at = static_cast<std::size_t>(found.offset);
      CountLineEndsTo(at);
      *hit = found;
      hit->offset = FileOffsetAt(at);
      hit->lineEnds = found.form == 1 ? wideLineFeeds_[hit->offset & 1] : lineFeeds_;
      pos_ = at + found.sizeBytes;
      return Step::Hit;
    }
    CountLineEndsTo(decided);
    if (final_) {
      step_ = lastStep_;
      return step_;
    }
    pos_ = std::max(pos_, decided);
    if (!LoadWindow()) return step_;
  }
}

bool FileScan::StandsAsWord(std::size_t windowPos, const ScanHit& found) {
  WordReading reading = WordReading::kUtf8;
  for (const Form& form : scanner_.forms_) {
    if (form.given == found.form) reading = form.reading;
  }
  MatchInText match;
  match.bytes = window_;
  match.sizeBytes = windowBytes_;
  match.at = windowPos;
  match.length = found.sizeBytes;
  // The carry holds the neighbours before every place after the first
  // window, and the decided part of a window leaves room for those after.
  match.startsText = FileOffsetAt(0) == 0;
  match.endsText = final_;
  match.oddLeadRunBefore = oddLeadRunBeforeWindow_;
  return IsWholeWord(match, reading, &leadRuns_);
}

}  // namespace kop
