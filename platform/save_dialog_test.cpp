// The real save dialog, offscreen: its Chinese texts, its filters, the start
// folder, and what it hands back.
#include "platform/save_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "platform/test_tree.h"

namespace kop {
namespace {

// Presses the button the user would press, found through the dialog's button box by its object
// name; an ASSERT failure here leaves only this helper, and the caller goes on.
void PressSave(QFileDialog& dialog) {
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  QPushButton* save = buttons->button(QDialogButtonBox::Save);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->text(), QStringLiteral("保存"));
  save->click();
}

// Each test gets a fresh temporary tree with a folder "sub" and an empty existing.txt.
class SaveDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    // The canonical path is compared with what the dialog reports, which would differ if the
    // temporary root lay behind a symbolic link.
    root_ = QFileInfo(QString::fromStdString(temp_.Root())).canonicalFilePath();
    ASSERT_TRUE(QDir(root_).mkpath(QStringLiteral("sub")));
    QFile existing(root_ + QStringLiteral("/existing.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  }

  // Runs the real dialog; `answer` acts on it once it is open.
  SaveDialogAnswer Run(const std::vector<SaveDialogFilter>& filters, std::function<void(QFileDialog&)> answer,
                       bool askBeforeReplacing = false) {
    bool acted = false;
    // A zero-delay timer fires only once Choose's modal loop is running, so the active modal
    // widget is the dialog by then.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      acted = true;
      answer(*dialog);
    });
    // No test dialog is installed, so this is the real FileSaveDialog.
    const SaveDialogAnswer result = CurrentSaveDialog().Choose(root_.toStdString(), filters, askBeforeReplacing);
    // Fails if Choose returned before the callback could act.
    EXPECT_TRUE(acted);
    return result;
  }

  TempTree temp_;
  QString root_;
};

TEST_F(SaveDialogTest, ShowsChineseTextsTheFiltersAndTheStartFolderAndAsksNothingForAnExistingFile) {
  bool asked = false;
  const SaveDialogAnswer answer = Run({{"*.txt", "*.txt"}}, [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("另存为"));
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), QStringLiteral("保存在："));
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName), QStringLiteral("文件名："));
    EXPECT_EQ(dialog.labelText(QFileDialog::FileType), QStringLiteral("保存类型："));
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QStringLiteral("保存"));
    EXPECT_EQ(dialog.labelText(QFileDialog::Reject), QStringLiteral("取消"));
    EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("*.txt")});
    EXPECT_EQ(dialog.directory().absolutePath(), root_);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    // Without askBeforeReplacing no suffix is set, so a name stays as typed.
    EXPECT_TRUE(dialog.defaultSuffix().isEmpty());
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("existing.txt"));
    // A question would open a box of its own; note it and close it.
    QTimer::singleShot(0, [&] {
      // Fires inside the loop of any question that pressing Save opens; if none opens, `asked`
      // stays false.
      if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked = true;
        question->reject();
      }
    });
    PressSave(dialog);
  });
  EXPECT_FALSE(asked);
  EXPECT_TRUE(answer.confirmed);
  // The existing file was picked without a question, and its path is reported in full.
  EXPECT_EQ(answer.fileName, root_.toStdString() + "/existing.txt");
  EXPECT_EQ(answer.filterIndex, 1);
  EXPECT_EQ(answer.openFolder, root_.toStdString());
}

TEST_F(SaveDialogTest, HandsBackTheNameAsTypedTheFilterLeftSelectedAndTheFolderBrowsedTo) {
  const SaveDialogAnswer answer =
      Run({{"Text", "*.txt"}, {"Web page", "*.htm;*.html"}}, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.nameFilters(),
                  (QStringList{QStringLiteral("Text (*.txt)"), QStringLiteral("Web page (*.htm *.html)")}));
        dialog.setDirectory(root_ + QStringLiteral("/sub"));
        dialog.selectNameFilter(QStringLiteral("Web page (*.htm *.html)"));
        // Typed without an extension; with no question asked, none is added.
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("报告"));
        PressSave(dialog);
      });
  EXPECT_TRUE(answer.confirmed);
  EXPECT_EQ(answer.fileName, root_.toStdString() + "/sub/报告");
  // The second filter, counted from 1.
  EXPECT_EQ(answer.filterIndex, 2);
  EXPECT_EQ(answer.openFolder, root_.toStdString() + "/sub");
}

