#include "platform/reader_confinement.h"

#include <fcntl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace kop {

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

bool FilterReaderSystemCalls(int channel) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (filter == nullptr) return false;
  bool ok = true;
  const auto allow = [&](int call) { ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0; };
  const auto allowIf = [&](int call, scmp_arg_cmp condition) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition) == 0;
  };
  for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
                   SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(close), SCMP_SYS(dup), SCMP_SYS(munmap),
                   SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(clock_gettime),
                   SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(getpid), SCMP_SYS(gettid),
                   SCMP_SYS(getrandom), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                   SCMP_SYS(restart_syscall), SCMP_SYS(exit), SCMP_SYS(exit_group)}) {
    allow(call);
  }
  // The socket to the search and nothing else.
  allowIf(SCMP_SYS(recvmsg), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(channel)));
  allowIf(SCMP_SYS(sendmsg), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(channel)));
  // fstat of a descriptor, as the C library asks for it, not of a path.
  allowIf(SCMP_SYS(newfstatat), SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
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
  // into a pipe of its own, and reports a crash on a stack of its own.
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
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(newfstatat), 1,
                              SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, 0)) == 0;
  ok = ok && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

}  // namespace kop
