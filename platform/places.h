// Where kopsou keeps its files.
#pragma once

#include <string>

namespace kop {

// kopsou's folder in one of the user's XDG base folders: $VARIABLE/kopsou/,
// or ~/BELOW_HOME/kopsou/ when the variable is unset or not absolute. Ends
// with "/". Not created here.
std::string XdgKopsouFolder(const char* variable, const char* belowHome);

// The searcher's data folder: $XDG_CACHE_HOME/kopsou/, or ~/.cache/kopsou/
// when that is unset or not absolute. Ends with "/". Not created here.
std::string DefaultDataFolder();

// The folder of the running executable, ending with "/"; "./" when it cannot
// be found.
std::string ApplicationFolder();

// The path of one of the program's loadable modules (the window, the
// document readers): beside the program in the build tree, in the module
// folder of an installation, found relative to the program so that any
// installation prefix works. The installed place when the module is in
// neither.
std::string ModulePath(const std::string& fileName);

// The user's home folder without a trailing "/" (the root stays "/"): $HOME
// when it is absolute, otherwise the one the user database names.
std::string HomeFolder();

// The process's current folder as an absolute path without a trailing "/"
// (the root stays "/"); "/" when the system cannot tell (it was removed).
std::string CurrentFolder();

// Makes `folder` the process's current folder; false when it cannot be
// entered, the current folder then stays as it was.
bool SetCurrentFolder(const std::string& folder);

// The name of the entry `path` leads to, links followed and "." and ".."
// resolved, as its folder lists it ("" for the root); "" when it cannot be
// resolved.
std::string OwnNameOf(const std::string& path);

// True when `folder` names a folder (a link to one included) that can be
// opened for listing.
bool CanOpenFolder(const std::string& folder);

}  // namespace kop
