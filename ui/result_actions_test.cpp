// The actions on a selected result line: the detail line, open (and the
// double click), go to folder, delete, copy and move, the list's context
// menu, the clipboard, dragging a line out and exporting the list, against
// a desktop of the tests' own (ui_test_main.cpp) with the notices recorded.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <csignal>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helpers/kopDialogs.h"
#include "helpers/kopwindows.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/file_changes.h"
#include "platform/places.h"
#include "platform/program_watch.h"
#include "platform/shell.h"
#include "platform/test_failing_reads.h"
#include "platform/test_desktop.h"
#include "platform/test_dialogs.h"
#include "platform/test_file_time.h"
#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

class ResultActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ + "/data");
    form_ = std::make_unique<TForm1>(root_ + "/data/");
    form_->show();
  }
  void TearDown() override {
    form_.reset();
    Searcher.reset();
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
  }

  // A temporary tree on /dev/shm, where a move leaves the tests' own file
  // system; null, with the reason in `why`, where there is none such.
  std::unique_ptr<TempTree> TreeOnAnotherFileSystem(std::string* why) const {
    std::unique_ptr<TempTree> tree = TempTree::TryIn("/dev/shm");
    struct stat here;
    struct stat there;
    if (tree == nullptr) {
      *why = "no /dev/shm";
    } else if (stat(root_.c_str(), &here) == 0 && stat(tree->Root().c_str(), &there) == 0 &&
               here.st_dev == there.st_dev) {
      *why = "/dev/shm is on the same file system";
      tree.reset();
    }
    return tree;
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

  // Opens the list's context menu as a right click on line `row` does (on
  // the blank below the last line for -1) and clicks `entry`; false, with
  // the menu closed, when the entry is disabled.
  bool PickFromMenu(int row, const QString& entry) {
    QWidget* viewport = form_->ListBox1->viewport();
    const QPoint at = row >= 0 ? form_->ListBox1->visualRect(form_->ResultList()->index(row)).center()
                               : QPoint(5, viewport->height() - 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return PickFromOpenMenu(entry);
  }
  // The same through the menu key, which opens the menu on the current line.
  bool PickFromMenuByKeyboard(const QString& entry) {
    form_->ListBox1->setFocus();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), form_->ListBox1->mapToGlobal(QPoint()));
    QApplication::sendEvent(form_->ListBox1, &event);
    return PickFromOpenMenu(entry);
  }
  bool PickFromOpenMenu(const QString& entry) {
    QMenu* menu = form_->ResultMenu();
    EXPECT_TRUE(menu->isVisible());
    bool enabled = false;
    bool found = false;
    for (QAction* action : menu->actions()) {
      if (action->text() != entry) continue;
      found = true;
      enabled = action->isEnabled();
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    EXPECT_TRUE(found) << entry.toStdString();
    if (menu->isVisible()) menu->close();
    return enabled;
  }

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

  // Every name left in `folder`, dot-names included, sorted.
  static std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The save dialog confirms `typed` (as typed, no extension added).
  void SaveDialogAnswers(const std::string& typed) { saveDialog_.answer = {true, typed, 1, root_}; }

  RecordingDialogs dialogs_;
  ScopedDialogs useDialogs_{dialogs_};
  ScriptedSaveDialog saveDialog_;
  ScopedSaveDialog useSaveDialog_{saveDialog_};
  TempTree tree_;
  const std::string root_ = tree_.Root();
  std::unique_ptr<TForm1> form_;
};

TEST_F(ResultActionsTest, SelectingALineByMouseOrKeyboardShowsItsLengthAndTime) {
  // China's time: UTC+8 all year.
  ScopedTimeZone zone("CST-8");
  const std::string small = File("small.txt", std::string(1234, 'x'));
  ASSERT_TRUE(SetModifiedTime(small, 1709600865));  // 2024-03-05 01:07:45 UTC
  const std::string big = File("big.bin", "");
  fs::resize_file(big, (UINT64_C(5) << 30) + 3);       // sparse: no disk taken
  ASSERT_TRUE(SetModifiedTime(big, 1704034800));       // 2023-12-31 15:00:00 UTC
  List({small, big, root_ + "/gone.txt"});

  ClickLine(0);
  EXPECT_EQ(Status(), QStringLiteral("文件长度1234（1.2 KB），最后修改日期2024-03-05 9:07:45"));
  form_->ListBox1->setFocus();
  QTest::keyClick(form_->ListBox1, Qt::Key_Down);
  EXPECT_EQ(Status(), QStringLiteral("文件长度5368709123（5.0 GB），最后修改日期2023-12-31 23:00:00"));
  QTest::keyClick(form_->ListBox1, Qt::Key_Down);
  EXPECT_EQ(Status(), QStringLiteral("文件不存在"));

  // A click on the line already selected shows it again.
  form_->StatusPanel(1)->setText(QStringLiteral("other text"));
  ClickLine(2);
  EXPECT_EQ(Status(), QStringLiteral("文件不存在"));
  EXPECT_TRUE(dialogs_.reports.empty());
}

TEST_F(ResultActionsTest, TimeThatCannotBeEncodedReachesTheErrorReportOncePerSelection) {
  // A time after the year 9999 needs a file system that holds it (tmpfs).
  const std::unique_ptr<TempTree> shm = TempTree::TryIn("/dev/shm");
  if (shm == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string far = shm->Path("far.txt");
  std::ofstream(far) << "x";
  const bool settable = SetModifiedTime(far, INT64_C(253402300800) + 86400);
  List({File("near.txt"), far});
  ClickLine(1);
  ClickLine(1);
  if (!settable) GTEST_SKIP() << "the file system cannot hold a time after 9999";
  ASSERT_EQ(dialogs_.reports.size(), 2u);
  for (const RecordingDialogs::Report& report : dialogs_.reports) {
    EXPECT_EQ(report.text, QStringLiteral("日期编码参数无效."));
  }
}

TEST_F(ResultActionsTest, OpenAndDoubleClickStartTheDefaultApplicationWithTheLinesBytesInTheFilesFolder) {
  const std::string odd = File("sub dir/it's a \"$x\"\n\xff.txt");
  List({File("first.txt"), odd});
  ClickLine(1);
  {
    LaunchWatch watch;
    Press(form_->BitBtn3);
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, odd);
    EXPECT_EQ(launch->folder, fs::canonical(root_ + "/sub dir").string());
  }
  {
    LaunchWatch watch;
    DoubleClickLine(0);
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, root_ + "/first.txt");
    EXPECT_EQ(launch->folder, fs::canonical(root_).string());
    EXPECT_TRUE(watch.RecordNames().empty()) << "one start for the double click";
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{root_ + "/first.txt", odd}));
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(ResultActionsTest, EnterOnALineOpensItAsADoubleClickDoes) {
  List({File("first.txt"), File("second.txt")});
  form_->ListBox1->setFocus();
  QTest::keyClick(form_->ListBox1, Qt::Key_Down);
  QTest::keyClick(form_->ListBox1, Qt::Key_Down);
  ASSERT_EQ(SelectedRow(), 1);
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier},
      {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    LaunchWatch watch;
    QTest::keyClick(form_->ListBox1, key.key, key.modifiers);
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, root_ + "/second.txt");
    EXPECT_TRUE(watch.RecordNames().empty()) << "one start for one key";
  }
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(ResultActionsTest, OpenAndDoubleClickSayWhenNothingCouldOpenTheFileNamingItAndWhy) {
  struct Case {
    const char* name;
    std::string path;
    QString notice;
  };
  // The tests' desktop has no application for PNG pictures, and one for GIF
  // animations that needs a terminal, of which there is none on PATH.
  const ScopedEmptyPath noTerminal;
  const Case cases[] = {
      {"no application for its type", File("picture.png"),
       QStringLiteral("打开失败：picture.png\n没有可打开此类文件（image/png）的应用程序")},
      {"its application needs a terminal", File("animation.gif"),
       QStringLiteral("打开失败：animation.gif\n无法启动“kopsou-test-terminal.desktop”")},
      {"the file is gone", root_ + "/gone 文件.txt", QStringLiteral("打开失败：gone 文件.txt\n文件不存在")},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(c.path);
  List(paths);
  for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
    SCOPED_TRACE(cases[row].name);
    dialogs_.notices.clear();
    LaunchWatch watch;
    ClickLine(row);
    Press(form_->BitBtn3);
    DoubleClickLine(row);
    EXPECT_EQ(dialogs_.notices, std::vector<QString>(2, cases[row].notice));
    EXPECT_TRUE(watch.RecordNames().empty());
  }
  EXPECT_EQ(Lines(), paths);
  EXPECT_TRUE(dialogs_.reports.empty());
}

