// What assistive technology (screen readers, through AT-SPI) sees of the
// result list: a list whose items are its lines, each named by its path as
// shown, selected and focused as the line is. Item objects are made only for
// the lines a reader asks about, so a list of a million lines costs nothing
// until then. The view tells of focus and selection changes itself; this
// unit supplies the objects those reports point at.
#pragma once

namespace kop {

class ResultListView;

// Makes every ResultListView appear as such a list. Idempotent; the view
// calls it when it is built.
void InstallResultListAccessibility();

// Drops the item objects of `view`'s lines, which stand for lines that are
// gone once the list has been emptied.
void ForgetAccessibleLines(ResultListView* view);

}  // namespace kop
