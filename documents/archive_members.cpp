#include "documents/archive_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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

ArchiveEnd ReadArchiveMembers(int fd, ArchiveMemberSink& sink, const ArchiveBounds& bounds) {
  struct stat facts;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return ArchiveEnd::kNotArchive;
  if (lseek(fd, 0, SEEK_SET) != 0) return ArchiveEnd::kUnreadable;
  const auto storedBytes = static_cast<std::uint64_t>(facts.st_size);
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
  std::uint64_t entries = 0;
  std::uint64_t expanded = 0;
  std::unique_ptr<char[]> piece(new char[kArchivePieceBytes]);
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
    if (++entries > bounds.members) return ArchiveEnd::kMembers;
    if (sink.Stopped()) return ArchiveEnd::kStopped;
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    ArchiveMember member;
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) continue;
    member.path = path;
    // A single compressed file: its one member is named by the gzip header
    // or, without a name there, by the search after the file's own.
    if (IsRawFormat(reading) && member.path == "data") member.path.clear();
    if (member.path.size() > kMaxArchiveMemberPathBytes) continue;
    member.sizeKnown = archive_entry_size_is_set(entry) != 0;
    member.sizeBytes = member.sizeKnown ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    member.modifiedSeconds = archive_entry_mtime_is_set(entry) != 0 ? archive_entry_mtime(entry) : 0;
    member.encrypted = archive_entry_is_data_encrypted(entry) != 0;
    if (!sink.Member(member) || member.encrypted) {
      if (sink.Stopped()) return ArchiveEnd::kStopped;
      continue;
    }
    bool wanted = true;
    while (wanted) {
      const la_ssize_t got = archive_read_data(reading, piece.get(), kArchivePieceBytes);
      if (got == 0) break;
      if (got < 0) {
        sink.MemberEnd(false);
        // A member that cannot be read (an unknown method, a bad checksum)
        // is passed over; one the archive's structure fails in ends it.
        if (got == ARCHIVE_FATAL) return ArchiveEnd::kUnreadable;
        wanted = false;
        break;
      }
      expanded += static_cast<std::uint64_t>(got);
      const bool overBytes = expanded > bounds.expandedBytes;
      const bool overRatio =
          expanded > bounds.ratioFloorBytes && expanded / bounds.expansionRatio > storedBytes;
      if (overBytes || overRatio) {
        sink.MemberEnd(false);
        return overBytes ? ArchiveEnd::kExpandedBytes : ArchiveEnd::kRatio;
      }
      if (!sink.Content(piece.get(), static_cast<std::size_t>(got))) {
        if (sink.Stopped()) return ArchiveEnd::kStopped;
        // The rest is not wanted: passed over as the next header would.
        sink.MemberEnd(false);
        wanted = false;
        if (archive_read_data_skip(reading) == ARCHIVE_FATAL) return ArchiveEnd::kUnreadable;
        break;
      }
    }
    if (wanted) sink.MemberEnd(true);
  }
}

}  // namespace kop