// A monotonic clock that moves only when told to.
class StillClock : public Clock {
 public:
  double LocalNowDays() override { return 45000.0; }
  std::int64_t MonotonicMicroseconds() override { return nowMicroseconds; }
  std::int64_t nowMicroseconds = 0;
};

TEST_F(ResultActionsTest, OpenSaysSoWhenTheApplicationEndsWithAnErrorAtOnceAndOnlyThen) {
  StillClock clock;
  const ScopedClock useClock(clock);
  const std::string table = File("表格 1.csv", "a,b\n");
  const std::string data = File("data.json", "{}\n");
  const std::string text = File("text.txt");
  List({table, data, text});
  const auto waitForEveryEnd = [] {
    // A safety net, not a measure: the ends come as events.
    return QTest::qWaitFor([] { return ProgramsWatched() == 0; }, 60000);
  };

  // The application starts, and ends with status 3 as soon as it ran.
  ClickLine(0);
  {
    LaunchWatch watch;
    Press(form_->BitBtn3);
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->entry, "failing");
    EXPECT_EQ(launch->path, table);
  }
  ASSERT_TRUE(waitForEveryEnd());
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral(
                                  "打开失败：表格 1.csv\n“kopsou-test-failing.desktop”启动后随即出错退出（退出状态3）")});
  dialogs_.notices.clear();

  // One that ends well says nothing.
  ClickLine(2);
  {
    LaunchWatch watch;
    Press(form_->BitBtn3);
    ASSERT_TRUE(watch.Next().has_value());
  }
  ASSERT_TRUE(waitForEveryEnd());
  EXPECT_TRUE(dialogs_.notices.empty());

  // One that ends with an error long after its start was in use: no failure
  // to open.
  const std::string release = TestDesktop::Install().ReleaseFifo();
  ASSERT_TRUE(fs::exists(release) || mkfifo(release.c_str(), 0600) == 0);
  ClickLine(1);
  Press(form_->BitBtn3);
  EXPECT_EQ(ProgramsWatched(), 1);
  clock.nowMicroseconds = kOpenedAtOnceMicroseconds + 1;
  std::ofstream(release) << "done\n";
  ASSERT_TRUE(waitForEveryEnd());
  EXPECT_TRUE(dialogs_.notices.empty());
  EXPECT_TRUE(dialogs_.reports.empty());
}

TEST_F(ResultActionsTest, GoToShowsTheFileSelectedInTheFileManagerOrElseOpensItsFolder) {
  const std::string file = File("sub dir/report.txt");
  List({file});
  ClickLine(0);
  {
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.Registered());
    Press(form_->BitBtn8);
    const std::optional<FakeFileManager::Call> call = fileManager.NextCall();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->member, QStringLiteral("ShowItems"));
    EXPECT_EQ(call->uris, QStringList{QString::fromStdString("file://" + root_ + "/sub%20dir/report.txt")});
  }
  LaunchWatch watch;
  Press(form_->BitBtn8);
  const std::optional<Launch> launch = watch.Next();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->entry, "folder");
  EXPECT_EQ(launch->path, root_ + "/sub dir");
  EXPECT_EQ(Lines(), std::vector<std::string>{file});
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(ResultActionsTest, DeleteAsksFirstAndRemovesNothingUnlessTheUserConfirms) {
  const std::string file = File("sub dir/报告 \xff.txt", "keep me");
  List({File("other.txt"), file});
  const QString question = QStringLiteral("确定要永久删除“报告 ") + QChar(0xFFFD) +
                           QStringLiteral(".txt”吗？删除后无法恢复。\n位置：") +
                           QString::fromStdString(root_ + "/sub dir");
  ClickLine(1);
  // Any answer but 删除 (取消, Escape, closing the box) keeps the file,
  // from the button and from the menu alike.
  for (const auto& way : {std::function<void()>([&] { Press(form_->BitBtn6); }),
                          std::function<void()>([&] { EXPECT_TRUE(PickFromMenu(1, QStringLiteral("删除"))); })}) {
    dialogs_.questions.clear();
    way();
    ASSERT_EQ(dialogs_.questions.size(), 1u);
    EXPECT_EQ(dialogs_.questions[0].text, question);
    EXPECT_EQ(dialogs_.questions[0].acceptText, QStringLiteral("删除"));
    EXPECT_EQ(Read(file), "keep me");
    EXPECT_TRUE(dialogs_.notices.empty());
  }
  // 移到回收站 can be undone, and asks nothing.
  EXPECT_TRUE(PickFromMenu(0, QStringLiteral("移到回收站")));
  EXPECT_EQ(dialogs_.questions.size(), 1u);
  dialogs_.notices.clear();

  dialogs_.answerYes = true;
  ClickLine(1);
  Press(form_->BitBtn6);
  EXPECT_EQ(dialogs_.questions.size(), 2u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("成功删除")});
  EXPECT_EQ(SelectedRow(), 1);
}

TEST_F(ResultActionsTest, DeleteRemovesTheEntryForGoodAndTellsTheOutcome) {
  // 删除 is answered with 删除 in its question.
  dialogs_.answerYes = true;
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
  EXPECT_EQ(Status(), QStringLiteral("文件不存在"));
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

// While it lives, the process acts as the user nobody where it runs as
// root, whom no folder's permissions stop; unprivileged already otherwise.
class ScopedUnprivileged {
 public:
  static constexpr uid_t kNobody = 65534;
  ScopedUnprivileged() : was_(geteuid()) {
    if (was_ == 0) dropped_ = seteuid(kNobody) == 0;
  }
  ~ScopedUnprivileged() {
    if (dropped_) {
      EXPECT_EQ(seteuid(was_), 0);
    }
  }
  ScopedUnprivileged(const ScopedUnprivileged&) = delete;
  ScopedUnprivileged& operator=(const ScopedUnprivileged&) = delete;
  bool Unprivileged() const { return geteuid() != 0; }

 private:
  uid_t was_;
  bool dropped_ = false;
};

// A delete the system refuses changes nothing: removing an entry needs no
// permission on the file itself, so its mode is never touched.
TEST_F(ResultActionsTest, DeleteThatTheSystemRefusesSaysSoAndLeavesTheFileAsItWas) {
  // 删除 is answered with 删除 in its question.
  dialogs_.answerYes = true;
  const std::string file = File("locked/file.txt");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  if (geteuid() == 0) {
    // The file is nobody's own, its folder root's.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chown(file.c_str(), ScopedUnprivileged::kNobody, ScopedUnprivileged::kNobody), 0);
  } else {
    ASSERT_EQ(chmod((root_ + "/locked").c_str(), 0555), 0);
  }
  List({file});
  ClickLine(0);
  {
    const ScopedUnprivileged asNobody;
    ASSERT_TRUE(asNobody.Unprivileged());
    Press(form_->BitBtn6);
  }
  chmod((root_ + "/locked").c_str(), 0755);
  EXPECT_TRUE(fs::exists(file));
  struct stat facts;
  ASSERT_EQ(stat(file.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0444u);
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("删除失败")});
}

