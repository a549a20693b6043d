// What the document reader process does to itself once it has started,
// before it reads a document: limits, a Landlock ruleset that shuts it out
// of the file system, and a filter on its system calls that leaves it no
// way to open or look up a path, to write anywhere but to its channel, to
// reach another process or a network, or to start a program. Used by the reader alone; the search side only
// enforces the time a document may take (platform/document_text.h).
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace kop {

// Ties the process's life to `searchProcess` (it is killed when that ends),
// fixes its time zone to UTC (no zone file to read), turns off core files
// and limits its address space to
// `addressSpaceBytes` (0: left as it is, for builds whose sanitizers
// reserve more than any limit). False when any of these cannot be set or
// `searchProcess` is no longer the parent.
bool LimitReaderProcess(std::uint64_t addressSpaceBytes, pid_t searchProcess);

// What LockOutOfFiles achieved.
enum class FileLockout {
  kLocked,      // no file or folder can be reached by path any more
  kNotOffered,  // the kernel has no Landlock (too old, or not enabled)
  kFailed,      // the kernel has it, and it could not be applied
};

// Shuts the process out of the file system for good with a Landlock
// ruleset that handles every access right the kernel knows and grants none:
// no file can be opened, executed, written, made or removed, no folder
// listed. Descriptors already open are kept. Landlock does not cover
// looking at a path's facts (stat) nor opening one with O_PATH: the
// filter below refuses those.
FileLockout LockOutOfFiles();

// Installs the filter for good. Allowed: reading the descriptors the
// process holds, writing, sending and receiving only on `channel` (and, in
// a sanitized build, writing standard error for the findings), memory
// without new executable pages, seeking and fstat, closing, futexes,
// clocks, signals to itself and the exits. A write to any other descriptor
// fails with EBADF. Opening or looking up a path fails with EACCES (the PDF
// library looks for its optional data files by name and goes on without
// them): newfstatat, whose path the filter cannot read, is trapped and
// answered within the process (a SIGSYS handler installed here), by fstat
// of the descriptor for the C library's empty path with AT_EMPTY_PATH. Any
// other call kills the process. `scratch`, when not -1, is a file in memory
// (memfd_create) that may be resized with ftruncate, the one descriptor that
// may be. False when the filter cannot be installed.
bool FilterReaderSystemCalls(int channel, int scratch = -1);

}  // namespace kop
