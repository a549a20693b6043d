#include "platform/reader_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace kop {
namespace {

// The ruleset's attributes as the newest kernels take them; an older kernel
// accepts the larger structure as long as the fields it does not know are
// zero.
struct RulesetAttributes {
  std::uint64_t handledFileAccess = 0;
  std::uint64_t handledNetworkAccess = 0;
  std::uint64_t scoped = 0;
};

// The access rights to files each version of Landlock handles: 1 the first
// thirteen (execute to make a symbolic link), 2 moving a file to another
// folder, 3 truncating, 5 device controls (ioctl).
std::uint64_t FileAccessOfVersion(long version) {
  std::uint64_t rights = (1ull << 13) - 1;
  if (version >= 2) rights |= 1ull << 13;
  if (version >= 3) rights |= 1ull << 14;
  if (version >= 5) rights |= 1ull << 15;
  return rights;
}

// si_code of a SIGSYS raised by a filter's SECCOMP_RET_TRAP (SYS_SECCOMP).
constexpr int kTrappedCall = 1;

// The arguments and the result of a trapped system call, in the registers
// of the interrupted thread.
#if defined(__x86_64__)
#define KOPSOU_ANSWERS_TRAPPED_STAT 1
long long& CallArgument(ucontext_t* machine, int index) {
  static constexpr int kRegisters[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10};
  return machine->uc_mcontext.gregs[kRegisters[index]];
}
long long& CallResult(ucontext_t* machine) { return machine->uc_mcontext.gregs[REG_RAX]; }
#elif defined(__aarch64__)
#define KOPSOU_ANSWERS_TRAPPED_STAT 1
unsigned long long& CallArgument(ucontext_t* machine, int index) { return machine->uc_mcontext.regs[index]; }
unsigned long long& CallResult(ucontext_t* machine) { return machine->uc_mcontext.regs[0]; }
#endif

#ifdef KOPSOU_ANSWERS_TRAPPED_STAT
// The C library's fstat asks newfstatat(fd, "", facts, AT_EMPTY_PATH), and
// the filter cannot see the path: a non-empty one, or an absolute one from
// any descriptor, would be looked up. So the filter traps every newfstatat
// here, and this answers with fstat, which takes a descriptor alone, for
// an empty path with AT_EMPTY_PATH, and refuses any other path with EACCES.
// The kernel looks no path up either way.
void AnswerTrappedStat(int, siginfo_t* signal, void* context) {
  if (signal->si_code != kTrappedCall || signal->si_syscall != SYS_newfstatat) return;
  auto* machine = static_cast<ucontext_t*>(context);
  const auto fd = static_cast<int>(CallArgument(machine, 0));
  const auto* path = reinterpret_cast<const char*>(CallArgument(machine, 1));
  void* facts = reinterpret_cast<void*>(CallArgument(machine, 2));
  const auto flags = static_cast<int>(CallArgument(machine, 3));
  long result = -EACCES;
  if ((flags & AT_EMPTY_PATH) != 0 && (path == nullptr || *path == '\0')) {
    const int savedErrno = errno;
    result = syscall(SYS_fstat, fd, facts) == 0 ? 0 : -errno;
    errno = savedErrno;
  }
  CallResult(machine) = result;
}
#endif

}  // namespace

bool LimitReaderProcess(std::uint64_t addressSpaceBytes, pid_t searchProcess) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  // The search may have ended before the line above took effect.
  if (getppid() != searchProcess) return false;
  // The zip library converts times; the zone would otherwise be looked up
  // in a file.
  if (setenv("TZ", "UTC", 1) != 0) return false;
  const rlimit noCore = {0, 0};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0) return false;
  if (addressSpaceBytes > 0) {
    // A lower hard limit, set by whoever started the search, is kept: the
    // reader reads within it rather than not at all.
    rlimit space;
    if (getrlimit(RLIMIT_AS, &space) != 0) return false;
    const rlim_t wanted = space.rlim_max == RLIM_INFINITY || addressSpaceBytes < space.rlim_max
                              ? static_cast<rlim_t>(addressSpaceBytes)
                              : space.rlim_max;
    space = {wanted, wanted};
    if (setrlimit(RLIMIT_AS, &space) != 0) return false;
  }
  return true;
}

