// The string values of the per-user settings store that stands for the
// registry. The store files live in platform/.
#pragma once

#include <string>

namespace kop {

// The per-user store that stands for the registry: the roots
// "HKEY_USERS", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" and
// "HKEY_CLASSES_ROOT", matched exactly, are one store file each; `keyPath`
// is a path of keys separated by "\" (empty parts skipped); `valueName`
// names a value in the last key. A key or value name holding "/", a value
// name holding "\", and an empty value name have no place in the store.
//
// Writes `value` as a string value, creating the keys as needed, and reads
// it back: true when it reads back equal, byte for byte. False for an
// unknown root (nothing touched) and on any failure; a value written and
// read back different stays written.
bool WriteRegString(const std::string& rootName, const std::string& keyPath, const std::string& valueName,
                    const std::string& value);

// Reads the string value: true with `value` set to it (up to its first NUL
// byte); false with `value` empty when the root is unknown, the key or the
// value does not exist, or the value is not a string. Creates nothing.
bool ReadRegString(const std::string& rootName, const std::string& keyPath, const std::string& valueName,
                   std::string& value);

}  // namespace kop
