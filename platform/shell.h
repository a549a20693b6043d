// The desktop shell as the result actions need it: open an entry with the
// default application for its type, and show an entry or a folder in the
// desktop's file manager. Tests run these against a desktop of their own (a
// temporary XDG data and config folder and a private session bus).
#pragma once

#include <string>

#include "platform/entry_identity.h"
#include "platform/program_watch.h"

namespace kop {

// Why the default application did not open an entry.
enum class OpenFailure {
  kNone,           // it started
  kMissing,        // there is no such entry
  kNoApplication,  // no application is registered for its type
  kNotStarted,     // the application could not be started (such as one that needs a terminal where there is none)
  kOther,          // the entry's type could not be told, or the path cannot be one
};

struct OpenOutcome {
  OpenFailure failure = OpenFailure::kOther;
  // The entry's type as a MIME type ("image/png"), when it was told.
  std::string contentType;
  // The name of the application found for it (UTF-8), when one was.
  std::string applicationName;
  // True when the started program is watched and its end will be reported.
  bool watched = false;
};

// Starts the desktop's default application for the type of the entry `path`
// names (a folder's type included), found through GIO's registry of
// applications, and hands it the path byte for byte. The entry itself is
// never run, and no shell takes part. The application is not waited for past
// its start. A relative path is taken against the current folder. The
// application starts in `workingFolder` (relative to the current folder),
// unless its desktop entry names a folder of its own or `workingFolder`
// cannot be entered; in the current folder when `workingFolder` is empty.
// False when there is no such entry, no application is registered for its
// type, or the application could not be started.
bool OpenWithDefaultApplication(const std::string& path, const std::string& workingFolder);

// OpenWithDefaultApplication, telling why not, and watching the started
// program where it is a process of ours (started by its command line; an
// application started through the session bus, and any program where
// CanWatchPrograms is false, are not watched): `ended` is then called from
// the event loop when it ends (program_watch.h). A program that hands the
// file on to another process and exits ends there.
OpenOutcome OpenWithDefaultApplicationWatched(const std::string& path, const std::string& workingFolder,
                                              ProgramEnded ended);

// True when a file manager on the session bus offers the freedesktop
// org.freedesktop.FileManager1 interface: a running owner of that name, or
// one the bus can start.
bool FileManagerOffered();

// Asks the org.freedesktop.FileManager1 file manager to show the absolute
// `path`: with `selectIt` its folder opens with the entry selected
// (ShowItems), otherwise `path` is a folder and opens itself (ShowFolders).
// The request is sent and not waited for. False when no file manager offers
// the interface or the request cannot be sent.
bool ShowInFileManager(const std::string& path, bool selectIt);

// Moves the entry `path` names (a symbolic link as itself) into the
// desktop's trash by the freedesktop trash rules, through GIO: the entry
// goes to Trash/files and a Trash/info/<name>.trashinfo records its original
// path and the deletion time, in $XDG_DATA_HOME/Trash when it lies on the
// home folder's file system, otherwise in the trash folder at the top of
// its own file system. A relative path is taken against the current folder.
// False when there is no such entry or it could not be moved to a trash;
// it is then where it was.
bool MoveToTrash(const std::string& path);

// MoveToTrash for the entry listed as `listed`, checked just before it is
// moved: an entry put in its place since it was listed, or a folder on the
// way swapped, is left alone (kChanged). An unknown `listed` checks nothing.
ListedChange MoveListedEntryToTrash(const std::string& path, const EntryIdentity& listed);

// The file: URI of the absolute path `path`: "file://" and the path with
// every byte other than letters, digits, "-._~" and "/" written as %XX, so
// that names that are not UTF-8 arrive intact.
std::string FileUriOfPath(const std::string& path);

}  // namespace kop