// The local time now as a trash record writes it. The record reads the
// system's real-time clock (gettimeofday, through GLib's real time); so does
// this. std::time reads the clock the kernel advances once a tick, which
// may still tell the past second for a few milliseconds after the real-time
// clock has begun the next.
std::string TrashRecordTimeNow() {
  timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  const std::time_t now = real.tv_sec;
  std::tm local = {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// The device that holds `path`; 0 when it cannot be told.
dev_t DeviceOf(const std::string& path) {
  struct stat facts;
  return stat(path.c_str(), &facts) == 0 ? facts.st_dev : 0;
}

TEST_F(ResultActionsTest, MoveToTrashPutsTheEntryInTheDesktopsTrashWithItsRecord) {
  // The trash of the tests' desktop is $XDG_DATA_HOME/Trash, which takes the
  // entries of the home folder's file system.
  const std::string dataHome = std::getenv("XDG_DATA_HOME");
  const std::string trash = dataHome + "/Trash";
  const char* home = std::getenv("HOME");
  if (home == nullptr || DeviceOf(home) != DeviceOf(root_) || DeviceOf(root_) != DeviceOf(dataHome)) {
    GTEST_SKIP() << "the test's files and the desktop's trash are not on the home folder's file system";
  }
  // Names of this test's own, so that no earlier run's entry is in the way.
  const std::string unique = fs::path(root_).filename().string();
  struct Case {
    const char* name;
    std::string entryName;
    std::string content;
    bool link;
  };
  const Case cases[] = {
      {"a file with a blank in its name", "to trash " + unique + ".txt", "some text\n", false},
      {"a name in GBK", "\xD6\xD0\xCE\xC4 " + unique + ".txt", "gbk\n", false},
      {"a link, which goes as itself", "link " + unique + ".txt", "", true},
  };
  const std::string target = File("target.txt", "the target\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.notices.clear();
    std::string path = root_ + "/sub/" + c.entryName;
    if (c.link) {
      fs::create_directories(root_ + "/sub");
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    } else {
      path = File("sub/" + c.entryName, c.content);
    }
    List({File("other.txt"), path});
    const std::vector<std::string> listed = Lines();
    const std::string before = TrashRecordTimeNow();
    EXPECT_TRUE(PickFromMenu(static_cast<int>(listed.size()) - 1, QStringLiteral("移到回收站")));
    const std::string after = TrashRecordTimeNow();

    EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("成功移到回收站")});
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    const std::string inTrash = trash + "/files/" + c.entryName;
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(inTrash));
      EXPECT_EQ(fs::read_symlink(inTrash), target);
      EXPECT_EQ(Read(target), "the target\n");
    } else {
      EXPECT_EQ(Read(inTrash), c.content);
    }
    const std::string record = Read(trash + "/info/" + c.entryName + ".trashinfo");
    const std::string prefix = "[Trash Info]\nPath=" + FileUriOfPath(path).substr(7) + "\nDeletionDate=";
    ASSERT_EQ(record.substr(0, prefix.size()), prefix);
    const std::string deleted = record.substr(prefix.size());
    ASSERT_EQ(deleted.size(), 20u) << deleted;
    EXPECT_EQ(deleted.back(), '\n');
    EXPECT_GE(deleted.substr(0, 19), before);
    EXPECT_LE(deleted.substr(0, 19), after);
    // The line stays, as after 删除, and stays selected.
    EXPECT_EQ(Lines(), listed);
    EXPECT_EQ(SelectedRow(), static_cast<int>(listed.size()) - 1);

    fs::remove(inTrash);
    fs::remove(trash + "/info/" + c.entryName + ".trashinfo");
    form_->ResultList()->Clear();
  }
  EXPECT_TRUE(dialogs_.reports.empty());
}

TEST_F(ResultActionsTest, MoveToTrashOfAnEntryThatIsGoneSaysItFailed) {
  // 删除 is answered with 删除 in its question.
  dialogs_.answerYes = true;
  const std::string gone = File("gone " + fs::path(root_).filename().string() + ".txt");
  List({gone});
  fs::remove(gone);
  ClickLine(0);
  EXPECT_TRUE(PickFromMenu(0, QStringLiteral("移到回收站")));
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("移到回收站失败")});
  const std::string info = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/info/" +
                           fs::path(gone).filename().string() + ".trashinfo";
  EXPECT_FALSE(fs::exists(info));
  EXPECT_EQ(Lines(), std::vector<std::string>{gone});
  // 删除 stays as it was: it says the same of a file that is gone.
  Press(form_->BitBtn6);
  EXPECT_EQ(dialogs_.notices,
            (std::vector<QString>{QStringLiteral("移到回收站失败"), QStringLiteral("删除失败")}));
}

