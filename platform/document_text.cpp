#include "platform/document_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/file_system.h"
#include "platform/places.h"
#include "platform/reader_channel.h"

extern char** environ;

namespace kop {
namespace {

const DocumentReaders* installedReaders = nullptr;

// How often the wait for the reader looks at the heartbeat and the budget.
constexpr int kHeartbeatMilliseconds = 20;
// A PDF is mapped into the reader's memory whole: one larger than this gets
// a reader of its own whose limit has room for it on top.
constexpr std::uint64_t kLargePdfBytes = 64u << 20;
// A reader that spends this long without using up its processor time
// waits on something that will not come.
constexpr double kMinWaitGuardSeconds = 30.0;
constexpr double kWaitGuardPerCpuSecond = 12.0;

std::uint64_t AddressSpaceFor(const ReaderLimits& limits, int format, std::uint64_t sizeBytes) {
  if (limits.addressSpaceBytes == 0) return 0;
  if (format != static_cast<int>(DocumentFormat::kPdf) || sizeBytes <= kLargePdfBytes || sizeBytes > INT_MAX) {
    return limits.addressSpaceBytes;
  }
  return limits.addressSpaceBytes + (sizeBytes + kLargePdfBytes - 1) / kLargePdfBytes * kLargePdfBytes;
}

// True when a program that failed to start with `error` will fail so again:
// it is missing, not executable or no program at all.
bool ProgramCannotRun(int error) {
  switch (error) {
    case ENOENT:
    case EACCES:
    case ENOEXEC:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

// The `sizeBytes` bytes of the open file `fd` from its start; false when it
// holds fewer (it changed) or cannot be read.
bool ReadWholeFile(int fd, std::uint64_t sizeBytes, std::string* bytes) {
  bytes->resize(sizeBytes);
  std::uint64_t done = 0;
  while (done < sizeBytes) {
    const ssize_t got = pread(fd, bytes->data() + done, sizeBytes - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

std::string ReaderStartFailureText(const ReaderStartFailure& failure) {
  switch (failure.kind) {
    case ReaderStartFailure::kNone:
      return std::string();
    case ReaderStartFailure::kProgram:
      return failure.program + ": " + std::strerror(failure.error);
    case ReaderStartFailure::kChannel:
      return std::strerror(failure.error);
    case ReaderStartFailure::kEnded:
      break;
  }
  return "the document reader ended before it was ready (" +
         (failure.signal != 0 ? "signal " + std::to_string(failure.signal)
                              : "exit status " + std::to_string(failure.exitStatus)) +
         ")";
}

std::string ArchiveEndText(ArchiveEnd end) {
  switch (end) {
    case ArchiveEnd::kRead:
    case ArchiveEnd::kStopped:
      return std::string();
    case ArchiveEnd::kNotArchive:
      return "not an archive of a known format";
    case ArchiveEnd::kUnreadable:
      return "corrupt or truncated";
    case ArchiveEnd::kMembers:
      return "more than " + std::to_string(kMaxArchiveMembers) + " entries";
    case ArchiveEnd::kExpandedBytes:
      return "more than " + std::to_string(kMaxArchiveExpandedBytes >> 20) + " MiB expanded";
    case ArchiveEnd::kRatio:
      return "expands more than " + std::to_string(kMaxArchiveExpansionRatio) + " times its size";
    case ArchiveEnd::kTime:
      return "over the reader's time or memory";
    case ArchiveEnd::kTooDeep:
      return "nested deeper than " + std::to_string(kMaxArchiveDepth) + " levels";
    case ArchiveEnd::kNestedTooLarge:
      return "a nested archive of more than " + std::to_string(kMaxMemberInMemoryBytes >> 20) + " MiB";
  }
  return std::string();
}

DocumentReadings::DocumentReadings(std::size_t readersAtOnce) : readersAtOnce_(std::max<std::size_t>(1, readersAtOnce)) {}

ReaderStartFailure DocumentReadings::FirstStartFailure() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return firstFailure_;
}

std::uint64_t DocumentReadings::DocumentsRead() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return documentsRead_;
}

void DocumentReadings::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  metLimit_.clear();
  metLimitBytes_.clear();
  rememberedBytes_ = 0;
  documentsRead_ = 0;
  unusablePrograms_.clear();
  firstFailure_ = ReaderStartFailure();
}

void DocumentReadings::SetReadersAtOnce(std::size_t readersAtOnce) {
  const std::lock_guard<std::mutex> lock(mutex_);
  readersAtOnce_ = std::max<std::size_t>(1, readersAtOnce);
  changed_.notify_all();
}

void DocumentReadings::NoteStartFailure(const ReaderStartFailure& failure) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (failure.kind == ReaderStartFailure::kProgram && ProgramCannotRun(failure.error)) {
    unusablePrograms_.insert(failure.program);
  }
  if (firstFailure_.kind == ReaderStartFailure::kNone) firstFailure_ = failure;
}

bool DocumentReadings::ProgramUnusable(const std::string& program) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return unusablePrograms_.count(program) > 0;
}

DocumentReadings::Begin DocumentReadings::BeginReading(int fd, const Identity& identity,
                                                        const std::function<bool()>& keepGoing) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The heartbeat is asked as often as while a reader reads, however often
  // other readings end meanwhile.
  auto nextBeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeartbeatMilliseconds);
  for (;;) {
    if (metLimit_.count(identity) > 0) return Begin::kMetLimit;
    if (inFlight_.count(identity) == 0 && reading_ < readersAtOnce_) break;
    if (changed_.wait_until(lock, nextBeat) == std::cv_status::timeout) {
      lock.unlock();
      const bool goOn = !keepGoing || keepGoing();
      lock.lock();
      if (!goOn) return Begin::kStopped;
      nextBeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeartbeatMilliseconds);
    }
  }
  inFlight_.insert(identity);
  ++reading_;
  const std::uint64_t sizeBytes = identity.sizeBytes;
  if (sizeBytes > kRememberedBytes || metLimitBytes_.count(sizeBytes) == 0) return Begin::kRead;
  // A document of the size of a small one that met a limit: its bytes tell
  // whether it is a copy of that one.
  lock.unlock();
  std::string bytes;
  const bool read = ReadWholeFile(fd, sizeBytes, &bytes);
  lock.lock();
  const auto [first, end] = metLimitBytes_.equal_range(sizeBytes);
  if (!read || std::none_of(first, end, [&](const auto& remembered) { return remembered.second == bytes; })) {
    return Begin::kRead;
  }
  metLimit_.insert(identity);
  inFlight_.erase(identity);
  --reading_;
  changed_.notify_all();
  return Begin::kMetLimit;
}

