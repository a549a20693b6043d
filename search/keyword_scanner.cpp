#include "search/keyword_scanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/file_system.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

  explicit Form(const ScanForm& form) {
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

  bool SameAs(const Form& other) const { return keys == other.keys && caseBits == other.caseBits; }

  bool MatchesAt(const unsigned char* at) const {
    const auto* key = reinterpret_cast<const unsigned char*>(keys.data());
    const auto* caseBit = reinterpret_cast<const unsigned char*>(caseBits.data());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if ((at[i] | caseBit[i]) != key[i]) return false;
    }
    return true;
  }

  // Offsets [from, to) of data, each only where the form lies wholly inside
  // `sizeBytes`.
  bool ScalarFind(const unsigned char* data, std::size_t from, std::size_t sizeBytes) const {
    if (keys.empty() || keys.size() > sizeBytes) return false;
    const std::size_t last = sizeBytes - keys.size();
    for (std::size_t p = from; p <= last; ++p) {
      if ((data[p] | 0x20) == firstKey && MatchesAt(data + p)) return true;
    }
    return false;
  }
};

namespace {

using Form = KeywordScanner::Form;

#if defined(__x86_64__)

// Verifies the candidates of one block; true on a whole-form match.
inline bool CheckCandidates(const Form& form, unsigned mask, const unsigned char* data, std::size_t p,
                            std::size_t sizeBytes) {
  while (mask != 0) {
    const std::size_t at = p + static_cast<std::size_t>(__builtin_ctz(mask));
    if (at + form.SizeBytes() <= sizeBytes && form.MatchesAt(data + at)) return true;
    mask &= mask - 1;
  }
  return false;
}

inline std::size_t LargestProbeOffset(const Form* forms, std::size_t count) {
  std::size_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, forms[i].probeOffset);
  return largest;
}

inline bool ScalarFindFrom(const Form* forms, std::size_t count, const unsigned char* data, std::size_t from,
                           std::size_t sizeBytes) {
  for (std::size_t i = 0; i < count; ++i) {
    if (forms[i].ScalarFind(data, from, sizeBytes)) return true;
  }
  return false;
}

// Tests the first and the probe byte of every form for 32 offsets at a time;
// only offsets where both bytes fit are compared in full. The number of forms
// is fixed at compile time and the loops over them are unrolled, so that
// every key and every block's hits stay in registers.
template <std::size_t kForms>
__attribute__((target("avx2"))) bool Avx2FindAnyOf(const Form* forms, const unsigned char* data,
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
#pragma GCC unroll 3
      for (std::size_t i = 0; i < kForms; ++i) {
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits[i]));
        if (CheckCandidates(forms[i], mask, data, p, sizeBytes)) return true;
      }
    }
  }
  return ScalarFindFrom(forms, kForms, data, p, sizeBytes);
}

// The same with 16 offsets at a time, for processors without AVX2.
template <std::size_t kForms>
bool Sse2FindAnyOf(const Form* forms, const unsigned char* data, std::size_t sizeBytes) {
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
#pragma GCC unroll 3
      for (std::size_t i = 0; i < kForms; ++i) {
        if (CheckCandidates(forms[i], masks[i], data, p, sizeBytes)) return true;
      }
    }
  }
  return ScalarFindFrom(forms, kForms, data, p, sizeBytes);
}

bool Avx2FindAny(const Form* forms, std::size_t count, const unsigned char* data, std::size_t sizeBytes) {
  switch (count) {
    case 1:
      return Avx2FindAnyOf<1>(forms, data, sizeBytes);
    case 2:
      return Avx2FindAnyOf<2>(forms, data, sizeBytes);
    default:
      return Avx2FindAnyOf<3>(forms, data, sizeBytes);
  }
}

