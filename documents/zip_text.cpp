#include "documents/zip_text.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "documents/xml_text.h"

namespace kop {
namespace {

// Parts whose names run prefix, a number (for numbered parts) and suffix.
struct PartRule {
  std::string_view prefix;
  bool numbered;
};

constexpr PartRule kWordprocessingParts[] = {{"word/document", false},
                                             {"word/header", true},
                                             {"word/footer", true},
                                             {"word/footnotes", false},
                                             {"word/endnotes", false}};
constexpr PartRule kSpreadsheetParts[] = {{"xl/sharedStrings", false}, {"xl/worksheets/sheet", true}};
constexpr PartRule kPresentationParts[] = {{"ppt/slides/slide", true}, {"ppt/notesSlides/notesSlide", true}};
constexpr PartRule kOpenDocumentParts[] = {{"content", false}, {"styles", false}};

struct Part {
  std::size_t rule;
  std::uint64_t number;
  zip_uint64_t index;
  bool operator<(const Part& other) const {
    return rule != other.rule ? rule < other.rule : number < other.number;
  }
};

// True when `name` is `rule`'s prefix, its number and ".xml"; *number gets
// the number (0 for a part without one).
bool Matches(std::string_view name, const PartRule& rule, std::uint64_t* number) {
  constexpr std::string_view kSuffix = ".xml";
  if (name.size() < rule.prefix.size() + kSuffix.size() ||
      name.substr(0, rule.prefix.size()) != rule.prefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  const std::string_view digits =
      name.substr(rule.prefix.size(), name.size() - rule.prefix.size() - kSuffix.size());
  if (!rule.numbered) {
    *number = 0;
    return digits.empty();
  }
  if (digits.empty() || digits.size() > 9) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *number = value;
  return true;
}

struct FormatParts {
  const PartRule* rules;
  std::size_t count;
  XmlVocabulary vocabulary;
};

bool PartsOf(DocumentFormat format, FormatParts* parts) {
  switch (format) {
    case DocumentFormat::kWordprocessing:
      *parts = {kWordprocessingParts, std::size(kWordprocessingParts), XmlVocabulary::kWordprocessing};
      return true;
    case DocumentFormat::kSpreadsheet:
      *parts = {kSpreadsheetParts, std::size(kSpreadsheetParts), XmlVocabulary::kSpreadsheet};
      return true;
    case DocumentFormat::kPresentation:
      *parts = {kPresentationParts, std::size(kPresentationParts), XmlVocabulary::kPresentation};
      return true;
    case DocumentFormat::kOpenDocument:
      *parts = {kOpenDocumentParts, std::size(kOpenDocumentParts), XmlVocabulary::kOpenDocument};
      return true;
    default:
      return false;
  }
}

constexpr std::size_t kPieceBytes = 64 * 1024;

constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kZip64EndRecordBytes = 56;
// Where the zip library looks for the end record: the record, the longest
// comment after it and a zip64 locator before it.
constexpr std::size_t kTailBytes = 65536 + kEndRecordBytes + kZip64LocatorBytes;

// Reads `sizeBytes` bytes of the archive at `offset` into `into`; false
// when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t sizeBytes, unsigned char* into)>;

std::uint64_t Little(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// True when no end record the zip library may take declares more entries
// or central directory bytes than `bounds`; decided from the archive's
// tail and the zip64 end records it points to, before the library
// allocates for the directory. The library tries every end record
// signature in the tail, so each is checked, except one whose directory
// would not end before it, which the library turns down at once. A zip64
// locator whose end record cannot be read counts as beyond the bounds.
bool EndRecordsWithinBounds(std::uint64_t archiveBytes, const ReadAt& readAt, const ZipBounds& bounds) {
  if (archiveBytes < kEndRecordBytes) return true;
  const auto tailBytes = static_cast<std::size_t>(std::min<std::uint64_t>(archiveBytes, kTailBytes));
  const std::uint64_t tailStart = archiveBytes - tailBytes;
  std::vector<unsigned char> tail(tailBytes);
  if (!readAt(tailStart, tailBytes, tail.data())) return false;
  const auto within = [&](std::uint64_t entries, std::uint64_t directoryBytes) {
    return entries <= bounds.entries && directoryBytes <= bounds.centralDirectoryBytes;
  };
  for (std::size_t at = 0; at + kEndRecordBytes <= tailBytes; ++at) {
    const unsigned char* record = tail.data() + at;
    if (std::memcmp(record, "PK\5\6", 4) != 0) continue;
    if (at >= kZip64LocatorBytes && std::memcmp(record - kZip64LocatorBytes, "PK\6\7", 4) == 0) {
      // The zip64 end record's counts are the ones taken then.
      const std::uint64_t zip64Offset = Little(record - kZip64LocatorBytes + 8, 8);
      unsigned char zip64[kZip64EndRecordBytes];
      if (archiveBytes < kZip64EndRecordBytes || zip64Offset > archiveBytes - kZip64EndRecordBytes ||
          !readAt(zip64Offset, kZip64EndRecordBytes, zip64) || std::memcmp(zip64, "PK\6\6", 4) != 0 ||
          !within(std::max(Little(zip64 + 24, 8), Little(zip64 + 32, 8)), Little(zip64 + 40, 8))) {
        return false;
      }
      continue;
    }
    const std::uint64_t directoryBytes = Little(record + 12, 4);
    if (Little(record + 16, 4) + directoryBytes > tailStart + at) continue;
    if (!within(std::max(Little(record + 8, 2), Little(record + 10, 2)), directoryBytes)) return false;
  }
  return true;
}

// Reads one part; *budget is what may still be inflated, *bounded becomes
// true when the budget ran out inside this part.
ReadOutcome ReadPart(zip_t* archive, zip_uint64_t index, XmlVocabulary vocabulary, TextSink& sink,
                     std::uint64_t* budget, bool* bounded) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return ReadOutcome::kUnreadable;
  XmlTextReader reader(vocabulary, sink);
  std::vector<char> buffer(kPieceBytes);
  bool failed = false;
  for (;;) {
    if (*budget == 0) {
      *bounded = true;
      break;
    }
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(kPieceBytes, *budget));
    const zip_int64_t got = zip_fread(file, buffer.data(), want);
    if (got < 0) {
      failed = true;
      break;
    }
    const bool last = got == 0;
    *budget -= static_cast<std::uint64_t>(got);
    if (!reader.Feed(buffer.data(), static_cast<std::size_t>(got), last) || last) break;
  }
  zip_fclose(file);
  const ReadOutcome outcome = reader.Outcome();
  if (outcome == ReadOutcome::kStopped) return outcome;
  return failed ? ReadOutcome::kUnreadable : outcome;
}

ReadOutcome ReadArchive(zip_t* archive, DocumentFormat format, TextSink& sink, const ZipBounds& bounds) {
  FormatParts formatParts;
  if (!PartsOf(format, &formatParts)) return ReadOutcome::kUnreadable;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  // The library reads past a count kept modulo 65 536 as far as the
  // central directory goes.
  if (entries < 0 || static_cast<std::uint64_t>(entries) > bounds.entries) return ReadOutcome::kUnreadable;
  std::vector<Part> parts;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(entries); ++index) {
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (name == nullptr) continue;
    for (std::size_t rule = 0; rule < formatParts.count; ++rule) {
      std::uint64_t number;
      if (Matches(name, formatParts.rules[rule], &number)) {
        parts.push_back({rule, number, index});
        break;
      }
    }
  }
  if (parts.empty()) return ReadOutcome::kUnreadable;
  std::stable_sort(parts.begin(), parts.end());
  std::uint64_t budget = bounds.inflatedBytes;
  for (const Part& part : parts) {
    bool bounded = false;
    const ReadOutcome outcome =
        ReadPart(archive, part.index, formatParts.vocabulary, sink, &budget, &bounded);
    if (outcome != ReadOutcome::kRead || bounded) return outcome;
    // Parts are separated as paragraphs are.
    if (!sink.Take("\n")) return ReadOutcome::kStopped;
  }
  return ReadOutcome::kRead;
}

}  // namespace

