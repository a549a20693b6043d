// Changes that the result actions make to one file-system entry: its owner's
// write permission, its removal, copying and moving it. Paths are bytes,
// taken literally, relative to the current folder when not absolute.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/entry_identity.h"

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

// RemoveEntry for the entry listed as `listed`: its folder is opened once,
// the name is looked up there and compared just before it is removed from
// that same folder, so that an entry put in its place since it was listed,
// or a folder on the way swapped, is left alone (kChanged). An unknown
// `listed` checks nothing; a missing entry is kFailed.
ListedChange RemoveListedEntry(const std::string& path, const EntryIdentity& listed);

// Told the bytes copied so far and the total after every piece of a copy;
// answers false to cancel it.
using CopyProgress = std::function<bool(std::uint64_t doneBytes, std::uint64_t totalBytes)>;

// Copies the regular file `source` (a link answers for its target) to
// `target`, replacing an existing target. The content is read through the
// file-system seam (CurrentFileSystem), written to a temporary file in the
// target's folder, flushed, given the source's permission bits and
// modification time, and renamed over the target, so a failure or a cancel
// at any point leaves an existing target as it was and no temporary file.
// False, with nothing changed, when `target` is empty, names a folder or
// the source itself (by path or as the same device and inode), when its
// folder does not exist, the source cannot be read, or `progress` cancels.
bool CopyFileReplacing(const std::string& source, const std::string& target, const CopyProgress& progress);

// Moves the entry `source` to `target`, never replacing an existing target.
// Within one file system it is one rename that refuses an existing target.
// Across file systems the file is copied as CopyFileReplacing copies it to
// a temporary file in the target's folder, put in place only if no target
// exists, and only then is the source removed; should that removal fail,
// the copy is taken away again. False, with both sides as they were, when
// the target exists, `target` is empty, the source is missing, or anything
// fails or `progress` cancels on the way.
bool MoveFileNoReplace(const std::string& source, const std::string& target, const CopyProgress& progress);

}  // namespace kop
