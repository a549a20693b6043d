// The view of the result list: one line per row, every line the same height,
// scrolled a whole line at a time, single selection. It keeps no per-row
// layout, so adding rows, scrolling and painting cost the same at row
// 1 000 000 as at row 100: only the lines that fit in the view are ever
// looked at, and the scroll bar is drawn again only when its handle
// changes. The model supplies the text (DisplayRole) and the path a line
// stands for (ToolTipRole); the view knows nothing of bytes or code pages.
// Assistive technology sees a list of those texts
// (ui/result_list_accessible.h).
//
// A line wider than the view is shown elided in its folder part, so that
// the file name after the last "/" stays in view, and shows its ToolTipRole
// as a tooltip; only the lines painted are measured.
#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QStringList>

namespace kop {

class ResultListView : public QAbstractItemView {
  Q_OBJECT

 public:
  explicit ResultListView(QWidget* parent = nullptr);

  // The height of every line in pixels (at least 1); the width is the view's.
  // The text's baseline is placed so that the font's em box (its ideographs)
  // lies centred in the line; what reaches beyond the line is cut off.
  int LineHeight() const { return lineHeightPixels_; }
  void SetLineHeight(int heightPixels);

  // The row shown on the top line of the view (0 when the list is empty).
  int FirstVisibleRow() const;
  // How many rows fit wholly in the view; at least 1.
  int WholeLinesInView() const;

  // What the view has painted: the rows of its last paint, as [first, end),
  // the text drawn on each of them, and how many rows all its paints
  // together have drawn.
  struct PaintRecord {
    int firstRow = 0;
    int endRow = 0;
    QStringList texts;
    long long rowsPaintedInAll = 0;
  };
  const PaintRecord& Painted() const { return painted_; }

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void reset() override;

 signals:
  // A context menu is asked for on `row` (-1 for none), to open at the
  // global position `globalPosition`. With the mouse the row is the one
  // under the pointer; with the keyboard it is the current row, scrolled
  // into view, and the menu opens below it.
  void LineMenuRequested(int row, const QPoint& globalPosition);
  // The copy key (Ctrl+C) was pressed in the view. The view copies nothing
  // itself: what a line stands for is the window's to say.
  void CopyRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  // A click beside the lines, or with Ctrl on the selected line, leaves the
  // selection as it is: the list keeps the one line it has.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void paintEvent(QPaintEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  // Tell assistive technology which line is current and which selected.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  int RowCount() const;
  // The row under viewport height `y`, or -1 past the last row.
  int RowAtY(int y) const;
  // The rows [first, end) that the viewport band [top, bottom] touches.
  void RowsInBand(int top, int bottom, int* first, int* end) const;
  // Reports `event` of line `row` to assistive technology, if any listens.
  void AnnounceLine(QAccessible::Event event, int row);
  // The room for a line's text: the viewport's width less the margins.
  int TextWidth() const;
  // Places the baseline for the font and line height in force.
  void PlaceBaseline();

  int lineHeightPixels_ = 13;
  // The baseline's distance from a line's top.
  qreal baselinePixels_ = 10;
  PaintRecord painted_;
};

}  // namespace kop
