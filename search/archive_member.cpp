/*
 * Reads named members of an archive through a DocumentTextSearch reader. BeginArchive starts a
 * walk; NextMember gives the members in order, and WantMember, whose false ends the walk, says
 * whether the member just given is to be read. ReadMember then draws that member's content in
 * pieces of kArchivePieceBytes, and ArchiveEnded tells how the walk ended. Every path that began
 * an archive calls AbandonArchive before it returns. Extraction writes the one-member reading into
 * a NewFile, and MemberReadText turns an outcome into English.
 */
#include "search/archive_member.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kop {

// A member with no stored path is named after the archive's file less its last extension:
// "/d/notes.txt.gz" gives "notes.txt"; a name with no dot, or one whose only dot is its first
// character (".gz"), stays whole.
std::string MemberPathAsFound(const std::string& archivePath, const ArchiveMember& member) {
  if (!member.path.empty()) return member.path;
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  const std::string name = archivePath.substr(archivePath.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

namespace {

// What the end of an archive's reading says of a member it did not give:
// a bound met cuts it, a broken archive leaves it unreadable.
MemberRead ReadOfCutArchive(ArchiveEnd end) {
  // kUnreadable is ruled out by name, so it never becomes kCut even where ArchiveCut would count
  // it as one.
  return ArchiveCut(end) && end != ArchiveEnd::kUnreadable ? MemberRead::kCut : MemberRead::kUnreadable;
}

// The reading ended before the member's content did: a bound the reader
// met says kCut; a member that could not be read while the archive goes
// on, or an archive that broke off, kUnreadable.
MemberRead WhyCutShort(DocumentTextSearch& reader) {
  // Asking for another member tells a member failure from an archive failure: if the reader still
  // gives one, the archive goes on and only this member could not be read.
  ArchiveMember next;
  if (reader.NextMember(&next)) {
    reader.AbandonArchive();
    return MemberRead::kUnreadable;
  }
  return ReadOfCutArchive(reader.ArchiveEnded());
}

}  // namespace

MemberRead ReadArchiveMemberContent(DocumentTextSearch& reader, const std::string& archivePath,
                                    const std::string& memberPath,
                                    const std::function<bool(std::string_view piece)>& sink,
                                    ArchiveMember* facts, std::uint64_t maxBytes) {
  if (!reader.BeginArchive(archivePath)) return MemberRead::kUnreadable;
  ArchiveMember member;
  bool met = false;
  // The loop stops at the first member whose path matches, so a later member of the same path is
  // never read.
  while (reader.NextMember(&member)) {
    met = MemberPathAsFound(archivePath, member) == memberPath;
    // Only the matching unencrypted member is asked to be read; every member before it is passed
    // over unread.
    if (!reader.WantMember(met && !member.encrypted)) break;
    if (met) break;
  }
  if (!met) {
    // The archive's end came, or the reader's: whether the member lies
    // beyond a bound cannot be told.
    const ArchiveEnd end = reader.ArchiveEnded();
    reader.AbandonArchive();
    // Only an archive read to its end proves the member absent; any other end leaves it unknown
    // and gives kCut or kUnreadable.
    if (end == ArchiveEnd::kRead) return MemberRead::kNoSuchMember;
    return ReadOfCutArchive(end);
  }
  // facts are set before the encryption check, so an encrypted member's facts still reach the
  // caller.
  if (facts != nullptr) *facts = member;
  if (member.encrypted) {
    reader.AbandonArchive();
    return MemberRead::kEncrypted;
  }
  std::vector<char> piece(kArchivePieceBytes);
  std::uint64_t given = 0;
  MemberRead outcome = MemberRead::kWhole;
  for (;;) {
    const std::int64_t got = reader.ReadMember(piece.data(), piece.size());
    // Zero bytes is the member's end; a negative count is a reading cut short.
    if (got == 0) break;
    if (got < 0) {
      outcome = WhyCutShort(reader);
      break;
    }
    std::size_t count = static_cast<std::size_t>(got);
    // given never passes maxBytes, so the subtraction cannot wrap, even for kWholeMember. For
    // example, with maxBytes 40000, given 30000 and got 16384, the room is 10000, so 10000 bytes
    // go to the sink and given reaches exactly 40000.
    const bool overBound = maxBytes - given < count;
    if (overBound) count = static_cast<std::size_t>(maxBytes - given);
    given += count;
    // An empty piece is not handed on: when the previous piece filled the bound exactly and more
    // content follows, count is 0 and the next step reports kCut. Content that is exactly maxBytes
    // long ends at the zero-byte read instead, as kWhole.
    if (count > 0 && !sink(std::string_view(piece.data(), count))) {
      outcome = MemberRead::kSinkStopped;
      break;
    }
    // The cut is reported only after the sink took the bytes that fit.
    if (overBound) {
      outcome = MemberRead::kCut;
      break;
    }
  }
  // Also reached after WhyCutShort has abandoned the archive.
  reader.AbandonArchive();
  return outcome;
}

MemberRead ReadArchiveMembers(
    DocumentTextSearch& reader, const std::string& archivePath,
    const std::function<bool(const std::string& path)>& want,
    const std::function<bool(const std::string& path, std::string content, MemberRead read)>& take,
    std::uint64_t maxBytes) {
  if (!reader.BeginArchive(archivePath)) return MemberRead::kUnreadable;
  ArchiveMember member;
  std::vector<char> piece(kArchivePieceBytes);
  // Every member is offered to `want` in the archive's order, so one pass serves every wanted
  // path.
  while (reader.NextMember(&member)) {
    const std::string path = MemberPathAsFound(archivePath, member);
    const bool wanted = want(path);
    if (!reader.WantMember(wanted && !member.encrypted)) break;
    if (!wanted) continue;
    std::string content;
    // An encrypted member's loop never runs: `take` gets empty content with kEncrypted.
    MemberRead read = member.encrypted ? MemberRead::kEncrypted : MemberRead::kWhole;
    // The loop ends at the member's end or after the piece that made the reading kCut.
    while (read == MemberRead::kWhole) {
      const std::int64_t got = reader.ReadMember(piece.data(), piece.size());
      if (got == 0) break;
      // Cut short: what came is taken, and the archive goes on if it can.
      if (got < 0) read = MemberRead::kCut;
      // content never grows past maxBytes, so room cannot wrap. For example, with maxBytes 50000,
      // content 49000 and got 4096, 1000 bytes are appended and the member is kCut at exactly
      // 50000 bytes.
      const std::uint64_t room = maxBytes - content.size();
      if (got > 0 && static_cast<std::uint64_t>(got) > room) read = MemberRead::kCut;
      if (got > 0) content.append(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(got, room)));
    }
    // The content is moved into `take`; a false from it abandons the archive and ends the pass at
    // once.
    if (!take(path, std::move(content), read)) {
      reader.AbandonArchive();
      return MemberRead::kSinkStopped;
    }
  }
  // Reached when NextMember gives no more or WantMember ended the walk; ArchiveEnded tells which
  // end it was.
  const ArchiveEnd end = reader.ArchiveEnded();
  reader.AbandonArchive();
  if (end == ArchiveEnd::kRead) return MemberRead::kWhole;
  return ReadOfCutArchive(end);
}

MemberExtraction ExtractArchiveMember(DocumentTextSearch& reader, const std::string& archivePath,
                                      const std::string& memberPath, std::unique_ptr<NewFile> file) {
  MemberExtraction done;
  ArchiveMember facts;
  // Each piece is written as it comes; a failed Write returns false, which the reading reports as
  // kSinkStopped.
  done.read = ReadArchiveMemberContent(
      reader, archivePath, memberPath, [&file](std::string_view piece) { return file->Write(piece); },
      &facts);
  // Finish, given the member's modification time, is called only after a whole reading; its
  // failure is a stop too, so that writeError is taken from the file.
  if (done.read == MemberRead::kWhole && !file->Finish(facts.modifiedSeconds))
    done.read = MemberRead::kSinkStopped;
  // writeError is read from the file only for a stop; every other outcome leaves it 0.
  done.writeError = done.read == MemberRead::kSinkStopped ? file->Error() : 0;
  // Dropped unfinished: removed.
  file.reset();
  return done;
}

MemberExtraction ExtractMemberToOpen(DocumentTextSearch& reader, MemberFolder& folder,
                                     const std::string& archivePath, const std::string& memberPath,
                                     std::string* path) {
  MemberExtraction done;
  // The last part of the member's path; a path with no '/' wraps rfind's npos to 0 and keeps the
  // whole path. An empty name (a path ending in '/'), "." and ".." cannot name a file, so "member"
  // takes their place.
  std::string name = memberPath.substr(memberPath.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "member";
  const std::string place = folder.NewPlace();
  if (place.empty()) {
    done.read = MemberRead::kSinkStopped;
    // The errno NewPlace left, or EACCES when errno is 0, so a failed place always has a nonzero
    // writeError.
    done.writeError = errno != 0 ? errno : EACCES;
    return done;
  }
  int error = 0;
  std::unique_ptr<NewFile> file = NewFile::Create(place + name, &error);
  if (!file) {
    done.read = MemberRead::kSinkStopped;
    done.writeError = error;
    return done;
  }
  done = ExtractArchiveMember(reader, archivePath, memberPath, std::move(file));
  // *path is set only on success, so a failed extraction leaves the caller's string as it was.
  if (done.Done()) *path = place + name;
  return done;
}

// kSinkStopped, and any value outside the enumerators, falls through to the shared "stopped" after
// the switch.
std::string MemberReadText(MemberRead read) {
  switch (read) {
    case MemberRead::kWhole:
      return "";
    case MemberRead::kNoSuchMember:
      return "no such member";
    case MemberRead::kEncrypted:
      return "the member is encrypted";
    case MemberRead::kCut:
      return "the archive's bounds were met before the member's end";
    case MemberRead::kUnreadable:
      return "the archive could not be read";
    case MemberRead::kSinkStopped:
      break;
  }
  return "stopped";
}

}  // namespace kop
