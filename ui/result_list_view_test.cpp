#include "ui/result_list_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "ui/test_qt_printers.h"
#include "ui/result_list_model.h"

namespace kop {
namespace {

constexpr int kLineHeight = 19;
// 10 whole lines and a part of one more.
constexpr int kViewHeight = 10 * kLineHeight + 7;

// Counts how often a view asks for any row's data.
class CountingModel : public ResultListModel {
 public:
  CountingModel() : ResultListModel(CodePage::Utf8) {}
  QVariant data(const QModelIndex& index, int role) const override {
    ++dataCalls;
    return ResultListModel::data(index, role);
  }
  mutable long long dataCalls = 0;
};

std::string Line(int row) {
  return "/tree/folder" + std::to_string(row / 50) + "/file" + std::to_string(row) + ".txt";
}

// Lets the view finish what a new model or list started: its deferred layout
// runs from a zero-time timer and posts a paint for the event processing
// after it.
void Settle() {
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
}

void AppendRows(ResultListModel& model, int count) {
  const int start = model.rowCount();
  for (int row = start; row < start + count; ++row) model.Append(Line(row));
  model.Publish();
}

class ResultListViewTest : public testing::Test {
 protected:
  void SetUp() override {
    view_.setModel(&model_);
    view_.setSelectionMode(QAbstractItemView::SingleSelection);
    view_.SetLineHeight(kLineHeight);
    view_.setFrameShape(QFrame::NoFrame);
    view_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_.resize(400, kViewHeight);
    view_.show();
    QCoreApplication::processEvents();
  }

  // The rows the view shows now, as a grab of its viewport paints them.
  std::pair<int, int> RowsPaintedByAGrab() {
    view_.viewport()->grab();
    return {view_.Painted().firstRow, view_.Painted().endRow};
  }

  CountingModel model_;
  ResultListView view_;
};

TEST_F(ResultListViewTest, LinesFollowEachOtherAtTheLineHeightAndScrollByWholeLines) {
  AppendRows(model_, 100);
  QCoreApplication::processEvents();
  ASSERT_EQ(view_.viewport()->height(), kViewHeight);
  EXPECT_EQ(view_.WholeLinesInView(), 10);
  EXPECT_EQ(view_.verticalScrollBar()->maximum(), 90);
  EXPECT_EQ(view_.verticalScrollBar()->pageStep(), 10);

  const int width = view_.viewport()->width();
  EXPECT_EQ(view_.visualRect(model_.index(0)), QRect(0, 0, width, kLineHeight));
  EXPECT_EQ(view_.visualRect(model_.index(3)), QRect(0, 3 * kLineHeight, width, kLineHeight));
  EXPECT_EQ(view_.indexAt(QPoint(5, 3 * kLineHeight + kLineHeight - 1)).row(), 3);
  // The part line at the bottom shows row 10.
  EXPECT_EQ(RowsPaintedByAGrab(), std::make_pair(0, 11));

  view_.verticalScrollBar()->setValue(42);
  EXPECT_EQ(view_.FirstVisibleRow(), 42);
  EXPECT_EQ(view_.indexAt(QPoint(5, 0)).row(), 42);
  EXPECT_EQ(view_.visualRect(model_.index(45)).top(), 3 * kLineHeight);
  EXPECT_EQ(RowsPaintedByAGrab(), std::make_pair(42, 53));

  view_.verticalScrollBar()->setValue(90);
  EXPECT_EQ(RowsPaintedByAGrab(), std::make_pair(90, 100));
  EXPECT_FALSE(view_.indexAt(QPoint(5, 10 * kLineHeight + 1)).isValid()) << "below the last line";
}

TEST_F(ResultListViewTest, AFramesWorkDoesNotGrowWithTheRowsListed) {
  struct Cost {
    long long dataCalls;
    long long rowsPainted;
    bool operator==(const Cost&) const = default;
  };
  enum class Place { kTop, kBottom, kScrollingDown };
  // Rows already listed, the view at the top, at the bottom, or scrolled a
  // line further at every frame; then frames that each add 7 rows, as a
  // search's event frames do.
  auto costPerFrame = [this](int listed, Place place) {
    model_.Clear();
    AppendRows(model_, listed);
    if (place == Place::kBottom) view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum());
    if (place == Place::kScrollingDown) view_.verticalScrollBar()->setValue(listed / 2);
    Settle();
    const long long callsBefore = model_.dataCalls;
    const long long paintedBefore = view_.Painted().rowsPaintedInAll;
    constexpr int kFrames = 5;
    for (int frame = 0; frame < kFrames; ++frame) {
      AppendRows(model_, 7);
      if (place == Place::kScrollingDown) {
        view_.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      }
      QCoreApplication::processEvents();
    }
    return Cost{(model_.dataCalls - callsBefore) / kFrames,
                (view_.Painted().rowsPaintedInAll - paintedBefore) / kFrames};
  };
  struct Case {
    const char* name;
    Place place;
    long long rowsPainted;
  };
  // Rows appended below a full view are not painted; a view that scrolls
  // paints the lines it shows, 10 whole and one part.
  const Case cases[] = {
      {"at the top", Place::kTop, 0},
      {"at the bottom", Place::kBottom, 0},
      {"scrolling down", Place::kScrollingDown, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Cost small = costPerFrame(1000, c.place);
    const Cost large = costPerFrame(1000000, c.place);
    EXPECT_EQ(small, large) << "data calls " << small.dataCalls << " vs " << large.dataCalls
                            << ", rows painted " << small.rowsPainted << " vs " << large.rowsPainted;
    EXPECT_EQ(large.rowsPainted, c.rowsPainted);
  }
}

TEST_F(ResultListViewTest, NewRowsInsideTheViewArePaintedInTheNextFrame) {
  AppendRows(model_, 3);
  QCoreApplication::processEvents();
  EXPECT_EQ(view_.Painted().endRow, 3);
  const long long before = view_.Painted().rowsPaintedInAll;
  AppendRows(model_, 4);
  QCoreApplication::processEvents();
  // Only the lines that joined are drawn again.
  EXPECT_EQ(view_.Painted().firstRow, 3);
  EXPECT_EQ(view_.Painted().endRow, 7);
  EXPECT_EQ(view_.Painted().rowsPaintedInAll - before, 4);
}

// Counts the paint events that reach the objects it watches.
class PaintCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::Paint;
    return false;
  }
};

