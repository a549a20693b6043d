// Wall-clock time as the window uses it: a local date-time value, counting
// days since 1899-12-30 with the time of day as the fraction. Tests install a
// fixed clock through ScopedClock.
#pragma once

#include "platform/scoped_override.h"

namespace kop {

class Clock {
 public:
  virtual ~Clock() = default;
  // Now, in local time, with millisecond resolution.
  virtual double LocalNowDays() = 0;
};

Clock& CurrentClock();

// Installs `clock` for its lifetime and restores the previous one.
class ScopedClock : public ScopedOverride<Clock> {
 public:
  explicit ScopedClock(Clock& clock);
};

}  // namespace kop
