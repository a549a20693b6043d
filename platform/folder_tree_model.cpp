/*
 * Lists folders lazily into a tree of nodes, each owned by its parent, each holding its exact path
 * bytes and a decoded name to show. Qt views reach a node through the internal pointer of its
 * index. A node's row field must equal its place among its parent's children, because IndexOfNode
 * builds indexes from it. A node is listed once, either when a view calls fetchMore or when
 * IndexOf passes through it. IndexOf then adds any folder the listing lacks through AddChild,
 * which keeps the sorted order.
 */
#include "platform/folder_tree_model.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

#include "platform/display_text.h"
#include "platform/file_system.h"

namespace kop {

struct FolderTreeModel::Node {
  std::string path;  // absolute, exact bytes
  QString shown;     // the name as shown
  Node* parent = nullptr;
  // Kept equal to this node's place in parent->children; IndexOfNode depends on it.
  int row = 0;  // among its parent's children
  std::vector<std::unique_ptr<Node>> children;
  // Set before the listing is tried, so a folder that cannot be listed is not tried again.
  bool listed = false;
};

namespace {

// The path of the subfolder `name` of `folder`.
std::string ChildPath(const std::string& folder, const std::string& name) {
  // "/" is the one path that already ends in a slash: ("/", "a") gives "/a" and ("/a", "b") gives
  // "/a/b". An empty name gives the folder with a trailing slash, which List uses as a prefix.
  return (folder == "/" ? folder : folder + "/") + name;
}

// Case ignored first, so that "b" and "B" stand together; the bytes decide
// between names shown alike.
bool ShownBefore(const QString& a, const std::string& aPath, const QString& b, const std::string& bPath) {
  // Byte order alone would put "Zoo" before "apple"; ignoring case puts "apple" first. Names that
  // decode to the same text fall back to their path bytes, so the order stays total.
  const int order = a.compare(b, Qt::CaseInsensitive);
  if (order != 0) return order < 0;
  return aPath < bPath;
}

}  // namespace

FolderTreeModel::FolderTreeModel(CodePage codePage, QObject* parent)
    : QAbstractItemModel(parent),
      codePage_(codePage),
      folderIcon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      top_(std::make_unique<Node>()) {
  // The top node stands for Qt's invalid root index and is never listed; its one child "/" keeps
  // row 0.
  top_->listed = true;
  auto root = std::make_unique<Node>();
  root->path = "/";
  root->shown = QStringLiteral("/");
  root->parent = top_.get();
  top_->children.push_back(std::move(root));
}

FolderTreeModel::~FolderTreeModel() = default;

QModelIndex FolderTreeModel::IndexOf(const std::string& folder) {
  // Takes one path part at a time from "/". Empty parts are skipped, so "/a//b/" reaches a and
  // then b, and "/" alone returns the "/" row.
  Node* node = top_->children.front().get();
  for (std::size_t from = 1; from < folder.size();) {
    const std::size_t slash = std::min(folder.find('/', from), folder.size());
    const std::string name = folder.substr(from, slash - from);
    from = slash + 1;
    if (name.empty()) continue;
    // Listing first makes the children complete before the search, so a listed folder is found
    // rather than added twice.
    List(node);
    const std::string path = ChildPath(node->path, name);
    const auto found = std::find_if(node->children.begin(), node->children.end(),
                                    [&](const auto& child) { return child->path == path; });
    // A part the listing left out is added in its sorted place, so a dot-name or a vanished folder
    // still gets a row.
    node = found != node->children.end() ? found->get() : AddChild(node, name);
  }
  return IndexOfNode(node);
}

std::string FolderTreeModel::PathOf(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->path : std::string();
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = parent.isValid() ? NodeOf(parent) : top_.get();
  if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= node->children.size()) return {};
  return createIndex(row, 0, node->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOfNode(NodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const Node* node = parent.isValid() ? NodeOf(parent) : top_.get();
  return static_cast<int>(node->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  if (role == Qt::DisplayRole) return node->shown;
  if (role == Qt::DecorationRole) return folderIcon_;
  return {};
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  const Node* node = parent.isValid() ? NodeOf(parent) : top_.get();
  // An unlisted folder claims children, so the view draws an expander and later calls fetchMore;
  // once listed, only real children count.
  return !node->listed || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  return parent.isValid() && !NodeOf(parent)->listed;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) List(NodeOf(parent));
}

FolderTreeModel::Node* FolderTreeModel::NodeOf(const QModelIndex& index) const {
  return static_cast<Node*>(index.internalPointer());
}

QModelIndex FolderTreeModel::IndexOfNode(const Node* node) const {
  // The top node maps to the invalid index, which Qt treats as the root.
  if (node == top_.get()) return {};
  return createIndex(node->row, 0, const_cast<Node*>(node));
}

void FolderTreeModel::List(Node* node) {
  if (node->listed) return;
  node->listed = true;
  std::vector<std::string> names;
  // The prefix is "/" for the root and "/a/" otherwise, so each child's path is this prefix plus
  // its name.
  const std::string folder = ChildPath(node->path, "");
  // A folder that cannot be listed is treated as one without subfolders.
  if (std::unique_ptr<FolderListing> listing = CurrentFileSystem().ListFolder(folder)) {
    FolderEntry entry;
    while (listing->Next(&entry)) {
      if ((entry.attributes & kAttrDirectory) != 0 && (entry.attributes & kAttrHidden) == 0) {
        names.push_back(entry.name);
      }
    }
  }
  if (names.empty()) {
    // The view drew an expander before the folder was listed.
    const QModelIndex index = IndexOfNode(node);
    // Refreshing the row makes the view ask hasChildren again, which now answers false.
    emit dataChanged(index, index);
    return;
  }
  std::vector<std::unique_ptr<Node>> children;
  for (const std::string& name : names) {
    auto child = std::make_unique<Node>();
    child->path = folder + name;
    child->shown = DecodeForDisplay(name, codePage_);
    child->parent = node;
    children.push_back(std::move(child));
  }
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return ShownBefore(a->shown, a->path, b->shown, b->path); });
  // Rows are numbered after sorting and before the insert, so indexes built during the insert
  // signals are right.
  for (std::size_t row = 0; row < children.size(); ++row) children[row]->row = static_cast<int>(row);
  beginInsertRows(IndexOfNode(node), 0, static_cast<int>(children.size()) - 1);
  node->children = std::move(children);
  endInsertRows();
}

FolderTreeModel::Node* FolderTreeModel::AddChild(Node* node, const std::string& name) {
  auto child = std::make_unique<Node>();
  child->path = ChildPath(node->path, name);
  child->shown = DecodeForDisplay(name, codePage_);
  child->parent = node;
  // The children are already sorted, so the first sibling the new one sorts before marks its
  // place: adding "gone" to Apple, banana, deeper finds none and lands at row 3.
  const auto at = std::find_if(node->children.begin(), node->children.end(), [&](const auto& sibling) {
    return ShownBefore(child->shown, child->path, sibling->shown, sibling->path);
  });
  const int row = static_cast<int>(at - node->children.begin());
  beginInsertRows(IndexOfNode(node), row, row);
  Node* added = node->children.insert(at, std::move(child))->get();
  // Each sibling from the insertion point on moves down one, so its row field is renumbered.
  for (std::size_t i = static_cast<std::size_t>(row); i < node->children.size(); ++i) {
    node->children[i]->row = static_cast<int>(i);
  }
  endInsertRows();
  return added;
}

}  // namespace kop
