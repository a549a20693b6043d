#include "platform/program_watch.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace kop {
namespace {

int watched = 0;

int OpenProcessDescriptor(int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// One watched program; releases itself once the program has ended.
class Watch : public QObject {
 public:
  Watch(int pid, int descriptor, ProgramEnded ended)
      : QObject(QCoreApplication::instance()),
        pid_(pid),
        descriptor_(descriptor),
        ended_(std::move(ended)),
        startMicroseconds_(CurrentClock().MonotonicMicroseconds()),
        notifier_(descriptor, QSocketNotifier::Read, this) {
    ++watched;
    connect(&notifier_, &QSocketNotifier::activated, this, &Watch::Check);
  }
  ~Watch() override {
    if (descriptor_ >= 0) close(descriptor_);
  }

 private:
  void Check() {
    int status = 0;
    // The descriptor is readable once the program has ended.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return;
    notifier_.setEnabled(false);
    --watched;
    const ProgramEnd end{WIFEXITED(status) != 0, WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                         CurrentClock().MonotonicMicroseconds() - startMicroseconds_};
    ProgramEnded ended = std::move(ended_);
    deleteLater();
    // Last: what it shows may run the event loop.
    if (ended) ended(end);
  }

  int pid_;
  int descriptor_;
  ProgramEnded ended_;
  std::int64_t startMicroseconds_;
  QSocketNotifier notifier_;
};

}  // namespace

bool CanWatchPrograms() {
  if (QCoreApplication::instance() == nullptr) return false;
  static const bool offered = [] {
    const int descriptor = OpenProcessDescriptor(getpid());
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
  }();
  return offered;
}

bool WatchProgram(int pid, ProgramEnded ended) {
  const int descriptor = CanWatchPrograms() ? OpenProcessDescriptor(pid) : -1;
  if (descriptor < 0) {
    // Nobody else reaps it: a thread of its own waits for its end.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return false;
  }
  new Watch(pid, descriptor, std::move(ended));
  return true;
}

int ProgramsWatched() { return watched; }

}  // namespace kop
