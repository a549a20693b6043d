// Wall-clock time as the window uses it: a local date-time value, counting
// days since 1899-12-30 with the time of day as the fraction; and a
// monotonic reading by which the searcher tells how long a call waited.
// Tests install a clock of their own through ScopedClock.
#pragma once

#include <cstdint>

#include "platform/scoped_override.h"

namespace kop {

class Clock {
 public:
  virtual ~Clock() = default;
  // Now, in local time, with millisecond resolution.
  virtual double LocalNowDays() = 0;
  // A monotonic reading in microseconds, for how long a call took; may be
  // read from any thread. The system's monotonic clock unless a test's
  // clock moves it as it likes.
  virtual std::int64_t MonotonicMicroseconds();
};

Clock& CurrentClock();

// A monotonic reading in milliseconds, cheap enough to take at every report
// of a search; its resolution is a few milliseconds. Not affected by the
// installed Clock.
std::int64_t CoarseMonotonicMilliseconds();

// Installs `clock` for its lifetime and restores the previous one.
class ScopedClock : public ScopedOverride<Clock> {
 public:
  explicit ScopedClock(Clock& clock);
};

}  // namespace kop
