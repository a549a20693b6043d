// The per-user settings store: one INI file per store name under
// $XDG_CONFIG_HOME/kopsou/ (or ~/.config/kopsou/), holding named values in
// groups. Qt writes each file through a temporary file and a rename, under a
// lock file, so a second running copy never leaves it half written. String
// values are kept as exact bytes.
#pragma once

#include <optional>
#include <string>

namespace kop {

// The folder of the store files, ending with "/". Not created here.
std::string SettingsFolder();

// Stores `value`, byte for byte, as the string value `name` in the group
// `groupPath` (group names joined by "/") of the store file `storeName`,
// creating the folder, the file and the groups as needed. True when the file
// was written.
bool WriteStoreString(const std::string& storeName, const std::string& groupPath, const std::string& name,
                      const std::string& value);

// The string value `name` in the group `groupPath` of the store file
// `storeName`, up to its first NUL byte. nullopt when the file, the group or
// the value does not exist, or the value is of another type than a string.
// Creates nothing.
std::optional<std::string> ReadStoreString(const std::string& storeName, const std::string& groupPath,
                                           const std::string& name);

}  // namespace kop
