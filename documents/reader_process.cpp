#include "documents/reader_process.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "documents/archive_members.h"
#include "documents/pdf_text.h"
#include "platform/code_page.h"
#include "platform/reader_channel.h"
#include "platform/reader_confinement.h"

#ifdef KOPSOU_SANITIZED
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kop {
namespace {

bool ParseNumber(const char* text, std::uint64_t* value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *value = parsed;
  return true;
}

// Memory the process may keep from the system between documents; beyond it
// a document left memory behind (a library that leaks as it fails, or a
// heap cut to pieces) and a fresh reader is wanted.
constexpr std::size_t kKeptHeapBytes = 128u << 20;

std::size_t HeapBytes() {
#ifdef KOPSOU_SANITIZED
  // The sanitizers' allocator stands in for the C library's.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 facts = mallinfo2();
  return facts.arena + facts.hblkhd;
#endif
}

// Sends each hit as the readers find it; a hit that cannot be sent is
// lost with the search that went away, and the answer after it fails too.
void SendFoundHit(void* channel, const DocumentHit* hit) {
  const int fd = *static_cast<int*>(channel);
  if (hit != nullptr) {
    SendHit(fd, *hit);
  } else {
    SendHitsCut(fd);
  }
}

// Hands each member to the search and its content as the search wants it;
// a document among the members is read from a copy in `scratch`, a file in
// memory, by the same readers as a document on disk.
class MemberSender : public ArchiveMemberSink {
 public:
  MemberSender(int channel, const DocumentReaders& readers, void* finder, int scratch, bool smallWhole)
      : channel_(channel), readers_(readers), finder_(finder), scratch_(scratch), smallWhole_(smallWhole) {}
  MemberWish Member(const ArchiveMember& member) override {
    Flush();
    if (gone_) return MemberWish();
    SearchRequest reply;
    if (!SendMember(channel_, member) || !ReceiveSearchRequest(channel_, &reply) ||
        reply.kind != SearchRequest::kMemberReply) {
      if (reply.fd >= 0) close(reply.fd);
      gone_ = true;
      return MemberWish();
    }
    return {reply.wantContent, reply.wantDocument};
  }
  void Document(const char* bytes, std::size_t sizeBytes, DocumentFormat format) override {
    Flush();
    int answer = kAnswerUnreadable;
    if (bytes != nullptr && sizeBytes > 0 && finder_ != nullptr && scratch_ >= 0 &&
        ftruncate(scratch_, static_cast<off_t>(sizeBytes)) == 0) {
      void* const copy = mmap(nullptr, sizeBytes, PROT_READ | PROT_WRITE, MAP_SHARED, scratch_, 0);
      if (copy != MAP_FAILED) {
        std::memcpy(copy, bytes, sizeBytes);
        munmap(copy, sizeBytes);
        if (lseek(scratch_, 0, SEEK_SET) == 0) {
          answer = readers_.documentHolds(finder_, scratch_, static_cast<int>(format));
        }
      }
    }
    // The copy's memory goes back at once.
    if (scratch_ >= 0) (void)ftruncate(scratch_, 0);
    gone_ = gone_ || !SendMemberDocument(channel_, answer);
  }
  bool Content(const char* bytes, std::size_t sizeBytes) override {
    Flush();
    gone_ = gone_ || !SendMemberContent(channel_, bytes, sizeBytes);
    return !gone_;
  }
  void MemberEnd(bool whole) override {
    Flush();
    gone_ = gone_ || !SendMemberEnd(channel_, whole);
  }
  bool Stopped() const override { return gone_; }
  // The search asked for small members whole: they go without a reply.
  std::size_t SmallMemberBytes() const override { return smallWhole_ ? kMaxSmallMemberBytes : 0; }
  // Gathered, and sent together when no more fit or before anything else.
  void SmallMember(const ArchiveMember& member, const char* bytes, std::size_t sizeBytes, bool whole) override {
    if (gone_ || AppendSmallMember(&batch_, member, bytes, sizeBytes, whole)) return;
    Flush();
    gone_ = gone_ || !AppendSmallMember(&batch_, member, bytes, sizeBytes, whole);
  }
  // Sends the small members gathered so far.
  void Flush() {
    if (!batch_.empty()) gone_ = gone_ || !SendSmallMembers(channel_, batch_);
    batch_.clear();
  }

 private:
  int channel_;
  const DocumentReaders& readers_;
  void* finder_;
  int scratch_;
  bool smallWhole_;
  std::string batch_;
  bool gone_ = false;
};

bool KeepsTooMuchMemory() {
  if (HeapBytes() <= kKeptHeapBytes) return false;
  malloc_trim(0);
  return HeapBytes() > kKeptHeapBytes;
}

}  // namespace

int RunReaderProcess(int argc, char** argv, const DocumentReaders& readers) {
  std::uint64_t searchProcess = 0, addressSpaceBytes = 0;
  if (argc != 3 || !ParseNumber(argv[1], &searchProcess) || !ParseNumber(argv[2], &addressSpaceBytes)) {
    return 1;
  }
#ifdef KOPSOU_SANITIZED
  // The sanitizers' shadow memory alone is larger than any limit.
  addressSpaceBytes = 0;
#endif
  if (!LimitReaderProcess(addressSpaceBytes, static_cast<pid_t>(searchProcess))) return 1;
  PreparePdfReading();
  PrepareArchiveReading();
  // The case mappings and character classes come from locale files, which
  // cannot be opened once the filter is in place.
  PrepareUnicodeTables();
  // The file in memory that documents among an archive's members are copied
  // to: made before the filter, which lets only this one be resized.
  const int scratch = memfd_create("kopsou-member", MFD_CLOEXEC);
  switch (LockOutOfFiles()) {
    case FileLockout::kLocked:
      break;
    case FileLockout::kNotOffered: {
      // Said once, while standard error may still be written to (the search
      // points it at the null device; started by hand, it shows).
      static constexpr char kNotice[] =
          "kopsou-reader: this kernel offers no Landlock; only the system-call filter keeps files out of reach\n";
      [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
      break;
    }
    case FileLockout::kFailed:
      return 1;
  }
  if (!FilterReaderSystemCalls(kReaderChannelFd, scratch)) return 1;
  if (!SendReady(kReaderChannelFd)) return 0;
  void* finder = nullptr;
  SearchRequest request;
  while (ReceiveSearchRequest(kReaderChannelFd, &request)) {
    if (request.kind == SearchRequest::kKeyword) {
      if (finder != nullptr) readers.freeFinder(finder);
      finder = readers.newFinder(request.keyword.data(), request.keyword.size(), request.ruleBits);
      continue;
    }
    if (request.kind == SearchRequest::kArchive) {
      MemberSender sender(kReaderChannelFd, readers, finder, scratch, request.smallWhole);
      const ArchiveEnd end =
          request.fd >= 0 ? ReadArchiveMembers(request.fd, sender) : ArchiveEnd::kUnreadable;
      sender.Flush();
      if (request.fd >= 0) close(request.fd);
      if (sender.Stopped()) break;
      const bool last = KeepsTooMuchMemory();
      if (!SendArchiveEnd(kReaderChannelFd, end, last) || last) break;
      continue;
    }
    // A reply outside an archive breaks the protocol.
    if (request.kind == SearchRequest::kMemberReply) break;
    int answer = kAnswerUnreadable;
    if (finder != nullptr && request.fd >= 0) {
      if (request.kind == SearchRequest::kDocument) {
        answer = readers.documentHolds(finder, request.fd, request.format);
      } else if (readers.documentHits != nullptr) {
        int channel = kReaderChannelFd;
        answer = readers.documentHits(finder, request.fd, request.format, SendFoundHit, &channel);
      }
    }
    if (request.fd >= 0) close(request.fd);
    const bool last = KeepsTooMuchMemory();
    if (!SendAnswer(kReaderChannelFd, answer, last) || last) break;
  }
  return 0;
}

}  // namespace kop