FileLockout LockOutOfFiles() {
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (version < 1) return FileLockout::kNotOffered;
  RulesetAttributes attributes;
  attributes.handledFileAccess = FileAccessOfVersion(version);
  // From version 4 on, binding and connecting TCP sockets (the filter
  // refuses sockets anyway); from 6 on, abstract Unix sockets and signals
  // to processes outside the ruleset.
  if (version >= 4) attributes.handledNetworkAccess = 0x3;
  if (version >= 6) attributes.scoped = 0x3;
  const int ruleset =
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) return FileLockout::kFailed;
  // No rule: nothing is granted.
  const bool locked =
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return locked ? FileLockout::kLocked : FileLockout::kFailed;
}

bool FilterReaderSystemCalls(int channel, int scratch) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (filter == nullptr) return false;
  bool ok = true;
  const auto allow = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
  const auto allowIf = [&](int call, scmp_arg_cmp condition) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition) == 0;
  };
  for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(lseek), SCMP_SYS(fstat),
                   SCMP_SYS(close), SCMP_SYS(dup), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk),
                   SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
                   SCMP_SYS(gettimeofday), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getrandom),
                   SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(restart_syscall), SCMP_SYS(exit),
                   SCMP_SYS(exit_group)}) {
    allow(call);
  }
  // The socket to the search and nothing else.
  const scmp_datum_t onChannel = static_cast<scmp_datum_t>(channel);
  allowIf(SCMP_SYS(recvmsg), SCMP_A0(SCMP_CMP_EQ, onChannel));
  allowIf(SCMP_SYS(sendmsg), SCMP_A0(SCMP_CMP_EQ, onChannel));
  // Writing, too, on the channel alone; standard error is the null device,
  // but for a sanitized build's findings. A write elsewhere (a library's
  // last words) fails as on a descriptor not open for writing; it does not
  // end the reader. The rules of one call cover disjoint numbers: each
  // between the two writable ones, and those below and above them.
#ifdef KOPSOU_SANITIZED
  const int findings = STDERR_FILENO;
#else
  const int findings = channel;
#endif
  const int lowest = std::min(channel, findings), highest = std::max(channel, findings);
  for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
    const auto refuseWrite = [&](scmp_arg_cmp condition) {
      ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EBADF), call, 1, condition) == 0;
    };
    for (int fd = lowest; fd <= highest; ++fd) {
      const scmp_arg_cmp onFd = SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd));
      if (fd == channel || fd == findings) {
        allowIf(call, onFd);
      } else {
        refuseWrite(onFd);
      }
    }
    if (lowest > 0) refuseWrite(SCMP_A0(SCMP_CMP_LT, static_cast<scmp_datum_t>(lowest)));
    refuseWrite(SCMP_A0(SCMP_CMP_GT, static_cast<scmp_datum_t>(highest)));
  }
  // fstat of a descriptor as the C library asks for it, answered by the
  // trap above, never a path.
#ifdef KOPSOU_ANSWERS_TRAPPED_STAT
  struct sigaction answer = {};
  answer.sa_sigaction = AnswerTrappedStat;
  answer.sa_flags = SA_SIGINFO;
  sigemptyset(&answer.sa_mask);
  ok = ok && sigaction(SIGSYS, &answer, nullptr) == 0;
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_TRAP, SCMP_SYS(newfstatat), 0) == 0;
#else
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(newfstatat), 0) == 0;
#endif
  // The reader's file in memory, for the documents among an archive's
  // members, is resized to each one's size (it is written through a shared
  // mapping, as write is refused).
  if (scratch >= 0) allowIf(SCMP_SYS(ftruncate), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(scratch)));
  // The C library's stream over a descriptor asks for its flags.
  allowIf(SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_GETFL));
  allowIf(SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_GETFD));
  // Memory, but no new code.
  allowIf(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  allowIf(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  // abort() signals the process itself.
  allowIf(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())));
  allow(SCMP_SYS(rt_sigaction));
#ifdef KOPSOU_SANITIZED
  // The sanitizers' runtime tests whether memory can be read by writing it
  // into a pipe of its own (the write is refused as above: the memory counts
  // as unreadable), and reports a crash on a stack of its own.
  allow(SCMP_SYS(pipe2));
  allow(SCMP_SYS(sigaltstack));
#endif
  // Looking a path up fails: libraries that look for optional files by
  // name go on without them.
  const auto refuse = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 0) == 0; };
  for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2), SCMP_SYS(stat), SCMP_SYS(lstat),
                   SCMP_SYS(statx), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
                   SCMP_SYS(readlink), SCMP_SYS(readlinkat)}) {
    refuse(call);
  }
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

}  // namespace kop
