// Arrays that grow large by appending (the window's result lines and their
// ends), kept in memory mapped straight from the system: in huge pages where
// the system lends them, and grown by moving the mapping rather than by
// copying. Every first touch of a small page is a fault of its own, and a
// copy on growth touches every page again: a million lines in a vector would
// cost tens of thousands of faults.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace kop {

// Readable and writable memory of a mapping of its own, zero-filled when
// new. Empty (no mapping) until it first grows. Move-only.
class MappedMemory {
 public:
  MappedMemory() = default;
  ~MappedMemory();
  MappedMemory(MappedMemory&& other) noexcept;
  MappedMemory& operator=(MappedMemory&& other) noexcept;
  MappedMemory(const MappedMemory&) = delete;
  MappedMemory& operator=(const MappedMemory&) = delete;

  char* Data() const { return data_; }
  std::size_t SizeBytes() const { return sizeBytes_; }

  // Makes the memory at least `sizeBytes` long (rounded up to whole pages),
  // keeping its contents; it may move to another address. Memory of 2 MiB
  // or more is asked for in huge pages. Throws std::bad_alloc when the
  // system refuses; the memory is then as it was.
  void GrowTo(std::size_t sizeBytes);

  // Lets the system take the pages back whenever it needs them; until it
  // does, they serve again without a fault. The contents are unspecified
  // from then on (old bytes or zeros); the size stays.
  void Discard();

  // Gives the memory back to the system; SizeBytes() is 0 again.
  void Release();

 private:
  char* data_ = nullptr;
  std::size_t sizeBytes_ = 0;
};

// Items of a trivially copyable type, end to end, appended at amortised
// constant cost. Pointers into the array hold until the next Append.
template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>, "items are moved as bytes");

 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The first item; null until the first Append, and after Release.
  const T* data() const { return reinterpret_cast<const T*>(memory_.Data()); }
  // Item `index`; 0 <= index < size().
  const T& operator[](std::size_t index) const { return data()[index]; }

  // Adds `count` items copied from `items`. Throws std::bad_alloc when the
  // memory cannot grow; the array is then as it was.
  void Append(const T* items, std::size_t count) {
    if (count == 0) return;
    if (count > memory_.SizeBytes() / sizeof(T) - size_) Grow(count);
    std::memcpy(memory_.Data() + size_ * sizeof(T), items, count * sizeof(T));
    size_ += count;
  }
  void Append(const T& item) { Append(&item, 1); }

  // Keeps the first `size` items; size <= size(). The memory stays.
  void Truncate(std::size_t size) { size_ = size; }

  // Removes every item. The memory stays for the next items: the system may
  // take its pages back meanwhile, and those it leaves serve again without
  // a page fault.
  void Clear() {
    memory_.Discard();
    size_ = 0;
  }

  // Removes every item and gives the memory back to the system.
  void Release() {
    memory_.Release();
    size_ = 0;
  }

 private:
  void Grow(std::size_t count) {
    constexpr std::size_t kMaxItems = std::numeric_limits<std::size_t>::max() / sizeof(T) / 2;
    if (count > kMaxItems - size_) throw std::bad_alloc();
    // Doubling keeps appending amortised constant; moving the mapping keeps
    // it free of copies.
    const std::size_t needed = (size_ + count) * sizeof(T);
    const std::size_t doubled = 2 * memory_.SizeBytes();
    memory_.GrowTo(needed > doubled ? needed : doubled);
  }

  MappedMemory memory_;
  std::size_t size_ = 0;
};

}  // namespace kop
