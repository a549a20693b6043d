#include "platform/large_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace kop {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Small arrays start at this size, so that the first appends do not move
// the mapping at every page.
constexpr std::size_t kLeastBytes = std::size_t{64} << 10;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

MappedMemory::~MappedMemory() { Release(); }

MappedMemory::MappedMemory(MappedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), sizeBytes_(std::exchange(other.sizeBytes_, 0)) {}

MappedMemory& MappedMemory::operator=(MappedMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    sizeBytes_ = std::exchange(other.sizeBytes_, 0);
  }
  return *this;
}

void MappedMemory::GrowTo(std::size_t sizeBytes) {
  if (sizeBytes <= sizeBytes_) return;
  const std::size_t pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (sizeBytes > std::numeric_limits<std::size_t>::max() - kHugePageBytes) throw std::bad_alloc();
  // From a huge page on, whole huge pages: the tail of a mapping that ends
  // inside one would be served in small pages.
  const std::size_t unit = sizeBytes >= kHugePageBytes ? kHugePageBytes : pageBytes;
  const std::size_t newSize = RoundUp(sizeBytes < kLeastBytes ? kLeastBytes : sizeBytes, unit);
  void* grown = data_ == nullptr
                    ? mmap(nullptr, newSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : mremap(data_, sizeBytes_, newSize, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  sizeBytes_ = newSize;
  // A system without huge pages refuses the advice; small pages serve then.
  if (newSize >= kHugePageBytes) madvise(data_, newSize, MADV_HUGEPAGE);
}

void MappedMemory::Discard() {
  // A kernel without lazy freeing refuses; the pages then stay in use.
  if (data_ != nullptr) madvise(data_, sizeBytes_, MADV_FREE);
}

void MappedMemory::Release() {
  if (data_ != nullptr) munmap(data_, sizeBytes_);
  data_ = nullptr;
  sizeBytes_ = 0;
}

}  // namespace kop
