#include "ui/result_list_view.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <QStyleOptionViewItem>
#include <QToolTip>
#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

#include "ui/result_list_accessible.h"
#include "ui/result_list_model.h"

namespace kop {
namespace {

// The list's scroll bar. Rows that join during a search change its range at
// every frame, yet past a few hundred rows the handle keeps its least length
// and its place: a new range repaints the bar only when the bar would look
// different, so that a frame of a long search need not draw it at all.
class RowScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void sliderChange(SliderChange change) override {
    // A new range that leaves the look the bar was last painted with needs
    // no paint; every other change of look (a move, a press, hovering, a
    // new size or style) asks for its own.
    if (change == SliderRangeChange && paintedLook_ && Look() == *paintedLook_) return;
    QScrollBar::sliderChange(change);
  }

  void paintEvent(QPaintEvent* event) override {
    paintedLook_ = Look();
    QScrollBar::paintEvent(event);
  }

 private:
  // What the style draws the bar from: the places of its parts and whether
  // the handle stands at either end or cannot move.
  struct LookKey {
    QRect parts[6];
    bool atMinimum = false;
    bool atMaximum = false;
    bool fixed = false;
    QStyle::State state;
    bool operator==(const LookKey& other) const {
      return std::equal(std::begin(parts), std::end(parts), std::begin(other.parts)) &&
             atMinimum == other.atMinimum && atMaximum == other.atMaximum && fixed == other.fixed &&
             state == other.state;
    }
  };

  LookKey Look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    LookKey look;
    const QStyle::SubControl parts[] = {QStyle::SC_ScrollBarSlider,  QStyle::SC_ScrollBarGroove,
                                        QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage,
                                        QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine};
    for (std::size_t i = 0; i < std::size(parts); ++i) {
      look.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
    }
    look.atMinimum = option.sliderPosition <= option.minimum;
    look.atMaximum = option.sliderPosition >= option.maximum;
    look.fixed = option.minimum == option.maximum;
    look.state = option.state;
    return look;
  }

  std::optional<LookKey> paintedLook_;
};

// The em box of `font` in pixels, as ascent and descent from the baseline.
struct EmBox {
  qreal ascent = 0;
  qreal descent = 0;
};

// The typographic ascender and descender of the face's OS/2 table: the em
// box that a CJK face fits its ideographs into, far tighter than its full
// ascent and descent, which make room for the tallest marks of every script
// the face covers. The full ones where the table gives none.
EmBox EmBoxOf(const QFont& font) {
  const QRawFont raw = QRawFont::fromFont(font);
  if (raw.isValid() && raw.unitsPerEm() > 0) {
    const QByteArray table = raw.fontTable("OS/2");
    // sTypoAscender and sTypoDescender: big-endian 16-bit, at 68 and 70.
    if (table.size() >= 72) {
      const auto signedAt = [&table](int offset) {
        return static_cast<qint16>((static_cast<quint8>(table[offset]) << 8) | static_cast<quint8>(table[offset + 1]));
      };
      const qreal pixelsPerUnit = raw.pixelSize() / raw.unitsPerEm();
      const EmBox box{signedAt(68) * pixelsPerUnit, -signedAt(70) * pixelsPerUnit};
      if (box.ascent > 0 && box.descent >= 0) return box;
    }
  }
  const QFontMetricsF metrics(font);
  return {metrics.ascent(), metrics.descent()};
}

// `text` as it fits `widthPixels`: whole when it fits; otherwise its folder
// part elided at its end, so that the last "/" and the file name after it
// stay whole; when even the name does not fit, "…/" and the name elided in
// its middle, which keeps its start and its extension.
QString ShownText(const QString& text, const QFontMetrics& metrics, int widthPixels) {
  if (metrics.horizontalAdvance(text) <= widthPixels) return text;
  const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return metrics.elidedText(text, Qt::ElideMiddle, widthPixels);
  const QString tail = text.mid(slash);
  const int tailWidth = metrics.horizontalAdvance(tail);
  if (tailWidth + metrics.horizontalAdvance(QChar(0x2026)) <= widthPixels)
    return metrics.elidedText(text.left(slash), Qt::ElideRight, widthPixels - tailWidth) + tail;
  const QString lead = QString(QChar(0x2026)) + QLatin1Char('/');
  return lead +
         metrics.elidedText(text.mid(slash + 1), Qt::ElideMiddle, widthPixels - metrics.horizontalAdvance(lead));
}

}  // namespace

