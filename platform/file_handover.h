// Files handed to other programs, by the clipboard and by drag and drop: a
// list of file URIs made from the exact bytes, so that names that are not
// UTF-8 arrive intact, and the text shown for them. Which files and what
// text is left to the window.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QMimeData;

namespace kop {

// A new QMimeData, owned by the caller, holding `paths` as "text/uri-list"
// (one file URI per path, each ending with "\r\n"; a relative path taken
// against the current folder) and `text` as plain text.
QMimeData* NewFileMimeData(const std::vector<std::string>& paths, const QString& text);

// Puts `paths` and `text` on the clipboard as NewFileMimeData makes them,
// together with the copied-files list the GNOME-style file managers paste
// from ("x-special/gnome-copied-files": "copy" and the URIs, one per line).
void PutFilesOnClipboard(const std::vector<std::string>& paths, const QString& text);

// Puts `text` on the clipboard as plain text alone.
void PutTextOnClipboard(const QString& text);

}  // namespace kop
