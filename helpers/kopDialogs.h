// The save-target chooser and the path it remembers across runs, kept
// through the string values of kopreg.h. The dialog lives in platform/.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kop {

// The last confirmed save target, bytes in the process's code page. Loaded
// by LoadLastSavePath at start-up, replaced by every confirmed
// ChooseSaveTarget, stored by StoreLastSavePath at the end.
extern std::string LastSavePath;

// The dialog's filter text for `pattern`: the pattern itself when it holds a
// "|", otherwise pattern + "|" + pattern (one pair of display text and
// pattern). "" gives "|".
std::string MakeDialogFilter(const std::string& pattern);

// The display text and pattern pairs of a filter text: its "|"-separated
// segments taken two by two; a last segment without a partner is a pair
// with itself.
std::vector<std::pair<std::string, std::string>> DialogFilterPairs(const std::string& filter);

// `fileName` with the extension of the filter left selected when it has none
// of its own. A name has one when, of "." and "/", the last one in it is a
// "."; otherwise, with `filterIndex` k above 0, the pattern of the k-th pair
// (the last segment when there are fewer) gives its text from its first "."
// on, or nothing when it holds no ".".
std::string CompleteFileExt(const std::string& fileName, const std::string& filter, int filterIndex);

// Runs the modal save dialog at `startFolder`, filtered by `pattern` (such
// as "*.txt"). The current folder stays as it was, whatever folder the
// dialog was left in. Confirmed: the chosen file with CompleteFileExt's
// extension, which also becomes LastSavePath. Cancelled: "" and
// LastSavePath as it was. With `askBeforeReplacing` the dialog asks before
// it confirms a file that exists (platform/save_dialog.h).
std::string ChooseSaveTarget(const std::string& startFolder, const std::string& pattern,
                             bool askBeforeReplacing = false);

// Start-up: LastSavePath becomes the value stored under HKEY_CURRENT_USER,
// "Software\corvane", "DialogSelectfile", or "" when there is none.
void LoadLastSavePath();
// The end: stores LastSavePath there, an empty one included, then empties
// it. A store that fails is lost without notice.
void StoreLastSavePath();

}  // namespace kop
