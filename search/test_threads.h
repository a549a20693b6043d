// Test support: the thread counts every test of the walk runs under, as the
// test's parameter: the walk alone, two and sixteen threads from the start,
// and the default, which brings workers in as the work asks. Reports,
// counts, the folder record and the cache file are the same under each.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "search/kopkuisou.h"

namespace kop {

inline constexpr std::size_t kWalkThreads[] = {1, 2, 16, kThreadsByTheWork};

// "Alone", "Threads2", "Threads16", "ByTheWork".
inline std::string WalkThreadsName(const testing::TestParamInfo<std::size_t>& info) {
  if (info.param == kThreadsByTheWork) return "ByTheWork";
  if (info.param == 1) return "Alone";
  return "Threads" + std::to_string(info.param);
}

// A fixture whose searchers walk with the threads of the test's row.
class WalkThreadsTest : public testing::TestWithParam<std::size_t> {
 protected:
  // A searcher of the fixture's own, living as long as the test.
  Tkopkuisou& NewSearcher(const std::string& dataDir) {
    searchers_.push_back(std::make_unique<Tkopkuisou>(dataDir));
    searchers_.back()->SearchThreads = GetParam();
    return *searchers_.back();
  }

 private:
  std::vector<std::unique_ptr<Tkopkuisou>> searchers_;
};

}  // namespace kop
