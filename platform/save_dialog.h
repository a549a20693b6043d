// The modal save dialog. The real one is the toolkit's file dialog in save
// mode with Chinese texts; tests install a scripted one through
// ScopedSaveDialog so that no test waits on a modal window. How the filters
// are made and the chosen name completed lives with the caller.
#pragma once

#include <string>
#include <vector>

#include "platform/scoped_override.h"

namespace kop {

// One entry of the dialog's type list: the text shown and the patterns it
// filters by (";" between several), bytes in the process's code page.
struct SaveDialogFilter {
  std::string display;
  std::string pattern;
};

struct SaveDialogAnswer {
  // True when the user confirmed a name, false on Cancel, Escape or closing.
  bool confirmed = false;
  // On confirm, the chosen file as an absolute path, as typed (no extension
  // added unless the dialog asks before replacing); empty otherwise.
  std::string fileName;
  // On confirm, the position of the filter left selected, counted from 1.
  int filterIndex = 1;
  // The folder open when the dialog closed, absolute.
  std::string openFolder;
};

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Shows the dialog open at `startFolder` with `filters` (the first one
  // selected) and returns once the user has answered. Without
  // `askBeforeReplacing`, picking a file that exists asks nothing. With it,
  // a name without an extension gets the one of the filter selected (the
  // text of its pattern after the first "."; none for "*"), and when the
  // file so named exists the dialog asks whether to replace it, 否 being the
  // default: 是 confirms the name, 否 leaves the dialog open for another
  // answer.
  virtual SaveDialogAnswer Choose(const std::string& startFolder, const std::vector<SaveDialogFilter>& filters,
                                  bool askBeforeReplacing) = 0;
};

// The save dialog in force: the real one unless a test installed another.
SaveDialog& CurrentSaveDialog();

// Installs `dialog` for its lifetime and restores the previous one.
class ScopedSaveDialog : public ScopedOverride<SaveDialog> {
 public:
  explicit ScopedSaveDialog(SaveDialog& dialog);
};

// The toolkit's name filter for `filter`: the pattern alone when the display
// text equals it, otherwise "display (pattern)"; ";" between patterns
// becomes a blank.
std::string SaveDialogNameFilter(const SaveDialogFilter& filter);

// Loads the toolkit's own Simplified Chinese translation (Debian's
// qt6-translations-l10n) into the running application, once per
// application, so that the texts of its dialogs are Chinese whatever the
// locale. False when it is not installed; the dialogs then still set their
// main texts by hand.
bool LoadToolkitTranslation();

}  // namespace kop
