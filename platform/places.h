// Where kopsou keeps its files.
#pragma once

#include <string>

namespace kop {

// The searcher's data folder: $XDG_CACHE_HOME/kopsou/, or ~/.cache/kopsou/
// when that is unset or not absolute. Ends with "/". Not created here.
std::string DefaultDataFolder();

// The folder of the running executable, ending with "/"; "./" when it cannot
// be found.
std::string ApplicationFolder();

// The process's current folder as an absolute path without a trailing "/"
// (the root stays "/"); "/" when the system cannot tell (it was removed).
std::string CurrentFolder();

// Makes `folder` the process's current folder; false when it cannot be
// entered, the current folder then stays as it was.
bool SetCurrentFolder(const std::string& folder);

// True when `folder` names a folder (a link to one included) that can be
// opened for listing.
bool CanOpenFolder(const std::string& folder);

}  // namespace kop
