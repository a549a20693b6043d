// The messages between the search and its document reader process, over one
// end each of a SOCK_SEQPACKET socket pair: the search sends the keyword (in
// pieces) and documents as open descriptors, never a path; the reader says
// it is ready once, then answers each document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/document_text.h"

namespace kop {

// The descriptor number at which the reader process finds its end.
constexpr int kReaderChannelFd = 3;

// The largest keyword piece in one message; a longer keyword goes in
// several.
constexpr std::size_t kKeywordPieceBytes = 32 * 1024;

// What the reader answers for a document: the values of
// DocumentReaders::documentHolds.
constexpr int kAnswerHolds = 1;
constexpr int kAnswerNotHeld = 0;
constexpr int kAnswerUnreadable = -1;

// The search's side. Each call returns false when the message could not be
// sent whole (the reader is gone); none raises SIGPIPE.

// Sends the keyword (UTF-8 bytes) in pieces, and with its last piece the
// text rules it is looked for under (TextRules::Bits); the reader keeps
// the last keyword it received whole.
bool SendKeyword(int channel, const std::string& utf8Keyword, unsigned ruleBits = 0);
// Sends the open file `fd` (not closed here) to be read as `format` (a
// DocumentFormat value).
bool SendDocument(int channel, int fd, int format);
// The same, to be read for the keyword's hits: the reader sends each hit
// (kHit), a kHitsCut when it stopped at kMaxDocumentHits, then its answer.
bool SendDocumentForHits(int channel, int fd, int format);

// Sends the open file `fd` (not closed here) to be read as an archive: the
// reader sends each member that is a regular file (kMember) and waits for
// SendMemberReply; a member whose content is wanted is followed by its
// content in pieces (kMemberContent) and kMemberEnd. kArchiveEnd ends it.
// With `smallWhole` (the search will want the content of most members) a
// small member (kMaxSmallMemberBytes) that is neither encrypted, nor an
// archive, nor a document comes with its content, with others in one
// kSmallMembers, and the reader goes on without a reply.
bool SendArchive(int channel, int fd, bool smallWhole = false);
// Whether the content of the member just received is wanted, and its text
// as a document of the format its name tells: the reader answers that
// (kMemberDocument) after the content.
bool SendMemberReply(int channel, bool wantContent, bool wantDocument = false);

// A message from the reader.
struct ReaderMessage {
  enum Kind {
    kNone,
    kReady,
    kAnswer,
    kHit,
    kHitsCut,
    kMember,
    kMemberContent,
    kMemberEnd,
    kMemberDocument,
    kArchiveEnd,
    kSmallMembers
  } kind = kNone;
  int answer = kAnswerUnreadable;  // of a kAnswer and a kMemberDocument
  bool last = false;               // of a kAnswer and a kArchiveEnd: the reader ends after it
  DocumentHit hit;                 // of a kHit
  ArchiveMember member;            // of a kMember
  bool contentAlong = false;       // of a kMember: its content came in `content`, `whole`; no reply is awaited
  std::vector<SmallArchiveMember> smallMembers;  // of a kSmallMembers, in order: at least one
  std::string content;             // of a kMemberContent: at most kArchivePieceBytes
  bool whole = false;              // of a kMemberEnd: the content was read to its end
  ArchiveEnd archiveEnd = ArchiveEnd::kUnreadable;  // of a kArchiveEnd
};
// Receives the next message without waiting; kind kNone when the channel
// holds none yet, false when the reader is gone or sent something else.
bool ReceiveReaderMessage(int channel, ReaderMessage* message);

// The reader's side.

struct SearchRequest {
  enum Kind { kNone, kKeyword, kDocument, kDocumentHits, kArchive, kMemberReply } kind = kNone;
  std::string keyword;  // of a kKeyword: the whole keyword
  unsigned ruleBits = 0;  // of a kKeyword: its text rules (TextRules::Bits)
  int fd =
      -1;  // of a kDocument(Hits), kArchive: the received descriptor, owned by the caller; -1 when none came
  int format = 0;  // of a kDocument(Hits)
  bool smallWhole = false;  // of a kArchive
  bool wantContent = false;  // of a kMemberReply
  bool wantDocument = false;  // of a kMemberReply
};
// Waits for the next whole request, putting keyword pieces together. False
// when the search closed its end or broke the protocol.
bool ReceiveSearchRequest(int channel, SearchRequest* request);
bool SendReady(int channel);
// `last`: the reader ends after this answer, and the search is to start
// another for the next document.
bool SendAnswer(int channel, int answer, bool last);
// One hit of a kDocumentHits request (its text at most
// kMaxDocumentHitTextBytes, its span within it).
bool SendHit(int channel, const DocumentHit& hit);
// The hits stopped at kMaxDocumentHits.
bool SendHitsCut(int channel);
// A member of the archive being read (its path at most
// kMaxArchiveMemberPathBytes), a piece of its content (at most
// kArchivePieceBytes), the end of its content, and the end of the archive;
// `last` as for SendAnswer.
bool SendMember(int channel, const ArchiveMember& member);
// Small members and their content (each at most kMaxSmallMemberBytes),
// of an archive sent with `smallWhole`, gathered in `batch` and sent as one
// message: no reply is awaited. AppendSmallMember adds one, `whole` when
// its content is all of it; false, adding nothing, when it does not fit
// after what `batch` holds (send that, and add it to an empty batch) or is
// no small member (encrypted, or larger).
bool AppendSmallMember(std::string* batch, const ArchiveMember& member, const char* bytes, std::size_t sizeBytes,
                       bool whole);
bool SendSmallMembers(int channel, const std::string& batch);
bool SendMemberContent(int channel, const char* bytes, std::size_t sizeBytes);
bool SendMemberEnd(int channel, bool whole);
// The answer for a member's document text (kAnswerHolds, ...).
bool SendMemberDocument(int channel, int answer);
bool SendArchiveEnd(int channel, ArchiveEnd end, bool last);

}  // namespace kop
