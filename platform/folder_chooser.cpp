/*
 * Implements the modal folder-choosing dialog and the process-wide chooser that shows it. The
 * dialog pairs a folder tree with a view-only list of the open folder's plain files and a combo
 * box of places. Every way of opening a folder ends in ShowOpenFolder: the start folder, a place,
 * or moving the tree's current row. ShowOpenFolder records openFolder_, shows its path in the edit
 * field or the label, refills the file list and picks the closest place. On accept, typed text is
 * resolved against the open folder, and askTakeMissing decides whether a missing folder may close
 * the dialog. CurrentFolderChooser gives the dialog chooser unless a ScopedFolderChooser has set
 * `current`.
 */
#include "platform/folder_chooser.h"

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <vector>

#include "platform/file_system.h"
#include "platform/folder_chooser_dialog.h"
#include "platform/folder_tree_model.h"
#include "platform/places.h"

namespace kop {
namespace {

// Returns true only when the yes button was clicked. Yes is the default, so Enter confirms, while
// closing the box any other way gives false.
bool AskTakeMissingFolder(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), QStringLiteral("指定的目录不存在. 创建吗?"),
                  QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
  box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

// `path` made absolute against the absolute folder `base`, "." and ".."
// parts resolved as text; the root stays "/".
std::string AbsoluteCleanPath(const std::string& path, const std::string& base) {
  const std::string joined = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  std::vector<std::string> parts;
  // `from <= size` together with clamping npos to the size makes the text after the last slash a
  // part too.
  for (std::size_t from = 0; from <= joined.size();) {
    const std::size_t slash = std::min(joined.find('/', from), joined.size());
    const std::string part = joined.substr(from, slash - from);
    from = slash + 1;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string result;
  for (const std::string& part : parts) result.append(1, '/').append(part);
  return result.empty() ? "/" : result;
}

bool IsFolder(const std::string& path) {
  struct stat facts {};
  // A path holding a NUL is refused before stat, since c_str would cut it short and name another
  // path.
  return path.find('\0') == std::string::npos && stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// True when `place` is `folder` or a folder above it.
bool Holds(const std::string& place, const std::string& folder) {
  // "/" holds everything. Otherwise the prefix must end at a slash, so "/home" holds "/home/x" but
  // not "/homework".
  if (place == "/" || place == folder) return true;
  return folder.size() > place.size() && folder.compare(0, place.size(), place) == 0 &&
         folder[place.size()] == '/';
}

// The root, the home folder and the mounted folders, each once.
std::vector<std::string> Places() {
  // The root and the home folder come first. A mount point equal to either, or to one already
  // listed, is skipped by the find below.
  std::vector<std::string> places = {"/", HomeFolder()};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Containers mount single files too; only folders are places. A mount
    // point whose name the toolkit could not carry as text is left out.
    const std::string root = QFile::encodeName(volume.rootPath()).toStdString();
    if (volume.isValid() && volume.isReady() && IsFolder(root) &&
        std::find(places.begin(), places.end(), root) == places.end()) {
      places.push_back(root);
    }
  }
  return places;
}

class DialogFolderChooser : public FolderChooser {
 public:
  FolderChooserAnswer Choose(const std::string& startFolder, bool allowCreate) override {
    FolderChooserDialog dialog(startFolder, allowCreate, ProcessCodePage(), QApplication::activeWindow());
    FolderChooserAnswer answer;
    // The open folder is reported even on cancel; typed text is filled only when the dialog was
    // accepted.
    answer.confirmed = dialog.exec() == QDialog::Accepted;
    answer.openFolder = dialog.OpenedFolder();
    if (answer.confirmed) answer.typedText = dialog.TypedText();
    return answer;
  }
};

// Null means the dialog chooser is used; ScopedFolderChooser sets it for its lifetime through
// ScopedOverride.
FolderChooser* current = nullptr;

}  // namespace

FolderChooserDialog::FolderChooserDialog(const std::string& startFolder, bool allowCreate, CodePage codePage,
                                         QWidget* parent)
    : QDialog(parent), allowCreate_(allowCreate), codePage_(codePage), typedPath_(codePage) {
  setWindowTitle(QStringLiteral("选择目录"));
  setModal(true);
  // Kept as a member callable: accept calls it with the resolved path, and its answer decides
  // whether the dialog closes.
  askTakeMissing = [this](const std::string&) { return AskTakeMissingFolder(this); };

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("目录名:"), this), 0, 0, 1, 2);
  // Only one of pathEdit_ and pathLabel_ is created here. ShowOpenFolder and TypedText test each
  // against null.
  if (allowCreate_) {
    pathEdit_ = new QLineEdit(this);
    layout->addWidget(pathEdit_, 1, 0, 1, 2);
  } else {
    pathLabel_ = new QLabel(this);
    pathLabel_->setObjectName(QStringLiteral("folderPath"));
    pathLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    pathLabel_->setTextFormat(Qt::PlainText);
    // A long path must not widen the dialog beyond the screen.
    pathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathLabel_->setMinimumWidth(0);
    layout->addWidget(pathLabel_, 1, 0, 1, 2);
  }

  layout->addWidget(new QLabel(QStringLiteral("目录:"), this), 2, 0);
  layout->addWidget(new QLabel(QStringLiteral("文件 (仅供查看):"), this), 2, 1);