void DocumentReadings::EndReading(int fd, const Identity& identity, bool handed, bool metLimit) {
  std::string bytes;
  const bool remember = metLimit && identity.sizeBytes <= kRememberedBytes &&
                        ReadWholeFile(fd, identity.sizeBytes, &bytes);
  const std::lock_guard<std::mutex> lock(mutex_);
  inFlight_.erase(identity);
  --reading_;
  if (handed) ++documentsRead_;
  if (metLimit) {
    metLimit_.insert(identity);
    if (remember && rememberedBytes_ + bytes.size() <= kMaxRememberedBytes) {
      rememberedBytes_ += bytes.size();
      metLimitBytes_.emplace(identity.sizeBytes, std::move(bytes));
    }
  }
  changed_.notify_all();
}

DocumentFormat DocumentFormatOfName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) {
    return DocumentFormat::kNone;
  }
  std::string extension;
  for (std::size_t i = dot; i < name.size() && extension.size() < 6; ++i) {
    const char c = name[i];
    extension.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
  }
  if (dot + extension.size() != name.size()) return DocumentFormat::kNone;
  if (extension == ".docx") return DocumentFormat::kWordprocessing;
  if (extension == ".xlsx") return DocumentFormat::kSpreadsheet;
  if (extension == ".pptx") return DocumentFormat::kPresentation;
  if (extension == ".odt" || extension == ".ods" || extension == ".odp") {
    return DocumentFormat::kOpenDocument;
  }
  if (extension == ".pdf") return DocumentFormat::kPdf;
  return DocumentFormat::kNone;
}

ScopedDocumentReaders::ScopedDocumentReaders(const DocumentReaders* readers)
    : ScopedOverride(installedReaders, *readers) {}

std::string DefaultReaderProgram() { return ModulePath("kopsou-reader"); }