TEST_F(ResultActionsTest, ClicksBesideTheLinesKeepTheSelectedLineForTheActions) {
  const std::string kept = File("kept.txt");
  List({File("first.txt"), kept});
  QWidget* viewport = form_->ListBox1->viewport();
  const QPoint below(5, viewport->height() - 2);
  const QPoint onKept = form_->ListBox1->visualRect(form_->ResultList()->index(1)).center();
  struct Gesture {
    const char* name;
    std::function<void()> act;
  };
  const Gesture gestures[] = {
      {"click below the last line", [&] { QTest::mouseClick(viewport, Qt::LeftButton, {}, below); }},
      {"Ctrl+click below the last line",
       [&] { QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, below); }},
      {"Ctrl+click on the selected line",
       [&] { QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, onKept); }},
      {"press below the last line, release on it",
       [&] {
         QTest::mousePress(viewport, Qt::LeftButton, {}, below);
         QMouseEvent move(QEvent::MouseMove, onKept, viewport->mapToGlobal(onKept), Qt::NoButton,
                          Qt::LeftButton, {});
         QApplication::sendEvent(viewport, &move);
         QTest::mouseRelease(viewport, Qt::LeftButton, {}, onKept);
       }},
  };
  for (const Gesture& gesture : gestures) {
    SCOPED_TRACE(gesture.name);
    ClickLine(1);
    gesture.act();
    EXPECT_EQ(SelectedRow(), 1);
    LaunchWatch watch;
    Press(form_->BitBtn3);
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, kept);
  }
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(ResultActionsTest, RelativeLinesNameTheFilesOfTheFolderTheirSearchStartedIn) {
  // 删除 is answered with 删除 in its question.
  dialogs_.answerYes = true;
  // The search runs in "work"; then "elsewhere" becomes current (as the
  // folder chooser leaves its folder), which holds files of the same
  // relative names.
  const std::string kept = File("work/tree/kept one.txt", "kept");
  const std::string moved = File("work/tree/moved.txt", "moved");
  const std::string decoyKept = File("elsewhere/tree/kept one.txt", "decoy one");
  const std::string decoyMoved = File("elsewhere/tree/moved.txt", "decoy two");
  fs::create_directories(root_ + "/out");
  const std::string previousFolder = CurrentFolder();
  ASSERT_TRUE(SetCurrentFolder(root_ + "/work"));
  form_->Edit1->setText(QStringLiteral("tree"));
  Press(form_->BitBtn7);
  const std::vector<std::string> listed = Lines();
  const auto rowOf = [&](const std::string& line) {
    return static_cast<int>(std::find(listed.begin(), listed.end(), line) - listed.begin());
  };
  ASSERT_EQ(rowOf("tree/kept one.txt") + rowOf("tree/moved.txt"), 1) << "the lines as listed";
  const int keptRow = rowOf("tree/kept one.txt");
  const std::string keptUri = "file://" + root_ + "/work/tree/kept%20one.txt";

  ASSERT_TRUE(SetCurrentFolder(root_ + "/elsewhere"));
  ClickLine(keptRow);
  saveDialog_.answer = {true, root_ + "/out/copy.txt", 1, root_ + "/elsewhere"};
  Press(form_->BitBtn4);
  EXPECT_EQ(Read(root_ + "/out/copy.txt"), "kept");

  ClickLine(1 - keptRow);
  saveDialog_.answer = {true, root_ + "/out/moved.txt", 1, root_ + "/elsewhere"};
  Press(form_->BitBtn5);
  EXPECT_EQ(Read(root_ + "/out/moved.txt"), "moved");
  EXPECT_FALSE(fs::exists(moved));

  ClickLine(keptRow);
  EXPECT_TRUE(Status().startsWith(QStringLiteral("文件长度4，"))) << Status().toStdString();
  {
    LaunchWatch watch;
    Press(form_->BitBtn3);
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, kept);
    EXPECT_EQ(launch->folder, fs::canonical(root_ + "/work/tree").string());
  }
  {
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.Registered());
    Press(form_->BitBtn8);
    const std::optional<FakeFileManager::Call> call = fileManager.NextCall();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->uris, QStringList{QString::fromStdString(keptUri)});
  }
  // The clipboard and a drag name the file itself, wherever they are pasted.
  form_->ListBox1->setFocus();
  QTest::keyClick(form_->ListBox1, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->data(QStringLiteral("text/uri-list")), QByteArray::fromStdString(keptUri + "\r\n"));
  EXPECT_EQ(copied->text(), QString::fromStdString(kept));
  const std::unique_ptr<QMimeData> dragged(
      form_->ResultList()->mimeData({form_->ResultList()->index(keptRow)}));
  ASSERT_NE(dragged, nullptr);
  EXPECT_EQ(dragged->data(QStringLiteral("text/uri-list")), QByteArray::fromStdString(keptUri + "\r\n"));
  Press(form_->BitBtn6);
  EXPECT_FALSE(fs::exists(kept));

  EXPECT_EQ(Read(decoyKept), "decoy one");
  EXPECT_EQ(Read(decoyMoved), "decoy two");
  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("成功复制"), QStringLiteral("成功移动"),
                                                    QStringLiteral("成功删除")}));
  dialogs_.notices.clear();
  // The list still shows the lines as they were listed, and exports them so.
  SaveDialogAnswers(root_ + "/out/list.txt");
  EXPECT_TRUE(PickFromMenu(-1, QStringLiteral("导出结果列表...")));
  EXPECT_EQ(Read(root_ + "/out/list.txt"), listed[0] + "\n" + listed[1] + "\n");
  EXPECT_EQ(Lines(), listed);
  EXPECT_EQ(form_->ResultList()->index(keptRow).data().toString(), QStringLiteral("tree/kept one.txt"));
  // Its tooltip, shown when the line is too long for the list, names the file.
  EXPECT_EQ(form_->ResultList()->index(keptRow).data(Qt::ToolTipRole).toString(), QString::fromStdString(kept));
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("成功导出")});
  SetCurrentFolder(previousFolder);
  LastSavePath.clear();
}

TEST_F(ResultActionsTest, WithoutASelectionEveryActionDoesNothing) {
  for (const bool withLines : {false, true}) {
    SCOPED_TRACE(withLines);
    if (withLines) List({File("a.txt"), File("b.txt")});
    const std::vector<std::string> listed = Lines();
    form_->StatusPanel(1)->setText(QStringLiteral("before"));
    LaunchWatch watch;
    for (QPushButton* button :
         {form_->BitBtn3, form_->BitBtn4, form_->BitBtn5, form_->BitBtn8, form_->BitBtn6}) {
      Press(button);
    }
    // A double click below the last line touches no line.
    const QPoint below(5, form_->ListBox1->viewport()->height() - 2);
    QTest::mouseDClick(form_->ListBox1->viewport(), Qt::LeftButton, {}, below);
    form_->ListBox1->setFocus();
    QTest::keyClick(form_->ListBox1, Qt::Key_Return);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(form_->ListBox1, Qt::Key_C, Qt::ControlModifier);

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_EQ(Status(), QStringLiteral("before"));
    EXPECT_TRUE(dialogs_.notices.empty());
    EXPECT_TRUE(dialogs_.questions.empty());
    EXPECT_TRUE(dialogs_.reports.empty());
    EXPECT_EQ(Lines(), listed);
    EXPECT_TRUE(fs::exists(root_ + "/a.txt") || !withLines);
    EXPECT_TRUE(watch.RecordNames().empty());
    EXPECT_TRUE(saveDialog_.starts.empty());
  }
}

TEST_F(ResultActionsTest, ActionsDuringASearchWorkOnTheLinesListedSoFar) {
  // 删除 is answered with 删除 in its question.
  dialogs_.answerYes = true;
  const std::string tree = root_ + "/tree";
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) File(std::string("tree/") + name, "12345");
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  form_->Edit1->setText(QString::fromStdString(tree));
  std::string acted;
  int rowsSeen = -1;
  QString detail;
  std::optional<Launch> launch;
  QByteArray copiedUris;
  std::string exportedDuring;
  // At the events after the first hit: one line is listed.
  int frames = 0;
  std::function<void()> atFrame = [&] {
    if (++frames == 2) {
      rowsSeen = form_->ResultList()->rowCount();
      ClickLine(0);
      detail = Status();
      acted = form_->ResultList()->PathBytes(0);
      form_->ListBox1->setFocus();
      QTest::keyClick(form_->ListBox1, Qt::Key_C, Qt::ControlModifier);
      copiedUris = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/uri-list"));
      SaveDialogAnswers(root_ + "/during");
      PickFromMenu(0, QStringLiteral("导出结果列表..."));
      exportedDuring = Read(root_ + "/during.txt");
      LaunchWatch watch;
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
  EXPECT_EQ(copiedUris, QByteArray::fromStdString("file://" + acted + "\r\n"));
  EXPECT_EQ(exportedDuring, acted + "\n");
  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("成功导出"), QStringLiteral("成功删除")}));
  EXPECT_FALSE(fs::exists(acted));
  // The search went on: every file was listed, the deleted one first.
  EXPECT_EQ(form_->ResultList()->rowCount(), 3);
  EXPECT_EQ(form_->ResultList()->PathBytes(0), acted);
  EXPECT_TRUE(dialogs_.reports.empty()) << dialogs_.reports.front().text.toStdString();
  EXPECT_TRUE(Status().startsWith(QStringLiteral("搜索完毕,找到文件3个,"))) << Status().toStdString();
  LastSavePath.clear();
}

