// One member of an archive, read by name for what is done with a member
// found: its hits listed, its content shown in the preview, a copy of it
// opened or kept. The content comes from the reader process, as the
// search reads it (platform/document_text.h): the archive is read from its
// start up to the member, the members before it passed over unread, so a
// member nested in an inner archive is read as soon as the reader gives
// it under its joined path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/document_text.h"
#include "platform/member_folder.h"
#include "platform/new_file.h"

namespace kop {

// How the reading of a named member ended.
enum class MemberRead {
  kWhole,         // every byte of its content went to the sink
  kNoSuchMember,  // the archive was read to its end without it
  kEncrypted,     // it is there, its content encrypted: nothing read
  kCut,           // a bound ended the reading before the member or its end
  kUnreadable,    // the archive, or the member, could not be read; no reader
  kSinkStopped,   // the sink said stop
};

// The longest content ReadArchiveMemberContent gives by default: none is
// cut but by the reader's own bounds.
constexpr std::uint64_t kWholeMember = UINT64_MAX;

// The member's path as a search names it: its stored path, or for the one
// file of a compressed file that stores no name, the archive's own name
// less its last extension ("notes.txt.gz": "notes.txt").
std::string MemberPathAsFound(const std::string& archivePath, const ArchiveMember& member);

// Reads the member whose path (as found: MemberPathAsFound, nested parts
// joined by "//") is `memberPath` from the archive at `archivePath`
// through `reader`, handing its content to `sink` piece by piece in order
// (a sink that returns false ends the reading: kSinkStopped). The first
// member of that path is the one read. *facts, where given, gets the
// member's facts once it is met. More than `maxBytes` of content ends the
// reading with kCut after exactly `maxBytes` bytes went to the sink. The
// reader's heartbeat (SetHeartbeat) cuts a long reading short
// (kUnreadable). The archive's reading is over when this returns.
MemberRead ReadArchiveMemberContent(DocumentTextSearch& reader, const std::string& archivePath,
                                    const std::string& memberPath,
                                    const std::function<bool(std::string_view piece)>& sink,
                                    ArchiveMember* facts = nullptr, std::uint64_t maxBytes = kWholeMember);

// Reads, in one pass of the archive at `archivePath`, every member whose
// path (as found) `want` answers true to, in the archive's order: `take`
// gets its path, its content (its first `maxBytes`) and how its reading
// ended (kWhole, kCut for a bound or a member cut short, kEncrypted with
// no content); a `take` that returns false ends the pass. How the
// archive's reading ended: kWhole when it was read to its end, kCut at a
// bound, else kUnreadable (kSinkStopped when `take` ended it).
MemberRead ReadArchiveMembers(
    DocumentTextSearch& reader, const std::string& archivePath,
    const std::function<bool(const std::string& path)>& want,
    const std::function<bool(const std::string& path, std::string content, MemberRead read)>& take,
    std::uint64_t maxBytes = kWholeMember);

// What became of an extraction: the reading's outcome (kWhole only when
// the file is complete in its place), and where the writing failed, the
// errno (the reading then says kSinkStopped).
struct MemberExtraction {
  MemberRead read = MemberRead::kUnreadable;
  int writeError = 0;
  bool Done() const { return read == MemberRead::kWhole && writeError == 0; }
};

// Writes the member's content into `file` and gives it the member's time
// of modification; on any failure the file is removed (a target it was to
// replace stays as it was).
MemberExtraction ExtractArchiveMember(DocumentTextSearch& reader, const std::string& archivePath,
                                      const std::string& memberPath, std::unique_ptr<NewFile> file);

// Extracts the member into a new place of `folder`, under the member's own
// name (the last part of its path), for the desktop to open; *path gets
// the copy's path when it is done. A place that cannot be made is a
// write error.
MemberExtraction ExtractMemberToOpen(DocumentTextSearch& reader, MemberFolder& folder,
                                     const std::string& archivePath, const std::string& memberPath,
                                     std::string* path);

// The reading's outcome in English, for the command line ("no such member",
// ...); "" for kWhole.
std::string MemberReadText(MemberRead read);

}  // namespace kop
