// The searcher's chances for its caller between reports: during a long read,
// a document being read or a huge folder being listed, the caller is asked
// at least every interval of work whether to go on, so that it can paint,
// take input and stop the search. Reports are chances too; the heartbeat
// only fills the gaps between them. Runs on the searcher's thread alone.
#pragma once

#include <cstdint>

namespace kop {

// What the caller does at a heartbeat. `stop` is false on entry; the callee
// sets it to true to ask the searcher to end the work at hand at once.
using HeartbeatHook = void (*)(bool& stop);

class SearchHeartbeat {
 public:
  // Starts a request: `hook` (may be null) is asked once `intervalMs` have
  // passed without a chance for the caller.
  void Start(HeartbeatHook hook, std::int64_t intervalMs);

  // A report was made: the caller had its chance now.
  void Reported();

  // Work goes on: asks the hook when the interval has passed. False once the
  // hook answered stop, and from then on until the next Start: no more
  // reading, listing or waiting is worth doing in this request.
  bool KeepGoing();

  // True once the hook answered stop in this request.
  bool Stopped() const { return stopped_; }

 private:
  HeartbeatHook hook_ = nullptr;
  std::int64_t intervalMs_ = 0;
  std::int64_t lastChanceMs_ = 0;
  bool stopped_ = false;
};

}  // namespace kop
