// The entries a text box offers from earlier searches: the last 20, most
// recent first, each once, remembered in the settings store.
#pragma once

#include <string>
#include <vector>

namespace kop {

// The entries a box keeps at most.
constexpr std::size_t kHistoryEntries = 20;

class InputHistory {
 public:
  // The history remembered in the group `group` of the window's store.
  explicit InputHistory(std::string group);
  // Most recent first.
  const std::vector<std::string>& Entries() const { return entries_; }
  // Puts `entry` first (taking it out from further down), drops the oldest
  // beyond kHistoryEntries and remembers the list. Blank entries are not
  // kept.
  void Add(const std::string& entry);
  void Clear();
  // Remembers the list again when its last store failed (another running
  // copy held the store's lock); true when it is stored.
  bool StoreIfUnsaved();

 private:
  void Store();

  std::string group_;
  std::vector<std::string> entries_;
  bool unsaved_ = false;
};

}  // namespace kop