DocumentTextSearch::DocumentTextSearch()
    : program_(DefaultReaderProgram()), readings_(std::make_shared<DocumentReadings>()) {}

DocumentTextSearch::~DocumentTextSearch() {
  EndReader();
  FreeFinder();
}

void DocumentTextSearch::FreeFinder() {
  if (finder_ != nullptr) readers_->freeFinder(finder_);
  finder_ = nullptr;
  readers_ = nullptr;
}

void DocumentTextSearch::SetKeyword(const std::string& utf8Keyword, TextRules rules) {
  if (utf8Keyword == keyword_ && rules == rules_) return;
  FreeFinder();
  keyword_ = utf8Keyword;
  rules_ = rules;
}

void DocumentTextSearch::SetHeartbeat(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }

void DocumentTextSearch::SetReaderLimits(const ReaderLimits& limits) { limits_ = limits; }

void DocumentTextSearch::SetReaderProgram(const std::string& path) {
  if (path == program_) return;
  EndReader();
  program_ = path;
}

void DocumentTextSearch::ShareReadings(std::shared_ptr<DocumentReadings> readings) {
  readings_ = std::move(readings);
}

std::unique_ptr<DocumentTextSearch> DocumentTextSearch::Sibling() const {
  auto sibling = std::make_unique<DocumentTextSearch>();
  sibling->keyword_ = keyword_;
  sibling->rules_ = rules_;
  sibling->limits_ = limits_;
  sibling->program_ = program_;
  sibling->readings_ = readings_;
  return sibling;
}

bool DocumentTextSearch::ReadsInProcess() { return installedReaders != nullptr; }

