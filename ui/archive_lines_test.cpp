// Members of archives in the window: real archives made on the spot and
// searched through the real reader, their lines, the detail line, the check
// box of 更多条件 that turns them on and off, the summary of archives not read
// to their end, and what each action does on a member line.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDrag>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "documents/test_documents.h"
#include "helpers/kopDialogs.h"
#include "platform/dialogs.h"
#include "platform/document_text.h"
#include "platform/places.h"
#include "platform/test_desktop.h"
#include "platform/test_dialogs.h"
#include "platform/test_file_time.h"
#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/more_criteria_dialog.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

// Points the settings store at `folder` while it lives, so that the check
// box one test clears is no other test's.
class ScopedConfigHome {
 public:
  explicit ScopedConfigHome(const std::string& folder) {
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) previous_ = config;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  ~ScopedConfigHome() {
    if (previous_) {
      setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Every entry below `folder` (links not followed) with its content, "/" for
// a folder.
std::map<std::string, std::string> EntriesBelow(const std::string& folder) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (entry.is_directory()) {
      entries[path] = "/";
    } else {
      std::ifstream in(path, std::ios::binary);
      entries[path] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

constexpr char kRefused[] = "不能移动或删除压缩包内的文件";
// 报告.txt in GBK, as a zip without the UTF-8 flag keeps it.
const std::string kGbkName = "\xB1\xA8\xB8\xE6.txt";
// The time the archive writer gives every member: 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kMemberSeconds = 1700000000;

class ArchiveLinesTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = top_.Path("tree");
    top_.Folder("tree");
    top_.Folder("data");
    configHome_ = std::make_unique<ScopedConfigHome>(top_.Path("config"));
    OpenWindow();
  }
  // A new run of the window, which loads the criteria at its start.
  void OpenWindow() {
    form_.reset();
    Searcher.reset();
    form_ = std::make_unique<TForm1>(top_.Path("data") + "/");
    form_->show();
    Searcher->Documents().SetReaderProgram(KOPSOU_READER);
    // Events come through at the search's reports alone, never by the clock.
    Searcher->HeartbeatIntervalMilliseconds = std::numeric_limits<std::int64_t>::max();
  }
  void TearDown() override {
    form_.reset();
    Searcher.reset();
    configHome_.reset();
    EXPECT_TRUE(dialogs_.reports.empty())
        << (dialogs_.reports.empty() ? "" : dialogs_.reports[0].text.toStdString());
    LastSavePath.clear();
  }

  // The archives most tests search: a zip with a GBK-named member, a
  // tar.gz with a member in a folder, and a plain file.
  void MakeArchives() {
    std::ostringstream zip;
    test::WriteStoredArchive(zip, {{kGbkName, "a needle"}, {"other.txt", "nothing"}});
    top_.File("tree/资料.zip", zip.str());
    top_.File("tree/sub/b.tar.gz",
              test::MadeArchive(test::ArchiveKind::kTarGz, {{"x/needle.txt", std::string(1536, 'n')}}));
    top_.File("tree/plain.txt", "the needle");
  }
  std::string ZipMember() const { return root_ + "/资料.zip//" + kGbkName; }
  std::string TarMember() const { return root_ + "/sub/b.tar.gz//x/needle.txt"; }

  void Search(const QString& keyword = QStringLiteral("needle"),
              const QString& pattern = QStringLiteral("*.txt")) {
    form_->Edit1->setText(QString::fromStdString(root_));
    form_->ComboBox1->setEditText(pattern);
    form_->Edit2->setText(keyword);
    QTest::mouseClick(form_->BitBtn7, Qt::LeftButton);
  }

  // The listed lines' bytes, sorted: the walk follows readdir order.
  std::vector<std::string> SortedLines() const {
    std::vector<std::string> lines;
    for (int row = 0; row < form_->ResultList()->rowCount(); ++row) {
      lines.push_back(form_->ResultList()->PathBytes(row));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  int RowOf(const std::string& line) const {
    for (int row = 0; row < form_->ResultList()->rowCount(); ++row) {
      if (form_->ResultList()->PathBytes(row) == line) return row;
    }
    ADD_FAILURE() << "not listed: " << line;
    return -1;
  }

  void ClickLine(int row) {
    const QRect line = form_->ListBox1->visualRect(form_->ResultList()->index(row));
    QTest::mouseClick(form_->ListBox1->viewport(), Qt::LeftButton, {}, line.center());
  }
  // Opens the list's context menu on line `row` and clicks `entry`.
  void PickFromMenu(int row, const QString& entry) {
    QWidget* viewport = form_->ListBox1->viewport();
    const QPoint at = form_->ListBox1->visualRect(form_->ResultList()->index(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QMenu* menu = form_->ResultMenu();
    bool found = false;
    for (QAction* action : menu->actions()) {
      if (action->text() != entry) continue;
      found = true;
      EXPECT_TRUE(action->isEnabled()) << entry.toStdString();
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    EXPECT_TRUE(found) << entry.toStdString();
    if (menu->isVisible()) menu->close();
  }

  // Runs `action` on the dialog 更多条件 opened by 更多..., from inside its
  // modal loop; the action must close it.
  void EditCriteria(const std::function<void(MoreCriteriaDialog&)>& action) {
    bool ran = false;
    QMetaObject::invokeMethod(
        form_.get(),
        [&] {
          ran = true;
          auto* dialog = qobject_cast<MoreCriteriaDialog*>(QApplication::activeModalWidget());
          ASSERT_NE(dialog, nullptr);
          action(*dialog);
          if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->reject();
          }
        },
        Qt::QueuedConnection);
    QTest::mouseClick(form_->MoreCriteriaButton, Qt::LeftButton);
    EXPECT_TRUE(ran);
  }
  void SetInsideArchives(bool on) {
    EditCriteria([on](MoreCriteriaDialog& dialog) {
      QCheckBox* box = dialog.InsideArchivesBox();
      if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      EXPECT_EQ(box->isChecked(), on);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
  }

  QString Status() const { return form_->StatusPanel(1)->text(); }

  RecordingDialogs dialogs_;
  ScopedDialogs useDialogs_{dialogs_};
  ScriptedSaveDialog saveDialog_;
  ScopedSaveDialog useSaveDialog_{saveDialog_};
  TempTree top_;
  std::string root_;
  std::unique_ptr<ScopedConfigHome> configHome_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(ArchiveLinesTest, ASearchListsMembersAsTheirArchiveAndMemberBesidePlainFiles) {
  MakeArchives();
  Search();
  ASSERT_EQ(SortedLines(), (std::vector<std::string>{root_ + "/plain.txt", TarMember(), ZipMember()}));
  struct Case {
    std::string line;
    bool isMember;
    std::string archive;
    std::string member;
    QString shown;
  };
  const Case cases[] = {
      {root_ + "/plain.txt", false, "", "", QString::fromStdString(root_ + "/plain.txt")},
      {ZipMember(), true, root_ + "/资料.zip", kGbkName,
       QString::fromStdString(root_ + "/资料.zip ▸ 报告.txt")},
      {TarMember(), true, root_ + "/sub/b.tar.gz", "x/needle.txt",
       QString::fromStdString(root_ + "/sub/b.tar.gz ▸ x/needle.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int row = RowOf(c.line);
    std::string archive;
    std::string member;
    EXPECT_EQ(form_->ResultList()->MemberOf(row, &archive, &member), c.isMember);
    EXPECT_EQ(archive, c.archive);
    EXPECT_EQ(member, c.member);
    EXPECT_EQ(form_->ResultList()->index(row).data().toString(), c.shown);
  }
  // A member line is listed with its archive's identity.
  const std::optional<EntryIdentity> zip = IdentityOfEntry(root_ + "/资料.zip");
  ASSERT_TRUE(zip.has_value());
  EXPECT_EQ(form_->ResultList()->ListedIdentity(RowOf(ZipMember())), *zip);
  EXPECT_TRUE(Status().startsWith(QStringLiteral("搜索完毕,找到文件3个,"))) << Status().toStdString();

  // Hovering a member line tells the archive from the member, though the
  // line is shown whole.
  ResultListView* view = form_->ListBox1;
  const QPoint at = view->visualRect(form_->ResultList()->index(RowOf(TarMember()))).center();
  QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(),
            QString::fromStdString("压缩包：" + root_ + "/sub/b.tar.gz\n包内文件：x/needle.txt"));
  QToolTip::hideText();
}

TEST_F(ArchiveLinesTest, TheCheckBoxIsOnAtFirstAndOffListsNoMemberFromTheNextSearchOn) {
  MakeArchives();
  EXPECT_TRUE(form_->MoreCriteriaInForce().insideArchives);
  SetInsideArchives(false);
  Search();
  EXPECT_FALSE(Searcher->SearchInsideArchives);
  EXPECT_EQ(SortedLines(), (std::vector<std::string>{root_ + "/plain.txt"}));
  EXPECT_TRUE(Status().endsWith(QStringLiteral("秒（已用更多条件）"))) << Status().toStdString();
  // Searched by their own names, the archives are files as before.
  Search(QString(), QStringLiteral("*.zip;*.gz"));
  EXPECT_EQ(SortedLines(), (std::vector<std::string>{root_ + "/sub/b.tar.gz", root_ + "/资料.zip"}));

  // Remembered for the next run of the window.
  OpenWindow();
  EXPECT_FALSE(form_->MoreCriteriaInForce().insideArchives);
  SetInsideArchives(true);
  Search();
  EXPECT_TRUE(Searcher->SearchInsideArchives);
  EXPECT_EQ(SortedLines(), (std::vector<std::string>{root_ + "/plain.txt", TarMember(), ZipMember()}));
  EXPECT_FALSE(Status().contains(QStringLiteral("（已用更多条件）"))) << Status().toStdString();
}

TEST_F(ArchiveLinesTest, TheDetailLineNamesTheArchiveAndTheMemberWithTheMembersLengthAndDate) {
  // China's time: UTC+8 all year.
  ScopedTimeZone zone("CST-8");
  MakeArchives();
  Search();
  ClickLine(RowOf(TarMember()));
  // The member's own facts, not the archive's.
  EXPECT_EQ(
      Status(),
      QStringLiteral(
          "文件长度1536（1.5 KB），最后修改日期2023-11-15 6:13:20，压缩包“b.tar.gz”内的“x/needle.txt”"));
  ClickLine(RowOf(root_ + "/plain.txt"));
  EXPECT_TRUE(Status().startsWith(QStringLiteral("文件长度10，最后修改日期"))) << Status().toStdString();

  // An archive replaced since the search is a changed file; one gone is no
  // file at all.
  const std::string tar = root_ + "/sub/b.tar.gz";
  const std::string again = test::MadeArchive(test::ArchiveKind::kTarGz, {{"x/needle.txt", "other"}});
  top_.File("tree/sub/new.tar.gz", again);
  fs::rename(root_ + "/sub/new.tar.gz", tar);
  ClickLine(RowOf(TarMember()));
  EXPECT_EQ(Status(), QStringLiteral("文件已更改"));
  fs::remove(tar);
  ClickLine(RowOf(root_ + "/plain.txt"));
  ClickLine(RowOf(TarMember()));
  EXPECT_EQ(Status(), QStringLiteral("文件不存在"));
}

TEST_F(ArchiveLinesTest, TheDateFiltersTestAMemberByItsOwnTime) {
  ScopedTimeZone zone("CST-8");
  MakeArchives();
  // The archive on disk is of today; its member of 2023-11-15 (local).
  struct Case {
    const char* name;
    QDate after;
    bool listed;
  };
  const Case cases[] = {
      {"after the day before", QDate(2023, 11, 14), true},
      {"after its own day began", QDate(2023, 11, 15), true},
      {"after the day after", QDate(2023, 11, 16), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_->DateTimePicker1->setDate(c.after);
    if (!form_->CheckBox1->isChecked()) form_->CheckBox1->click();
    Search(QStringLiteral("needle"), QStringLiteral("*.txt"));
    const std::vector<std::string> lines = SortedLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), TarMember()) != lines.end(), c.listed);
    // The plain file is of today.
    EXPECT_NE(std::find(lines.begin(), lines.end(), root_ + "/plain.txt"), lines.end());
  }
}

TEST_F(ArchiveLinesTest, TheSummaryCountsArchivesNotReadToTheirEndAndItsTipNamesThem) {
  test::ZipOptions locked;
  locked.encrypted = true;
  top_.File("tree/locked.zip", test::ZipArchive({{"needle.txt", "x"}, {"secret.txt", "needle"}}, locked));
  const std::string good =
      test::MadeArchive(test::ArchiveKind::kTarGz, {{"a.txt", std::string(100000, 'a')}});
  top_.File("tree/cut <b>.tgz", good.substr(0, good.size() / 2));
  top_.File("tree/fine.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"a.txt", "nothing"}}));
  Search();
  EXPECT_EQ(SortedLines(), (std::vector<std::string>{root_ + "/locked.zip//needle.txt"}));
  EXPECT_TRUE(Status().endsWith(QStringLiteral("秒，2个压缩包未读完"))) << Status().toStdString();
  // In the order met; a name is text, never markup.
  QString tip = form_->StatusPanel(1)->toolTip();
  const QString cut = QString::fromStdString(root_ + "/cut &lt;b&gt;.tgz（已损坏或不完整）");
  const QString encrypted = QString::fromStdString(root_ + "/locked.zip（1个加密文件的内容未读）");
  EXPECT_TRUE(tip == QStringLiteral("<p style=\"white-space:pre\">未读完的压缩包：<br>") + cut +
                         QStringLiteral("<br>") + encrypted + QStringLiteral("</p>") ||
              tip == QStringLiteral("<p style=\"white-space:pre\">未读完的压缩包：<br>") + encrypted +
                         QStringLiteral("<br>") + cut + QStringLiteral("</p>"))
      << tip.toStdString();

  // Read whole, or not read as archives at all: nothing to say.
  SetInsideArchives(false);
  Search();
  EXPECT_FALSE(Status().contains(QStringLiteral("压缩包"))) << Status().toStdString();
  EXPECT_TRUE(form_->StatusPanel(1)->toolTip().isEmpty());
}

TEST_F(ArchiveLinesTest, MoveDeleteAndTrashOfAMemberSayItCannotBeAndChangeNothing) {
  MakeArchives();
  Search();
  const int row = RowOf(ZipMember());
  const std::map<std::string, std::string> before = EntriesBelow(top_.Root());
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  const std::map<std::string, std::string> trashBefore = EntriesBelow(trash);
  // The answers that would let each go ahead (打开 and 复制 of a member
  // extract it, and have tests of their own).
  dialogs_.answerYes = true;
  saveDialog_.answer = {true, top_.Path("target.txt"), 1, top_.Root()};
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"移动 button", [&] { QTest::mouseClick(form_->BitBtn5, Qt::LeftButton); }},
      {"移动 menu", [&] { PickFromMenu(row, QStringLiteral("移动...")); }},
      {"删除 button", [&] { QTest::mouseClick(form_->BitBtn6, Qt::LeftButton); }},
      {"删除 menu", [&] { PickFromMenu(row, QStringLiteral("删除")); }},
      {"移到回收站", [&] { PickFromMenu(row, QStringLiteral("移到回收站")); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    ClickLine(row);
    dialogs_.notices.clear();
    way();
    EXPECT_EQ(dialogs_.notices, std::vector<QString>{QString::fromUtf8(kRefused)});
    EXPECT_TRUE(dialogs_.questions.empty()) << "nothing is asked first";
    EXPECT_TRUE(saveDialog_.starts.empty()) << "no target is asked for";
    EXPECT_TRUE(dialogs_.progresses.empty());
    EXPECT_EQ(EntriesBelow(top_.Root()), before);
    EXPECT_EQ(EntriesBelow(trash), trashBefore);
    EXPECT_EQ(SortedLines(), (std::vector<std::string>{root_ + "/plain.txt", TarMember(), ZipMember()}));
  }
  // A plain line beside it acts as ever.
  dialogs_.notices.clear();
  ClickLine(RowOf(root_ + "/plain.txt"));
  QTest::mouseClick(form_->BitBtn6, Qt::LeftButton);
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("成功删除")});
  EXPECT_FALSE(fs::exists(root_ + "/plain.txt"));
}

TEST_F(ArchiveLinesTest, GoToShowsTheArchiveInItsFolder) {
  MakeArchives();
  Search();
  ClickLine(RowOf(TarMember()));
  FakeFileManager fileManager;
  ASSERT_TRUE(fileManager.Registered());
  QTest::mouseClick(form_->BitBtn8, Qt::LeftButton);
  const std::optional<FakeFileManager::Call> call = fileManager.NextCall();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->member, QStringLiteral("ShowItems"));
  EXPECT_EQ(call->uris, QStringList{QString::fromStdString("file://" + root_ + "/sub/b.tar.gz")});
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(ArchiveLinesTest, CopyPathAndExportCarryTheArchiveTheSeparatorAndTheMember) {
  MakeArchives();
  Search();
  const int row = RowOf(ZipMember());
  const std::function<void()> ways[] = {
      [&] { PickFromMenu(row, QStringLiteral("复制路径")); },
      [&] {
        ClickLine(row);
        form_->ListBox1->setFocus();
        QTest::keyClick(form_->ListBox1, Qt::Key_C, Qt::ControlModifier);
      },
  };
  for (const std::function<void()>& copy : ways) {
    QGuiApplication::clipboard()->clear();
    copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QString::fromStdString(root_ + "/资料.zip//报告.txt"));
    // No file a file manager could paste.
    EXPECT_FALSE(data->hasUrls());
    EXPECT_TRUE(data->data(QStringLiteral("x-special/gnome-copied-files")).isEmpty());
  }

  // The export writes the lines' bytes, the member's name as stored.
  saveDialog_.answer = {true, top_.Path("list.txt"), 1, top_.Root()};
  PickFromMenu(row, QStringLiteral("导出结果列表..."));
  std::ifstream in(top_.Path("list.txt"), std::ios::binary);
  std::string exported(std::istreambuf_iterator<char>(in), {});
  std::string expected;
  for (int line = 0; line < form_->ResultList()->rowCount(); ++line) {
    expected += form_->ResultList()->PathBytes(line) + "\n";
  }
  EXPECT_EQ(exported, expected);
  EXPECT_NE(exported.find(root_ + "/资料.zip//" + kGbkName + "\n"), std::string::npos);
  EXPECT_NE(exported.find(root_ + "/sub/b.tar.gz//x/needle.txt\n"), std::string::npos);
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("成功导出")});
}

TEST_F(ArchiveLinesTest, DraggingAMemberLineCarriesTheArchiveFileAndTheMembersPath) {
  MakeArchives();
  Search();
  const int row = RowOf(ZipMember());
  QWidget* viewport = form_->ListBox1->viewport();
  const QPoint start = form_->ListBox1->visualRect(form_->ResultList()->index(row)).center();
  QTest::mousePress(viewport, Qt::LeftButton, {}, start);
  for (const QPoint& to : {start + QPoint(1, 0), start + QPoint(QApplication::startDragDistance() + 20, 0)}) {
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
  }
  const QDrag* drag = form_->ListBox1->findChild<QDrag*>();
  ASSERT_NE(drag, nullptr);
  ASSERT_NE(drag->mimeData(), nullptr);
  EXPECT_EQ(drag->mimeData()->data(QStringLiteral("text/uri-list")),
            QByteArray::fromStdString("file://" + root_ + "/%E8%B5%84%E6%96%99.zip\r\n"));
  EXPECT_EQ(drag->mimeData()->text(), QString::fromStdString(root_ + "/资料.zip//报告.txt"));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(fs::exists(root_ + "/资料.zip"));
}

}  // namespace
}  // namespace kop
