// The real folder chooser's dialog, offscreen: its mode, texts and the
// question for a typed folder that does not exist. Where the rules of start
// folder and current folder live is tested with the helpers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>

#include "platform/folder_chooser_dialog.h"

namespace kop {
namespace {

QStringList ButtonTexts(const QDialogButtonBox* box) {
  QStringList texts;
  for (QAbstractButton* button : box->buttons()) texts << button->text();
  texts.sort();
  return texts;
}

class FolderChooserDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root_ = QFileInfo(temp_.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root_).mkpath(QStringLiteral("sub/deeper")));
    QFile file(root_ + QStringLiteral("/sub/file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QTemporaryDir temp_;
  QString root_;
};

TEST_F(FolderChooserDialogTest, WithoutCreatingNothingCanBeTypedAndOpeningAFolderShowsIt) {
  FolderChooserDialog dialog(root_, false);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择目录"));
  EXPECT_TRUE(dialog.isModal());
  EXPECT_TRUE(dialog.findChildren<QLineEdit*>().isEmpty());
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(ButtonTexts(buttons), QStringList({QStringLiteral("取消"), QStringLiteral("确定")}));
  EXPECT_EQ(dialog.OpenedFolder(), root_);

  // Picking a folder in the tree opens it: its path and its files show.
  auto* tree = dialog.findChild<QTreeView*>();
  ASSERT_NE(tree, nullptr);
  auto* folders = qobject_cast<QFileSystemModel*>(tree->model());
  tree->setCurrentIndex(folders->index(root_ + QStringLiteral("/sub")));
  EXPECT_EQ(dialog.OpenedFolder(), root_ + QStringLiteral("/sub"));
  bool pathShown = false;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    pathShown = pathShown || label->text() == root_ + QStringLiteral("/sub");
  }
  EXPECT_TRUE(pathShown);
  const auto* files = dialog.findChild<QListView*>();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(qobject_cast<QFileSystemModel*>(files->model())->filePath(files->rootIndex()),
            root_ + QStringLiteral("/sub"));
  EXPECT_EQ(files->selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_TRUE(dialog.TypedText().isEmpty());

  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.accept();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(FolderChooserDialogTest, WithCreatingATypedMissingFolderIsAskedForAndNeverCreated) {
  FolderChooserDialog dialog(root_, true);
  const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
  ASSERT_EQ(edits.size(), 1);
  QLineEdit* edit = edits.front();
  EXPECT_EQ(edit->text(), root_);
  dialog.OpenFolder(root_ + QStringLiteral("/sub"));
  EXPECT_EQ(edit->text(), root_ + QStringLiteral("/sub"));

  QStringList asked;
  bool answer = false;
  dialog.askTakeMissing = [&](const QString& folder) {
    asked << folder;
    return answer;
  };
  QSignalSpy finished(&dialog, &QDialog::finished);

  // An existing folder, typed relative to the open one: no question.
  edit->setText(QStringLiteral("deeper"));
  dialog.accept();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(finished.count(), 1);

  // A missing one: No returns to the chooser, Yes closes it.
  edit->setText(QStringLiteral("new/folder"));
  dialog.accept();
  EXPECT_EQ(asked, QStringList{root_ + QStringLiteral("/sub/new/folder")});
  EXPECT_EQ(finished.count(), 1);
  answer = true;
  dialog.accept();
  EXPECT_EQ(finished.count(), 2);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.TypedText(), QStringLiteral("new/folder"));
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/sub/new")));
}

TEST_F(FolderChooserDialogTest, QuestionForAMissingFolderIsChinese) {
  FolderChooserDialog dialog(root_, true);
  dialog.findChild<QLineEdit*>()->setText(QStringLiteral("missing"));
  QString caption;
  QString text;
  QStringList buttons;
  // Runs once the question's own event loop has started.
  QTimer::singleShot(0, &dialog, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      // Whatever came up instead must not keep the test waiting.
      if (modal != nullptr) modal->close();
      ADD_FAILURE() << "no question box";
      return;
    }
    caption = box->windowTitle();
    text = box->text();
    QAbstractButton* no = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      buttons << button->text();
      if (button->text() == QStringLiteral("否")) no = button;
    }
    if (no != nullptr) {
      no->click();
    } else {
      box->close();
    }
  });
  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.accept();
  EXPECT_EQ(caption, QStringLiteral("确认"));
  EXPECT_EQ(text, QStringLiteral("指定的目录不存在. 创建吗?"));
  buttons.sort();
  EXPECT_EQ(buttons, QStringList({QStringLiteral("否"), QStringLiteral("是")}));
  EXPECT_EQ(finished.count(), 0);
}

}  // namespace
}  // namespace kop

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