TEST_F(ResultListViewTest, TheScrollBarIsRepaintedOnlyWhenItsLookChanges) {
  QScrollBar* bar = view_.verticalScrollBar();
  // The bar as the screen shows it: its part of the window's backing store,
  // in device pixels.
  auto onScreen = [this, bar] {
    const auto* store = dynamic_cast<const QImage*>(view_.backingStore()->paintDevice());
    if (store == nullptr) return QImage();
    const qreal ratio = bar->devicePixelRatioF();
    const QRect part(bar->mapTo(&view_, QPoint(0, 0)) * ratio, bar->size() * ratio);
    return store->copy(part).convertToFormat(QImage::Format_RGB32);
  };
  auto drawnAfresh = [bar] { return bar->grab().toImage().convertToFormat(QImage::Format_RGB32); };

  struct Case {
    const char* name;
    bool fromTheLastLine;
  };
  // The handle stays at the top while the list grows, or leaves the bottom
  // and creeps up.
  for (const Case& c : {Case{"at the top", false}, Case{"at the last line", true}}) {
    SCOPED_TRACE(c.name);
    model_.Clear();
    AppendRows(model_, 20);
    if (c.fromTheLastLine) bar->setValue(bar->maximum());
    Settle();
    PaintCounter paints;
    bar->installEventFilter(&paints);
    std::vector<int> paintsPerFrame;
    // Frames that each add 7 rows, as a search's event frames do.
    for (int frame = 0; frame < 80; ++frame) {
      paints.count = 0;
      AppendRows(model_, 7);
      QCoreApplication::processEvents();
      paintsPerFrame.push_back(paints.count);
      const QImage shown = onScreen();
      ASSERT_FALSE(shown.isNull());
      ASSERT_TRUE(shown == drawnAfresh())
          << "frame " << frame << ": the screen shows the bar of the rows listed";
    }
    bar->removeEventFilter(&paints);
    EXPECT_GT(paintsPerFrame.front(), 0) << "the handle shrinks";
    // Past a few hundred rows the handle keeps its least length and place.
    EXPECT_EQ(std::vector<int>(paintsPerFrame.end() - 20, paintsPerFrame.end()), std::vector<int>(20, 0));
  }
}

