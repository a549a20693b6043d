// Test support: a piece of a test run in a child process of its own, for
// what must not hang the test process or must be measured on its own (peak
// memory); a child that does not end within a generous guard is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

namespace kop::test {

// Far beyond what any child of the tests takes; reached only by a child
// that hangs.
constexpr int kChildGuardSeconds = 120;

// A field of /proc/self/status (given in kB there) in bytes; -1 when it is
// missing.
inline long long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
  }
  return -1;
}

// Waits for the child `pid` to end. Its exit status; -1 when a signal ended
// it, or when it had not ended after kChildGuardSeconds and was killed.
inline int WaitWithGuard(pid_t pid) {
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd >= 0) {
    pollfd ended = {pidFd, POLLIN, 0};
    int ready;
    while ((ready = poll(&ended, 1, kChildGuardSeconds * 1000)) < 0 && errno == EINTR) {
    }
    close(pidFd);
    if (ready == 0) kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct ChildRun {
  int status = -1;                 // the child's exit status, what `action` returned; -1 as WaitWithGuard
  long long peakGrowthBytes = -1;  // how far its resident memory rose above where it started
};

// Runs `action` (returning 0 to 255) in a forked child; the test process
// must have no other threads then.
inline ChildRun RunInChild(const std::function<int()>& action) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const long long startBytes = StatusBytes("VmRSS");
    const int status = action();
    const long long growth = StatusBytes("VmHWM") - startBytes;
    const bool told = write(pipeFds[1], &growth, sizeof growth) == sizeof growth;
    // Without the test process's exit routines.
    _exit(told ? status : 255);
  }
  close(pipeFds[1]);
  ChildRun run;
  if (pid < 0) {
    close(pipeFds[0]);
    return run;
  }
  run.status = WaitWithGuard(pid);
  long long growth = -1;
  if (read(pipeFds[0], &growth, sizeof growth) == sizeof growth) run.peakGrowthBytes = growth;
  close(pipeFds[0]);
  return run;
}

}  // namespace kop::test
