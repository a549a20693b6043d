// Test support: the reader process with the document readers replaced by a
// probe, for the tests of the search's side (platform/document_text_test.cpp).
// Everything else is the real reader: its arguments, limits, system-call
// filter and protocol. A "document" is one command, its whole content:
//   holds / absent       answers that the keyword is held / not held
//   spin                 keeps the processor busy until killed
//   burn MS              keeps the processor busy for MS ms of its own time; holds
//   crash                aborts
//   allocate MIB         allocates and touches MIB MiB; holds when that worked
//   keep MIB             the same, and keeps the memory
//   open PATH            opens PATH for reading; holds when that worked
//   stat PATH            asks newfstatat for PATH from the working folder,
//                        with AT_EMPTY_PATH; holds when that worked
//   stat-at-document PATH  the same from the document's own descriptor
//   size                 holds when fstat of the document gives the length
//                        of its content
//   held FD              holds when the process has descriptor FD open
//   write FD             holds when a byte could be written to FD
//   socket / fork / exec makes the call, which the filter forbids
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "documents/reader_process.h"

namespace {

std::string Command(int fd) {
  char buffer[4096];
  const ssize_t got = pread(fd, buffer, sizeof buffer, 0);
  std::string command(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!command.empty() && (command.back() == '\n' || command.back() == ' ')) command.pop_back();
  return command;
}

bool Allocates(std::size_t mebibytes, bool keep) {
  const std::size_t bytes = mebibytes << 20;
  auto* memory = static_cast<volatile char*>(std::malloc(bytes));
  if (memory == nullptr) return false;
  for (std::size_t at = 0; at < bytes; at += 4096) memory[at] = 1;
  if (!keep) std::free(const_cast<char*>(memory));
  return true;
}

double ProcessorSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

// Busy for `milliseconds` of the process's own processor time, however
// long that takes by the wall clock.
void Burns(unsigned long milliseconds) {
  const double end = ProcessorSeconds() + static_cast<double>(milliseconds) / 1000;
  volatile unsigned long turns = 0;
  while (ProcessorSeconds() < end) turns = turns + 1;
}

int Probe(void*, int fd, int) {
  const std::string command = Command(fd);
  if (command == "holds") return 1;
  if (command == "absent") return 0;
  if (command == "spin") {
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
  }
  if (command == "crash") std::abort();
  if (command.rfind("burn ", 0) == 0) {
    Burns(std::strtoul(command.c_str() + 5, nullptr, 10));
    return 1;
  }
  if (command.rfind("allocate ", 0) == 0) return Allocates(std::strtoul(command.c_str() + 9, nullptr, 10), false);
  if (command.rfind("keep ", 0) == 0) return Allocates(std::strtoul(command.c_str() + 5, nullptr, 10), true);
  if (command.rfind("open ", 0) == 0) {
    const int opened = open(command.c_str() + 5, O_RDONLY | O_CLOEXEC);
    if (opened < 0) return 0;
    close(opened);
    return 1;
  }
  if (command.rfind("stat ", 0) == 0 || command.rfind("stat-at-document ", 0) == 0) {
    const std::size_t space = command.find(' ');
    const int from = command[4] == ' ' ? AT_FDCWD : fd;
    struct stat facts;
    // The system call itself, whatever the C library makes of stat.
    return syscall(SYS_newfstatat, from, command.c_str() + space + 1, &facts, AT_EMPTY_PATH) == 0 ? 1 : 0;
  }
  if (command == "size") {
    struct stat facts;
    return fstat(fd, &facts) == 0 && facts.st_size == static_cast<off_t>(std::strlen("size")) ? 1 : 0;
  }
  if (command.rfind("held ", 0) == 0) return fcntl(std::atoi(command.c_str() + 5), F_GETFD) >= 0 ? 1 : 0;
  if (command.rfind("write ", 0) == 0) return write(std::atoi(command.c_str() + 6), "x", 1) == 1 ? 1 : 0;
  if (command == "socket") return socket(AF_INET, SOCK_STREAM, 0) >= 0 ? 1 : 0;
  if (command == "fork") {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    return child > 0 ? 1 : 0;
  }
  if (command == "exec") {
    char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
    execv("/bin/true", arguments);
    return 0;
  }
  return -1;
}

void* NewProbe(const char*, std::size_t, unsigned) {
  static int probe;
  return &probe;
}

void FreeProbe(void*) {}

// No hits: a document asked for its hits is unreadable.
constexpr kop::DocumentReaders kProbe = {NewProbe, Probe, FreeProbe, nullptr};

}  // namespace

int main(int argc, char** argv) { _exit(kop::RunReaderProcess(argc, argv, kProbe)); }
