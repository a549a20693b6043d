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
#include <vector>

#include "platform/places.h"
#include "platform/reader_channel.h"

extern char** environ;

namespace kop {
namespace {

const DocumentReaders* installedReaders = nullptr;

// How often the wait for the reader looks at the heartbeat and the budget.
constexpr int kHeartbeatMilliseconds = 20;
// A reader that starts and fails this many times in a row is not started
// again for the same keyword.
constexpr int kMaxFailedStarts = 3;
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

}  // namespace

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

DocumentTextSearch::DocumentTextSearch() : program_(DefaultReaderProgram()) {}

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
  failedStarts_ = 0;
}

void DocumentTextSearch::SetHeartbeat(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }

void DocumentTextSearch::SetReaderLimits(const ReaderLimits& limits) { limits_ = limits; }

void DocumentTextSearch::SetReaderProgram(const std::string& path) {
  if (path == program_) return;
  EndReader();
  program_ = path;
  failedStarts_ = 0;
}

bool DocumentTextSearch::ReadDocumentAt(
    const std::string& path, const std::function<bool(int fd, int format, std::uint64_t sizeBytes)>& read) {
  const DocumentFormat format = DocumentFormatOfName(path);
  if (format == DocumentFormat::kNone || keyword_.empty() || path.find('\0') != std::string::npos ||
      reading_) {
    return false;
  }
  // The document is opened here, once, and the reader gets this descriptor:
  // what it reads is the regular file checked below, whatever takes the
  // name's place meanwhile. Non-blocking, so that a FIFO at the name cannot
  // hold the search in open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat facts;
  bool answer = false;
  if (fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
    reading_ = true;
    answer = read(fd, static_cast<int>(format), static_cast<std::uint64_t>(facts.st_size));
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
      if (failedStarts_ >= kMaxFailedStarts) return false;
      WaitEnd end;
      if (!StartReader(addressSpace, &end)) {
        // A stop asked for by the heartbeat is no failure of the reader.
        if (end != WaitEnd::kStopped) ++failedStarts_;
        return false;
      }
      failedStarts_ = 0;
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
  return true;
}

bool DocumentTextSearch::HoldsInReader(int fd, int format, std::uint64_t sizeBytes) {
  if (!SendToReader(fd, format, sizeBytes, false)) return false;
  ReaderMessage message;
  if (AwaitReader(&message) != WaitEnd::kMessage || message.kind != ReaderMessage::kAnswer) {
    EndReader();
    return false;
  }
  if (message.last) EndReader();
  return message.answer == kAnswerHolds;
}

bool DocumentTextSearch::HitsInReader(int fd, int format, std::uint64_t sizeBytes,
                                      std::vector<DocumentHit>* hits, bool* cut) {
  if (!SendToReader(fd, format, sizeBytes, true)) return false;
  // The limits hold for the whole document, however many hits it sends.
  const Budget budget = StartBudget();
  ReaderMessage message;
  for (;;) {
    if (AwaitReader(&message, budget) != WaitEnd::kMessage) {
      EndReader();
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
  if (message.last) EndReader();
  return message.answer == kAnswerHolds;
}

bool DocumentTextSearch::StartReader(std::uint64_t addressSpaceBytes, WaitEnd* end) {
  *end = WaitEnd::kGone;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  int readerEnd = ends[1];
  // dup2 onto the same number would leave close-on-exec set.
  if (readerEnd == kReaderChannelFd) {
    readerEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, kReaderChannelFd + 1);
    close(ends[1]);
    if (readerEnd < 0) {
      close(ends[0]);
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
    EndReader();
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

void DocumentTextSearch::EndReader() {
  if (reader_.pid == 0) return;
  // Killed whatever it does: a reader that closed its end may still run.
  kill(reader_.pid, SIGKILL);
  close(reader_.channel);
  int status = 0;
  while (waitpid(reader_.pid, &status, 0) < 0 && errno == EINTR) {
  }
  lastEndSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  reader_ = Reader();
}

}  // namespace kop
