// The folders of the file system as a tree for the folder chooser. Every
// folder is held as the exact bytes the file system gives, from its listing
// to the path handed back; its name is decoded only to be shown.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace kop {

class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  // One top row, "/"; below each folder its subfolders, listed through the
  // file system in force the first time a view asks for them, sorted by
  // the name shown. Names are shown decoded in `codePage` (under UTF-8 a
  // name that is valid GBK only shows as GBK). Folders whose names start
  // with "." and links to folders are left out of the listings, as the
  // search leaves links out.
  explicit FolderTreeModel(CodePage codePage, QObject* parent = nullptr);
  ~FolderTreeModel() override;

  // The row of `folder` (an absolute path, no "." or ".." parts), with
  // every folder on the way listed. A folder on the way that its parent's
  // listing does not show (a dot-name, a parent that cannot be listed, a
  // folder that is gone) is added, so the row is always there.
  QModelIndex IndexOf(const std::string& folder);
  // The absolute path of the folder at `index`, exact bytes; "" for an
  // invalid index.
  std::string PathOf(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // True until a folder has been listed and found without subfolders.
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  struct Node;

  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(const Node* node) const;
  // Lists the subfolders of `node` once.
  void List(Node* node);
  // Adds the subfolder `name` of the listed `node` where the order puts it.
  Node* AddChild(Node* node, const std::string& name);

  CodePage codePage_;
  QIcon folderIcon_;
  // Holds the one top row, "/".
  std::unique_ptr<Node> top_;
};

}  // namespace kop