TEST_F(ResultActionsTest, CopyAndMoveGoWhereTheSaveDialogSaysWithTheFiltersExtension) {
  const std::string first = File("first.txt", "first");
  const std::string second = File("second.txt", "second");
  fs::create_directories(root_ + "/out");
  List({first, second});
  const std::string previousFolder = CurrentFolder();

  ClickLine(0);
  SaveDialogAnswers(root_ + "/out/copy");
  Press(form_->BitBtn4);
  EXPECT_EQ(Read(root_ + "/out/copy.txt"), "first");
  EXPECT_EQ(Read(first), "first");

  ClickLine(1);
  SaveDialogAnswers(root_ + "/out/moved");
  Press(form_->BitBtn5);
  EXPECT_EQ(Read(root_ + "/out/moved.txt"), "second");
  EXPECT_FALSE(fs::exists(second));

  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("成功复制"), QStringLiteral("成功移动")}));
  // The dialog opens in the home folder every time, filtered by the type.
  EXPECT_EQ(saveDialog_.starts, std::vector<std::string>(2, HomeFolder()));
  ASSERT_EQ(saveDialog_.shownFilters.size(), 1u);
  EXPECT_EQ(saveDialog_.shownFilters[0].pattern, "*.txt");
  EXPECT_EQ(LastSavePath, root_ + "/out/moved.txt");
  // The moved line stays, its file gone.
  EXPECT_EQ(Lines(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(SelectedRow(), 1);
  ClickLine(1);
  EXPECT_EQ(Status(), QStringLiteral("文件不存在"));
  SetCurrentFolder(previousFolder);
  LastSavePath.clear();
}

TEST_F(ResultActionsTest, CopyReplacesAnExistingTargetOnceTheDialogAskedAndMoveRefusesOne) {
  const std::string source = File("source", "new bytes");
  const std::string target = File("target", "old bytes");
  List({source});
  ClickLine(0);
  SaveDialogAnswers(target);
  Press(form_->BitBtn5);
  EXPECT_EQ(Read(source), "new bytes");
  EXPECT_EQ(Read(target), "old bytes");
  // The dialog's question answered 否, the user cancels it.
  saveDialog_.answer = {false, "", 1, root_};
  Press(form_->BitBtn4);
  EXPECT_EQ(Read(target), "old bytes");
  // Answered 是, the dialog confirms the existing name.
  SaveDialogAnswers(target);
  Press(form_->BitBtn4);
  EXPECT_EQ(Read(source), "new bytes");
  EXPECT_EQ(Read(target), "new bytes");
  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("移动失败"), QStringLiteral("复制失败"),
                                                    QStringLiteral("成功复制")}));
  // A file without extension is offered the filter * alone.
  EXPECT_EQ(saveDialog_.shownFilters[0].pattern, "*");
  EXPECT_EQ(NamesIn(root_), (std::vector<std::string>{"data", "source", "target"}));
  // A copy and an export, which replace, have the dialog ask; a move fails
  // on an existing target.
  SaveDialogAnswers(root_ + "/list.txt");
  EXPECT_TRUE(PickFromMenu(0, QStringLiteral("导出结果列表...")));
  EXPECT_EQ(saveDialog_.asksBeforeReplacing, (std::vector<bool>{false, true, true, true}));
}

TEST_F(ResultActionsTest, CancelledDialogMissingSourceAndCopyOntoItselfFailWithTheirNotices) {
  const std::string source = File("source.txt", "precious");
  List({source, root_ + "/missing.txt"});
  struct Case {
    const char* name;
    int row;
    SaveDialogAnswer answer;
    bool alsoMove;
  };
  const Case cases[] = {
      {"cancelled", 0, {false, "", 1, root_}, true},
      {"missing source", 1, {true, root_ + "/target.txt", 1, root_}, true},
      {"copy onto itself", 0, {true, source, 1, root_}, false},
      {"copy onto itself, written otherwise", 0, {true, root_ + "/data/../source", 1, root_}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.notices.clear();
    saveDialog_.answer = c.answer;
    ClickLine(c.row);
    Press(form_->BitBtn4);
    std::vector<QString> expected = {QStringLiteral("复制失败")};
    if (c.alsoMove) {
      Press(form_->BitBtn5);
      expected.push_back(QStringLiteral("移动失败"));
    }
    EXPECT_EQ(dialogs_.notices, expected);
    EXPECT_EQ(Read(source), "precious");
    EXPECT_EQ(NamesIn(root_), (std::vector<std::string>{"data", "source.txt"}));
  }
}

TEST_F(ResultActionsTest, CopyThatFailsOrIsCancelledMidwayLeavesBothSidesAndNoTemporaryFile) {
  const std::string content(3 * 1024 * 1024 + 11, 'c');
  const std::string source = File("big.bin", content);
  const std::string target = File("target.bin", "old target");
  List({source});
  ClickLine(0);
  SaveDialogAnswers(target);
  {
    FailingReadsFileSystem failing(1024 * 1024 + 1);
    ScopedFileSystem use(failing);
    Press(form_->BitBtn4);
  }
  // Progress is shown by name with the total; Cancel there ends the copy.
  dialogs_.cancelAtBytes = 2 * 1024 * 1024;
  Press(form_->BitBtn4);

  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("复制失败"), QStringLiteral("复制失败")}));
  EXPECT_EQ(Read(source), content);
  EXPECT_EQ(Read(target), "old target");
  EXPECT_EQ(NamesIn(root_), (std::vector<std::string>{"big.bin", "data", "target.bin"}));
  ASSERT_EQ(dialogs_.progresses.size(), 2u);
  const RecordingDialogs::Progress& cancelled = dialogs_.progresses[1];
  EXPECT_EQ(cancelled.title, QStringLiteral("复制"));
  EXPECT_EQ(cancelled.fileName, QStringLiteral("big.bin"));
  EXPECT_EQ(cancelled.totalBytes, content.size());
  EXPECT_EQ(cancelled.updates, (std::vector<std::uint64_t>{1 << 20, 2 << 20}));
}

TEST_F(ResultActionsTest, MoveToAnotherFileSystemCopiesThenRemovesAndAFailureKeepsTheSource) {
  std::string why;
  const std::unique_ptr<TempTree> shmTree = TreeOnAnotherFileSystem(&why);
  if (shmTree == nullptr) GTEST_SKIP() << why;
  const std::string shm = shmTree->Root();
  const std::string content(2 * 1024 * 1024 + 3, 'm');
  const std::string first = File("first.bin", content);
  const std::string second = File("second.bin", content);
  List({first, second});

  ClickLine(0);
  SaveDialogAnswers(shm + "/moved");
  Press(form_->BitBtn5);
  const bool moved = !fs::exists(first) && Read(shm + "/moved.bin") == content;

  ClickLine(1);
  SaveDialogAnswers(shm + "/failed");
  {
    FailingReadsFileSystem failing(1024 * 1024);
    ScopedFileSystem use(failing);
    Press(form_->BitBtn5);
  }
  const std::vector<std::string> namesThere = NamesIn(shm);

  EXPECT_TRUE(moved);
  EXPECT_EQ(Read(second), content);
  EXPECT_EQ(namesThere, std::vector<std::string>{"moved.bin"});
  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("成功移动"), QStringLiteral("移动失败")}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{first, second}));
}

