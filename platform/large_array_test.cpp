/*
 * Tests for LargeArray and MappedMemory that check what the memory holds and what the kernel
 * reports about the mapping. MappingField scans /proc/self/smaps for the mapping that covers an
 * address. The huge-page test reads that mapping's VmFlags line, where "hg" marks huge-page
 * advice. The other tests follow one object through a sequence of growth, truncation, clearing,
 * release, a refused request and a move.
 */
#include "platform/large_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace kop {
namespace {

// The line of /proc/self/smaps that starts with `field` for the mapping
// that holds `address`; "" when there is none.
std::string MappingField(const void* address, const std::string& field) {
  // Each mapping's header line decides whether the field lines after it belong to the mapping that
  // holds the address; they do until the next header.
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream head(line);
    // A mapping's first line is "start-end perms ..." in hexadecimal.
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.compare(0, field.size(), field) == 0) {
      return line;
    }
  }
  return "";
}

TEST(LargeArray, KeepsEveryItemInOrderThroughGrowthTruncationAndClearing) {
  LargeArray<char> bytes;
  LargeArray<std::size_t> ends;
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(bytes.data(), nullptr);
  // A count of 0 returns before Grow, so nothing is mapped.
  bytes.Append("", 0);
  EXPECT_EQ(bytes.data(), nullptr) << "nothing appended, nothing mapped";

  // Pieces of every length up to 300 bytes, past several doublings and the
  // first huge page.
  std::string expected;
  // Piece lengths cycle through 0 to 300, so the total passes 2 MiB and the growth unit changes
  // from pages to huge pages.
  for (int piece = 0; expected.size() < (std::size_t{9} << 20); ++piece) {
    const std::string text(static_cast<std::size_t>(piece % 301), static_cast<char>('a' + piece % 26));
    bytes.Append(text.data(), text.size());
    expected += text;
    // Zero-length pieces repeat the previous end, so the ends only need to be non-decreasing,
    // hence ASSERT_LE.
    ends.Append(expected.size());
  }
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), expected);
  EXPECT_EQ(ends[ends.size() - 1], expected.size());
  for (std::size_t i = 1; i < ends.size(); ++i) ASSERT_LE(ends[i - 1], ends[i]) << i;

  // Truncate keeps the mapping, so "xyz" lands at byte 10 over the old bytes.
  bytes.Truncate(10);
  bytes.Append("xyz", 3);
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), expected.substr(0, 10) + "xyz");

  // Cleared, the memory stays for the next items; released, it goes.
  bytes.Clear();
  EXPECT_TRUE(bytes.empty());
  // Clear makes the old contents unspecified; only the bytes appended afterwards are read back.
  bytes.Append("again", 5);
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), "again");
  bytes.Release();
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(bytes.data(), nullptr);
  bytes.Append("anew", 4);
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), "anew");
}

TEST(LargeArray, LargeArraysAskForHugePages) {
  // The advice is taken only where the kernel has huge pages at all.
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "no transparent huge pages in this kernel";
  }
  LargeArray<char> small;
  // One byte maps the 64 KiB minimum, which is below 2 MiB, so no huge-page advice is given.
  small.Append("x", 1);
  const std::string smallFlags = MappingField(small.data(), "VmFlags:");
  ASSERT_NE(smallFlags, "");
  EXPECT_EQ(smallFlags.find(" hg"), std::string::npos) << smallFlags;

  LargeArray<char> large;
  const std::string megabyte(std::size_t{1} << 20, 'm');
  // The mapping grows to 1 MiB, then 2 MiB (which is advised), then 4 MiB, and then 8 MiB when the
  // fifth megabyte makes it double.
  for (int i = 0; i < 5; ++i) large.Append(megabyte.data(), megabyte.size());
  const std::string largeFlags = MappingField(large.data(), "VmFlags:");
  EXPECT_NE(largeFlags.find(" hg"), std::string::npos) << largeFlags;
  EXPECT_EQ(large[(std::size_t{5} << 20) - 1], 'm');
}

TEST(MappedMemory, GrowsKeepingItsContentsAndStaysAsItWasWhenTheSystemRefuses) {
  MappedMemory memory;
  // Even 100 bytes maps the 64 KiB minimum.
  memory.GrowTo(100);
  ASSERT_GE(memory.SizeBytes(), 100u);
  std::memcpy(memory.Data(), "kept", 4);
  EXPECT_EQ(memory.Data()[4], 0) << "new memory reads zero";

  const std::size_t before = memory.SizeBytes();
  // This size passes the overflow check and reaches mremap; the exception comes before data_ or
  // sizeBytes_ change.
  EXPECT_THROW(memory.GrowTo(std::size_t{1} << 62), std::bad_alloc);
  ASSERT_EQ(memory.SizeBytes(), before);
  EXPECT_EQ(std::string(memory.Data(), 4), "kept");

  // 3 MiB is at least one huge page, so it is rounded up to 4 MiB; the newly mapped tail reads as
  // zero.
  memory.GrowTo(std::size_t{3} << 20);
  ASSERT_GE(memory.SizeBytes(), std::size_t{3} << 20);
  EXPECT_EQ(std::string(memory.Data(), 4), "kept");
  EXPECT_EQ(memory.Data()[memory.SizeBytes() - 1], 0);

  MappedMemory moved(std::move(memory));
  EXPECT_EQ(memory.SizeBytes(), 0u);
  EXPECT_EQ(memory.Data(), nullptr);
  EXPECT_EQ(std::string(moved.Data(), 4), "kept");
  moved.Release();
  EXPECT_EQ(moved.SizeBytes(), 0u);
}

}  // namespace
}  // namespace kop
