// What the document reader process does to itself once it has started,
// before it reads a document: limits, and a filter on its system calls that
// leaves it no way to open a file, to reach another process or a network,
// or to start a program. Used by the reader alone; the search side only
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

// Installs the filter for good. Allowed: reading and writing the descriptors
// the process holds (sending and receiving only on `channel`), memory
// without new executable pages, seeking and fstat, closing, futexes,
// clocks, signals to itself and the exits. Opening or looking up a path
// fails with EACCES (the PDF library looks for its optional data files by
// name and goes on without them); any other call kills the process. False
// when the filter cannot be installed.
bool FilterReaderSystemCalls(int channel);

}  // namespace kop