TEST_F(SaveDialogTest, CancelHandsBackNoNameButTheFolderBrowsedTo) {
  const SaveDialogAnswer answer = Run({{"*", "*"}}, [&](QFileDialog& dialog) {
    dialog.setDirectory(root_ + QStringLiteral("/sub"));
    // Cancelling still reports the folder browsed to.
    dialog.reject();
  });
  EXPECT_FALSE(answer.confirmed);
  EXPECT_EQ(answer.fileName, "");
  EXPECT_EQ(answer.openFolder, root_.toStdString() + "/sub");
}

TEST_F(SaveDialogTest, AsksBeforeReplacingWhenToldToAboutTheNameCompletedWithTheFiltersExtension) {
  // The replace question is the toolkit's own text, so its translation must be loaded to find 已存在
  // in it.
  ASSERT_TRUE(LoadToolkitTranslation());
  QFile existing(root_ + QStringLiteral("/existing.txt"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  // Written so the end of the test can show that the dialog itself writes no file.
  existing.write("old");
  existing.close();
  struct Case {
    const char* name;
    QString typed;
    QMessageBox::StandardButton reply;
    bool confirmed;
    std::string fileName;
  };
  // "existing" becomes existing.txt through the default suffix "txt" taken from "*.txt", so it is
  // asked about as well.
  const Case cases[] = {
      {"否 leaves the dialog open", QStringLiteral("existing.txt"), QMessageBox::No, false, ""},
      {"是 confirms the name", QStringLiteral("existing.txt"), QMessageBox::Yes, true, "/existing.txt"},
      {"a name without extension gets the filter's", QStringLiteral("existing"), QMessageBox::Yes, true,
       "/existing.txt"},
      {"否 on the completed name", QStringLiteral("existing"), QMessageBox::No, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    bool stillOpen = false;
    const SaveDialogAnswer answer = Run(
        {{"*.txt", "*.txt"}},
        [&](QFileDialog& dialog) {
          dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(c.typed);
          // Set before PressSave, which blocks in the question's modal loop until this timer
          // answers it.
          QTimer::singleShot(0, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(question, nullptr);
            asked = true;
            // The question must name the completed file, not the text as typed.
            EXPECT_TRUE(question->text().contains(QStringLiteral("existing.txt"))) << question->text().toStdString();
            EXPECT_TRUE(question->text().contains(QStringLiteral("已存在"))) << question->text().toStdString();
            EXPECT_EQ(question->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::No));
            question->button(c.reply)->click();
          });
          PressSave(dialog);
          // After 否 the dialog stays open, and the test closes it as a user would.
          stillOpen = dialog.isVisible();
          // The user who said 否 goes away.
          if (stillOpen) dialog.reject();
        },
        true);
    EXPECT_TRUE(asked);
    EXPECT_EQ(stillOpen, !c.confirmed);
    EXPECT_EQ(answer.confirmed, c.confirmed);
    // A file name is expected only for the cases that confirm.
    EXPECT_EQ(answer.fileName, c.fileName.empty() ? "" : root_.toStdString() + c.fileName);
  }
  // A new name asks nothing; nor does one whose completed name is new.
  for (const QString& typed : {QStringLiteral("new.txt"), QStringLiteral("new")}) {
    // "new" is completed to new.txt, which does not exist, so no question comes.
    bool asked = false;
    const SaveDialogAnswer answer = Run(
        {{"*.txt", "*.txt"}},
        [&](QFileDialog& dialog) {
          dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
          QTimer::singleShot(0, [&] {
            if (auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
              asked = true;
              question->reject();
            }
          });
          PressSave(dialog);
        },
        true);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(answer.confirmed);
    // Both typed forms yield the same completed path.
    EXPECT_EQ(answer.fileName, root_.toStdString() + "/new.txt");
  }
  QFile kept(root_ + QStringLiteral("/existing.txt"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // Neither 是 nor 否 touched the existing file's content.
  EXPECT_EQ(kept.readAll(), QByteArray("old"));
}

TEST(ToolkitTranslation, MakesTheToolkitsOwnDialogTextsChinese) {
  ASSERT_TRUE(LoadToolkitTranslation()) << "Debian's qt6-translations-l10n is missing";
  // A text from the toolkit's own file dialog, translated through the loaded translation rather
  // than set by Choose.
  const QString translated = QCoreApplication::translate("QFileDialog", "Create New Folder");
  EXPECT_NE(translated, QStringLiteral("Create New Folder"));
  EXPECT_TRUE(translated.contains(QStringLiteral("文件夹"))) << translated.toStdString();
}

}  // namespace
}  // namespace kop
