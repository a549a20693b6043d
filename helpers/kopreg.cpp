// The registry string routines over the settings store.
#include "helpers/kopreg.h"

#include <optional>

#include "platform/settings_store.h"

namespace kop {
namespace {

// Exact, case-sensitive comparison with the four root names; anything else, "" included, is
// unknown.
bool IsKnownRoot(const std::string& rootName) {
  for (const char* root : {"HKEY_USERS", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"}) {
    if (rootName == root) return true;
  }
  return false;
}

// The store's group path for `keyPath` ("Software\corvane" gives
// "Software/corvane"); nullopt when a key name holds "/".
std::optional<std::string> GroupPath(const std::string& keyPath) {
  // Splits at each "\" and joins the non-empty keys with "/". For example, "\Software\\corvane\"
  // has the parts "", "Software", "", "corvane" and "", and gives "Software/corvane". The <= bound
  // visits the part after the last "\", and an empty keyPath gives "".
  std::string groups;
  std::size_t start = 0;
  while (start <= keyPath.size()) {
    std::size_t end = keyPath.find('\\', start);
    if (end == std::string::npos) end = keyPath.size();
    const std::string key = keyPath.substr(start, end - start);
    if (key.find('/') != std::string::npos) return std::nullopt;
    if (!key.empty()) groups += (groups.empty() ? "" : "/") + key;
    start = end + 1;
  }
  return groups;
}

bool IsStorableName(const std::string& valueName) {
  return !valueName.empty() && valueName.find_first_of("/\\") == std::string::npos;
}

}  // namespace

bool WriteRegString(const std::string& rootName, const std::string& keyPath, const std::string& valueName,
                    const std::string& value) {
  // The root and the value name are checked before any store call, so a rejected call touches
  // nothing.
  if (!IsKnownRoot(rootName) || !IsStorableName(valueName)) return false;
  const std::optional<std::string> groups = GroupPath(keyPath);
  if (!groups || !WriteStoreString(rootName, *groups, valueName, value)) return false;
  // Read back from the file: another running copy may have written since.
  return ReadStoreString(rootName, *groups, valueName) == value;
}

bool ReadRegString(const std::string& rootName, const std::string& keyPath, const std::string& valueName,
                   std::string& value) {
  // Cleared first, so every false return below leaves value empty.
  value.clear();
  if (!IsKnownRoot(rootName) || !IsStorableName(valueName)) return false;
  const std::optional<std::string> groups = GroupPath(keyPath);
  if (!groups) return false;
  const std::optional<std::string> stored = ReadStoreString(rootName, *groups, valueName);
  if (!stored) return false;
  value = *stored;
  return true;
}

}  // namespace kop
