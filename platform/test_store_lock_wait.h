// For tests: a wait for the settings store's lock that records what each
// write asked for and waits for nothing, so that a held lock fails the
// write at once.
#pragma once

#include <vector>

#include "platform/settings_store.h"

namespace kop {

class NoLockWait : public StoreLockWait {
 public:
  int Milliseconds(int askedMilliseconds) override {
    asked.push_back(askedMilliseconds);
    return 0;
  }
  std::vector<int> asked;
};

}  // namespace kop