TEST_F(ResultActionsTest, MoveWhoseSourceIsReplacedBeforeItsRemovalFailsAndKeepsBoth) {
  std::string why;
  const std::unique_ptr<TempTree> shmTree = TreeOnAnotherFileSystem(&why);
  if (shmTree == nullptr) GTEST_SKIP() << why;
  const std::string shm = shmTree->Root();
  const std::string source = File("report.txt", "the version chosen\n");
  List({source});
  ClickLine(0);
  SaveDialogAnswers(shm + "/moved");
  // An editor saves a new version under the name while the move runs.
  MoveInterlude save = [&] {
    const std::string saved = File("report.txt.new", "the version saved meanwhile\n");
    ASSERT_EQ(rename(saved.c_str(), source.c_str()), 0);
  };
  {
    ScopedMoveInterlude use(save);
    Press(form_->BitBtn5);
  }
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("移动失败：文件已更改")});
  EXPECT_EQ(Read(source), "the version saved meanwhile\n");
  EXPECT_EQ(Read(shm + "/moved.txt"), "the version chosen\n");
  EXPECT_EQ(NamesIn(shm), std::vector<std::string>{"moved.txt"});
}

TEST_F(ResultActionsTest, MenuEntriesRunTheButtonsHandlersOnTheLineUnderThePointer) {
  // 删除 is answered with 删除 in its question.
  dialogs_.answerYes = true;
  const std::vector<std::string> paths = {File("zero.txt", "0"), File("one two.txt", "1"),
                                          File("two.txt", "2"), File("three.txt", "3")};
  List(paths);
  fs::create_directories(root_ + "/out");
  ClickLine(0);

  {
    LaunchWatch watch;
    EXPECT_TRUE(PickFromMenu(1, QStringLiteral("打开")));
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, paths[1]);
    EXPECT_EQ(SelectedRow(), 1);
    // The line became the selected line: the detail line shows its file.
    EXPECT_TRUE(Status().startsWith(QStringLiteral("文件长度1，"))) << Status().toStdString();
  }
  {
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.Registered());
    EXPECT_TRUE(PickFromMenu(1, QStringLiteral("转到")));
    const std::optional<FakeFileManager::Call> call = fileManager.NextCall();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->uris, QStringList{QString::fromStdString("file://" + root_ + "/one%20two.txt")});
  }
  SaveDialogAnswers(root_ + "/out/copied");
  EXPECT_TRUE(PickFromMenu(2, QStringLiteral("复制...")));
  EXPECT_EQ(Read(root_ + "/out/copied.txt"), "2");
  SaveDialogAnswers(root_ + "/out/moved");
  EXPECT_TRUE(PickFromMenu(3, QStringLiteral("移动...")));
  EXPECT_EQ(Read(root_ + "/out/moved.txt"), "3");
  EXPECT_FALSE(fs::exists(paths[3]));
  // The menu key opens the menu on the selected line.
  ClickLine(0);
  EXPECT_TRUE(PickFromMenuByKeyboard(QStringLiteral("删除")));
  EXPECT_FALSE(fs::exists(paths[0]));

  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("成功复制"), QStringLiteral("成功移动"),
                                                    QStringLiteral("成功删除")}));
  EXPECT_EQ(saveDialog_.starts, std::vector<std::string>(2, HomeFolder()));
  EXPECT_EQ(Lines(), paths);
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_TRUE(dialogs_.reports.empty());
  LastSavePath.clear();
}

TEST_F(ResultActionsTest, MenuBelowTheLinesOffersOnlyTheExportAndChangesNoSelection) {
  List({File("a.txt"), File("b.txt")});
  ClickLine(1);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  LaunchWatch watch;
  for (const char* entry : {"预览", "打开", "转到", "复制路径", "复制...", "移动...", "删除", "移到回收站"}) {
    SCOPED_TRACE(entry);
    EXPECT_FALSE(PickFromMenu(-1, QString::fromUtf8(entry)));
  }
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_TRUE(fs::exists(root_ + "/b.txt"));
  EXPECT_TRUE(watch.RecordNames().empty());
  EXPECT_TRUE(saveDialog_.starts.empty());
  EXPECT_TRUE(dialogs_.notices.empty());
  EXPECT_TRUE(dialogs_.questions.empty());
  // Ctrl+C is not held back by the disabled entry.
  form_->ListBox1->setFocus();
  QTest::keyClick(form_->ListBox1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(root_ + "/b.txt"));

  saveDialog_.answer = {false, "", 1, root_};
  EXPECT_TRUE(PickFromMenu(-1, QStringLiteral("导出结果列表...")));
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("导出失败")});
  EXPECT_EQ(SelectedRow(), 1);
}

TEST_F(ResultActionsTest, CopyPathAndCtrlCPutTheFileOnTheClipboardFromItsExactBytes) {
  // A blank, a "%" and a byte that is not UTF-8.
  const std::string odd = File("a b%c\xff.txt");
  List({File("plain.txt"), odd});
  const QByteArray uri = QByteArray::fromStdString("file://" + root_ + "/a%20b%25c%FF.txt");
  const QString shown = QString::fromStdString(root_ + "/a b%c") + QChar(0xFFFD) + QStringLiteral(".txt");
  const std::function<void()> ways[] = {
      [&] { EXPECT_TRUE(PickFromMenu(1, QStringLiteral("复制路径"))); },
      [&] {
        ClickLine(1);
        form_->ListBox1->setFocus();
        QTest::keyClick(form_->ListBox1, Qt::Key_C, Qt::ControlModifier);
      },
  };
  for (const std::function<void()>& copy : ways) {
    ClickLine(0);
    QGuiApplication::clipboard()->clear();
    copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), shown);
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), uri + "\r\n");
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + uri);
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{root_ + "/plain.txt", odd}));
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(ResultActionsTest, DraggingALineOffersItsFileAsAUriListAndTextAndKeepsTheLine) {
  const std::string odd = File("a b%c\xff.txt");
  List({File("plain.txt"), odd});
  QWidget* viewport = form_->ListBox1->viewport();
  const QPoint start = form_->ListBox1->visualRect(form_->ResultList()->index(1)).center();
  QTest::mousePress(viewport, Qt::LeftButton, {}, start);
  // The first move arms the drag, the next one past the drag distance
  // starts it; the offscreen platform ends a drag at once, undropped.
  for (const QPoint& to : {start + QPoint(1, 0), start + QPoint(QApplication::startDragDistance() + 20, 0)}) {
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
  }
  // The finished drag waits for its deferred deletion until events flow.
  const QDrag* drag = form_->ListBox1->findChild<QDrag*>();
  ASSERT_NE(drag, nullptr);
  ASSERT_NE(drag->mimeData(), nullptr);
  EXPECT_EQ(drag->mimeData()->data(QStringLiteral("text/uri-list")),
            QByteArray::fromStdString("file://" + root_ + "/a%20b%25c%FF.txt\r\n"));
  EXPECT_EQ(drag->mimeData()->text(),
            QString::fromStdString(root_ + "/a b%c") + QChar(0xFFFD) + QStringLiteral(".txt"));
  // A drop may copy or link the file, never move it out of the list.
  EXPECT_EQ(drag->supportedActions(), Qt::CopyAction | Qt::LinkAction);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Lines(), (std::vector<std::string>{root_ + "/plain.txt", odd}));
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_TRUE(fs::exists(odd));
}

