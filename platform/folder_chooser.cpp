#include "platform/folder_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>

#include "platform/folder_chooser_dialog.h"

namespace kop {
namespace {

bool AskTakeMissingFolder(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), QStringLiteral("指定的目录不存在. 创建吗?"),
                  QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
  box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

class DialogFolderChooser : public FolderChooser {
 public:
  FolderChooserAnswer Choose(const std::string& startFolder, bool allowCreate) override {
    FolderChooserDialog dialog(QFile::decodeName(QByteArray::fromStdString(startFolder)), allowCreate,
                               QApplication::activeWindow());
    FolderChooserAnswer answer;
    answer.confirmed = dialog.exec() == QDialog::Accepted;
    answer.openFolder = QFile::encodeName(dialog.OpenedFolder()).toStdString();
    if (answer.confirmed) answer.typedText = QFile::encodeName(dialog.TypedText()).toStdString();
    return answer;
  }
};

FolderChooser* current = nullptr;

}  // namespace

FolderChooserDialog::FolderChooserDialog(const QString& startFolder, bool allowCreate, QWidget* parent)
    : QDialog(parent), allowCreate_(allowCreate) {
  setWindowTitle(QStringLiteral("选择目录"));
  setModal(true);
  askTakeMissing = [this](const QString&) { return AskTakeMissingFolder(this); };

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("目录名:"), this), 0, 0, 1, 2);
  if (allowCreate_) {
    pathEdit_ = new QLineEdit(this);
    layout->addWidget(pathEdit_, 1, 0, 1, 2);
  } else {
    pathLabel_ = new QLabel(this);
    pathLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    // A long path must not widen the dialog beyond the screen.
    pathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathLabel_->setMinimumWidth(0);
    layout->addWidget(pathLabel_, 1, 0, 1, 2);
  }

  layout->addWidget(new QLabel(QStringLiteral("目录:"), this), 2, 0);
  layout->addWidget(new QLabel(QStringLiteral("文件 (仅供查看):"), this), 2, 1);

  folderModel_ = new QFileSystemModel(this);
  folderModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folderModel_->setReadOnly(true);
  folderModel_->setRootPath(QStringLiteral("/"));
  folderTree_ = new QTreeView(this);
  folderTree_->setModel(folderModel_);
  for (int column = 1; column < folderModel_->columnCount(); ++column) {
    folderTree_->hideColumn(column);
  }
  folderTree_->header()->hide();
  folderTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  folderTree_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(folderTree_, 3, 0);

  fileModel_ = new QFileSystemModel(this);
  fileModel_->setFilter(QDir::Files);
  fileModel_->setReadOnly(true);
  fileList_ = new QListView(this);
  fileList_->setModel(fileModel_);
  // The files are shown for information only.
  fileList_->setSelectionMode(QAbstractItemView::NoSelection);
  fileList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fileList_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(fileList_, 3, 1);

  layout->addWidget(new QLabel(QStringLiteral("位置:"), this), 4, 0, 1, 2);
  places_ = new QComboBox(this);
  QStringList places = {QStringLiteral("/"), QDir::homePath()};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // Containers mount single files too; only folders are places.
    if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir() &&
        !places.contains(volume.rootPath())) {
      places.append(volume.rootPath());
    }
  }
  for (const QString& place : places) places_->addItem(place, place);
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
  connect(folderTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            if (index.isValid()) OpenFolder(folderModel_->filePath(index));
          });
  // The model reads folders in the background; once the open folder's
  // parents are read, its row has its final place to scroll to.
  connect(folderModel_, &QFileSystemModel::directoryLoaded, this, [this] {
    folderTree_->scrollTo(folderTree_->currentIndex(), QAbstractItemView::PositionAtCenter);
  });
  connect(places_, &QComboBox::activated, this,
          [this](int index) { OpenFolder(places_->itemData(index).toString()); });

  resize(520, 380);
  OpenFolder(startFolder);
}

void FolderChooserDialog::OpenFolder(const QString& folder) {
  openFolder_ = QDir::cleanPath(folder);
  if (pathEdit_ != nullptr) pathEdit_->setText(openFolder_);
  if (pathLabel_ != nullptr) pathLabel_->setText(openFolder_);
  const QModelIndex index = folderModel_->index(openFolder_);
  if (index.isValid() && folderTree_->currentIndex() != index) {
    folderTree_->setCurrentIndex(index);
  }
  if (index.isValid()) {
    folderTree_->expand(index);
    folderTree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
  }
  fileList_->setRootIndex(fileModel_->setRootPath(openFolder_));
  SelectPlaceOf(openFolder_);
}

QString FolderChooserDialog::TypedText() const {
  return pathEdit_ != nullptr ? pathEdit_->text() : QString();
}

void FolderChooserDialog::accept() {
  if (allowCreate_) {
    const QString typed = QDir(openFolder_).absoluteFilePath(pathEdit_->text());
    if (!QFileInfo(typed).isDir() && !askTakeMissing(QDir::cleanPath(typed))) return;
  }
  QDialog::accept();
}

void FolderChooserDialog::SelectPlaceOf(const QString& folder) {
  // The place that holds the folder most closely.
  int best = 0;
  qsizetype bestLength = 0;
  for (int i = 0; i < places_->count(); ++i) {
    const QString place = places_->itemData(i).toString();
    const bool holds =
        folder == place || place == QLatin1String("/") || folder.startsWith(place + QLatin1Char('/'));
    if (holds && place.size() > bestLength) {
      best = i;
      bestLength = place.size();
    }
  }
  places_->setCurrentIndex(best);
}

FolderChooser& CurrentFolderChooser() {
  static DialogFolderChooser real;
  return current != nullptr ? *current : real;
}

ScopedFolderChooser::ScopedFolderChooser(FolderChooser& chooser) : ScopedOverride(current, chooser) {}

}  // namespace kop
