// The trash half of shell.h, through GIO. Kept apart from the toolkit's
// headers, which define a macro that GIO's headers use as a name.
#include <gio/gio.h>

#include "platform/shell.h"

namespace kop {

bool MoveToTrash(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // A GFile keeps the path's bytes as they are.
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean trashed = g_file_trash(file, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  g_object_unref(file);
  return trashed != FALSE;
}

ListedChange MoveListedEntryToTrash(const std::string& path, const EntryIdentity& listed) {
  if (EntryChanged(path, listed)) return ListedChange::kChanged;
  return MoveToTrash(path) ? ListedChange::kDone : ListedChange::kFailed;
}

}  // namespace kop
