#include "search/heartbeat.h"

#include "platform/clock.h"

namespace kop {

void SearchHeartbeat::Start(HeartbeatHook hook, std::int64_t intervalMs) {
  hook_ = hook;
  intervalMs_ = intervalMs;
  stopped_ = false;
  lastChanceMs_ = CoarseMonotonicMilliseconds();
}

void SearchHeartbeat::Reported() {
  if (hook_ != nullptr) lastChanceMs_ = CoarseMonotonicMilliseconds();
}

bool SearchHeartbeat::KeepGoing() {
  if (stopped_) return false;
  if (hook_ == nullptr) return true;
  if (CoarseMonotonicMilliseconds() - lastChanceMs_ < intervalMs_) return true;
  bool stop = false;
  hook_(stop);
  // The hook may have run the caller's events for a while: the interval
  // counts from its end.
  lastChanceMs_ = CoarseMonotonicMilliseconds();
  stopped_ = stop;
  return !stop;
}

}  // namespace kop
