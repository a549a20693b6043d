// Changes that the result actions make to one file-system entry: its owner's
// write permission and its removal. Paths are bytes, taken literally,
// relative to the current folder when not absolute.
#pragma once

#include <string>

namespace kop {

// Removes (`writable` false) or adds (true) the owner's write permission of
// the entry `path` names, leaving every other permission bit as it is. A
// final symbolic link is not followed: Linux keeps no permissions on a link,
// so for a link the answer is false and neither the link nor its target
// changes. False when there is no such entry or the mode cannot be stored.
bool SetOwnerWritable(const std::string& path, bool writable);

// Removes the directory entry `path` for good (a symbolic link, never its
// target). A folder is not removed. False when nothing was removed.
bool RemoveEntry(const std::string& path);

}  // namespace kop
