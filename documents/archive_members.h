// The members of an archive (zip, 7z, rar, tar and its compressed forms,
// cpio, ISO 9660, and a single compressed file), read through libarchive
// from an open descriptor, one member after another, their content streamed
// in pieces: nothing is extracted and no path is opened. The format is told
// by the content alone, never by a name. Within fixed bounds, whatever the
// archive claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/document_text.h"

namespace kop {

// What one archive may cost. Past any of them the rest of the archive is
// passed over.
struct ArchiveBounds {
  // Entries met (members, folders, links).
  std::uint64_t members = kMaxArchiveMembers;
  // Content bytes expanded from all members together.
  std::uint64_t expandedBytes = kMaxArchiveExpandedBytes;
  // Content bytes expanded for each byte the archive stores, once more than
  // ratioFloorBytes were expanded.
  std::uint64_t expansionRatio = kMaxArchiveExpansionRatio;
  std::uint64_t ratioFloorBytes = kArchiveRatioFloorBytes;
};

// Where the members go.
class ArchiveMemberSink {
 public:
  virtual ~ArchiveMemberSink() = default;
  // The next member that is a regular file; true asks for its content.
  // False at the sink's wish to stop reading is told by Stopped().
  virtual bool Member(const ArchiveMember& member) = 0;
  // The next piece of the asked-for content; false: no more of it is wanted.
  virtual bool Content(const char* bytes, std::size_t sizeBytes) = 0;
  // The asked-for content ended: `whole` when it was read to its end.
  virtual void MemberEnd(bool whole) = 0;
  // True when the sink wants no more members (the search went away).
  virtual bool Stopped() const { return false; }
};

// Loads what reading archives needs from files (the UTF-8 character
// conversions of member names), once, before the reader shuts itself out of
// the file system.
void PrepareArchiveReading();

// Reads the archive in the open file `fd` (not closed here, read from its
// start) and hands each regular member to `sink`. A file that is no archive
// of a known format (a plain file, a single file that is not compressed) is
// kNotArchive.
ArchiveEnd ReadArchiveMembers(int fd, ArchiveMemberSink& sink, const ArchiveBounds& bounds = ArchiveBounds());

}  // namespace kop