TEST_F(ResultActionsTest, ALongLineKeepsItsFileNameInViewAndShowsItsPathAsATooltip) {
  // Folders far wider than the list together, then a name with a byte that
  // is not UTF-8; and a name wider than the list on its own.
  std::string folders;
  for (int i = 0; i < 12; ++i) folders += "文件夹 folder " + std::to_string(i) + "/";
  const std::string longPath = File(folders + "终点 report\xff.txt");
  const std::string longName = File("short/" + std::string(60, 'n') + "名字" + std::string(60, 'm') + ".txt");
  const std::string shortPath = File("short.txt");
  List({shortPath, longPath, longName});
  ResultListView* view = form_->ListBox1;
  QWidget* viewport = view->viewport();
  viewport->grab();
  const QStringList painted = view->Painted().texts;
  ASSERT_EQ(painted.size(), 3);
  const QString shownLong = form_->ResultList()->index(1).data().toString();
  const QString shownName = form_->ResultList()->index(2).data().toString();
  ASSERT_TRUE(shownLong.endsWith(QStringLiteral("/终点 report\uFFFD.txt")));

  EXPECT_EQ(painted[0], QString::fromStdString(shortPath));
  // The folders give way; the start of the path and the whole name stay.
  EXPECT_TRUE(painted[1].startsWith(QString::fromStdString(root_.substr(0, 8)))) << painted[1].toStdString();
  EXPECT_TRUE(painted[1].endsWith(QStringLiteral("\u2026/终点 report\uFFFD.txt"))) << painted[1].toStdString();
  // A name too wide on its own keeps its start and its extension.
  EXPECT_TRUE(painted[2].startsWith(QStringLiteral("\u2026/nnnn"))) << painted[2].toStdString();
  EXPECT_TRUE(painted[2].endsWith(QStringLiteral("mmmm.txt"))) << painted[2].toStdString();
  const QFontMetrics metrics(view->font());
  for (const QString& text : {painted[1], painted[2]}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_LE(metrics.horizontalAdvance(text), viewport->width());
    EXPECT_GT(metrics.horizontalAdvance(text), viewport->width() * 9 / 10) << "the room is used";
  }

  // Hovering: a line shown whole has nothing more to tell; an elided line
  // shows its whole path.
  const auto hover = [&](int row) {
    const QPoint at = view->visualRect(form_->ResultList()->index(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    return help.isAccepted();
  };
  EXPECT_FALSE(hover(0));
  EXPECT_FALSE(QToolTip::isVisible());
  for (const int row : {1, 2}) {
    EXPECT_TRUE(hover(row));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), row == 1 ? shownLong : shownName);
  }
  QToolTip::hideText();

  // Copying and dragging the line carry its exact bytes.
  ClickLine(1);
  form_->ListBox1->setFocus();
  QTest::keyClick(form_->ListBox1, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->text(), shownLong);
  EXPECT_TRUE(copied->data(QStringLiteral("text/uri-list")).endsWith("/%E7%BB%88%E7%82%B9%20report%FF.txt\r\n"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{shortPath, longPath, longName}));
}

TEST_F(ResultActionsTest, ExportWritesEveryLineAsExactBytesAndAFailureKeepsTheOldFile) {
  const std::vector<std::string> paths = {File("b b.txt"), File("a\xff%.txt"), root_ + "/gone.txt",
                                          File("c.txt")};
  List(paths);
  ClickLine(2);
  const std::string expected = paths[0] + "\n" + paths[1] + "\n" + paths[2] + "\n" + paths[3] + "\n";
  const std::string exported = root_ + "/list.txt";

  // The name is completed with the filter's extension.
  SaveDialogAnswers(root_ + "/list");
  EXPECT_TRUE(PickFromMenu(-1, QStringLiteral("导出结果列表...")));
  EXPECT_EQ(Read(exported), expected);
  EXPECT_EQ(saveDialog_.starts, std::vector<std::string>{HomeFolder()});
  ASSERT_EQ(saveDialog_.shownFilters.size(), 1u);
  EXPECT_EQ(saveDialog_.shownFilters[0].pattern, "*.txt");

  // An existing file is replaced, from the menu of a line as well.
  std::ofstream(exported, std::ios::binary) << "old list\n";
  SaveDialogAnswers(exported);
  EXPECT_TRUE(PickFromMenu(0, QStringLiteral("导出结果列表...")));
  EXPECT_EQ(Read(exported), expected);

  // A write that the system refuses midway (here the file-size limit, which
  // binds root too) leaves the old file whole and no temporary file.
  std::ofstream(exported, std::ios::binary) << "old list\n";
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 16;
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool picked = PickFromMenu(0, QStringLiteral("导出结果列表..."));
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_TRUE(picked);
  EXPECT_EQ(Read(exported), "old list\n");

  // A cancelled dialog writes nothing.
  saveDialog_.answer = {false, "", 1, root_};
  EXPECT_TRUE(PickFromMenu(0, QStringLiteral("导出结果列表...")));
  EXPECT_EQ(Read(exported), "old list\n");

  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("成功导出"), QStringLiteral("成功导出"),
                                                    QStringLiteral("导出失败"), QStringLiteral("导出失败")}));
  EXPECT_EQ(NamesIn(root_), (std::vector<std::string>{"a\xff%.txt", "b b.txt", "c.txt", "data", "list.txt"}));
  EXPECT_EQ(Lines(), paths);
  EXPECT_EQ(SelectedRow(), 0);
  LastSavePath.clear();
}

