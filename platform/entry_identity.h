// What a listed file is known again by: the device, inode and type of the
// directory entry it was listed with (a final symbolic link as itself), and
// the check that a name still names that entry before an action reads or
// changes it. How the entry is then read, copied or removed is left to the
// callers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kop {

struct EntryIdentity {
  // The device as the kernel keeps it: its major number above its 20 bits
  // of minor number.
  std::uint32_t device = 0;
  // The entry's type (st_mode & S_IFMT): an inode number freed and given
  // again at once to a folder or a link put in a file's place still tells.
  std::uint32_t type = 0;
  std::uint64_t inode = 0;

  // False for the identity of a line listed without one (all zeros, which
  // no entry has: every one has a type): nothing is checked against it.
  bool Known() const { return device != 0 || type != 0 || inode != 0; }
  bool operator==(const EntryIdentity&) const = default;
};
static_assert(sizeof(EntryIdentity) == 16, "a result line keeps one");

// The identity of the entry `path` names, a final link as itself; nullopt
// when its facts cannot be read (nothing there, no search permission).
std::optional<EntryIdentity> IdentityOfEntry(const std::string& path);

// The identity of the entry `name` of the folder open as `folderFd`, a
// link as itself; nullopt as for IdentityOfEntry.
std::optional<EntryIdentity> IdentityOfEntryAt(int folderFd, const std::string& name);

// The identity of the folder (or any entry) `path` names, links followed
// all the way; nullopt as for IdentityOfEntry. Two spellings of one folder
// (a link to it, "." and ".." parts, doubled "/") give the same identity.
std::optional<EntryIdentity> IdentityOfFolder(const std::string& path);

// The identity of what the descriptor `fd` has open; nullopt when its
// facts cannot be read.
std::optional<EntryIdentity> IdentityOfOpenFile(int fd);

// True when `path` now names an entry other than the one listed as
// `listed`: another file put in its place, a link where a file was, a
// folder on the way swapped for another. False when `listed` is not known,
// and when nothing is there or its facts cannot be read: a gone file is not
// a changed one, and an action on it fails as on any missing file.
bool EntryChanged(const std::string& path, const EntryIdentity& listed);

// How an action on a listed entry went: done, failed, or not tried because
// the name names another entry now (EntryChanged).
enum class ListedChange { kDone, kFailed, kChanged };

}  // namespace kop
