// The actions on a selected result line: the detail line, open (and the
// double click), go to folder and delete, against a desktop of the tests'
// own (ui_test_main.cpp) with the notices recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/test_desktop.h"
#include "platform/test_dialogs.h"
#include "platform/test_file_time.h"
#include "ui/Unit1.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"

namespace {

namespace fs = std::filesystem;

class ResultActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kopsou-actions-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ + "/data");
    form_ = std::make_unique<TForm1>(root_ + "/data/");
    form_->show();
  }
  void TearDown() override {
    form_.reset();
    Searcher.reset();
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  std::string File(const std::string& name, const std::string& content = "content\n") {
    const std::string path = root_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Lists `paths` as a search would.
  void List(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) form_->ResultList()->Append(path);
    form_->ResultList()->Publish();
  }

  void ClickLine(int row) {
    const QRect line = form_->ListBox1->visualRect(form_->ResultList()->index(row));
    QTest::mouseClick(form_->ListBox1->viewport(), Qt::LeftButton, {}, line.center());
  }
  void DoubleClickLine(int row) {
    const QRect line = form_->ListBox1->visualRect(form_->ResultList()->index(row));
    ClickLine(row);
    QTest::mouseDClick(form_->ListBox1->viewport(), Qt::LeftButton, {}, line.center());
  }
  void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  QString Status() const { return form_->StatusPanel(1)->text(); }
  int SelectedRow() const {
    const QModelIndexList rows = form_->ListBox1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int row = 0; row < form_->ResultList()->rowCount(); ++row) {
      lines.push_back(form_->ResultList()->PathBytes(row));
    }
    return lines;
  }

  kop::RecordingDialogs dialogs_;
  kop::ScopedDialogs useDialogs_{dialogs_};
  std::string root_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(ResultActionsTest, SelectingALineByMouseOrKeyboardShowsItsLengthAndTime) {
  // China's time: UTC+8 all year.
  kop::ScopedTimeZone zone("CST-8");
  const std::string small = File("small.txt", std::string(1234, 'x'));
  ASSERT_TRUE(kop::SetModifiedTime(small, 1709600865));  // 2024-03-05 01:07:45 UTC
  const std::string big = File("big.bin", "");
  fs::resize_file(big, (UINT64_C(5) << 30) + 3);  // sparse: no disk taken
  ASSERT_TRUE(kop::SetModifiedTime(big, 1704034800));  // 2023-12-31 15:00:00 UTC
  List({small, big, root_ + "/gone.txt"});

  ClickLine(0);
  EXPECT_EQ(Status(), QStringLiteral("文件长度1234，最后修改日期2024-03-05 9:07:45:07"));
  form_->ListBox1->setFocus();
  QTest::keyClick(form_->ListBox1, Qt::Key_Down);
  EXPECT_EQ(Status(), QStringLiteral("文件长度5368709123，最后修改日期2023-12-31 23:00:00:00"));
  QTest::keyClick(form_->ListBox1, Qt::Key_Down);
  EXPECT_EQ(Status(), QStringLiteral("文件长度-1，最后修改日期1899-12-30 0:00:00:00"));

  // A click on the line already selected shows it again.
  form_->StatusPanel(1)->setText(QStringLiteral("other text"));
  ClickLine(2);
  EXPECT_EQ(Status(), QStringLiteral("文件长度-1，最后修改日期1899-12-30 0:00:00:00"));
  EXPECT_TRUE(dialogs_.reports.empty());
}

TEST_F(ResultActionsTest, TimeThatCannotBeEncodedReachesTheErrorReportOncePerSelection) {
  // A time after the year 9999 needs a file system that holds it (tmpfs).
  std::string pattern = "/dev/shm/kopsou-actions-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string far = pattern + "/far.txt";
  std::ofstream(far) << "x";
  const bool settable = kop::SetModifiedTime(far, INT64_C(253402300800) + 86400);
  List({File("near.txt"), far});
  ClickLine(1);
  ClickLine(1);
  fs::remove_all(pattern);
  if (!settable) GTEST_SKIP() << "the file system cannot hold a time after 9999";
  ASSERT_EQ(dialogs_.reports.size(), 2u);
  for (const kop::RecordingDialogs::Report& report : dialogs_.reports) {
    EXPECT_EQ(report.text, QStringLiteral("日期编码参数无效."));
  }
}

