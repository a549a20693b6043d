// "..." with the real folder chooser, driven through its own widgets from
// inside its modal event loop: folders whose names are GBK or no text at all
// reach 搜索位置 as their exact bytes, and a search of the location walks
// exactly that folder; where the chooser starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/display_text.h"
#include "platform/places.h"
#include "platform/test_dialogs.h"
#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/result_list_model.h"

namespace kop {
namespace {

// Folder names as the file system holds them.
struct NamedFolder {
  const char* name;
  std::string bytes;
};

const NamedFolder kFolders[] = {
    {"GBK", "\xd7\xca\xc1\xcf"},  // 资料
    {"invalid UTF-8", "bad\xff\xfe name"},
    {"UTF-8", "中文 folder"},
};

QString Shown(const std::string& bytes) { return DecodeForDisplay(bytes, CodePage::Utf8); }

// The row of `tree` showing `text` among the rows below `parent` that the
// tree has loaded; invalid when there is none.
QModelIndex RowShowing(const QTreeView& tree, const QString& text, const QModelIndex& parent = {}) {
  const QAbstractItemModel& model = *tree.model();
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    if (index.data().toString() == text) return index;
    const QModelIndex below = RowShowing(tree, text, index);
    if (below.isValid()) return below;
  }
  return {};
}

class LocationChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    previousFolder_ = CurrentFolder();
    for (const NamedFolder& folder : kFolders) {
      tree_.File(folder.bytes + "/a.txt");
      tree_.File(folder.bytes + "/sub/b.txt");
      // A sibling that shares the name's first bytes.
      tree_.File(folder.bytes + "2/c.txt");
    }
    tree_.File("d.txt");
    tree_.Folder("data");
    ASSERT_TRUE(SetCurrentFolder(tree_.Root()));
    form_ = std::make_unique<TForm1>(tree_.Path("data/"));
    form_->show();
  }
  void TearDown() override {
    form_.reset();
    Searcher.reset();
    SetCurrentFolder(previousFolder_);
  }

  // Clicks "..." and runs `action` on the chooser once it is up, from inside
  // its modal event loop. The action must close the chooser; a chooser that
  // is not up fails the test.
  void ClickFolderButton(std::function<void(QDialog&)> action) {
    bool ran = false;
    QMetaObject::invokeMethod(
        form_.get(),
        [&] {
          ran = true;
          auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          if (chooser == nullptr) {
            ADD_FAILURE() << "no chooser is up";
            return;
          }
          action(*chooser);
          if (chooser->isVisible()) {
            ADD_FAILURE() << "the chooser was left open";
            chooser->reject();
          }
        },
        Qt::QueuedConnection);
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    EXPECT_TRUE(ran);
  }

  static void ClickOk(QDialog& chooser) {
    auto* buttons = chooser.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }

  // Clicks the tree's row that shows `text`, then tells whether that row is
  // the one highlighted and the one the path above the tree names.
  static void ClickRow(QDialog& chooser, const QString& text, const QString& expectedPath) {
    auto* tree = chooser.findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    const QModelIndex row = RowShowing(*tree, text);
    ASSERT_TRUE(row.isValid()) << text.toStdString();
    tree->scrollTo(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());
    EXPECT_EQ(tree->currentIndex(), row);
    EXPECT_EQ(tree->selectionModel()->selectedIndexes(), QModelIndexList{row});
    bool pathShown = false;
    for (const QLabel* label : chooser.findChildren<QLabel*>()) pathShown |= label->text() == expectedPath;
    EXPECT_TRUE(pathShown) << expectedPath.toStdString();
  }

  // Runs 全面搜索 of 搜索位置 for *.txt and gives the listed paths, sorted.
  std::vector<std::string> FullSearchListing() {
    form_->ComboBox1->setEditText(QStringLiteral("*.txt"));
    QTest::mouseClick(form_->BitBtn7, Qt::LeftButton);
    std::vector<std::string> paths;
    for (int row = 0; row < form_->ResultList()->rowCount(); ++row) {
      paths.push_back(form_->ResultList()->PathBytes(row));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::vector<std::string> FilesOf(const std::string& folder) const {
    return {folder + "/a.txt", folder + "/sub/b.txt"};
  }

  RecordingDialogs dialogs_;
  ScopedDialogs useDialogs_{dialogs_};
  std::string previousFolder_;
  TempTree tree_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(LocationChooserTest, ChooserOpenAtAFolderGivesItsExactBytesAndASearchWalksIt) {
  for (const NamedFolder& folder : kFolders) {
    SCOPED_TRACE(folder.name);
    const std::string path = tree_.Path(folder.bytes);
    ASSERT_TRUE(SetCurrentFolder(path));
    // With the box empty the chooser opens at the current folder.
    form_->Edit1->clear();
    ClickFolderButton([&](QDialog& chooser) {
      auto* tree = chooser.findChild<QTreeView*>();
      ASSERT_NE(tree, nullptr);
      EXPECT_EQ(tree->currentIndex().data().toString(), Shown(folder.bytes));
      ClickOk(chooser);
    });
    EXPECT_EQ(CurrentFolder(), path);
    // A location that is not the folder must not be searched: it could be
    // the whole disk.
    ASSERT_EQ(form_->Edit1->text(), Shown(path));
    EXPECT_EQ(FullSearchListing(), FilesOf(path));
  }
}

TEST_F(LocationChooserTest, FolderPickedWithTheMouseIsHighlightedAndGivesItsExactBytes) {
  for (const NamedFolder& folder : kFolders) {
    SCOPED_TRACE(folder.name);
    const std::string path = tree_.Path(folder.bytes);
    ASSERT_TRUE(SetCurrentFolder(tree_.Root()));
    ClickFolderButton([&](QDialog& chooser) {
      ClickRow(chooser, Shown(folder.bytes), Shown(path));
      ClickOk(chooser);
    });
    EXPECT_EQ(CurrentFolder(), path);
    ASSERT_EQ(form_->Edit1->text(), Shown(path));
    EXPECT_EQ(FullSearchListing(), FilesOf(path));
  }
}

TEST_F(LocationChooserTest, EditedLocationReachesTheFolderByItsShownName) {
  const std::string path = tree_.Path(kFolders[0].bytes);
  ASSERT_TRUE(SetCurrentFolder(path));
  ClickFolderButton(ClickOk);
  ASSERT_EQ(form_->Edit1->text(), Shown(path));
  // The typed text names no folder as UTF-8; its GBK part is found by the
  // name it is shown as.
  form_->Edit1->setText(form_->Edit1->text() + QStringLiteral("/sub"));
  EXPECT_EQ(FullSearchListing(), std::vector<std::string>{path + "/sub/b.txt"});
  // Typed back to what the chooser gave, it is the chosen folder again.
  form_->Edit1->setText(Shown(path));
  EXPECT_EQ(FullSearchListing(), FilesOf(path));
}

TEST_F(LocationChooserTest, ChooserStartsWhereItWasLeftWhateverASaveDialogBrowsedTo) {
  const std::string picked = tree_.Path(kFolders[1].bytes);
  ClickFolderButton([&](QDialog& chooser) {
    ClickRow(chooser, Shown(kFolders[1].bytes), Shown(picked));
    chooser.reject();
  });
  EXPECT_EQ(form_->Edit1->text(), QString());

  // The save dialog of 导出结果列表... is left in another folder.
  ScriptedSaveDialog saveDialog;
  ScopedSaveDialog useSaveDialog(saveDialog);
  saveDialog.answer = {false, "", 1, tree_.Path("data")};
  form_->ExportResultList();
  ASSERT_EQ(saveDialog.starts.size(), 1u);

  ClickFolderButton([&](QDialog& chooser) {
    auto* tree = chooser.findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->currentIndex().data().toString(), Shown(kFolders[1].bytes));
    ClickOk(chooser);
  });
  EXPECT_EQ(form_->Edit1->text(), Shown(picked));
}

TEST_F(LocationChooserTest, ChooserOpensAtTheTypedFolderAndACancelLeavesTheBox) {
  for (const NamedFolder& folder : {kFolders[0], kFolders[2]}) {
    SCOPED_TRACE(folder.name);
    ASSERT_TRUE(SetCurrentFolder(tree_.Root()));
    // Typed by its shown name, with a trailing "/".
    const QString typed = Shown(tree_.Path(folder.bytes)) + QStringLiteral("/");
    form_->Edit1->setText(typed);
    ClickFolderButton([&](QDialog& chooser) {
      auto* tree = chooser.findChild<QTreeView*>();
      ASSERT_NE(tree, nullptr);
      EXPECT_EQ(tree->currentIndex().data().toString(), Shown(folder.bytes));
      chooser.reject();
    });
    EXPECT_EQ(form_->Edit1->text(), typed);
    EXPECT_EQ(FullSearchListing(), FilesOf(tree_.Path(folder.bytes)));
  }
}

}  // namespace
}  // namespace kop
