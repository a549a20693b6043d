// The document reader process: reads the documents that the search hands
// over its socket (platform/reader_channel.h), after it has limited itself,
// shut itself out of the file system and filtered its own system calls
// (platform/reader_confinement.h). The search starts it as
// `kopsou-reader SEARCH_PID ADDRESS_SPACE_BYTES` with its end of the socket
// at kReaderChannelFd and nothing else open but the standard three
// (platform/document_text.cpp).
#pragma once

#include "platform/document_text.h"

namespace kop {

// Runs the reader with `readers` (the document readers, or a test's stand-in)
// until the search closes its end or breaks the protocol. Returns the
// process's exit status: 0 then, 1 when the arguments are wrong or the
// process cannot be confined. A kernel without Landlock is said on standard
// error, and the reader goes on under its filter.
int RunReaderProcess(int argc, char** argv, const DocumentReaders& readers);

}  // namespace kop