ResultListView::ResultListView(QWidget* parent) : QAbstractItemView(parent) {
  InstallResultListAccessibility();
  setSelectionBehavior(SelectRows);
  setVerticalScrollBar(new RowScrollBar(Qt::Vertical, this));
  // The vertical scroll bar counts rows, not pixels.
  verticalScrollBar()->setSingleStep(1);
  PlaceBaseline();
}

void ResultListView::SetLineHeight(int heightPixels) {
  lineHeightPixels_ = std::max(1, heightPixels);
  PlaceBaseline();
  updateGeometries();
  viewport()->update();
}

void ResultListView::PlaceBaseline() {
  const EmBox box = EmBoxOf(font());
  baselinePixels_ = (lineHeightPixels_ - (box.ascent + box.descent)) / 2 + box.ascent;
}

int ResultListView::TextWidth() const {
  // The margin the style gives the text of its item views.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  return viewport()->width() - 2 * margin;
}

int ResultListView::RowCount() const { return model() != nullptr ? model()->rowCount(rootIndex()) : 0; }

int ResultListView::FirstVisibleRow() const { return verticalScrollBar()->value(); }

int ResultListView::WholeLinesInView() const { return std::max(1, viewport()->height() / lineHeightPixels_); }

int ResultListView::RowAtY(int y) const {
  if (y < 0) return -1;
  const long long row = static_cast<long long>(FirstVisibleRow()) + y / lineHeightPixels_;
  return row < RowCount() ? static_cast<int>(row) : -1;
}

void ResultListView::RowsInBand(int top, int bottom, int* first, int* end) const {
  const int rows = RowCount();
  const int firstVisible = FirstVisibleRow();
  if (bottom < 0 || rows == 0) {
    *first = *end = firstVisible;
    return;
  }
  const long long from = firstVisible + std::max(0, top) / lineHeightPixels_;
  const long long to = firstVisible + static_cast<long long>(bottom) / lineHeightPixels_ + 1;
  *end = static_cast<int>(std::min<long long>(to, rows));
  *first = static_cast<int>(std::min<long long>(from, *end));
}

QRect ResultListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.parent() != rootIndex()) return {};
  // Far-off rows would overflow a pixel offset; they lie outside the view
  // either way.
  const long long y = static_cast<long long>(index.row() - FirstVisibleRow()) * lineHeightPixels_;
  const long long limit = std::numeric_limits<int>::max() / 2;
  return QRect(0, static_cast<int>(std::clamp(y, -limit, limit)), viewport()->width(), lineHeightPixels_);
}

void ResultListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.parent() != rootIndex()) return;
  const int row = index.row();
  const int whole = WholeLinesInView();
  int top = FirstVisibleRow();
  switch (hint) {
    case EnsureVisible:
      if (row < top) {
        top = row;
      } else if (row >= top + whole) {
        top = row - whole + 1;
      }
      break;
    case PositionAtTop:
      top = row;
      break;
    case PositionAtBottom:
      top = row - whole + 1;
      break;
    case PositionAtCenter:
      top = row - whole / 2;
      break;
  }
  verticalScrollBar()->setValue(top);
}

QModelIndex ResultListView::indexAt(const QPoint& point) const {
  const int row = RowAtY(point.y());
  if (row < 0 || point.x() < 0 || point.x() >= viewport()->width()) return {};
  return model()->index(row, 0, rootIndex());
}

void ResultListView::reset() {
  QAbstractItemView::reset();
  ForgetAccessibleLines(this);
  // A new list shows from its first line.
  verticalScrollBar()->setValue(0);
  updateGeometries();
  viewport()->update();
}

