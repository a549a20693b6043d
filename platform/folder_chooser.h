// The modal folder chooser. The real one is the dialog of
// folder_chooser_dialog.h; tests install a scripted one through
// ScopedFolderChooser so that no test waits on a modal window. The rules of
// where it opens and what it hands back live with its caller.
#pragma once

#include <string>

#include "platform/scoped_override.h"

namespace kop {

struct FolderChooserAnswer {
  // True on OK, false on Cancel, Escape or closing the chooser.
  bool confirmed = false;
  // The folder open when the chooser closed, absolute: the start folder
  // unless the user opened another.
  std::string openFolder;
  // With creating allowed, the edit box's text on OK as typed (relative to
  // openFolder when not absolute); empty otherwise.
  std::string typedText;
};

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // Shows the chooser open at `startFolder` (an absolute path) and returns
  // once the user has answered. With `allowCreate` a path may be typed, and a
  // typed folder that does not exist is confirmed with the user before OK
  // closes the chooser; without it nothing can be typed.
  virtual FolderChooserAnswer Choose(const std::string& startFolder, bool allowCreate) = 0;
};

// The chooser in force: the real dialog unless a test installed another.
FolderChooser& CurrentFolderChooser();

// Installs `chooser` for its lifetime and restores the previous one.
class ScopedFolderChooser : public ScopedOverride<FolderChooser> {
 public:
  explicit ScopedFolderChooser(FolderChooser& chooser);
};

}  // namespace kop
