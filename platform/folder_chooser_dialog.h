// The real folder chooser: a modal dialog of ours over Qt's file-system
// model, because Qt's own folder dialog always offers a field to type a
// name in. Its texts are Chinese whatever the user's locale.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QTreeView;

namespace kop {

class FolderChooserDialog : public QDialog {
  Q_OBJECT

 public:
  // Titled "选择目录", open at `startFolder` (absolute). With `allowCreate`
  // the open folder's path stands in an edit box the user may type any path
  // into; without it the path is only shown and only an existing folder can
  // be confirmed.
  FolderChooserDialog(const QString& startFolder, bool allowCreate, QWidget* parent = nullptr);

  // Opens `folder`: the tree selects it, the path and the file list show it,
  // and with creating allowed the edit box is refilled with its path.
  void OpenFolder(const QString& folder);
  // The folder open now.
  QString OpenedFolder() const { return openFolder_; }
  // The edit box's text; empty without creating allowed.
  QString TypedText() const;

  // Asked on OK when the typed folder does not exist, with its absolute
  // path; true keeps it and closes the chooser, false returns to it. The
  // default asks "指定的目录不存在. 创建吗?" with 是 and 否.
  std::function<bool(const QString& folder)> askTakeMissing;

 public slots:
  void accept() override;

 private:
  void SelectPlaceOf(const QString& folder);

  bool allowCreate_;
  QString openFolder_;
  QFileSystemModel* folderModel_ = nullptr;
  QFileSystemModel* fileModel_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QLineEdit* pathEdit_ = nullptr;
  QTreeView* folderTree_ = nullptr;
  QListView* fileList_ = nullptr;
  QComboBox* places_ = nullptr;
};

}  // namespace kop
