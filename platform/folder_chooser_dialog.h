// The real folder chooser: a modal dialog of ours over a tree of folders
// held as exact bytes (folder_tree_model.h), because Qt's own folder dialog
// always offers a field to type a name in and carries paths as text, which
// cannot hold every name a file system holds. Its texts are Chinese
// whatever the user's locale.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "platform/code_page.h"
#include "platform/display_text.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeView;

namespace kop {

class FolderTreeModel;

class FolderChooserDialog : public QDialog {
  Q_OBJECT

 public:
  // Titled "选择目录", open at `startFolder` (absolute, exact bytes), which
  // is highlighted, expanded and scrolled into view whether or not it can
  // be listed. Names and paths are shown decoded in `codePage`. With
  // `allowCreate` the open folder's path stands in an edit box the user may
  // type any path into; without it the path is only shown and only an
  // existing folder can be confirmed.
  //
  // The highlighted row of the tree is the open folder: a click or an
  // arrow key that moves the highlight opens the folder it lands on (its
  // path and files show) without expanding it; Right and Left expand and
  // collapse, as does a double click.
  FolderChooserDialog(const std::string& startFolder, bool allowCreate, CodePage codePage,
                      QWidget* parent = nullptr);
  ~FolderChooserDialog() override;

  // Opens `folder` (absolute, exact bytes) as at the start: the tree
  // highlights it with the folders above it expanded, and scrolls it into
  // view.
  void OpenFolder(const std::string& folder);
  // The folder open now, exact bytes.
  const std::string& OpenedFolder() const { return openFolder_; }
  // The edit box's text as bytes: the open folder's exact bytes while the
  // box shows its path untouched, the typed text encoded in the code page
  // once it differs; empty without creating allowed.
  std::string TypedText() const;

  // Asked on OK when the typed folder does not exist, with its absolute
  // path; true keeps it and closes the chooser, false returns to it. The
  // default asks "指定的目录不存在. 创建吗?" with 是 and 否.
  std::function<bool(const std::string& folder)> askTakeMissing;

 public slots:
  void accept() override;

 protected:
  // Centres the open folder in the tree once the tree has its size.
  void showEvent(QShowEvent* event) override;

 private:
  // Shows `folder` as the open one: its path, its files and its place,
  // leaving the tree as it is.
  void ShowOpenFolder(const std::string& folder);
  void SelectPlaceOf(const std::string& folder);

  bool allowCreate_;
  CodePage codePage_;
  std::string openFolder_;
  ShownBytes typedPath_;
  FolderTreeModel* folderModel_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QLineEdit* pathEdit_ = nullptr;
  QTreeView* folderTree_ = nullptr;
  QListWidget* fileList_ = nullptr;
  QComboBox* places_ = nullptr;
};

}  // namespace kop
