// How a test replaces one of the seams of this layer (file system, clock,
// dialogs): a scoped object that puts the replacement in force for its
// lifetime and then restores what was in force before. Each seam keeps the
// pointer to its replacement (nullptr: the real implementation) and names a
// class derived from this one.
#pragma once

namespace kop {

template <typename Seam>
class ScopedOverride {
 public:
  ScopedOverride(Seam*& inForce, Seam& replacement) : inForce_(inForce), previous_(inForce) {
    inForce = &replacement;
  }
  ~ScopedOverride() { inForce_ = previous_; }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  Seam*& inForce_;
  Seam* previous_;
};

}  // namespace kop
