#include "ui/input_history.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "helpers/search_text.h"
#include "platform/settings_store.h"
#include "ui/more_criteria.h"

namespace kop {
namespace {

// The value names "01" to "20", which sort in the order of the entries.
std::string SlotName(std::size_t slot) {
  char name[8];
  std::snprintf(name, sizeof name, "%02zu", slot + 1);
  return name;
}

}  // namespace

InputHistory::InputHistory(std::string group) : group_(std::move(group)) {
  // Every slot is written each time, an empty one as "": the store cannot
  // remove a value.
  for (const auto& [name, value] : ReadStoreGroup(kMoreCriteriaStore, group_)) {
    if (IsBlankText(value) || entries_.size() == kHistoryEntries) continue;
    if (std::find(entries_.begin(), entries_.end(), value) == entries_.end()) entries_.push_back(value);
  }
}

void InputHistory::Add(const std::string& entry) {
  if (IsBlankText(entry)) return;
  entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
  entries_.insert(entries_.begin(), entry);
  if (entries_.size() > kHistoryEntries) entries_.resize(kHistoryEntries);
  Store();
}

void InputHistory::Clear() {
  entries_.clear();
  Store();
}

bool InputHistory::StoreIfUnsaved() {
  if (unsaved_) Store();
  return !unsaved_;
}

void InputHistory::Store() {
  std::vector<std::pair<std::string, std::string>> values;
  for (std::size_t slot = 0; slot < kHistoryEntries; ++slot) {
    values.emplace_back(SlotName(slot), slot < entries_.size() ? entries_[slot] : std::string());
  }
  unsaved_ = !WriteStoreStrings(kMoreCriteriaStore, group_, values);
}

}  // namespace kop
