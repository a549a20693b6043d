#include "ui/result_list_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <unordered_map>

#include "ui/result_list_view.h"

namespace kop {
namespace {

// Makes `row` the current line, which the list's rule also makes the one
// selected line, scrolled into view: what a click on it does.
void MakeCurrentLine(ResultListView* view, int row) {
  view->setCurrentIndex(view->model()->index(row, 0, view->rootIndex()));
}

// One line of the list: named by its text as shown (the decoded path).
// Focusing it, as a reader does on the user's request, selects the line as a
// click does.
class ResultLineAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ResultLineAccessible(ResultListView* view, int row) : view_(view), row_(row) {}

  ResultListView* View() const { return view_; }
  int Row() const { return row_; }

  bool isValid() const override {
    return view_ != nullptr && view_->model() != nullptr &&
           row_ < view_->model()->rowCount(view_->rootIndex());
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ != nullptr ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text kind) const override {
    if (kind != QAccessible::Name || !isValid()) return {};
    return Index().data(Qt::DisplayRole).toString();
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid() || !view_->isVisible()) return {};
    const QRect line = view_->visualRect(Index());
    return QRect(view_->viewport()->mapToGlobal(line.topLeft()), line.size());
  }

  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.selectable = true;
    state.focusable = true;
    const QItemSelectionModel* selection = view_->selectionModel();
    state.selected = selection != nullptr && selection->isRowSelected(row_, view_->rootIndex());
    state.focused = view_->hasFocus() && view_->currentIndex().row() == row_;
    const int first = view_->FirstVisibleRow();
    if (row_ < first || row_ >= first + view_->WholeLinesInView() || !view_->isVisible()) {
      state.invisible = true;
      state.offscreen = true;
    }
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override { return {setFocusAction()}; }
  void doAction(const QString& actionName) override {
    if (actionName != setFocusAction() || !isValid()) return;
    view_->setFocus(Qt::OtherFocusReason);
    MakeCurrentLine(view_, row_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QModelIndex Index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

  QPointer<ResultListView> view_;
  int row_;
};

// The list: its children are its lines, the current one its focus child. As
// a table of one column it tells readers that it manages its descendants
// (they may not keep its lines, which come and go without a report each) and
// which line is selected.
class ResultListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit ResultListAccessible(ResultListView* view) : QAccessibleWidget(view, QAccessible::List) {}
  ~ResultListAccessible() override { ForgetLines(); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  int childCount() const override { return rowCount(); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // A reader knows an object by its id: a line keeps one object as long
    // as the list keeps the line.
    const auto known = lineIds_.find(index);
    if (known != lineIds_.end()) return QAccessible::accessibleInterface(known->second);
    auto* line = new ResultLineAccessible(View(), index);
    lineIds_.emplace(index, QAccessible::registerAccessibleInterface(line));
    return line;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* line = dynamic_cast<const ResultLineAccessible*>(child);
    return line != nullptr && line->View() == View() ? line->Row() : -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View()->currentIndex();
    return View()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
  }

  // The table of one column.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    return column == 0 ? child(row) : nullptr;
  }
  int selectedCellCount() const override { return selectedRowCount(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    for (int row : selectedRows()) cells.append(child(row));
    return cells;
  }
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override { return 1; }
  int rowCount() const override {
    return View()->model() != nullptr ? View()->model()->rowCount(View()->rootIndex()) : 0;
  }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    QList<int> rows;
    if (View()->selectionModel() == nullptr) return rows;
    for (const QModelIndex& index : View()->selectionModel()->selectedRows()) rows.append(index.row());
    return rows;
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override {
    return View()->selectionModel() != nullptr &&
           View()->selectionModel()->isRowSelected(row, View()->rootIndex());
  }
  bool selectRow(int row) override {
    if (row < 0 || row >= rowCount()) return false;
    MakeCurrentLine(View(), row);
    return true;
  }
  bool selectColumn(int) override { return false; }
  // The list keeps its one selected line until another is selected.
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  // The view reports an emptied list through ForgetAccessibleLines, whether
  // or not a reader listens at the time.
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

  void ForgetLines() {
    for (const auto& [row, id] : lineIds_) QAccessible::deleteAccessibleInterface(id);
    lineIds_.clear();
  }

 private:
  ResultListView* View() const { return static_cast<ResultListView*>(widget()); }

  mutable std::unordered_map<int, QAccessible::Id> lineIds_;
};

QAccessibleInterface* ResultListAccessibleFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(ResultListView::staticMetaObject.className())) return nullptr;
  auto* view = qobject_cast<ResultListView*>(object);
  return view != nullptr ? new ResultListAccessible(view) : nullptr;
}

}  // namespace

void InstallResultListAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(ResultListAccessibleFactory);
    return true;
  }();
  (void)installed;
}

void ForgetAccessibleLines(ResultListView* view) {
  if (auto* list = dynamic_cast<ResultListAccessible*>(QAccessible::queryAccessibleInterface(view))) {
    list->ForgetLines();
  }
}

}  // namespace kop