TEST_F(ResultListViewTest, MouseAndKeysSelectOneLineAtATime) {
  AppendRows(model_, 100);
  QCoreApplication::processEvents();
  auto selectedRows = [this] {
    QList<int> rows;
    for (const QModelIndex& index : view_.selectionModel()->selectedIndexes()) rows << index.row();
    return rows;
  };
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, QPoint(20, 4 * kLineHeight + 2));
  EXPECT_EQ(selectedRows(), QList<int>{4});
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 6 * kLineHeight + 2));
  EXPECT_EQ(selectedRows(), QList<int>{6}) << "single selection";

  struct Step {
    Qt::Key key;
    int row;
    int firstVisible;
  };
  const Step steps[] = {
      {Qt::Key_Down, 7, 0},   {Qt::Key_Up, 6, 0},       {Qt::Key_PageDown, 16, 7}, {Qt::Key_End, 99, 90},
      {Qt::Key_Down, 99, 90}, {Qt::Key_PageUp, 89, 89}, {Qt::Key_Home, 0, 0},      {Qt::Key_Up, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    QTest::keyClick(&view_, step.key);
    EXPECT_EQ(selectedRows(), QList<int>{step.row});
    EXPECT_EQ(view_.currentIndex().row(), step.row);
    EXPECT_EQ(view_.FirstVisibleRow(), step.firstVisible);
  }
}

// The line that has the focus is the selected one, also when the list takes
// the focus from the keyboard: what the window shows and a screen reader
// reads are one line. A click selects the line it lands on itself.
TEST_F(ResultListViewTest, TakingTheFocusFromTheKeyboardSelectsTheCurrentLine) {
  AppendRows(model_, 20);
  QWidget before;
  before.setFocusPolicy(Qt::StrongFocus);
  QApplication::setActiveWindow(&view_);
  struct Case {
    const char* what;
    int current;  // -1: none yet
    Qt::FocusReason reason;
    int selected;  // -1: none
  };
  const Case cases[] = {
      {"Tab, no line current yet: the first", -1, Qt::TabFocusReason, 0},
      {"Tab onto a current line", 5, Qt::TabFocusReason, 5},
      {"Shift+Tab", 7, Qt::BacktabFocusReason, 7},
      {"the window activated", 3, Qt::ActiveWindowFocusReason, 3},
      {"a click", 5, Qt::MouseFocusReason, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.clearFocus();
    view_.selectionModel()->clear();
    if (c.current >= 0)
      view_.selectionModel()->setCurrentIndex(model_.index(c.current), QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(view_.selectionModel()->selectedRows().isEmpty());
    view_.setFocus(c.reason);
    ASSERT_TRUE(view_.hasFocus());
    QList<int> selected;
    for (const QModelIndex& index : view_.selectionModel()->selectedRows()) selected << index.row();
    EXPECT_EQ(selected, c.selected >= 0 ? QList<int>{c.selected} : QList<int>{});
    // A reader sees that line as the list's focused and selected child.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view_);
    ASSERT_NE(list, nullptr);
    if (c.selected < 0) continue;
    ASSERT_NE(list->focusChild(), nullptr);
    EXPECT_EQ(list->indexOfChild(list->focusChild()), c.selected);
    const QAccessible::State state = list->child(c.selected)->state();
    EXPECT_TRUE(state.focused);
    EXPECT_TRUE(state.selected);
    EXPECT_EQ(list->tableInterface()->selectedRows(), QList<int>{c.selected});
  }
}

TEST_F(ResultListViewTest, ANewListStartsAtItsFirstLine) {
  AppendRows(model_, 240);
  view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum());
  view_.setCurrentIndex(model_.index(239));
  ASSERT_EQ(view_.FirstVisibleRow(), 230);

  model_.Clear();
  AppendRows(model_, 240);
  QCoreApplication::processEvents();
  EXPECT_EQ(view_.FirstVisibleRow(), 0);
  EXPECT_FALSE(view_.currentIndex().isValid());
  EXPECT_EQ(RowsPaintedByAGrab(), std::make_pair(0, 11));
}

}  // namespace
}  // namespace kop
