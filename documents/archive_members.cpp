#include "documents/archive_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/archive_signature.h"

namespace kop {
namespace {

// The C library's UTF-8 locale, in which libarchive gives names as UTF-8
// where the format stores them as UTF-16 or flags them as UTF-8, and as
// their stored bytes otherwise (a zip without the UTF-8 flag, a tar).
locale_t NamesLocale() {
  static const locale_t names = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return names;
}

// The thread reads in the names' locale while it lives.
class InNamesLocale {
 public:
  InNamesLocale()
      : previous_(NamesLocale() != static_cast<locale_t>(0) ? uselocale(NamesLocale()) : nullptr) {}
  ~InNamesLocale() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  InNamesLocale(const InNamesLocale&) = delete;
  InNamesLocale& operator=(const InNamesLocale&) = delete;

 private:
  locale_t previous_;
};

struct ArchiveFree {
  void operator()(archive* reading) const { archive_read_free(reading); }
};

// The readers of the formats and filters this reads. Debian's libarchive
// has each filter built in; one that is not would be run as an outside
// program, which the reader's system-call filter forbids: such an archive
// ends the reader, and counts as one over the reader's limits.
bool SupportFormats(archive* reading) {
  using Support = int (*)(archive*);
  static constexpr Support kFormats[] = {
      archive_read_support_format_zip,     archive_read_support_format_7zip, archive_read_support_format_rar,
      archive_read_support_format_rar5,    archive_read_support_format_tar,  archive_read_support_format_cpio,
      archive_read_support_format_iso9660, archive_read_support_format_raw,
  };
  for (const Support support : kFormats) {
    if (support(reading) != ARCHIVE_OK) return false;
  }
  static constexpr Support kFilters[] = {
      archive_read_support_filter_gzip,     archive_read_support_filter_bzip2,
      archive_read_support_filter_xz,       archive_read_support_filter_lzma,
      archive_read_support_filter_zstd,     archive_read_support_filter_lz4,
      archive_read_support_filter_compress,
  };
  for (const Support support : kFilters) (void)support(reading);
  return true;
}

// True for a format that takes any bytes as one member: a file is then an
// archive only when a compression filter was recognised on it.
bool IsRawFormat(archive* reading) { return archive_format(reading) == ARCHIVE_FORMAT_RAW; }

bool Compressed(archive* reading) {
  for (int i = 0; i < archive_filter_count(reading); ++i) {
    if (archive_filter_code(reading, i) != ARCHIVE_FILTER_NONE) return true;
  }
  return false;
}

// libarchive's header results: a warning (a name it could not convert, an
// unknown extension) still gives the member.
bool HeaderRead(int result) { return result == ARCHIVE_OK || result == ARCHIVE_WARN; }

}  // namespace

void PrepareArchiveReading() {
  // Loads the locale, and through a first reading the conversions of names.
  (void)NamesLocale();
  const InNamesLocale names;
  const std::unique_ptr<archive, ArchiveFree> reading(archive_read_new());
  if (reading) {
    SupportFormats(reading.get());
    static constexpr char kEmptyTar[1024] = {};
    if (archive_read_open_memory(reading.get(), kEmptyTar, sizeof kEmptyTar) == ARCHIVE_OK) {
      archive_entry* entry = nullptr;
      (void)archive_read_next_header(reading.get(), &entry);
    }
  }
}

namespace {

// The one file of a compressed file that keeps no name, inside an archive:
// named after the member it came from, without its last extension.
std::string InnerName(const std::string& outerPath) {
  const std::size_t slash = outerPath.rfind('/');
  const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = outerPath.rfind('.');
  return dot == std::string::npos || dot <= from ? outerPath : outerPath.substr(0, dot);
}

// The reading of one archive on disk and the archives inside it: the bounds
// count them all together.
class Reading {
 public:
  Reading(ArchiveMemberSink& sink, const ArchiveBounds& bounds, std::uint64_t storedBytes)
      : sink_(sink), bounds_(bounds), storedBytes_(storedBytes), piece_(new char[kArchivePieceBytes]) {}

  // Reads the members of the opened `reading`, at `depth`, their paths after
  // `prefix`; `unnamed` names the one file of a compressed file that keeps
  // none.
  ArchiveEnd Members(archive* reading, const std::string& prefix, const std::string& unnamed, int depth);

  // The first trouble with a nested archive, kRead when none.
  ArchiveEnd Nested() const { return nested_; }