void ResultListView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (event->reason() != QContextMenuEvent::Keyboard) {
    // A mouse request arrives in the viewport's coordinates.
    const QModelIndex index = indexAt(event->pos());
    emit LineMenuRequested(index.isValid() ? index.row() : -1, event->globalPos());
    return;
  }
  const QModelIndex current = currentIndex();
  if (!current.isValid()) {
    emit LineMenuRequested(-1, viewport()->mapToGlobal(QPoint(0, 0)));
    return;
  }
  scrollTo(current);
  emit LineMenuRequested(current.row(), viewport()->mapToGlobal(visualRect(current).bottomLeft()));
}

void ResultListView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    event->accept();
    emit CopyRequested();
    return;
  }
  QAbstractItemView::keyPressEvent(event);
}

QModelIndex ResultListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  const int rows = RowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  // With no current line, any move but to the end starts at the first line.
  long long row = current.isValid() ? current.row() : 0;
  if (!current.isValid() && cursorAction != MoveEnd) return model()->index(0, 0, rootIndex());
  switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
      --row;
      break;
    case MoveDown:
    case MoveNext:
      ++row;
      break;
    case MovePageUp:
      row -= WholeLinesInView();
      break;
    case MovePageDown:
      row += WholeLinesInView();
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    case MoveLeft:
    case MoveRight:
      break;
  }
  return model()->index(static_cast<int>(std::clamp<long long>(row, 0, rows - 1)), 0, rootIndex());
}

int ResultListView::horizontalOffset() const { return 0; }

int ResultListView::verticalOffset() const { return FirstVisibleRow() * lineHeightPixels_; }

bool ResultListView::isIndexHidden(const QModelIndex&) const { return false; }

void ResultListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (selectionModel() == nullptr) return;
  int first = 0;
  int end = 0;
  const QRect band = rect.normalized();
  RowsInBand(band.top(), band.bottom(), &first, &end);
  QItemSelection selection;
  if (first < end)
    selection.select(model()->index(first, 0, rootIndex()), model()->index(end - 1, 0, rootIndex()));
  selectionModel()->select(selection, command);
}

QItemSelectionModel::SelectionFlags ResultListView::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
  if (selectionMode() != SingleSelection) return QAbstractItemView::selectionCommand(index, event);
  // A release selects nothing of its own: the press (or a move with the
  // button down) has chosen the line.
  if (!index.isValid() || (event != nullptr && event->type() == QEvent::MouseButtonRelease))
    return QItemSelectionModel::NoUpdate;
  return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

QRegion ResultListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int first = FirstVisibleRow();
  const int last = first + WholeLinesInView();
  for (const QItemSelectionRange& range : selection) {
    if (range.parent() != rootIndex()) continue;
    const int top = std::max(range.top(), first);
    const int bottom = std::min(range.bottom(), last);
    if (top > bottom) continue;
    region += QRect(0, (top - first) * lineHeightPixels_, viewport()->width(),
                    (bottom - top + 1) * lineHeightPixels_);
  }
  return region;
}