ReadOutcome ReadZipDocument(int fd, DocumentFormat format, TextSink& sink, const ZipBounds& bounds) {
  struct stat facts;
  if (fstat(fd, &facts) != 0 || facts.st_size < 0) return ReadOutcome::kUnreadable;
  const ReadAt readAt = [fd](std::uint64_t offset, std::size_t sizeBytes, unsigned char* into) {
    while (sizeBytes > 0) {
      const ssize_t got = pread(fd, into, sizeBytes, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      into += got;
      offset += static_cast<std::uint64_t>(got);
      sizeBytes -= static_cast<std::size_t>(got);
    }
    return true;
  };
  if (!EndRecordsWithinBounds(static_cast<std::uint64_t>(facts.st_size), readAt, bounds)) {
    return ReadOutcome::kUnreadable;
  }
  // The archive takes over the descriptor it is given and closes it.
  const int own = dup(fd);
  if (own < 0) return ReadOutcome::kUnreadable;
  int error = 0;
  zip_t* archive = zip_fdopen(own, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    close(own);
    return ReadOutcome::kUnreadable;
  }
  const ReadOutcome outcome = ReadArchive(archive, format, sink, bounds);
  zip_discard(archive);
  return outcome;
}

ReadOutcome ReadZipDocumentBytes(const void* data, std::size_t sizeBytes, DocumentFormat format,
                                 TextSink& sink, const ZipBounds& bounds) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const ReadAt readAt = [bytes, sizeBytes](std::uint64_t offset, std::size_t count, unsigned char* into) {
    if (offset > sizeBytes || count > sizeBytes - offset) return false;
    std::memcpy(into, bytes + offset, count);
    return true;
  };
  if (!EndRecordsWithinBounds(sizeBytes, readAt, bounds)) return ReadOutcome::kUnreadable;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, sizeBytes, 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return ReadOutcome::kUnreadable;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return ReadOutcome::kUnreadable;
  }
  const ReadOutcome outcome = ReadArchive(archive, format, sink, bounds);
  zip_discard(archive);
  return outcome;
}

}  // namespace kop