TEST_F(ResultActionsTest, OpenAndDoubleClickStartTheDefaultApplicationWithTheLinesBytes) {
  const std::string odd = File("it's a \"$x\"\n\xff.txt");
  List({File("first.txt"), odd});
  ClickLine(1);
  {
    kop::LaunchWatch watch;
    Press(form_->BitBtn3);
    const std::optional<kop::Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, odd);
  }
  {
    kop::LaunchWatch watch;
    DoubleClickLine(0);
    const std::optional<kop::Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, root_ + "/first.txt");
    EXPECT_TRUE(watch.RecordNames().empty()) << "one start for the double click";
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{root_ + "/first.txt", odd}));
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(ResultActionsTest, GoToShowsTheFileSelectedInTheFileManagerOrElseOpensItsFolder) {
  const std::string file = File("sub dir/report.txt");
  List({file});
  ClickLine(0);
  {
    kop::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.Registered());
    Press(form_->BitBtn8);
    const std::optional<kop::FakeFileManager::Call> call = fileManager.NextCall();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->member, QStringLiteral("ShowItems"));
    EXPECT_EQ(call->uris, QStringList{QString::fromStdString("file://" + root_ + "/sub%20dir/report.txt")});
  }
  kop::LaunchWatch watch;
  Press(form_->BitBtn8);
  const std::optional<kop::Launch> launch = watch.Next();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->entry, "folder");
  EXPECT_EQ(launch->path, root_ + "/sub dir");
  EXPECT_EQ(Lines(), std::vector<std::string>{file});
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(ResultActionsTest, DeleteRemovesTheEntryForGoodAndTellsTheOutcome) {
  const std::string readOnly = File("read-only.txt");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::string target = File("target.txt");
  const std::string link = root_ + "/link.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  fs::create_directories(root_ + "/a folder.txt");
  List({readOnly, link, root_ + "/a folder.txt"});
  const std::vector<std::string> listed = Lines();

  ClickLine(0);
  Press(form_->BitBtn6);
  EXPECT_FALSE(fs::exists(fs::symlink_status(readOnly)));
  // The line stays; its file is gone now.
  ClickLine(0);
  EXPECT_EQ(Status(), QStringLiteral("文件长度-1，最后修改日期1899-12-30 0:00:00:00"));
  Press(form_->BitBtn6);

  ClickLine(1);
  Press(form_->BitBtn6);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_EQ(fs::file_size(target), 8u);

  ClickLine(2);
  Press(form_->BitBtn6);
  EXPECT_TRUE(fs::is_directory(root_ + "/a folder.txt"));

  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("成功删除"), QStringLiteral("删除失败"),
                                                     QStringLiteral("成功删除"), QStringLiteral("删除失败")}));
  EXPECT_EQ(Lines(), listed);
  EXPECT_EQ(SelectedRow(), 2);
}

TEST_F(ResultActionsTest, DeleteThatTheSystemRefusesSaysSo) {
  if (geteuid() == 0) GTEST_SKIP() << "root removes entries from any folder";
  const std::string file = File("locked/file.txt");
  ASSERT_EQ(chmod((root_ + "/locked").c_str(), 0555), 0);
  List({file});
  ClickLine(0);
  Press(form_->BitBtn6);
  chmod((root_ + "/locked").c_str(), 0755);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("删除失败")});
}

TEST_F(ResultActionsTest, WithoutASelectionEveryActionDoesNothing) {
  for (const bool withLines : {false, true}) {
    SCOPED_TRACE(withLines);
    if (withLines) List({File("a.txt"), File("b.txt")});
    const std::vector<std::string> listed = Lines();
    form_->StatusPanel(1)->setText(QStringLiteral("before"));
    kop::LaunchWatch watch;
    for (QPushButton* button : {form_->BitBtn3, form_->BitBtn8, form_->BitBtn6}) Press(button);
    // A double click below the last line touches no line.
    const QPoint below(5, form_->ListBox1->viewport()->height() - 2);
    QTest::mouseDClick(form_->ListBox1->viewport(), Qt::LeftButton, {}, below);
    form_->ListBox1->setFocus();
    QTest::keyClick(form_->ListBox1, Qt::Key_Return);

    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_EQ(Status(), QStringLiteral("before"));
    EXPECT_TRUE(dialogs_.notices.empty());
    EXPECT_TRUE(dialogs_.reports.empty());
    EXPECT_EQ(Lines(), listed);
    EXPECT_TRUE(fs::exists(root_ + "/a.txt") || !withLines);
    EXPECT_TRUE(watch.RecordNames().empty());
  }
}

TEST_F(ResultActionsTest, ActionsDuringASearchWorkOnTheLinesListedSoFar) {
  const std::string tree = root_ + "/tree";
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) File(std::string("tree/") + name, "12345");
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  form_->Edit1->setText(QString::fromStdString(tree));
  std::string acted;
  int rowsSeen = -1;
  QString detail;
  std::optional<kop::Launch> launch;
  // At the events after the first hit: one line is listed.
  int frames = 0;
  std::function<void()> atFrame = [&] {
    if (++frames == 2) {
      rowsSeen = form_->ResultList()->rowCount();
      ClickLine(0);
      detail = Status();
      acted = form_->ResultList()->PathBytes(0);
      kop::LaunchWatch watch;
      Press(form_->BitBtn3);
      launch = watch.Next();
      Press(form_->BitBtn6);
    }
    if (frames < 2) QMetaObject::invokeMethod(form_.get(), atFrame, Qt::QueuedConnection);
  };
  QMetaObject::invokeMethod(form_.get(), atFrame, Qt::QueuedConnection);
  Press(form_->BitBtn7);

  EXPECT_EQ(rowsSeen, 1);
  EXPECT_TRUE(detail.startsWith(QStringLiteral("文件长度5，最后修改日期"))) << detail.toStdString();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->path, acted);
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("成功删除")});
  EXPECT_FALSE(fs::exists(acted));
  // The search went on: every file was listed, the deleted one first.
  EXPECT_EQ(form_->ResultList()->rowCount(), 3);
  EXPECT_EQ(form_->ResultList()->PathBytes(0), acted);
  EXPECT_TRUE(dialogs_.reports.empty()) << dialogs_.reports.front().text.toStdString();
  EXPECT_TRUE(Status().startsWith(QStringLiteral("搜索完毕,找到文件3个,"))) << Status().toStdString();
}

}  // namespace