bool Sse2FindAny(const Form* forms, std::size_t count, const unsigned char* data, std::size_t sizeBytes) {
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

bool ScalarFindAny(const Form* forms, std::size_t count, const unsigned char* data, std::size_t sizeBytes) {
  for (std::size_t i = 0; i < count; ++i) {
    if (forms[i].ScalarFind(data, 0, sizeBytes)) return true;
  }
  return false;
}

using FindAny = bool (*)(const Form*, std::size_t, const unsigned char*, std::size_t);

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
  for (const ScanForm* given : {&ansiForm, &wideForm, &otherForm}) {
    if (given->bytes.empty()) continue;
    Form form(*given);
    bool seen = false;
    for (const Form& earlier : forms_) seen = seen || earlier.SameAs(form);
    if (seen) continue;
    shortestBytes_ = forms_.empty() ? form.SizeBytes() : std::min(shortestBytes_, form.SizeBytes());
    longest = std::max(longest, form.SizeBytes());
    forms_.push_back(std::move(form));
  }
  carryBytes_ = longest > 0 ? longest - 1 : 0;
}

bool KeywordScanner::BytesHold(const char* data, std::size_t sizeBytes) const {
  if (forms_.empty()) return false;
  return findAny(forms_.data(), forms_.size(), reinterpret_cast<const unsigned char*>(data), sizeBytes);
}

void KeywordScanner::EnsureBuffer() {
  const std::size_t room = (carryBytes_ + kPageBytes - 1) / kPageBytes * kPageBytes;
  if (buffer_ != nullptr && room <= carryRoom_) return;
  std::free(buffer_);
  buffer_ = nullptr;
  // Reads land on a page boundary: the copy out of the page cache is several
  // times faster there.
  buffer_ = static_cast<char*>(std::aligned_alloc(kPageBytes, room + kPieceBytes));
  if (buffer_ == nullptr) throw std::bad_alloc();
  carryRoom_ = room;
}

KeywordResult KeywordScanner::ScanFile(kop::ReadableFile& file) {
  if (forms_.empty()) return KeywordResult::NotHeld;
  std::uint64_t remaining = file.SizeBytes();
  if (remaining < shortestBytes_) return KeywordResult::NotHeld;
  EnsureBuffer();
  char* const pieceStart = buffer_ + carryRoom_;
  std::size_t carried = 0;
  std::uint64_t dataLeft = 0;   // stored bytes before the next hole
  std::uint64_t zerosLeft = 0;  // zeros of a skipped hole still to scan
  while (remaining > 0 || zerosLeft > 0) {
    std::size_t got = 0;
    if (zerosLeft > 0) {
      got = static_cast<std::size_t>(std::min<std::uint64_t>(zerosLeft, kPieceBytes));
      std::memset(pieceStart, 0, got);
      zerosLeft -= got;
    } else {
      if (dataLeft == 0) {
        const kop::DataRun run = file.SkipToData();
        const std::uint64_t holeBytes = std::min(run.holeBytes, remaining);
        remaining -= holeBytes;
        // A hole is a run of zeros. One longer than the longest form is
        // scanned as that many zeros: every window across either of its
        // edges or within it is still there, and no form reaches across it
        // from the data before to the data after.
        zerosLeft = std::min<std::uint64_t>(holeBytes, carryBytes_ + 1);
        dataLeft = run.dataBytes;
        if (zerosLeft > 0) continue;
        // The file ends before the size it had when opened.
        if (dataLeft == 0) return KeywordResult::CannotRead;
      }
      const std::size_t want =
          static_cast<std::size_t>(std::min({remaining, dataLeft, std::uint64_t{kPieceBytes}}));
      const std::int64_t read = file.Read(pieceStart, want);
      // A failed read, or a file that shrank while read.
      if (read <= 0) return KeywordResult::CannotRead;
      got = static_cast<std::size_t>(read);
      remaining -= got;
      dataLeft -= got;
    }
    const char* scanStart = pieceStart - carried;
    const std::size_t scanBytes = carried + got;
    if (BytesHold(scanStart, scanBytes)) return KeywordResult::Held;
    // Keep the tail that a form crossing into the next piece could start in.
    carried = std::min(carryBytes_, scanBytes);
    std::memmove(pieceStart - carried, scanStart + scanBytes - carried, carried);
  }
  return KeywordResult::NotHeld;
}
