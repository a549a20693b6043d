// Test support: starts the built program with arguments, environment, a
// pending Ctrl-C or lowered limits, and collects its output and exit status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace kop {

struct Outcome {
  int status = -1;  // the exit status; -1 when the program ended by a signal
  long peakKiB = 0;  // the largest resident memory the program had
  std::string out;
  std::string err;
};

// How the program is started besides its arguments.
struct Start {
  std::vector<std::string> env;  // environment set anew, NAME=VALUE
  // SIGINT is blocked and already pending when the program starts, as if
  // Ctrl-C came before it could take it: the signal and the mask survive
  // exec, so nothing depends on when the program gets to its handler.
  bool interrupted = false;
  // Soft and hard limit of open descriptors, when not 0.
  rlim_t fileLimit = 0;
  // Descriptors the program inherits open, taking from that limit.
  int extraDescriptors = 0;
  // Largest file the program may write, when not 0: a write beyond it
  // fails (EFBIG) as a write to a full disk does (ENOSPC).
  rlim_t fileSizeLimit = 0;
  // SIGPIPE ignored, as a shell's `trap '' PIPE` leaves it: a write to a
  // pipe without a reader then fails with EPIPE.
  bool ignorePipe = false;
  // Soft and hard limit of the address space, when not 0 (`ulimit -v`).
  rlim_t addressSpaceLimit = 0;
  // The program to run instead of the built one (a copy of it elsewhere,
  // with other modules beside it), when not empty.
  std::string program = std::string();
  // The user (and group) the program runs as, when not 0: a test run as
  // root meets what an ordinary user meets, such as a folder it may not
  // list.
  uid_t user = 0;
};

// Starts kopsou with `args`, its stdout and stderr on `outFd` and `errFd`;
// the child's process id.
inline pid_t Launch(const std::vector<std::string>& args, const Start& start, int outFd, int errFd) {
  const std::string program = start.program.empty() ? std::string(KOPSOU_EXE) : start.program;
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The inherited environment without our own variables and without those
  // that `start.env` sets anew.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool overridden = std::any_of(start.env.begin(), start.env.end(),
                                        [&](const std::string& given) { return given.rfind(name, 0) == 0; });
    if (entry.rfind("KOPSOU_", 0) != 0 && !overridden) environment.push_back(entry);
  }
  environment.insert(environment.end(), start.env.begin(), start.env.end());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec. A negative
    // `outFd` leaves standard output closed.
    if (outFd >= 0) {
      dup2(outFd, 1);
    } else {
      close(1);
    }
    dup2(errFd, 2);
    if (start.ignorePipe) signal(SIGPIPE, SIG_IGN);
    if (start.interrupted) {
      // A signal that is ignored is dropped even while blocked; the parent
      // of the test may ignore SIGINT (a background job of a script does).
      signal(SIGINT, SIG_DFL);
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGINT);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      raise(SIGINT);
    }
    if (start.fileLimit != 0) {
      const rlimit limit = {start.fileLimit, start.fileLimit};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    for (int i = 0; i < start.extraDescriptors; ++i) {
      if (dup(0) < 0) _exit(126);
    }
    if (start.fileSizeLimit != 0) {
      // Without this the write beyond the limit would end the program.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {start.fileSizeLimit, start.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (start.addressSpaceLimit != 0) {
      const rlimit limit = {start.addressSpaceLimit, start.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (start.user != 0) {
      if (setgroups(0, nullptr) != 0 || setgid(start.user) != 0 || setuid(start.user) != 0) _exit(126);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  return pid;
}

// The exit status of a child, -1 when a signal ended it; its peak resident
// memory in *peakKiB when given.
inline int WaitFor(pid_t pid, long* peakKiB = nullptr) {
  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
  }
  if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Reads both pipes to their ends and closes them.
inline void DrainBoth(int outFd, int errFd, std::string* out, std::string* err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* texts[2] = {out, err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Runs kopsou with `args` and waits for it.
inline Outcome Kopsou(const std::vector<std::string>& args, const Start& start = {}) {
  int outPipe[2];
  int errPipe[2];
  EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
  const pid_t pid = Launch(args, start, outPipe[1], errPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Both pipes are read as data comes, so a child that fills one while we
  // wait on the other cannot stall.
  Outcome run;
  DrainBoth(outPipe[0], errPipe[0], &run.out, &run.err);
  run.status = WaitFor(pid, &run.peakKiB);
  return run;
}

// Runs kopsou with `args`, its standard output on `outFd` (closed when
// negative), and waits for it; `out` stays empty.
inline Outcome KopsouWritingTo(int outFd, const std::vector<std::string>& args, const Start& start = {}) {
  int errPipe[2];
  EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
  const pid_t pid = Launch(args, start, outFd, errPipe[1]);
  close(errPipe[1]);
  Outcome run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
    if (n > 0) {
      run.err.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(errPipe[0]);
  run.status = WaitFor(pid);
  return run;
}

// The lines of `text` split at `end`, sorted.
inline std::vector<std::string> SortedLines(const std::string& text, char end = '\n') {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = text.find(end, pos);
    lines.push_back(text.substr(pos, next - pos));
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace kop