// Every entry below `folder` (links not followed) with what it is: a
// link's target, a file's content, or a folder.
std::map<std::string, std::string> EntriesBelow(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::path& path = entry.path();
    if (entry.is_symlink()) {
      entries[path.string()] = "link to " + fs::read_symlink(path).string();
    } else if (entry.is_directory()) {
      entries[path.string()] = "folder";
    } else {
      std::ifstream in(path, std::ios::binary);
      entries[path.string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

std::vector<std::string> NamesInTrash() {
  std::vector<std::string> names;
  const std::string files = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files";
  if (!fs::exists(files)) return names;
  for (const auto& entry : fs::directory_iterator(files)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save dialog that runs `whileOpen` before it confirms `answer`, as if the
// file changed while the user picked a target.
class SaveDialogMeanwhile : public SaveDialog {
 public:
  SaveDialogAnswer Choose(const std::string& startFolder, const std::vector<SaveDialogFilter>& filters,
                          bool askBeforeReplacing) override {
    (void)startFolder, (void)filters, (void)askBeforeReplacing;
    ++shown;
    if (whileOpen) whileOpen();
    return answer;
  }
  std::function<void()> whileOpen;
  SaveDialogAnswer answer;
  int shown = 0;
};

class ChangedFileTest : public ResultActionsTest {
 protected:
  // A full search of `folder` for *.txt files, as the window runs one.
  void SearchFolder(const std::string& folder) {
    form_->Edit1->setText(QString::fromStdString(folder));
    form_->ComboBox1->setEditText(QStringLiteral("*.txt"));
    form_->Edit2->clear();
    Press(form_->BitBtn7);
  }
  int RowOf(const std::string& path) const {
    const std::vector<std::string> lines = Lines();
    const auto found = std::find(lines.begin(), lines.end(), path);
    EXPECT_NE(found, lines.end()) << "not listed: " << path;
    return static_cast<int>(found - lines.begin());
  }
  void Replace(const std::string& path, const std::function<void(const std::string& newPath)>& make) {
    make(path + ".new");
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  }
};

TEST_F(ChangedFileTest, EveryActionOnALineWhoseFileWasReplacedSinceTheSearchSaysSoAndTouchesNothing) {
  // 删除 is answered with 删除 in its question.
  dialogs_.answerYes = true;
  // Readable by its owner only, outside the searched folder.
  const std::string secret = File("outside/secret.txt", "secret text\n");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string tree = root_ + "/tree";
  const std::string linked = File("tree/linked.txt", "listed\n");
  const std::string saved = File("tree/saved.txt", "listed\n");
  const std::string inSwappedFolder = File("tree/sub/in swapped folder.txt", "listed\n");
  const std::string folder = File("tree/folder.txt", "listed\n");
  SearchFolder(tree);
  ASSERT_EQ(form_->ResultList()->rowCount(), 4);

  // After the search: a link to the secret file, a new version saved over
  // the file, its folder swapped for another, a folder in its place.
  Replace(linked, [&](const std::string& p) { ASSERT_EQ(symlink(secret.c_str(), p.c_str()), 0); });
  Replace(saved, [](const std::string& p) { std::ofstream(p, std::ios::binary) << "new version\n"; });
  fs::rename(tree + "/sub", tree + "/sub.old");
  File("tree/sub/in swapped folder.txt", "another\n");
  fs::remove(folder);
  fs::create_directory(folder);
  const std::map<std::string, std::string> before = EntriesBelow(root_);
  const std::vector<std::string> trashBefore = NamesInTrash();
  SaveDialogAnswers(root_ + "/target");

  struct Action {
    const char* name;
    std::function<void()> run;
  };
  const Action actions[] = {
      {"打开", [&] { Press(form_->BitBtn3); }},
      {"复制", [&] { Press(form_->BitBtn4); }},
      {"移动", [&] { Press(form_->BitBtn5); }},
      {"删除", [&] { Press(form_->BitBtn6); }},
      {"移到回收站", [&] { EXPECT_TRUE(PickFromMenu(SelectedRow(), QStringLiteral("移到回收站"))); }},
  };
  LaunchWatch watch;
  for (const std::string& path : {linked, saved, inSwappedFolder, folder}) {
    for (const Action& action : actions) {
      SCOPED_TRACE(path + ", " + action.name);
      form_->ListBox1->clearSelection();
      form_->StatusPanel(1)->setText(QStringLiteral("before"));
      ClickLine(RowOf(path));
      EXPECT_EQ(Status(), QStringLiteral("文件已更改"));
      form_->StatusPanel(1)->setText(QStringLiteral("before"));
      action.run();
      EXPECT_EQ(Status(), QStringLiteral("文件已更改"));
    }
  }
  EXPECT_EQ(EntriesBelow(root_), before);
  EXPECT_EQ(NamesInTrash(), trashBefore);
  EXPECT_TRUE(watch.RecordNames().empty());
  // No target was asked for, no notice shown.
  EXPECT_TRUE(saveDialog_.starts.empty());
  EXPECT_TRUE(dialogs_.notices.empty());
  EXPECT_TRUE(dialogs_.reports.empty());
  EXPECT_EQ(form_->ResultList()->rowCount(), 4);
}

TEST_F(ChangedFileTest, AFileReplacedWhileTheSaveDialogIsOpenIsNeitherCopiedNorMoved) {
  const std::string tree = root_ + "/tree";
  const std::string file = File("tree/file.txt", "listed\n");
  SearchFolder(tree);
  ASSERT_EQ(form_->ResultList()->rowCount(), 1);
  SaveDialogMeanwhile dialog;
  const ScopedSaveDialog useDialog(dialog);
  dialog.answer = {true, root_ + "/target.txt", 1, root_};
  int replaced = 0;
  dialog.whileOpen = [&] {
    Replace(file,
            [&](const std::string& p) { std::ofstream(p, std::ios::binary) << "version " << ++replaced; });
  };
  for (QPushButton* button : {form_->BitBtn4, form_->BitBtn5}) {
    SCOPED_TRACE(button->text().toStdString());
    ClickLine(0);
    // The line still names its file when the button is pressed.
    ASSERT_TRUE(Status().startsWith(QStringLiteral("文件长度"))) << Status().toStdString();
    Press(button);
    EXPECT_EQ(Status(), QStringLiteral("文件已更改"));
    EXPECT_FALSE(fs::exists(root_ + "/target.txt"));
    // A new search lists the file that is there now.
    SearchFolder(tree);
  }
  EXPECT_EQ(dialog.shown, 2);
  EXPECT_EQ(Read(file), "version 2");
  EXPECT_TRUE(dialogs_.notices.empty());
  LastSavePath.clear();
}

TEST_F(ChangedFileTest, ALineWhoseFileIsTheListedOneStillActsAndAGoneFileFailsAsBefore) {
  // 删除 is answered with 删除 in its question.
  dialogs_.answerYes = true;
  const std::string tree = root_ + "/tree";
  const std::string target = File("tree/target.txt", "target\n");
  const std::string link = tree + "/link.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string written = File("tree/written.txt", "listed\n");
  const std::string gone = File("tree/gone.txt", "listed\n");
  const std::string trashed = File("tree/trashed " + fs::path(root_).filename().string() + ".txt");
  SearchFolder(tree);
  ASSERT_EQ(form_->ResultList()->rowCount(), 5);

  // Written to in place: the same file, longer now.
  std::ofstream(written, std::ios::binary | std::ios::app) << "and more\n";
  ClickLine(RowOf(written));
  EXPECT_TRUE(Status().startsWith(QStringLiteral("文件长度16，"))) << Status().toStdString();
  // A link is listed as itself, and opens as before.
  {
    LaunchWatch watch;
    ClickLine(RowOf(link));
    Press(form_->BitBtn3);
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->path, link);
  }
  fs::remove(gone);
  ClickLine(RowOf(gone));
  Press(form_->BitBtn6);
  ClickLine(RowOf(written));
  Press(form_->BitBtn6);
  ClickLine(RowOf(trashed));
  EXPECT_TRUE(PickFromMenu(RowOf(trashed), QStringLiteral("移到回收站")));
  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("删除失败"), QStringLiteral("成功删除"),
                                                    QStringLiteral("成功移到回收站")}));
  EXPECT_FALSE(fs::exists(written));
  EXPECT_FALSE(fs::exists(trashed));
  const std::string inTrash =
      std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/" + fs::path(trashed).filename().string();
  fs::remove(inTrash);
  fs::remove(std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/info/" +
             fs::path(trashed).filename().string() + ".trashinfo");
}

TEST_F(ChangedFileTest, TheTrashChecksTheListedIdentityJustBeforeItMovesTheEntry) {
  const std::string path = File("file " + fs::path(root_).filename().string() + ".txt", "listed\n");
  const std::optional<EntryIdentity> listed = IdentityOfEntry(path);
  ASSERT_TRUE(listed.has_value());
  Replace(path, [](const std::string& p) { std::ofstream(p, std::ios::binary) << "new version\n"; });
  const std::vector<std::string> trashBefore = NamesInTrash();
  EXPECT_EQ(MoveListedEntryToTrash(path, *listed), ListedChange::kChanged);
  EXPECT_EQ(Read(path), "new version\n");
  EXPECT_EQ(NamesInTrash(), trashBefore);
}

}  // namespace
}  // namespace kop
