/*
 * Checks that overrides of one seam pointer nest: each puts its replacement in force, and leaving
 * its scope restores what the enclosing one set, down to nullptr.
 */
#include "platform/scoped_override.h"

#include <gtest/gtest.h>

namespace kop {
namespace {

struct Seam {};

TEST(ScopedOverride, PutsTheReplacementInForceForItsLifetimeAndThenWhatWasBefore) {
  Seam first;
  Seam second;
  Seam* inForce = nullptr;
  {
    const ScopedOverride<Seam> useFirst(inForce, first);
    EXPECT_EQ(inForce, &first);
    {
      const ScopedOverride<Seam> useSecond(inForce, second);
      EXPECT_EQ(inForce, &second);
    }
    EXPECT_EQ(inForce, &first);
  }
  EXPECT_EQ(inForce, nullptr);
}

}  // namespace
}  // namespace kop
