#include "helpers/kopwindows.h"

#include "helpers/result_details.h"
#include "platform/file_facts.h"
#include "platform/file_changes.h"
#include "platform/places.h"
#include "platform/shell.h"

namespace kop {

bool ShellOpen(const std::string& file) { return OpenWithDefaultApplication(file, FolderPart(file)); }

void ShowFolderOf(const std::string& path) {
  const std::string full = !path.empty() && path[0] == '/' ? path : CurrentFolder() + "/" + path;
  const std::string folder = FolderPart(full);
  // ShowItems selects the entry in its folder; for an entry that is gone
  // the folder alone is what can still be shown.
  const bool entryExists = ReadFileFacts(full).has_value();
  if (ShowInFileManager(entryExists ? full : folder, entryExists)) return;
  ShellOpen(folder);
}

bool SetFileFlags(const std::string& path, bool readOnly, bool /*hidden*/, bool /*system*/) {
  return SetOwnerWritable(path, !readOnly);
}

}  // namespace kop
