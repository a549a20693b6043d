// The real folder chooser's dialog, offscreen, on real folders: its mode
// and texts, folders held as exact bytes whatever their names, the
// highlighted row as the open folder under mouse and keys, and the question
// for a typed folder that does not exist. Where the rules of start folder
// and current folder live is tested with the helpers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/display_text.h"
#include "platform/folder_chooser_dialog.h"
#include "platform/test_tree.h"

// A row in a failure message: its text.
void PrintTo(const QModelIndex& index, std::ostream* out) {
  *out << (index.isValid() ? '"' + index.data().toString().toStdString() + '"' : std::string("no row"));
}

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kop {
namespace {

QStringList ButtonTexts(const QDialogButtonBox* box) {
  QStringList texts;
  for (QAbstractButton* button : box->buttons()) texts << button->text();
  texts.sort();
  return texts;
}

// The texts of the tree's rows below `parent`, in order.
QStringList RowTexts(const QTreeView& tree, const QModelIndex& parent) {
  QStringList texts;
  for (int row = 0; row < tree.model()->rowCount(parent); ++row) {
    texts << tree.model()->index(row, 0, parent).data().toString();
  }
  return texts;
}

QModelIndex Child(const QTreeView& tree, const QModelIndex& parent, const QString& text) {
  for (int row = 0; row < tree.model()->rowCount(parent); ++row) {
    const QModelIndex index = tree.model()->index(row, 0, parent);
    if (index.data().toString() == text) return index;
  }
  return {};
}

QString PathShown(const QDialog& dialog) {
  const auto* label = dialog.findChild<QLabel*>(QStringLiteral("folderPath"));
  return label != nullptr ? label->text() : QString();
}

QStringList FilesShown(const QDialog& dialog) {
  QStringList texts;
  const auto* files = dialog.findChild<QListWidget*>();
  for (int row = 0; files != nullptr && row < files->count(); ++row) texts << files->item(row)->text();
  return texts;
}

QString Shown(const std::string& bytes) { return DecodeForDisplay(bytes, CodePage::Utf8); }

const std::string kGbkName = "\xd7\xca\xc1\xcf";  // 资料 in GBK
const std::string kInvalidName = "bad\xff\xfe name";

class FolderChooserDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(tree_.Root()).string();
    tree_.Folder("sub/deeper");
    tree_.File("sub/file.txt");
    tree_.File("sub/.hidden.txt");
    tree_.Folder("sub/.dot/inner");
    tree_.Folder("sub/Apple");
    tree_.Folder("sub/banana");
    tree_.Link("sub/link", root_ + "/sub/deeper");
    tree_.File(kGbkName + "/" + kInvalidName + "/文件 \xff.txt");
    tree_.Folder(kInvalidName + "/" + kGbkName);
    // Enough folders that the tree must scroll.
    for (int i = 0; i < 40; ++i) tree_.Folder("many/f" + std::to_string(100 + i) + "/below");
  }
  // The dialog shown with its tree laid out, as the user sees it.
  static QTreeView& ShowTree(FolderChooserDialog& dialog) {
    dialog.show();
    auto* tree = dialog.findChild<QTreeView*>();
    tree->setFocus();
    QCoreApplication::processEvents();
    return *tree;
  }
  TempTree tree_;
  std::string root_;
};

