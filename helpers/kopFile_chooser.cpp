// The folder chooser of kopFile.h; kept apart from the file facts so that the
// command line links no toolkit.
#include <string>
#include <vector>

#include "helpers/kopFile.h"
#include "platform/folder_chooser.h"
#include "platform/places.h"

namespace kop {
namespace {

// `path` made absolute against the absolute folder `base` and cleaned as
// text: no "." or ".." parts, no doubled or trailing "/"; the root stays "/".
std::string AbsoluteFolderPath(const std::string& path, const std::string& base) {
  const std::string joined = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= joined.size()) {
    std::size_t slash = joined.find('/', pos);
    if (slash == std::string::npos) slash = joined.size();
    const std::string part = joined.substr(pos, slash - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = slash + 1;
  }
  if (parts.empty()) return "/";
  std::string result;
  for (const std::string& part : parts) result.append(1, '/').append(part);
  return result;
}

}  // namespace

bool ChooseFolder(bool allowCreate, std::string& folder) {
  const std::string current = CurrentFolder();
  std::string start = current;
  if (!folder.empty()) {
    const std::string full = AbsoluteFolderPath(folder, current);
    if (CanOpenFolder(full)) start = full;
  }
  const FolderChooserAnswer answer = CurrentFolderChooser().Choose(start, allowCreate);
  // The folder left open stays current, so the next chooser opened with an
  // empty text starts there.
  const std::string opened = AbsoluteFolderPath(answer.openFolder, start);
  SetCurrentFolder(opened);
  if (!answer.confirmed) return false;
  folder = allowCreate ? AbsoluteFolderPath(answer.typedText, opened) : opened;
  return true;
}

}  // namespace kop
