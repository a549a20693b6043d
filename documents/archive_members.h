// The members of an archive (zip, 7z, rar, tar and its compressed forms,
// cpio, ISO 9660, and a single compressed file), read through libarchive
// from an open descriptor, one member after another, their content streamed
// in pieces: nothing is extracted and no path is opened. The format is told
// by the content alone, never by a name. Within fixed bounds, whatever the
// archive claims.
#pragma once

#include <algorithm>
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

// What the sink wants of a member.
struct MemberWish {
  // Its bytes, as Content pieces and a MemberEnd.
  bool content = false;
  // Its text as a document of the format its name tells, answered through
  // Document after the content (if that was wanted).
  bool document = false;
};

// Where the members go. The members of an archive among the members follow
// that member (after its content, if that was wanted), their paths the
// member's path, "//" and their own.
class ArchiveMemberSink {
 public:
  virtual ~ArchiveMemberSink() = default;
  // The next member that is a regular file, and what of it is wanted.
  // Nothing wanted at the sink's wish to stop reading is told by Stopped().
  virtual MemberWish Member(const ArchiveMember& member) = 0;
  // The next piece of the asked-for content; false: no more of it is wanted.
  virtual bool Content(const char* bytes, std::size_t sizeBytes) = 0;
  // The asked-for content ended: `whole` when it was read to its end.
  virtual void MemberEnd(bool whole) = 0;
  // The member whose document was asked for, all of its bytes in memory as
  // a document of `format`; `bytes` is nullptr when the member could not be
  // held whole (unreadable, or over kMaxMemberInMemoryBytes).
  virtual void Document(const char* bytes, std::size_t sizeBytes, DocumentFormat format) = 0;
  // True when the sink wants no more members (the search went away).
  virtual bool Stopped() const { return false; }
  // Members up to this size (at most kMaxSmallMemberBytes, declared and
  // read) that are neither encrypted, nor archives, nor documents by name
  // go to SmallMember, read whole first; 0: none do.
  virtual std::size_t SmallMemberBytes() const { return 0; }
  // Such a member and its content, `whole` when that is all of it (false
  // for one that could not be read to its end); nothing more of it is
  // asked for.
  virtual void SmallMember(const ArchiveMember& member, const char* bytes, std::size_t sizeBytes, bool whole) {
    if (!Member(member).content || Stopped()) return;
    bool taken = true;
    for (std::size_t at = 0; taken && at < sizeBytes; at += kArchivePieceBytes) {
      taken = Content(bytes + at, std::min(kArchivePieceBytes, sizeBytes - at));
    }
    if (!Stopped()) MemberEnd(whole && taken);
  }
};

// Loads what reading archives needs from files (the UTF-8 character
// conversions of member names), once, before the reader shuts itself out of
// the file system.
void PrepareArchiveReading();

// Reads the archive in the open file `fd` (not closed here, read from its
// start) and hands each regular member to `sink`. A file that is no archive
// of a known format (a plain file, a single file that is not compressed) is
// kNotArchive. A member whose first bytes are an archive's (and whose name
// is no document's) is read as an archive too, to kMaxArchiveDepth: from a
// copy in memory that also gives the content, or, larger than
// kMaxMemberInMemoryBytes and its content not wanted, as a stream where its
// format allows. The bounds count every level together. A nested archive
// passed over ends the reading as kTooDeep or kNestedTooLarge, and one that
// is broken as kUnreadable, once the rest was read.
ArchiveEnd ReadArchiveMembers(int fd, ArchiveMemberSink& sink, const ArchiveBounds& bounds = ArchiveBounds());

}  // namespace kop
