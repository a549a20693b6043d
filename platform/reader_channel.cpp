/*
 * Frames the messages exchanged between the searcher and a reader process over a socket. Each
 * message is one sendmsg or recvmsg call carrying an 8-byte Header, an optional payload, and at
 * most one attached descriptor. The searcher's side sends keywords, documents, archives and member
 * replies, which ReceiveSearchRequest reassembles with blocking reads. The reader's side sends
 * answers, hits and archive members, which ReceiveReaderMessage reads without blocking and checks
 * field by field against the limits before filling a ReaderMessage. Both receivers reject any
 * message whose kind, value, size or descriptor does not match what that kind allows.
 */
#include "platform/reader_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kop {
namespace {

// Every message starts with these two words.
struct Header {
  // Which message this is, one of the kinds below.
  std::uint32_t kind;
  // Carries a kind-specific small value, so many messages need no payload at all.
  std::int32_t value;
};

// Kinds 1, 2, 6, 9 and 10 are the ones ReceiveSearchRequest accepts; ReceiveReaderMessage handles
// the others.
enum : std::uint32_t {
  kKeywordPiece = 1,  // value: bit 0 on the last piece, the rules' bits above it
  kDocument = 2,      // value: the format; one descriptor attached
  kReady = 3,
  kAnswer = 4,        // value: the answer
  kLastAnswer = 5,    // value: the answer; the reader ends after it
  kDocumentHits = 6,  // value: the format; one descriptor attached
  kHit = 7,           // value: the page; HitFields, then the text
  kHitsCut = 8,
  kArchive = 9,          // one descriptor attached
  kMemberReply = 10,     // value: 1 when the member's content is wanted, plus 2 when its document text is
  kMember = 11,          // MemberFields, then the path
  kMemberContent = 12,   // the bytes
  kMemberEnd = 13,       // value: 1 when the content was read whole
  kArchiveEnd = 14,      // value: the ArchiveEnd, plus kLastBit when the reader ends after it
  kMemberDocument = 15,  // value: the answer for the member's document text
  kSmallMembers = 16,    // for each: MemberFields (unused[0]: 1 when the content is whole),
                         // SmallMemberSizes, the path, the content
};

// Lies above the ArchiveEnd values and is OR'd onto them; the receiver masks it off again before
// range-checking the end.
constexpr std::int32_t kLastBit = 0x100;

// A piece of a member's content fits where a message is received.
static_assert(kArchivePieceBytes <= kKeywordPieceBytes);

// What a kMember carries before its path.
struct MemberFields {
  // The fields are laid out widest first, giving 24 bytes with no padding; both sides copy them
  // byte for byte with memcpy.
  std::uint64_t sizeBytes;
  std::int64_t modifiedSeconds;
  std::uint8_t sizeKnown;
  std::uint8_t encrypted;
  // The first byte carries the whole-content flag in small-member records, and the send side
  // zeroes the rest.
  std::uint8_t unused[6];
};

// The bits of TextRules::Bits.
constexpr unsigned kRuleBitsMask = 7;

// What a kHit carries before its text.
struct HitFields {
  // Also 24 bytes. The page travels in the Header's value, not here.
  std::uint64_t paragraph;
  std::uint32_t spanBegin;
  std::uint32_t spanEnd;
  std::uint8_t cutBefore;
  std::uint8_t cutAfter;
  std::uint8_t unused[6];
};

// What a small member's record carries after its MemberFields.
struct SmallMemberSizes {
  // Both lengths are checked against the limits before any bytes are copied, so a lying record is
  // rejected.
  std::uint32_t pathBytes;
  std::uint32_t contentBytes;
};

// The largest message the reader sends: small members, at least one whole.
constexpr std::size_t kLargestReaderPayload =
    2 * (sizeof(MemberFields) + sizeof(SmallMemberSizes) + kMaxArchiveMemberPathBytes + kMaxSmallMemberBytes);

// Gathers the header and up to three non-empty payload parts into a single datagram, with `fd`
// attached when it is 0 or more. A send that moves fewer bytes than the total counts as a failure.
bool SendParts(int channel, Header header, const iovec* payload, std::size_t payloadParts, int fd) {
  // Parts of length zero are skipped, so a null payload of 0 bytes never becomes an iovec.
  iovec parts[4] = {{&header, sizeof header}};
  std::size_t total = sizeof header;
  std::size_t count = 1;
  for (std::size_t i = 0; i < payloadParts && count < 4; ++i) {
    if (payload[i].iov_len == 0) continue;
    parts[count++] = payload[i];
    total += payload[i].iov_len;
  }
  msghdr message = {};
  message.msg_iov = parts;
  message.msg_iovlen = count;
  // The control buffer has room for exactly one descriptor and is attached only when there is one
  // to pass.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
  }
  ssize_t sent;
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and EINTR is
  // retried.
  while ((sent = sendmsg(channel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(total);
}

// Wraps one payload for SendParts; a null payload with 0 bytes sends the header alone.
bool SendHeader(int channel, Header header, const void* payload, std::size_t payloadBytes, int fd) {
  const iovec part = {const_cast<void*>(payload), payloadBytes};
  return SendParts(channel, header, &part, 1, fd);
}

// Receives one message into `header` and `payload` (at most
// `payloadBytes`); *fd gets an attached descriptor or -1, any further
// ones are closed. The payload's size; -1 at the end of the channel, on a
// failure or a message cut short.
long Receive(int channel, int flags, Header* header, char* payload, std::size_t payloadBytes, int* fd) {
  // With a null payload only the header iovec is used, so any payload bytes set MSG_TRUNC and the
  // message is rejected.
  iovec parts[2] = {{header, sizeof *header}, {payload, payload != nullptr ? payloadBytes : 0}};
  msghdr message = {};
  message.msg_iov = parts;
  message.msg_iovlen = payload != nullptr ? 2 : 1;
  // Room for four descriptors, so a message carrying extra ones can still be received and the
  // extras closed here.
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec at once, so they cannot leak into
  // programs started later.
  while ((got = recvmsg(channel, &message, flags | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  *fd = -1;
  if (got > 0) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The number of descriptors in this control message; for two, CMSG_LEN(8) minus CMSG_LEN(0)
      // is 8 bytes, which gives 2.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received;
        // memcpy is used because CMSG_DATA need not be aligned for int.
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
        // The first descriptor is kept and every later one is closed, so none is left open unseen.
        if (*fd < 0) {
          *fd = received;
        } else {
          close(received);
        }
      }
    }
  }
  // -2 means a non-blocking read found nothing waiting, which is kept apart from a real failure.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -2;
  // A header cut short or a truncated payload or control data makes the message unusable; the kept
  // descriptor is closed so it does not leak.
  if (got < static_cast<ssize_t>(sizeof *header) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
    return -1;
  }
  // Returns the payload size alone; a header-only message gives 0.
  return static_cast<long>(got - static_cast<ssize_t>(sizeof *header));
}

}  // namespace

// Splits the keyword into pieces of at most kKeywordPieceBytes. Only the last piece sets bit 0 and
// carries the rule bits shifted up by one; with ruleBits 5 its value is 1 | 10 = 11, and earlier
// pieces send 0.
bool SendKeyword(int channel, const std::string& utf8Keyword, unsigned ruleBits) {
  std::size_t at = 0;
  // A do-while loop, so an empty keyword still sends one empty last piece carrying the rules.
  do {
    const std::size_t piece = std::min(kKeywordPieceBytes, utf8Keyword.size() - at);
    const bool last = at + piece == utf8Keyword.size();
    const auto value = static_cast<std::int32_t>(last ? 1 | ((ruleBits & kRuleBitsMask) << 1) : 0);
    if (!SendHeader(channel, {kKeywordPiece, value}, utf8Keyword.data() + at, piece, -1)) return false;
    at += piece;
  } while (at < utf8Keyword.size());
  return true;
}

bool SendDocument(int channel, int fd, int format) {
  return SendHeader(channel, {kDocument, format}, nullptr, 0, fd);
}

bool SendDocumentForHits(int channel, int fd, int format) {
  return SendHeader(channel, {kDocumentHits, format}, nullptr, 0, fd);
}

bool ReceiveReaderMessage(int channel, ReaderMessage* message) {
  // The buffer is sized for the larger of a keyword piece and the largest reader payload; a bigger
  // message is truncated and rejected.
  static thread_local char piece[std::max(kKeywordPieceBytes, kLargestReaderPayload)];
  Header header;
  int fd;
  const long payload = Receive(channel, MSG_DONTWAIT, &header, piece, sizeof piece, &fd);
  // No reader message carries a descriptor, so one that arrives is closed straight away.
  if (fd >= 0) close(fd);
  message->kind = ReaderMessage::kNone;
  // Nothing waiting is a success with kind kNone, so callers can poll.
  if (payload == -2) return true;
  if (payload < 0) return false;
  if (header.kind == kHit) {
    HitFields fields;
    // Uses min so the subtraction cannot wrap below zero before the size check; a 40-byte payload
    // gives 16 text bytes.
    const auto textBytes = static_cast<std::size_t>(payload) - std::min<std::size_t>(payload, sizeof fields);
    if (static_cast<std::size_t>(payload) < sizeof fields || textBytes > kMaxDocumentHitTextBytes)
      return false;
    std::memcpy(&fields, piece, sizeof fields);
    // The span must lie inside the text, and a negative page is refused.
    if (fields.spanBegin > fields.spanEnd || fields.spanEnd > textBytes || header.value < 0) return false;
    message->kind = ReaderMessage::kHit;
    message->hit.page = header.value;
    message->hit.paragraph = fields.paragraph;
    message->hit.spanBegin = fields.spanBegin;
    message->hit.spanEnd = fields.spanEnd;
    message->hit.cutBefore = fields.cutBefore != 0;
    message->hit.cutAfter = fields.cutAfter != 0;
    message->hit.text.assign(piece + sizeof fields, textBytes);
    return true;
  }
  if (header.kind == kMember) {
    MemberFields fields;
    if (static_cast<std::size_t>(payload) < sizeof fields ||
        static_cast<std::size_t>(payload) - sizeof fields > kMaxArchiveMemberPathBytes || header.value != 0) {
      return false;
    }
    std::memcpy(&fields, piece, sizeof fields);
    message->kind = ReaderMessage::kMember;
    message->member.path.assign(piece + sizeof fields, static_cast<std::size_t>(payload) - sizeof fields);
    message->member.sizeKnown = fields.sizeKnown != 0;
    message->member.sizeBytes = fields.sizeBytes;
    message->member.modifiedSeconds = fields.modifiedSeconds;
    message->member.encrypted = fields.encrypted != 0;
    return true;
  }
  if (header.kind == kSmallMembers) {
    message->smallMembers.clear();
    const auto payloadBytes = static_cast<std::size_t>(payload);
    // Walks the records one by one, checking each record's sizes before touching its path or
    // content.
    for (std::size_t at = 0; at < payloadBytes;) {
      MemberFields fields;
      SmallMemberSizes sizes;
      if (payloadBytes - at < sizeof fields + sizeof sizes) return false;
      std::memcpy(&fields, piece + at, sizeof fields);
      std::memcpy(&sizes, piece + at + sizeof fields, sizeof sizes);
      at += sizeof fields + sizeof sizes;
      // An encrypted member's content never comes.
      if (sizes.pathBytes > kMaxArchiveMemberPathBytes || sizes.contentBytes > kMaxSmallMemberBytes ||
          payloadBytes - at < std::size_t{sizes.pathBytes} + sizes.contentBytes || fields.encrypted != 0 ||
          fields.unused[0] > 1) {
        return false;
      }
      SmallArchiveMember& small = message->smallMembers.emplace_back();
      small.member.path.assign(piece + at, sizes.pathBytes);
      small.member.sizeKnown = fields.sizeKnown != 0;
      small.member.sizeBytes = fields.sizeBytes;
      small.member.modifiedSeconds = fields.modifiedSeconds;
      small.content.assign(piece + at + sizes.pathBytes, sizes.contentBytes);
      small.whole = fields.unused[0] == 1;
      at += std::size_t{sizes.pathBytes} + sizes.contentBytes;
    }
    // An empty batch or a non-zero value is refused, even after parsing.
    if (message->smallMembers.empty() || header.value != 0) return false;
    message->kind = ReaderMessage::kSmallMembers;
    return true;
  }
  if (header.kind == kMemberContent) {
    // A content piece must be non-empty and no larger than kArchivePieceBytes, matching
    // SendMemberContent.
    if (payload == 0 || static_cast<std::size_t>(payload) > kArchivePieceBytes) return false;
    message->kind = ReaderMessage::kMemberContent;
    message->content.assign(piece, static_cast<std::size_t>(payload));
    return true;
  }
  // Every kind below this point is header-only, so any payload rejects the message.
  if (payload != 0) return false;
  if (header.kind == kMemberEnd && (header.value == 0 || header.value == 1)) {
    message->kind = ReaderMessage::kMemberEnd;
    message->whole = header.value == 1;
    return true;
  }
  if (header.kind == kMemberDocument && header.value >= kAnswerUnreadable && header.value <= kAnswerHolds) {
    message->kind = ReaderMessage::kMemberDocument;
    message->answer = header.value;
    return true;
  }
  if (header.kind == kArchiveEnd) {
    // Strips the last bit before the range check; for example, 0x102 gives end 2 and last true.
    const std::int32_t end = header.value & ~kLastBit;
    if (end < static_cast<std::int32_t>(ArchiveEnd::kRead) ||
        end > static_cast<std::int32_t>(kLastArchiveEnd)) {
      return false;
    }
    message->kind = ReaderMessage::kArchiveEnd;
    message->archiveEnd = static_cast<ArchiveEnd>(end);
    message->last = (header.value & kLastBit) != 0;
    return true;
  }
  if (header.kind == kHitsCut) {
    message->kind = ReaderMessage::kHitsCut;
    return true;
  }
  if (header.kind == kReady) {
    message->kind = ReaderMessage::kReady;
    return true;
  }
  // Both answer kinds share the value range, and only kLastAnswer sets `last`.
  if ((header.kind == kAnswer || header.kind == kLastAnswer) && header.value >= kAnswerUnreadable &&
      header.value <= kAnswerHolds) {
    message->kind = ReaderMessage::kAnswer;
    message->answer = header.value;
    message->last = header.kind == kLastAnswer;
    return true;
  }
  return false;
}

bool ReceiveSearchRequest(int channel, SearchRequest* request) {
  // Every field of the request is reset first, so a rejected or partial message leaves no stale
  // values.
  static char piece[kKeywordPieceBytes];
  request->kind = SearchRequest::kNone;
  request->keyword.clear();
  request->ruleBits = 0;
  request->fd = -1;
  request->smallWhole = false;
  for (;;) {
    Header header;
    int fd;
    // A blocking read with flags 0, so this waits for the searcher.
    const long payload = Receive(channel, 0, &header, piece, sizeof piece, &fd);
    if (payload < 0) return false;
    if (header.kind == kKeywordPiece && fd < 0 && header.value >= 0 &&
        (static_cast<unsigned>(header.value) >> 1) <= kRuleBitsMask) {
      request->keyword.append(piece, static_cast<std::size_t>(payload));
      if ((header.value & 1) != 0) {
        request->kind = SearchRequest::kKeyword;
        request->ruleBits = static_cast<unsigned>(header.value) >> 1;
        return true;
      }
      // A non-last piece must carry exactly 0. One that carries rule bits falls through the checks
      // below and is rejected.
      if (header.value == 0) continue;
    }
    // A document is taken only between keywords, never in the middle of a reassembled one.
    if ((header.kind == kDocument || header.kind == kDocumentHits) && payload == 0 &&
        request->keyword.empty()) {
      request->kind = header.kind == kDocument ? SearchRequest::kDocument : SearchRequest::kDocumentHits;
      request->fd = fd;
      request->format = header.value;
      return true;
    }
    // The archive's value may only be 0 or 1, the smallWhole flag.
    if (header.kind == kArchive && payload == 0 && request->keyword.empty() &&
        (header.value == 0 || header.value == 1)) {
      request->kind = SearchRequest::kArchive;
      request->fd = fd;
      request->smallWhole = header.value == 1;
      return true;
    }
    // The value runs from 0 to 3: bit 0 asks for content and bit 1 for document text, and no
    // descriptor may come with it.
    if (header.kind == kMemberReply && payload == 0 && fd < 0 && request->keyword.empty() &&
        header.value >= 0 && header.value <= 3) {
      request->kind = SearchRequest::kMemberReply;
      request->wantContent = (header.value & 1) != 0;
      request->wantDocument = (header.value & 2) != 0;
      return true;
    }
    // Any other message is refused, and a descriptor that came with it is closed.
    if (fd >= 0) close(fd);
    return false;
  }
}

bool SendReady(int channel) { return SendHeader(channel, {kReady, 0}, nullptr, 0, -1); }

bool SendAnswer(int channel, int answer, bool last) {
  return SendHeader(channel, {last ? kLastAnswer : kAnswer, answer}, nullptr, 0, -1);
}

bool SendHit(int channel, const DocumentHit& hit) {
  // The text is bounded, so the stack buffer below always holds the fields and the text.
  if (hit.text.size() > kMaxDocumentHitTextBytes) return false;
  char payload[sizeof(HitFields) + kMaxDocumentHitTextBytes];
  // Zero-initialised, so the unused bytes go out as zeros.
  HitFields fields = {};
  fields.paragraph = hit.paragraph;
  fields.spanBegin = hit.spanBegin;
  fields.spanEnd = hit.spanEnd;
  fields.cutBefore = hit.cutBefore ? 1 : 0;
  fields.cutAfter = hit.cutAfter ? 1 : 0;
  std::memcpy(payload, &fields, sizeof fields);
  std::memcpy(payload + sizeof fields, hit.text.data(), hit.text.size());
  return SendHeader(channel, {kHit, hit.page}, payload, sizeof fields + hit.text.size(), -1);
}

bool SendHitsCut(int channel) { return SendHeader(channel, {kHitsCut, 0}, nullptr, 0, -1); }

bool SendArchive(int channel, int fd, bool smallWhole) {
  return SendHeader(channel, {kArchive, smallWhole ? 1 : 0}, nullptr, 0, fd);
}

bool SendMemberReply(int channel, bool wantContent, bool wantDocument) {
  return SendHeader(channel, {kMemberReply, (wantContent ? 1 : 0) | (wantDocument ? 2 : 0)}, nullptr, 0, -1);
}

bool SendMember(int channel, const ArchiveMember& member) {
  if (member.path.size() > kMaxArchiveMemberPathBytes) return false;
  MemberFields fields = {};
  fields.sizeBytes = member.sizeBytes;
  fields.modifiedSeconds = member.modifiedSeconds;
  fields.sizeKnown = member.sizeKnown ? 1 : 0;
  fields.encrypted = member.encrypted ? 1 : 0;
  const iovec parts[2] = {{&fields, sizeof fields}, {const_cast<char*>(member.path.data()), member.path.size()}};
  return SendParts(channel, {kMember, 0}, parts, 2, -1);
}

bool AppendSmallMember(std::string* batch, const ArchiveMember& member, const char* bytes, std::size_t sizeBytes,
                       bool whole) {
  // For a 10-byte path and 100 bytes of content, the record is 24 + 8 + 10 + 100 = 142 bytes.
  const std::size_t recordBytes = sizeof(MemberFields) + sizeof(SmallMemberSizes) + member.path.size() + sizeBytes;
  // All limits are checked before anything is appended, so a false return leaves the batch as it
  // was.
  if (member.path.size() > kMaxArchiveMemberPathBytes || sizeBytes > kMaxSmallMemberBytes || member.encrypted ||
      batch->size() + recordBytes > kLargestReaderPayload) {
    return false;
  }
  MemberFields fields = {};
  fields.sizeBytes = member.sizeBytes;
  fields.modifiedSeconds = member.modifiedSeconds;
  fields.sizeKnown = member.sizeKnown ? 1 : 0;
  // The whole-content flag rides in the first unused byte, where the receiver reads it back.
  fields.unused[0] = whole ? 1 : 0;
  const SmallMemberSizes sizes = {static_cast<std::uint32_t>(member.path.size()),
                                  static_cast<std::uint32_t>(sizeBytes)};
  batch->append(reinterpret_cast<const char*>(&fields), sizeof fields);
  batch->append(reinterpret_cast<const char*>(&sizes), sizeof sizes);
  batch->append(member.path);
  batch->append(bytes, sizeBytes);
  return true;
}

bool SendSmallMembers(int channel, const std::string& batch) {
  // These are the same bounds the receiver enforces: the batch must be non-empty and fit the
  // largest reader payload.
  if (batch.empty() || batch.size() > kLargestReaderPayload) return false;
  return SendHeader(channel, {kSmallMembers, 0}, batch.data(), batch.size(), -1);
}

bool SendMemberContent(int channel, const char* bytes, std::size_t sizeBytes) {
  // Zero-byte pieces are refused, because the receiver rejects them.
  if (sizeBytes == 0 || sizeBytes > kArchivePieceBytes) return false;
  return SendHeader(channel, {kMemberContent, 0}, bytes, sizeBytes, -1);
}

bool SendMemberEnd(int channel, bool whole) {
  return SendHeader(channel, {kMemberEnd, whole ? 1 : 0}, nullptr, 0, -1);
}

bool SendMemberDocument(int channel, int answer) {
  return SendHeader(channel, {kMemberDocument, answer}, nullptr, 0, -1);
}

bool SendArchiveEnd(int channel, ArchiveEnd end, bool last) {
  // `last` is sent as kLastBit OR'd onto the end value.
  return SendHeader(channel, {kArchiveEnd, static_cast<std::int32_t>(end) | (last ? kLastBit : 0)}, nullptr,
                    0, -1);
}

}  // namespace kop