void ResultListView::paintEvent(QPaintEvent* event) {
  int first = 0;
  int end = 0;
  RowsInBand(event->rect().top(), event->rect().bottom(), &first, &end);
  painted_.firstRow = first;
  painted_.endRow = end;
  painted_.texts.clear();
  painted_.rowsPaintedInAll += end - first;
  if (first == end) return;

  QPainter painter(viewport());
  painter.setFont(font());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QStyle::State baseState = option.state;
  QPalette::ColorGroup group = (baseState & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;
  if (group == QPalette::Active && !(baseState & QStyle::State_Active)) group = QPalette::Inactive;
  const QModelIndex current = currentIndex();
  const bool focused = hasFocus() || viewport()->hasFocus();
  const QFontMetrics metrics(font());
  const int textWidth = TextWidth();
  const int textLeft = (viewport()->width() - textWidth) / 2;
  for (int row = first; row < end; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    option.rect = visualRect(index);
    option.state = baseState;
    const bool selected = selectionModel() != nullptr && selectionModel()->isSelected(index);
    if (selected) {
      option.state |= QStyle::State_Selected;
      painter.fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    }
    // Measured here, for the few lines painted, never for the whole list.
    const QString shown = ShownText(index.data(Qt::DisplayRole).toString(), metrics, textWidth);
    // Marks that reach beyond the em box stay on their own line.
    painter.setClipRect(option.rect);
    painter.setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(QPointF(textLeft, option.rect.top() + baselinePixels_), shown);
    painter.setClipping(false);
    if (focused && index == current) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange | QStyle::State_Item;
      focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    painted_.texts.push_back(shown);
  }
}

bool ResultListView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QAbstractItemView::viewportEvent(event);
  // Only a line shown elided has more to tell than it shows, and a member
  // line, whose tip tells the archive from the member.
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QFontMetrics metrics(font());
  const int textWidth = TextWidth();
  if (index.isValid()) {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (ShownText(text, metrics, textWidth) != text ||
        index.data(ResultListModel::kMemberLineRole).toBool()) {
      QToolTip::showText(help->globalPos(), index.data(Qt::ToolTipRole).toString(), viewport(),
                         visualRect(index));
      return true;
    }
  }
  QToolTip::hideText();
  event->ignore();
  return true;
}

void ResultListView::changeEvent(QEvent* event) {
  QAbstractItemView::changeEvent(event);
  if (event->type() == QEvent::FontChange) PlaceBaseline();
}

void ResultListView::updateGeometries() {
  const int whole = WholeLinesInView();
  verticalScrollBar()->setPageStep(whole);
  verticalScrollBar()->setRange(0, std::max(0, RowCount() - whole));
  horizontalScrollBar()->setRange(0, 0);
  QAbstractItemView::updateGeometries();
}

void ResultListView::scrollContentsBy(int, int dy) {
  if (dy != 0) viewport()->update();
}

void ResultListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  if (parent != rootIndex()) return;
  updateGeometries();
  // Only the new lines that fall inside the view need painting; lines below
  // it only lengthen the scroll bar.
  const int first = FirstVisibleRow();
  if (start > first + WholeLinesInView()) return;
  const int top = std::max(0, start - first) * lineHeightPixels_;
  viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void ResultListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  // A reader follows the focus: within the list, that is the current line.
  if (current.isValid() && hasFocus()) AnnounceLine(QAccessible::Focus, current.row());
}

void ResultListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QAbstractItemView::selectionChanged(selected, deselected);
  // The list selects one line at a time: each holds a line at most.
  for (const QItemSelectionRange& range : deselected) {
    for (int row = range.top(); row <= range.bottom(); ++row) AnnounceLine(QAccessible::SelectionRemove, row);
  }
  for (const QItemSelectionRange& range : selected) {
    for (int row = range.top(); row <= range.bottom(); ++row) AnnounceLine(QAccessible::SelectionAdd, row);
  }
}

void ResultListView::focusInEvent(QFocusEvent* event) {
  QAbstractItemView::focusInEvent(event);
  // The list entered from the keyboard makes a line current (its first, when
  // none was): that line is also the selected one, as every current line
  // is, so that the window and a reader show the line that has the focus.
  // A click selects the line it lands on itself.
  const QModelIndex current = currentIndex();
  if (current.isValid() && event->reason() != Qt::MouseFocusReason && selectionModel() != nullptr &&
      !selectionModel()->isRowSelected(current.row(), rootIndex())) {
    selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The list's own focus is reported once this event is handled; the current
  // line's comes after it, so that a reader ends on the line.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QModelIndex current = currentIndex();
        if (current.isValid() && hasFocus()) AnnounceLine(QAccessible::Focus, current.row());
      },
      Qt::QueuedConnection);
}

void ResultListView::AnnounceLine(QAccessible::Event event, int row) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent announcement(this, event);
  announcement.setChild(row);
  QAccessible::updateAccessibility(&announcement);
}

}  // namespace kop