TEST_F(FolderChooserDialogTest, WithoutCreatingNothingCanBeTypedAndTheStartFolderShows) {
  FolderChooserDialog dialog(root_ + "/sub", false, CodePage::Utf8);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择目录"));
  EXPECT_TRUE(dialog.isModal());
  EXPECT_TRUE(dialog.findChildren<QLineEdit*>().isEmpty());
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(ButtonTexts(buttons), QStringList({QStringLiteral("取消"), QStringLiteral("确定")}));
  EXPECT_EQ(dialog.OpenedFolder(), root_ + "/sub");
  EXPECT_EQ(PathShown(dialog), Shown(root_ + "/sub"));
  EXPECT_TRUE(dialog.TypedText().empty());

  // The start folder is highlighted and open, its subfolders sorted with
  // case ignored; dot-names and links to folders are left out, as the
  // search leaves them out. Its files show, without dot-names.
  const QTreeView& tree = ShowTree(dialog);
  EXPECT_EQ(tree.currentIndex().data().toString(), QStringLiteral("sub"));
  EXPECT_TRUE(tree.isExpanded(tree.currentIndex()));
  EXPECT_EQ(RowTexts(tree, tree.currentIndex()),
            QStringList({QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("deeper")}));
  EXPECT_EQ(FilesShown(dialog), QStringList{QStringLiteral("file.txt")});

  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.accept();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(FolderChooserDialogTest, FoldersAreHeldAsTheirExactBytesAndShownDecoded) {
  struct Case {
    const char* name;
    std::string start;
    QString row;
    QStringList files;
  };
  const Case cases[] = {
      {"GBK", root_ + "/" + kGbkName, QStringLiteral("资料"), {}},
      {"invalid UTF-8 below GBK",
       root_ + "/" + kGbkName + "/" + kInvalidName,
       QStringLiteral("bad\ufffd\ufffd name"),
       {QStringLiteral("文件 \ufffd.txt")}},
      {"GBK below invalid UTF-8", root_ + "/" + kInvalidName + "/" + kGbkName, QStringLiteral("资料"), {}},
      {"a dot-name on the way", root_ + "/sub/.dot/inner", QStringLiteral("inner"), {}},
      {"a folder that is gone", root_ + "/gone", QStringLiteral("gone"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderChooserDialog dialog(c.start, false, CodePage::Utf8);
    const QTreeView& tree = ShowTree(dialog);
    EXPECT_EQ(dialog.OpenedFolder(), c.start);
    EXPECT_EQ(PathShown(dialog), Shown(c.start));
    EXPECT_EQ(tree.currentIndex().data().toString(), c.row);
    EXPECT_EQ(tree.selectionModel()->selectedIndexes(), QModelIndexList{tree.currentIndex()});
    EXPECT_EQ(FilesShown(dialog), c.files);
    dialog.accept();
    EXPECT_EQ(dialog.OpenedFolder(), c.start);
  }
}

TEST_F(FolderChooserDialogTest, UnderCodePage936NamesAreShownAsGbk) {
  FolderChooserDialog dialog(root_ + "/" + kGbkName, false, CodePage::Gbk936);
  const QTreeView& tree = ShowTree(dialog);
  EXPECT_EQ(tree.currentIndex().data().toString(), QStringLiteral("资料"));
  EXPECT_EQ(dialog.OpenedFolder(), root_ + "/" + kGbkName);
}

TEST_F(FolderChooserDialogTest, ClickedRowIsHighlightedOpenAndNotExpanded) {
  FolderChooserDialog dialog(root_ + "/many", false, CodePage::Utf8);
  QTreeView& tree = ShowTree(dialog);
  ASSERT_EQ(tree.model()->rowCount(tree.currentIndex()), 40);
  // Rows near the top, the middle and the bottom of the view, and one that
  // shows only in part at the bottom edge.
  std::vector<QModelIndex> rows;
  for (int row = 0; row < tree.model()->rowCount(tree.currentIndex()); ++row) {
    const QModelIndex index = tree.model()->index(row, 0, tree.currentIndex());
    const QRect rect = tree.visualRect(index);
    if (rect.top() < tree.viewport()->height() && rect.bottom() >= 0) rows.push_back(index);
  }
  ASSERT_GE(rows.size(), 4u);
  const QModelIndex partly = rows.back();
  for (const QModelIndex& row : {rows[1], rows[rows.size() / 2], rows[rows.size() - 2], partly}) {
    const QString name = row.data().toString();
    SCOPED_TRACE(name.toStdString());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(row).topLeft() + QPoint(20, 2));
    EXPECT_EQ(tree.currentIndex(), row);
    EXPECT_EQ(tree.selectionModel()->selectedIndexes(), QModelIndexList{row});
    EXPECT_FALSE(tree.isExpanded(row));
    EXPECT_EQ(dialog.OpenedFolder(), root_ + "/many/" + name.toStdString());
    EXPECT_EQ(PathShown(dialog), Shown(dialog.OpenedFolder()));
  }
  // Ctrl and a click on the highlighted row leave it highlighted.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, tree.visualRect(partly).center());
  EXPECT_EQ(tree.selectionModel()->selectedIndexes(), QModelIndexList{partly});
  EXPECT_EQ(dialog.OpenedFolder(), root_ + "/many/" + partly.data().toString().toStdString());
}

TEST_F(FolderChooserDialogTest, ArrowKeysMoveTheHighlightAndOnlyRightAndLeftExpandAndCollapse) {
  FolderChooserDialog dialog(root_ + "/sub", false, CodePage::Utf8);
  QTreeView& tree = ShowTree(dialog);
  const QModelIndex sub = tree.currentIndex();
  const QModelIndex apple = Child(tree, sub, QStringLiteral("Apple"));
  const QModelIndex banana = Child(tree, sub, QStringLiteral("banana"));
  const QModelIndex deeper = Child(tree, sub, QStringLiteral("deeper"));
  ASSERT_TRUE(deeper.isValid());
  struct Step {
    Qt::Key key;
    QModelIndex highlighted;
    std::string open;
  };
  const Step steps[] = {
      {Qt::Key_Down, apple, "/sub/Apple"},   {Qt::Key_Down, banana, "/sub/banana"},
      {Qt::Key_Down, deeper, "/sub/deeper"}, {Qt::Key_Up, banana, "/sub/banana"},
      {Qt::Key_Left, sub, "/sub"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.open);
    QTest::keyClick(&tree, step.key);
    EXPECT_EQ(tree.currentIndex(), step.highlighted);
    EXPECT_EQ(tree.selectionModel()->selectedIndexes(), QModelIndexList{step.highlighted});
    EXPECT_EQ(dialog.OpenedFolder(), root_ + step.open);
  }
  // None of the folders passed over was expanded.
  for (const QModelIndex& passed : {apple, banana, deeper}) EXPECT_FALSE(tree.isExpanded(passed));

  // Left on the open "sub" collapses it; Right expands it again, and Right
  // once more moves to its first subfolder.
  QTest::keyClick(&tree, Qt::Key_Left);
  EXPECT_FALSE(tree.isExpanded(sub));
  EXPECT_EQ(tree.currentIndex(), sub);
  QTest::keyClick(&tree, Qt::Key_Right);
  EXPECT_TRUE(tree.isExpanded(sub));
  EXPECT_EQ(tree.currentIndex(), sub);
  QTest::keyClick(&tree, Qt::Key_Right);
  EXPECT_EQ(tree.currentIndex(), apple);
  EXPECT_EQ(dialog.OpenedFolder(), root_ + "/sub/Apple");
}

TEST_F(FolderChooserDialogTest, PlacesOpenTheirFolder) {
  FolderChooserDialog dialog(root_ + "/sub", false, CodePage::Utf8);
  const QTreeView& tree = ShowTree(dialog);
  auto* places = dialog.findChild<QComboBox*>();
  ASSERT_NE(places, nullptr);
  EXPECT_EQ(places->itemText(0), QStringLiteral("/"));
  places->activated(0);
  EXPECT_EQ(dialog.OpenedFolder(), "/");
  EXPECT_EQ(tree.currentIndex().data().toString(), QStringLiteral("/"));
  EXPECT_EQ(tree.selectionModel()->selectedIndexes(), QModelIndexList{tree.currentIndex()});
}

TEST_F(FolderChooserDialogTest, WithCreatingATypedMissingFolderIsAskedForAndNeverCreated) {
  const std::string gbkFolder = root_ + "/" + kGbkName;
  FolderChooserDialog dialog(gbkFolder, true, CodePage::Utf8);
  const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
  ASSERT_EQ(edits.size(), 1);
  QLineEdit* edit = edits.front();
  EXPECT_EQ(edit->text(), Shown(gbkFolder));
  // The box's path untouched stands for the folder's exact bytes.
  EXPECT_EQ(dialog.TypedText(), gbkFolder);
  dialog.OpenFolder(root_ + "/sub");
  EXPECT_EQ(edit->text(), Shown(root_ + "/sub"));

  std::vector<std::string> asked;
  bool answer = false;
  dialog.askTakeMissing = [&](const std::string& folder) {
    asked.push_back(folder);
    return answer;
  };
  QSignalSpy finished(&dialog, &QDialog::finished);

  // An existing folder, typed relative to the open one: no question.
  edit->setText(QStringLiteral("deeper"));
  dialog.accept();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(finished.count(), 1);

  // A missing one: No returns to the chooser, Yes closes it.
  edit->setText(QStringLiteral("new/folder"));
  dialog.accept();
  EXPECT_EQ(asked, std::vector<std::string>{root_ + "/sub/new/folder"});
  EXPECT_EQ(finished.count(), 1);
  answer = true;
  dialog.accept();
  EXPECT_EQ(finished.count(), 2);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.TypedText(), "new/folder");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/sub/new"));
}

TEST_F(FolderChooserDialogTest, QuestionForAMissingFolderIsChinese) {
  FolderChooserDialog dialog(root_, true, CodePage::Utf8);
  dialog.findChild<QLineEdit*>()->setText(QStringLiteral("missing"));
  QString caption;
  QString text;
  QStringList buttons;
  // Runs once the question's own event loop has started.
  QMetaObject::invokeMethod(
      &dialog,
      [&] {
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
      },
      Qt::QueuedConnection);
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
