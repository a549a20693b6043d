// The per-user settings store: one INI file per store name under
// $XDG_CONFIG_HOME/kopsou/ (or ~/.config/kopsou/), holding named values in
// groups. Each file is written through a temporary file and a rename, under
// the lock file Qt uses for it (the store file's name + ".lock"), so a second
// running copy never leaves it half written. String values are kept as exact
// bytes.
//
// Only a regular file of at most kMaxStoreFileBytes is read; a symbolic
// link, a FIFO or a larger file in a store file's place counts as a store
// that holds nothing, is never waited on and is left as it is: a value is
// not written there.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/scoped_override.h"

namespace kop {

// The largest store file that is read; a remembered value takes a few
// hundred bytes.
constexpr long long kMaxStoreFileBytes = 1 << 20;

// How long a write waits at most for the lock that another running copy
// holds. The store is written on the window's thread, which must not
// freeze: a write lasts a few milliseconds, so a lock held longer is met
// as a failure of this write (to be tried again later), never waited out.
constexpr int kStoreLockWaitMilliseconds = 100;

// The wait for the store's lock, for tests: told the wait a write asks for,
// it answers the wait to use. Installed with ScopedStoreLockWait.
class StoreLockWait {
 public:
  virtual ~StoreLockWait() = default;
  virtual int Milliseconds(int askedMilliseconds) = 0;
};

class ScopedStoreLockWait : public ScopedOverride<StoreLockWait> {
 public:
  explicit ScopedStoreLockWait(StoreLockWait& wait);
};

// The folder of the store files, ending with "/". Not created here.
std::string SettingsFolder();

// Stores `value`, byte for byte, as the string value `name` in the group
// `groupPath` (group names joined by "/") of the store file `storeName`,
// creating the folder, the file and the groups as needed. True when the file
// was written; false when it could not be, when the store file is not one
// that is read, or when a second running copy keeps the lock for more than
// kStoreLockWaitMilliseconds. On false, *whyNot (when given) tells why, as
// a text for the user (UTF-8).
bool WriteStoreString(const std::string& storeName, const std::string& groupPath, const std::string& name,
                      const std::string& value, std::string* whyNot = nullptr);

// Stores every (name, value) pair of `values` as WriteStoreString does, in
// the group `groupPath` of `storeName`, with one write of the file: a reader
// sees all of them or none. True when the file was written; false as for
// WriteStoreString, and then none is stored.
bool WriteStoreStrings(const std::string& storeName, const std::string& groupPath,
                       const std::vector<std::pair<std::string, std::string>>& values,
                       std::string* whyNot = nullptr);

// The string value `name` in the group `groupPath` of the store file
// `storeName`, up to its first NUL byte. nullopt when the file, the group or
// the value does not exist, the file is not one that is read, or the value
// is of another type than a string. Creates nothing in the settings folder.
std::optional<std::string> ReadStoreString(const std::string& storeName, const std::string& groupPath,
                                           const std::string& name);

// Every string value directly in the group `groupPath` of `storeName`, by
// name, each read as ReadStoreString reads it; values of other types and
// subgroups are left out. Empty when the file or the group does not exist
// or the file is not one that is read. Creates nothing.
std::map<std::string, std::string> ReadStoreGroup(const std::string& storeName, const std::string& groupPath);

}  // namespace kop
