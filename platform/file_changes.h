// Changes that the result actions make to one file-system entry: its owner's
// write permission, its removal, copying and moving it. Paths are bytes,
// taken literally, relative to the current folder when not absolute.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/scoped_override.h"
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
// file-system seam (CurrentFileSystem), from one descriptor from the first
// byte to the last, into a temporary file in the target's folder: only the
// ranges the source stores, its holes left holes. The copy is flushed, given
// the source's permission bits and modification time, and renamed over the
// target, so a failure or a cancel at any point leaves an existing target as
// it was and no temporary file. Set-user-ID and set-group-ID are dropped
// when the copy's owner or group is not the source's (always for a copy of
// another user's file: it belongs to the user who copies). False, with
// nothing changed, when `target` is empty, names a folder or the source
// itself (by path or as the same device and inode), when its folder does
// not exist, the source cannot be read, or `progress` cancels.
bool CopyFileReplacing(const std::string& source, const std::string& target, const CopyProgress& progress);

// Moves the entry `source` to `target`, never replacing an existing target.
// Within one file system it is one rename that refuses an existing target.
// Across file systems the file is copied as CopyFileReplacing copies it to
// a temporary file in the target's folder and put in place only if no
// target exists. Then the source is removed, but only while its name still
// names the file copied, unchanged (the same device, inode, size and
// modification time; a link, moved as the file it leads to, must still be
// the same link leading to that file); should that removal fail, the copy
// is taken away again. False, with both sides as they were, when the target
// exists, `target` is empty, the source is missing, or anything fails or
// `progress` cancels on the way. False too when the source changed before
// its removal; it then stays as it is now, and so does the copy where the
// name no longer names the file copied (it may be the only copy of that
// file left); a copy of a file written to since goes again.
bool MoveFileNoReplace(const std::string& source, const std::string& target, const CopyProgress& progress);

// How MoveFileChecked went: moved, failed, or failed because the source
// changed before its removal (the case MoveFileNoReplace's comment gives).
enum class MoveOutcome { kMoved, kFailed, kSourceChanged };

// MoveFileNoReplace, telling a source that changed meanwhile apart from
// any other failure.
MoveOutcome MoveFileChecked(const std::string& source, const std::string& target, const CopyProgress& progress);

// For tests: what a move across file systems runs once its copy is in
// place, just before it checks the source and removes it, so that a test can
// change the source at that very point. Nothing runs there otherwise.
using MoveInterlude = std::function<void()>;

// Installs `interlude` for its lifetime and restores the previous one.
class ScopedMoveInterlude : public ScopedOverride<MoveInterlude> {
 public:
  explicit ScopedMoveInterlude(MoveInterlude& interlude);
};

}  // namespace kop