 private:
  enum class Pulled { kSome, kEnd, kBroken, kStop };
  // Up to `count` bytes of the current member's content into `into`,
  // counted against the bounds; kStop (`stop_` tells why) when the
  // archive's structure failed or a bound was met.
  Pulled Pull(archive* reading, char* into, std::size_t count, std::size_t* got);
  // Appends the member's content to `bytes` until it holds `atLeast` bytes
  // or the content ends (*ended).
  Pulled PullInto(archive* reading, std::string& bytes, std::size_t atLeast, bool* ended);
  // Hands `bytes` to the sink as content; false when no more is wanted.
  bool Send(const char* bytes, std::size_t sizeBytes);
  void NoteNested(ArchiveEnd end) {
    if (nested_ == ArchiveEnd::kRead) nested_ = end;
  }
  // Reads the archive in `bytes` (held in memory) or streamed from the rest
  // of the current member of `outer` after `bytes`; its end when it ends
  // the whole reading, kRead otherwise.
  ArchiveEnd Inside(const std::string& bytes, archive* outer, const std::string& path, int depth);

  ArchiveMemberSink& sink_;
  const ArchiveBounds& bounds_;
  const std::uint64_t storedBytes_;
  std::uint64_t entries_ = 0;
  std::uint64_t expanded_ = 0;
  ArchiveEnd stop_ = ArchiveEnd::kUnreadable;
  ArchiveEnd nested_ = ArchiveEnd::kRead;
  std::unique_ptr<char[]> piece_;
};

// True for an end that ends the reading of every level above it.
bool EndsAll(ArchiveEnd end) {
  return end != ArchiveEnd::kRead && end != ArchiveEnd::kNotArchive && end != ArchiveEnd::kUnreadable;
}

Reading::Pulled Reading::Pull(archive* reading, char* into, std::size_t count, std::size_t* got) {
  *got = 0;
  const la_ssize_t read = archive_read_data(reading, into, count);
  if (read == 0) return Pulled::kEnd;
  if (read < 0) {
    // A member that cannot be read (an unknown method, a bad checksum)
    // is passed over; one the archive's structure fails in ends it.
    if (read != ARCHIVE_FATAL) return Pulled::kBroken;
    stop_ = ArchiveEnd::kUnreadable;
    return Pulled::kStop;
  }
  expanded_ += static_cast<std::uint64_t>(read);
  const bool overBytes = expanded_ > bounds_.expandedBytes;
  const bool overRatio =
      expanded_ > bounds_.ratioFloorBytes && expanded_ / bounds_.expansionRatio > storedBytes_;
  if (overBytes || overRatio) {
    stop_ = overBytes ? ArchiveEnd::kExpandedBytes : ArchiveEnd::kRatio;
    return Pulled::kStop;
  }
  *got = static_cast<std::size_t>(read);
  return Pulled::kSome;
}

Reading::Pulled Reading::PullInto(archive* reading, std::string& bytes, std::size_t atLeast, bool* ended) {
  *ended = false;
  while (bytes.size() < atLeast) {
    std::size_t got = 0;
    // No more than asked for: the first bytes of a member whose content is
    // not wanted cost little.
    const Pulled pulled =
        Pull(reading, piece_.get(), std::min(kArchivePieceBytes, atLeast - bytes.size()), &got);
    if (pulled == Pulled::kEnd) {
      *ended = true;
      return Pulled::kEnd;
    }
    if (pulled != Pulled::kSome) return pulled;
    bytes.append(piece_.get(), got);
  }
  return Pulled::kSome;
}

bool Reading::Send(const char* bytes, std::size_t sizeBytes) {
  for (std::size_t at = 0; at < sizeBytes; at += kArchivePieceBytes) {
    if (!sink_.Content(bytes + at, std::min(kArchivePieceBytes, sizeBytes - at))) return false;
  }
  return true;
}

// A nested archive read as a stream: the bytes already taken from the
// outer member, then the rest of it as libarchive asks.
struct StreamedMember {
  const std::string* head;
  bool headGiven;
  archive* outer;
  std::function<la_ssize_t(archive*, const void**)> more;
};

la_ssize_t ReadStreamed(archive*, void* data, const void** buffer) {
  auto* streamed = static_cast<StreamedMember*>(data);
  if (!streamed->headGiven) {
    streamed->headGiven = true;
    *buffer = streamed->head->data();
    return static_cast<la_ssize_t>(streamed->head->size());
  }
  return streamed->more(streamed->outer, buffer);
}

ArchiveEnd Reading::Inside(const std::string& bytes, archive* outer, const std::string& path, int depth) {
  const std::unique_ptr<archive, ArchiveFree> owned(archive_read_new());
  archive* const inner = owned.get();
  if (inner == nullptr || !SupportFormats(inner)) return ArchiveEnd::kRead;
  bool outerFailed = false;
  // The pieces of the outer member stay where libarchive reads them until
  // it asks for the next: not in the piece the inner members are read into.
  std::unique_ptr<char[]> outerPiece(outer == nullptr ? nullptr : new char[kArchivePieceBytes]);
  StreamedMember streamed{&bytes, false, outer, [&](archive* from, const void** buffer) -> la_ssize_t {
                            std::size_t got = 0;
                            const Pulled pulled = Pull(from, outerPiece.get(), kArchivePieceBytes, &got);
                            if (pulled == Pulled::kEnd) return 0;
                            if (pulled != Pulled::kSome) {
                              outerFailed = pulled == Pulled::kStop;
                              return ARCHIVE_FATAL;
                            }
                            *buffer = outerPiece.get();
                            return static_cast<la_ssize_t>(got);
                          }};
  const int opened = outer == nullptr ? archive_read_open_memory(inner, bytes.data(), bytes.size())
                                      : archive_read_open(inner, &streamed, nullptr, ReadStreamed, nullptr);
  ArchiveEnd end = ArchiveEnd::kUnreadable;
  if (opened == ARCHIVE_OK) {
    end = Members(inner, path + kNestedMemberSeparator, InnerName(path), depth);
  } else if (archive_errno(inner) == EILSEQ) {
    end = ArchiveEnd::kNotArchive;
  }
  if (outerFailed) return stop_;
  if (EndsAll(end)) return end;
  if (end == ArchiveEnd::kUnreadable) NoteNested(end);
  return ArchiveEnd::kRead;
}

ArchiveEnd Reading::Members(archive* reading, const std::string& prefix, const std::string& unnamed,
                            int depth) {
  std::uint64_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reading, &entry);
    if (header == ARCHIVE_EOF) return ArchiveEnd::kRead;
    // The format is known once the first header was read.
    if (entries == 0 && IsRawFormat(reading) && !Compressed(reading)) return ArchiveEnd::kNotArchive;
    if (!HeaderRead(header)) {
      // Neither a format nor a compression recognised: no archive at all.
      const bool recognised = archive_format(reading) != 0 || Compressed(reading);
      return entries == 0 && !recognised ? ArchiveEnd::kNotArchive : ArchiveEnd::kUnreadable;
    }
    ++entries;
    if (++entries_ > bounds_.members) return ArchiveEnd::kMembers;
    if (sink_.Stopped()) return ArchiveEnd::kStopped;
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    ArchiveMember member;
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) continue;
    member.path = path;
    // A single compressed file: its one member is named by the gzip header
    // or, without a name there, by the search after the file's own (inside
    // an archive, here after the member's).
    if (IsRawFormat(reading) && member.path == "data") member.path = unnamed;
    if (member.path.size() > kMaxArchiveMemberPathBytes) continue;
    member.path.insert(0, prefix);
    if (member.path.size() > kMaxArchiveMemberPathBytes) continue;
    member.sizeKnown = archive_entry_size_is_set(entry) != 0;
    member.sizeBytes = member.sizeKnown ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    member.modifiedSeconds = archive_entry_mtime_is_set(entry) != 0 ? archive_entry_mtime(entry) : 0;
    member.encrypted = archive_entry_is_data_encrypted(entry) != 0;
    const DocumentFormat format = DocumentFormatOfName(member.path);
    if (member.encrypted) {
      const MemberWish wish = sink_.Member(member);
      if (sink_.Stopped()) return ArchiveEnd::kStopped;
      if (wish.document) sink_.Document(nullptr, 0, format);
      continue;
    }
    // The first bytes tell an archive (a document is read as one, never as
    // the zip it is).
    std::string bytes;
    bool ended = false;
    Pulled pulled = PullInto(reading, bytes, kShortArchiveSignatureBytes, &ended);
    if (pulled == Pulled::kSome && MayBeDiscImage(bytes.data(), bytes.size())) {
      pulled = PullInto(reading, bytes, kArchiveSignatureBytes, &ended);
    }
    if (pulled == Pulled::kStop) return stop_;
    bool isArchive = pulled != Pulled::kBroken && format == DocumentFormat::kNone &&
                     HasArchiveSignature(bytes.data(), bytes.size());
    const std::size_t smallBytes = std::min(sink_.SmallMemberBytes(), kMaxSmallMemberBytes);
    if (smallBytes > 0 && !isArchive && format == DocumentFormat::kNone && pulled != Pulled::kStop &&
        member.sizeKnown &&
        member.sizeBytes <= smallBytes) {
      // Small: read whole and handed over at once, unless it reads longer
      // than it said (then it goes on as any other).
      if (pulled == Pulled::kSome) pulled = PullInto(reading, bytes, smallBytes + 1, &ended);
      if (pulled == Pulled::kStop) return stop_;
      if (ended || pulled == Pulled::kBroken) {
        sink_.SmallMember(member, bytes.data(), bytes.size(), ended);
        if (sink_.Stopped()) return ArchiveEnd::kStopped;
        if (!ended && archive_read_data_skip(reading) == ARCHIVE_FATAL) return ArchiveEnd::kUnreadable;
        continue;
      }
    }
    if (isArchive && depth >= kMaxArchiveDepth) {
      NoteNested(ArchiveEnd::kTooDeep);
      isArchive = false;
    }
    const MemberWish wish = sink_.Member(member);
    if (sink_.Stopped()) return ArchiveEnd::kStopped;
    const bool document = wish.document && format != DocumentFormat::kNone;
    // Held whole in memory for a nested archive or a document, within the
    // bound; the one copy gives the content too.
    bool whole = ended;
    const bool fits = !member.sizeKnown || member.sizeBytes <= kMaxMemberInMemoryBytes;
    if ((isArchive || document) && fits && pulled == Pulled::kSome) {
      pulled = PullInto(reading, bytes, kMaxMemberInMemoryBytes + 1, &ended);
      if (pulled == Pulled::kStop) {
        if (wish.content) sink_.MemberEnd(false);
        return stop_;
      }
      whole = ended;
    }
    const bool held = whole;
    bool contentOpen = wish.content;
    if (contentOpen && !Send(bytes.data(), bytes.size())) {
      if (sink_.Stopped()) return ArchiveEnd::kStopped;
      sink_.MemberEnd(false);
      contentOpen = false;
    }
    if (contentOpen && !whole && pulled == Pulled::kSome && !isArchive) {
      // A plain member (or a document too large to hold) streams on.
      for (;;) {
        std::size_t got = 0;
        pulled = Pull(reading, piece_.get(), kArchivePieceBytes, &got);
        if (pulled == Pulled::kEnd) {
          whole = true;
          break;
        }
        if (pulled != Pulled::kSome) break;
        if (!sink_.Content(piece_.get(), got)) {
          if (sink_.Stopped()) return ArchiveEnd::kStopped;
          break;
        }
      }
      if (pulled == Pulled::kStop) {
        sink_.MemberEnd(false);
        return stop_;
      }
    }
    if (contentOpen && isArchive && !whole && pulled == Pulled::kSome) {
      // Too large to hold, and its content wanted: the content streams on,
      // the archive in it is passed over.
      NoteNested(ArchiveEnd::kNestedTooLarge);
      isArchive = false;
      for (;;) {
        std::size_t got = 0;
        pulled = Pull(reading, piece_.get(), kArchivePieceBytes, &got);
        if (pulled == Pulled::kEnd) {
          whole = true;
          break;
        }
        if (pulled != Pulled::kSome || !sink_.Content(piece_.get(), got)) break;
      }
      if (pulled == Pulled::kStop) {
        sink_.MemberEnd(false);
        return stop_;
      }
      if (sink_.Stopped()) return ArchiveEnd::kStopped;
    }
    if (contentOpen) sink_.MemberEnd(whole);
    if (wish.document) sink_.Document(document && held ? bytes.data() : nullptr, bytes.size(), format);
    if (sink_.Stopped()) return ArchiveEnd::kStopped;
    if (isArchive && pulled != Pulled::kBroken) {
      // From memory when it was held whole, else as a stream of the rest.
      const ArchiveEnd inner = Inside(bytes, whole ? nullptr : reading, member.path, depth + 1);
      if (inner != ArchiveEnd::kRead) return inner;
    }
    if (!whole && archive_read_data_skip(reading) == ARCHIVE_FATAL) return ArchiveEnd::kUnreadable;
  }
}

}  // namespace

ArchiveEnd ReadArchiveMembers(int fd, ArchiveMemberSink& sink, const ArchiveBounds& bounds) {
  struct stat facts;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return ArchiveEnd::kNotArchive;
  if (lseek(fd, 0, SEEK_SET) != 0) return ArchiveEnd::kUnreadable;
  const InNamesLocale names;
  const std::unique_ptr<archive, ArchiveFree> owned(archive_read_new());
  archive* const reading = owned.get();
  if (reading == nullptr || !SupportFormats(reading)) return ArchiveEnd::kUnreadable;
  if (archive_read_open_fd(reading, fd, kArchivePieceBytes) != ARCHIVE_OK) {
    // libarchive tells a format it does not recognise by EILSEQ (its file
    // format error on this system); anything else is a recognised start
    // that is broken (a compressed stream cut short).
    return archive_errno(reading) == EILSEQ ? ArchiveEnd::kNotArchive : ArchiveEnd::kUnreadable;
  }
  Reading members(sink, bounds, static_cast<std::uint64_t>(facts.st_size));
  const ArchiveEnd end = members.Members(reading, std::string(), std::string(), 1);
  return end == ArchiveEnd::kRead ? members.Nested() : end;
}

}  // namespace kop