  folderModel_ = new FolderTreeModel(codePage_, this);
  folderTree_ = new QTreeView(this);
  folderTree_->setModel(folderModel_);
  folderTree_->header()->hide();
  folderTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  folderTree_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(folderTree_, 3, 0);

  fileList_ = new QListWidget(this);
  // The files are shown for information only.
  fileList_->setSelectionMode(QAbstractItemView::NoSelection);
  fileList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fileList_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(fileList_, 3, 1);

  layout->addWidget(new QLabel(QStringLiteral("位置:"), this), 4, 0, 1, 2);
  places_ = new QComboBox(this);
  for (const std::string& place : Places()) {
    // The decoded name is only shown. The raw bytes are stored as item data, so OpenFolder and
    // SelectPlaceOf work on the exact path.
    places_->addItem(DecodeForDisplay(place, codePage_), QByteArray::fromStdString(place));
  }
  layout->addWidget(places_, 5, 0, 1, 2);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  layout->addWidget(buttons, 6, 0, 1, 2);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(3, 1);

  connect(buttons, &QDialogButtonBox::accepted, this, &FolderChooserDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &FolderChooserDialog::reject);
  // The highlighted row is the open folder, however it came to be
  // highlighted; moving onto a folder does not expand it.
  connect(folderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            if (index.isValid()) ShowOpenFolder(folderModel_->PathOf(index));
          });
  // Ctrl and a click can clear the selection; the open folder stays
  // highlighted.
  connect(folderTree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    QItemSelectionModel* selection = folderTree_->selectionModel();
    if (!selection->hasSelection() && selection->currentIndex().isValid()) {
      selection->select(selection->currentIndex(), QItemSelectionModel::ClearAndSelect);
    }
  });
  // Choosing a place opens it through the same path as any other folder.
  connect(places_, &QComboBox::activated, this,
          [this](int index) { OpenFolder(places_->itemData(index).toByteArray().toStdString()); });

  resize(520, 380);
  // Runs last, because ShowOpenFolder fills fileList_ and places_, which must exist by then.
  OpenFolder(startFolder);
  folderTree_->setFocus();
}

FolderChooserDialog::~FolderChooserDialog() = default;

void FolderChooserDialog::OpenFolder(const std::string& folder) {
  // Cleaning against "/" makes a relative start folder count from the root.
  const QModelIndex index = folderModel_->IndexOf(AbsoluteCleanPath(folder, "/"));
  // Every folder above the row is expanded so the row can be shown and scrolled to.
  for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) {
    folderTree_->expand(above);
  }
  folderTree_->expand(index);
  // Making the already-current row current again emits no currentChanged, so the folder is shown
  // directly in that case.
  if (folderTree_->currentIndex() == index) {
    ShowOpenFolder(folderModel_->PathOf(index));
  } else {
    folderTree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  folderTree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void FolderChooserDialog::ShowOpenFolder(const std::string& folder) {
  openFolder_ = folder;
  const QString shown = typedPath_.Show(openFolder_);
  if (pathEdit_ != nullptr) pathEdit_->setText(shown);
  if (pathLabel_ != nullptr) pathLabel_->setText(shown);

  std::vector<QString> files;
  if (std::unique_ptr<FolderListing> listing =
          CurrentFileSystem().ListFolder(folder == "/" ? folder : folder + "/")) {
    FolderEntry entry;
    while (listing->Next(&entry)) {
      // Folders and hidden entries are left out, which drops ".", "..", dot files and subfolders.
      if ((entry.attributes & (kAttrDirectory | kAttrHidden)) == 0) {
        files.push_back(DecodeForDisplay(entry.name, codePage_));
      }
    }
  }
  std::sort(files.begin(), files.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  fileList_->clear();
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const QString& file : files) fileList_->addItem(new QListWidgetItem(fileIcon, file));
  // SelectPlaceOf runs last, so the place box follows every folder opened.
  SelectPlaceOf(openFolder_);
}

void FolderChooserDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Scrolling is done again once shown, because before that the view has no size to centre in.
  folderTree_->scrollTo(folderTree_->currentIndex(), QAbstractItemView::PositionAtCenter);
}

std::string FolderChooserDialog::TypedText() const {
  // Without an edit field, nothing can be typed and the result is empty.
  return pathEdit_ != nullptr ? typedPath_.BytesOf(pathEdit_->text()) : std::string();
}

void FolderChooserDialog::accept() {
  if (allowCreate_) {
    // Relative text such as "new" becomes openFolder_ + "/new". If that names no folder and the
    // user declines, accept returns and the dialog stays open.
    const std::string typed = AbsoluteCleanPath(TypedText(), openFolder_);
    if (!IsFolder(typed) && !askTakeMissing(typed)) return;
  }
  QDialog::accept();
}

void FolderChooserDialog::SelectPlaceOf(const std::string& folder) {
  // The place that holds the folder most closely.
  int best = 0;
  std::size_t bestLength = 0;
  for (int i = 0; i < places_->count(); ++i) {
    const std::string place = places_->itemData(i).toByteArray().toStdString();
    if (Holds(place, folder) && place.size() > bestLength) {
      best = i;
      bestLength = place.size();
    }
  }
  places_->setCurrentIndex(best);
}

FolderChooser& CurrentFolderChooser() {
  // The dialog chooser is built on first use and returned whenever no override is set.
  static DialogFolderChooser real;
  return current != nullptr ? *current : real;
}

ScopedFolderChooser::ScopedFolderChooser(FolderChooser& chooser) : ScopedOverride(current, chooser) {}

}  // namespace kop