bool DocumentTextSearch::ReadDocumentAt(
    const std::string& path, const std::function<bool(int fd, int format, std::uint64_t sizeBytes)>& read) {
  const DocumentFormat format = DocumentFormatOfName(path);
  if (format == DocumentFormat::kNone || keyword_.empty() || path.find('\0') != std::string::npos ||
      reading_ || archive_.open) {
    return false;
  }
  // The document is opened here, once, and the reader gets this descriptor:
  // what it reads is the regular file checked below, whatever takes the
  // name's place meanwhile. Non-blocking, so that a FIFO at the name cannot
  // hold the search in open.
  const PathAt at(path);
  const int fd = at.Resolved() ? openat(at.Folder(), at.Name(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
  if (fd < 0) return false;
  struct stat facts;
  bool answer = false;
  if (fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
    reading_ = true;
    const std::uint64_t sizeBytes = static_cast<std::uint64_t>(facts.st_size);
    if (installedReaders != nullptr) {
      answer = read(fd, static_cast<int>(format), sizeBytes);
    } else {
      // The document as it is now: a file rewritten since it met a limit is
      // read again.
      const DocumentReadings::Identity identity = {
          static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino), sizeBytes,
          static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec};
      if (readings_->BeginReading(fd, identity, keepGoing_) == DocumentReadings::Begin::kRead) {
        metLimit_ = false;
        handed_ = false;
        answer = read(fd, static_cast<int>(format), sizeBytes);
        readings_->EndReading(fd, identity, handed_, metLimit_);
      }
    }
    reading_ = false;
  }
  close(fd);
  return answer;
}

bool DocumentTextSearch::DocumentHolds(const std::string& path) {
  return ReadDocumentAt(path, [this](int fd, int format, std::uint64_t sizeBytes) {
    return installedReaders != nullptr ? HoldsInProcess(fd, format) : HoldsInReader(fd, format, sizeBytes);
  });
}

bool DocumentTextSearch::DocumentHits(const std::string& path, std::vector<DocumentHit>* hits, bool* cut) {
  hits->clear();
  *cut = false;
  const bool read = ReadDocumentAt(path, [&](int fd, int format, std::uint64_t sizeBytes) {
    return installedReaders != nullptr ? HitsInProcess(fd, format, hits, cut)
                                       : HitsInReader(fd, format, sizeBytes, hits, cut);
  });
  if (!read || hits->empty()) {
    hits->clear();
    *cut = false;
    return false;
  }
  return true;
}

bool DocumentTextSearch::HaveInProcessFinder() {
  if (installedReaders != readers_) {
    FreeFinder();
    finder_ = installedReaders->newFinder(keyword_.data(), keyword_.size(), rules_.Bits());
    if (finder_ == nullptr) return false;
    readers_ = installedReaders;
  }
  return true;
}

bool DocumentTextSearch::HoldsInProcess(int fd, int format) {
  return HaveInProcessFinder() && readers_->documentHolds(finder_, fd, format) == 1;
}

bool DocumentTextSearch::HitsInProcess(int fd, int format, std::vector<DocumentHit>* hits, bool* cut) {
  if (!HaveInProcessFinder() || readers_->documentHits == nullptr) return false;
  struct Taken {
    std::vector<DocumentHit>* hits;
    bool* cut;
  } taken = {hits, cut};
  const auto take = [](void* context, const DocumentHit* hit) {
    auto* into = static_cast<Taken*>(context);
    if (hit == nullptr) {
      *into->cut = true;
    } else if (into->hits->size() < kMaxDocumentHits) {
      into->hits->push_back(*hit);
    }
  };
  return readers_->documentHits(finder_, fd, format, take, &taken) == 1;
}

bool DocumentTextSearch::SendToReader(int fd, int format, std::uint64_t sizeBytes, bool hits) {
  const std::uint64_t addressSpace = AddressSpaceFor(limits_, format, sizeBytes);
  if (reader_.pid != 0 && reader_.addressSpaceBytes != addressSpace) EndReader();
  // A reader that ended while it waited for work (killed from outside) shows
  // only when the document cannot be sent: that document goes to a fresh
  // one.
  for (bool retry = reader_.pid != 0;; retry = false) {
    if (reader_.pid == 0) {
      // A program that cannot be run is not tried for every document; its
      // failure was noted when it was tried.
      if (readings_->ProgramUnusable(program_)) return false;
      WaitEnd end;
      ReaderStartFailure failure;
      if (!StartReader(addressSpace, &end, &failure)) {
        // A stop asked for by the heartbeat is no failure of the reader. Any
        // other is said once by the search; the next document tries again.
        if (end != WaitEnd::kStopped) readings_->NoteStartFailure(failure);
        return false;
      }
    }
    const bool sent =
        ((reader_.keyword == keyword_ && reader_.rules == rules_) ||
         SendKeyword(reader_.channel, keyword_, rules_.Bits())) &&
        (hits ? SendDocumentForHits(reader_.channel, fd, format) : SendDocument(reader_.channel, fd, format));
    if (sent) break;
    EndReader();
    if (!retry) return false;
  }
  reader_.keyword = keyword_;
  reader_.rules = rules_;
  handed_ = true;
  return true;
}

bool DocumentTextSearch::HoldsInReader(int fd, int format, std::uint64_t sizeBytes) {
  if (!SendToReader(fd, format, sizeBytes, false)) return false;
  ReaderMessage message;
  const WaitEnd end = AwaitReader(&message);
  if (end != WaitEnd::kMessage || message.kind != ReaderMessage::kAnswer) {
    EndReaderAfter(end);
    return false;
  }
  if (message.last) EndReaderAfter(message.answer == kAnswerUnreadable ? WaitEnd::kOverBudget : WaitEnd::kMessage);
  return message.answer == kAnswerHolds;
}

bool DocumentTextSearch::HitsInReader(int fd, int format, std::uint64_t sizeBytes,
                                      std::vector<DocumentHit>* hits, bool* cut) {
  if (!SendToReader(fd, format, sizeBytes, true)) return false;
  // The limits hold for the whole document, however many hits it sends.
  const Budget budget = StartBudget();
  ReaderMessage message;
  for (;;) {
    if (const WaitEnd end = AwaitReader(&message, budget); end != WaitEnd::kMessage) {
      EndReaderAfter(end);
      return false;
    }
    if (message.kind == ReaderMessage::kAnswer) break;
    if (message.kind == ReaderMessage::kHit && hits->size() < kMaxDocumentHits && !*cut) {
      hits->push_back(std::move(message.hit));
    } else if (message.kind == ReaderMessage::kHitsCut && !*cut) {
      *cut = true;
    } else {
      // More than the protocol allows: the reader is not trusted further.
      EndReader();
      return false;
    }
  }
  if (message.last) EndReaderAfter(message.answer == kAnswerUnreadable ? WaitEnd::kOverBudget : WaitEnd::kMessage);
  return message.answer == kAnswerHolds;
}

bool DocumentTextSearch::BeginArchive(const std::string& path, bool smallWhole) {
  archive_ = ArchiveState();
  archive_.end = ArchiveEnd::kUnreadable;
  if (reading_ || installedReaders != nullptr || path.find('\0') != std::string::npos) return false;
  const PathAt at(path);
  const int fd =
      at.Resolved() ? openat(at.Folder(), at.Name(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
  if (fd < 0) return false;
  struct stat facts;
  bool sent = false;
  if (fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
    for (bool retry = reader_.pid != 0;; retry = false) {
      if (reader_.pid == 0) {
        if (readings_->ProgramUnusable(program_)) break;
        WaitEnd end;
        ReaderStartFailure failure;
        if (!StartReader(limits_.addressSpaceBytes, &end, &failure)) {
          if (end != WaitEnd::kStopped) {
            readings_->NoteStartFailure(failure);
          } else {
            archive_.end = ArchiveEnd::kStopped;
          }
          break;
        }
      }
      // The keyword goes along for the documents among the members.
      sent = (keyword_.empty() || (reader_.keyword == keyword_ && reader_.rules == rules_) ||
              SendKeyword(reader_.channel, keyword_, rules_.Bits())) &&
             SendArchive(reader_.channel, fd, smallWhole);
      if (sent) {
        if (!keyword_.empty()) {
          reader_.keyword = keyword_;
          reader_.rules = rules_;
        }
        break;
      }
      EndReader();
      if (!retry) break;
    }
  }
  close(fd);
  if (!sent) return false;
  archive_.open = true;
  archive_.end = ArchiveEnd::kStopped;
  archive_.cpuStart = ReaderCpuSeconds();
  return true;
}

void DocumentTextSearch::EndArchive(ArchiveEnd end, bool endReader) {
  archive_.open = false;
  // Content not read to its end is cut short.
  archive_.contentWhole =
      archive_.contentWhole && !archive_.contentOpen && archive_.contentAt == archive_.content.size();
  archive_.contentOpen = false;
  archive_.documentPending = false;
  archive_.memberAlong = false;
  archive_.smallMembers.clear();
  archive_.smallAt = 0;
  archive_.content.clear();
  archive_.contentAt = 0;
  archive_.end = end;
  if (endReader) EndReader();
}

void DocumentTextSearch::AbandonArchive() {
  if (archive_.open) EndArchive(ArchiveEnd::kStopped, true);
}

bool DocumentTextSearch::AwaitArchive(ReaderMessage* message) {
  if (archive_.smallAt < archive_.smallMembers.size()) {
    // The next of the small members that came together.
    SmallArchiveMember& small = archive_.smallMembers[archive_.smallAt++];
    message->kind = ReaderMessage::kMember;
    message->member = std::move(small.member);
    message->contentAlong = true;
    message->content = std::move(small.content);
    message->whole = small.whole;
    return true;
  }
  archive_.smallMembers.clear();
  archive_.smallAt = 0;
  // The processor time counts from the archive's start; the guard against
  // a reader that waits on nothing from each wait's start, as the search
  // takes its time between messages.
  switch (AwaitReader(message, Budget{archive_.cpuStart, std::chrono::steady_clock::now()})) {
    case WaitEnd::kMessage:
      break;
    case WaitEnd::kStopped:
      EndArchive(ArchiveEnd::kStopped, true);
      return false;
    case WaitEnd::kGone:
    case WaitEnd::kOverBudget:
      EndArchive(ArchiveEnd::kTime, true);
      return false;
  }
  if (message->kind == ReaderMessage::kArchiveEnd) {
    EndArchive(message->archiveEnd, message->last);
    return false;
  }
  if (message->kind == ReaderMessage::kSmallMembers) {
    archive_.smallMembers = std::move(message->smallMembers);
    return AwaitArchive(message);
  }
  return true;
}

bool DocumentTextSearch::NextMember(ArchiveMember* member) {
  // What is left of the last member's content is passed over, and the
  // answer for its document.
  while (archive_.contentOpen) {
    char rest[4096];
    if (ReadMember(rest, sizeof rest) <= 0) archive_.contentOpen = false;
  }
  if (archive_.documentPending) (void)MemberDocumentHolds();
  if (!archive_.open) return false;
  ReaderMessage message;
  if (!AwaitArchive(&message)) return false;
  if (message.kind != ReaderMessage::kMember) {
    // More than the protocol allows: the reader is not trusted further.
    EndArchive(ArchiveEnd::kUnreadable, true);
    return false;
  }
  *member = std::move(message.member);
  archive_.contentOpen = false;
  // A small member's content came along; it is kept until WantMember.
  archive_.memberAlong = message.contentAlong;
  archive_.contentWhole = message.contentAlong && message.whole;
  archive_.content = message.contentAlong ? std::move(message.content) : std::string();
  archive_.contentAt = 0;
  pendingEncrypted_ = member->encrypted;
  return true;
}

bool DocumentTextSearch::WantMember(bool wantContent, bool wantDocument) {
  if (!archive_.open) return false;
  wantDocument = wantDocument && !keyword_.empty();
  if (archive_.memberAlong) {
    // The reader went on without a reply; no document comes for it (it is
    // none by its name).
    archive_.memberAlong = false;
    if (!wantContent) {
      archive_.content.clear();
      archive_.contentWhole = false;
    }
    archive_.contentOpen = false;
    archive_.documentPending = false;
    return true;
  }
  if (!SendMemberReply(reader_.channel, wantContent, wantDocument)) {
    EndArchive(ArchiveEnd::kTime, true);
    return false;
  }
  archive_.contentOpen = wantContent && !pendingEncrypted_;
  archive_.contentWhole = false;
  archive_.documentPending = wantDocument;
  return true;
}

bool DocumentTextSearch::MemberDocumentHolds() {
  while (archive_.contentOpen) {
    char rest[4096];
    if (ReadMember(rest, sizeof rest) <= 0) archive_.contentOpen = false;
  }
  if (!archive_.documentPending) return false;
  archive_.documentPending = false;
  ReaderMessage message;
  if (!archive_.open || !AwaitArchive(&message)) return false;
  if (message.kind != ReaderMessage::kMemberDocument) {
    EndArchive(ArchiveEnd::kUnreadable, true);
    return false;
  }
  return message.answer == kAnswerHolds;
}

std::int64_t DocumentTextSearch::ReadMember(char* buffer, std::size_t count) {
  while (archive_.contentAt == archive_.content.size()) {
    archive_.content.clear();
    archive_.contentAt = 0;
    if (!archive_.contentOpen) return archive_.contentWhole ? 0 : -1;
    ReaderMessage message;
    if (!archive_.open || !AwaitArchive(&message)) {
      archive_.contentOpen = false;
      archive_.contentWhole = false;
      return -1;
    }
    if (message.kind == ReaderMessage::kMemberContent) {
      archive_.content = std::move(message.content);
    } else if (message.kind == ReaderMessage::kMemberEnd) {
      archive_.contentOpen = false;
      archive_.contentWhole = message.whole;
    } else {
      EndArchive(ArchiveEnd::kUnreadable, true);
      return -1;
    }
  }
  const std::size_t given = std::min(count, archive_.content.size() - archive_.contentAt);
  std::memcpy(buffer, archive_.content.data() + archive_.contentAt, given);
  archive_.contentAt += given;
  return static_cast<std::int64_t>(given);
}

void DocumentTextSearch::EndReaderAfter(WaitEnd end) {
  // Gone mid-document (crashed, out of memory) or over its budget; a reader
  // that gave up on a document with its memory used up went over its
  // address space too.
  if (end == WaitEnd::kGone || end == WaitEnd::kOverBudget) metLimit_ = true;
  EndReader();
}

bool DocumentTextSearch::StartReader(std::uint64_t addressSpaceBytes, WaitEnd* end, ReaderStartFailure* failure) {
  *end = WaitEnd::kGone;
  *failure = ReaderStartFailure();
  failure->program = program_;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    failure->kind = ReaderStartFailure::kChannel;
    failure->error = errno;
    return false;
  }
  int readerEnd = ends[1];
  // Room on the reader's end for its largest message, a small member whole,
  // whatever the system's default.
  const int sendBytes = 4 * static_cast<int>(kMaxSmallMemberBytes + kMaxArchiveMemberPathBytes);
  (void)setsockopt(readerEnd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
  // dup2 onto the same number would leave close-on-exec set.
  if (readerEnd == kReaderChannelFd) {
    readerEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, kReaderChannelFd + 1);
    const int error = errno;
    close(ends[1]);
    if (readerEnd < 0) {
      close(ends[0]);
      failure->kind = ReaderStartFailure::kChannel;
      failure->error = error;
      return false;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readerEnd, kReaderChannelFd);
  // The reader has nothing to read from the terminal, nor to write among the
  // search's results, nor to say to the user about a document it fails on
  // (the libraries' last words as they run out of memory). Sanitized builds
  // keep stderr for their findings.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
#ifndef KOPSOU_SANITIZED
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#endif
  // Nor any descriptor this process holds without close-on-exec, its own or
  // one it was started with (a shell's `9<>file`): the reader starts with
  // its channel and the three above alone.
  posix_spawn_file_actions_addclosefrom_np(&actions, kReaderChannelFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string searchProcess = std::to_string(getpid());
  std::string space = std::to_string(addressSpaceBytes);
  std::vector<char*> arguments = {program_.data(), searchProcess.data(), space.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program_.c_str(), &actions, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(readerEnd);
  if (spawned != 0) {
    close(ends[0]);
    failure->kind = ReaderStartFailure::kProgram;
    failure->error = spawned;
    return false;
  }
  ++readerStarts_;
  reader_ = Reader();
  reader_.pid = pid;
  reader_.channel = ends[0];
  reader_.addressSpaceBytes = addressSpaceBytes;
  reader_.hasCpuClock = clock_getcpuclockid(pid, &reader_.cpuClock) == 0;
  ReaderMessage message;
  *end = AwaitReader(&message);
  if (*end != WaitEnd::kMessage || message.kind != ReaderMessage::kReady) {
    const int status = EndReader();
    failure->kind = ReaderStartFailure::kEnded;
    failure->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    failure->exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return false;
  }
  return true;
}

DocumentTextSearch::Budget DocumentTextSearch::StartBudget() const {
  return {ReaderCpuSeconds(), std::chrono::steady_clock::now()};
}

DocumentTextSearch::WaitEnd DocumentTextSearch::AwaitReader(ReaderMessage* message) {
  return AwaitReader(message, StartBudget());
}

DocumentTextSearch::WaitEnd DocumentTextSearch::AwaitReader(ReaderMessage* message, const Budget& budget) {
  const double cpuStart = budget.cpuStart;
  const double guardSeconds =
      std::max(kMinWaitGuardSeconds, kWaitGuardPerCpuSecond * limits_.cpuSecondsPerDocument);
  const auto wallStart = budget.wallStart;
  for (;;) {
    if (!ReceiveReaderMessage(reader_.channel, message)) return WaitEnd::kGone;
    if (message->kind != ReaderMessage::kNone) return WaitEnd::kMessage;
    pollfd channel = {reader_.channel, POLLIN, 0};
    const int ready = poll(&channel, 1, kHeartbeatMilliseconds);
    if (ready > 0) continue;
    if (ready < 0 && errno != EINTR) return WaitEnd::kGone;
    // A timeout, or a signal (Ctrl-C) that the heartbeat may answer at once.
    if (keepGoing_ && !keepGoing_()) return WaitEnd::kStopped;
    const double cpuSeconds = ReaderCpuSeconds();
    if (cpuSeconds >= 0 && cpuStart >= 0 && cpuSeconds - cpuStart > limits_.cpuSecondsPerDocument) {
      return WaitEnd::kOverBudget;
    }
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - wallStart;
    if (waited.count() > guardSeconds) return WaitEnd::kOverBudget;
  }
}

double DocumentTextSearch::ReaderCpuSeconds() const {
  timespec used;
  if (!reader_.hasCpuClock || clock_gettime(reader_.cpuClock, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

int DocumentTextSearch::EndReader() {
  if (reader_.pid == 0) return 0;
  // Killed whatever it does: a reader that closed its end may still run.
  kill(reader_.pid, SIGKILL);
  close(reader_.channel);
  int status = 0;
  while (waitpid(reader_.pid, &status, 0) < 0 && errno == EINTR) {
  }
  lastEndSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  reader_ = Reader();
  return status;
}

}  // namespace kop
