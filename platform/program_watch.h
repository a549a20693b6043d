// Watching a program we started until it ends: its end is reported from the
// event loop, with how it ended and how long after its start. Linux's
// process descriptors (pidfd) make the end an event like any other, so no
// signal handler and no thread takes part.
#pragma once

#include <cstdint>
#include <functional>

namespace kop {

// How a watched program ended.
struct ProgramEnd {
  // True when it exited, false when a signal ended it.
  bool exited = true;
  // Its exit status, or the number of the signal that ended it.
  int status = 0;
  // The time from the start of the watch to the end, by CurrentClock's
  // monotonic reading.
  std::int64_t afterMicroseconds = 0;
};

using ProgramEnded = std::function<void(const ProgramEnd&)>;

// True when programs can be watched here: the kernel offers process
// descriptors and an event loop runs (a QCoreApplication exists).
bool CanWatchPrograms();

// Watches the child process `pid` of ours until it ends, reaps it, and then
// calls `ended` once, from the event loop. The child must not be reaped by
// anyone else. When the watch cannot be set up, the child is reaped when it
// ends all the same and `ended` is never called; false then.
bool WatchProgram(int pid, ProgramEnded ended);

// How many started programs are being watched now.
int ProgramsWatched();

}  // namespace kop
