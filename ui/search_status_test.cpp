// What the status bar tells of a search: the running count beside the
// folder being searched, and a summary that says how the search ended, how
// old a quick search's record is and which folders could not be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "documents/document_reader.h"
#include "documents/test_documents.h"
#include "platform/clock.h"
#include "platform/document_text.h"
#include "platform/test_file_time.h"
#include "platform/test_tree.h"
#include "search/test_scripted_file_system.h"
#include "ui/Unit1.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"
#include "ui/test_qt_printers.h"
#include "ui/test_events.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

// Every reading is half a second after the one before.
class HalfSecondClock : public Clock {
 public:
  double LocalNowDays() override {
    const double now = nextDays_;
    nextDays_ += 0.5 / 86400.0;
    return now;
  }

 private:
  double nextDays_ = 46000.25;
};

// While it lives, the process acts as the user nobody where it runs as
// root, whom no folder's permissions stop; as an ordinary user it stays
// that user.
class ActingAsNobody {
 public:
  static constexpr uid_t kNobody = 65534;
  ActingAsNobody() : was_(geteuid()) {
    if (was_ == 0) dropped_ = seteuid(kNobody) == 0;
  }
  ~ActingAsNobody() {
    if (dropped_) EXPECT_EQ(seteuid(was_), 0);
  }
  ActingAsNobody(const ActingAsNobody&) = delete;
  ActingAsNobody& operator=(const ActingAsNobody&) = delete;
  bool Unprivileged() const { return geteuid() != 0; }

 private:
  uid_t was_;
  bool dropped_ = false;
};

QString Finished(int count) { return QStringLiteral("搜索完毕,找到文件%1个,耗时：0.50秒").arg(count); }
QString Stopped(int count) { return QStringLiteral("已停止,找到文件%1个,耗时：0.50秒").arg(count); }

// The plain text of a rich tool tip.
QString PlainTextOf(const QString& richText) {
  QTextDocument document;
  document.setHtml(richText);
  return document.toPlainText();
}

class SearchStatusTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.Path("tree");
    dataFolder_ = temp_.Path("data/");
    fs::create_directories(root_);
    fs::create_directories(dataFolder_);
    form_ = std::make_unique<TForm1>(dataFolder_);
    form_->show();
  }
  void TearDown() override {
    form_.reset();
    Searcher.reset();
  }

  void File(const std::string& relative, const std::string& content = "x") const {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void Search(bool quick, const std::string& location, const QString& pattern = QStringLiteral("*.txt"),
              const QString& keyword = QString()) {
    form_->Edit1->setText(QString::fromStdString(location));
    form_->ComboBox1->setEditText(pattern);
    form_->Edit2->setText(keyword);
    QTest::mouseClick(quick ? form_->BitBtn1 : form_->BitBtn7, Qt::LeftButton);
  }
  QString Summary() const { return form_->StatusPanel(1)->text(); }
  QString Count() const { return form_->StatusPanel(0)->text(); }
  QString UnreadToolTip() const { return PlainTextOf(form_->StatusPanel(1)->toolTip()); }
  std::vector<std::string> Listed() const {
    std::vector<std::string> paths;
    for (int row = 0; row < form_->ResultList()->rowCount(); ++row) {
      paths.push_back(form_->ResultList()->PathBytes(row));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  HalfSecondClock clock_;
  ScopedClock useClock_{clock_};
  TempTree temp_;
  std::string root_;
  std::string dataFolder_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(SearchStatusTest, TheCountRunsBesideTheFolderAtEveryEventsAndAStopReadsAsStopped) {
  // Sorted listings: the walk meets a.txt to f.txt, then the folder sub.
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "sub/g.txt"}) File(name);
  ScriptedFileSystem sorted;
  ScopedFileSystem useSorted(sorted);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  Searcher->SearchThreads = 1;
  // Frames at the reports alone: a heartbeat between two reports, which a
  // loaded machine may bring, would take the stop to the walk before the
  // next report.
  Searcher->HeartbeatIntervalMilliseconds = 3600 * 1000;
  for (const int stopAt : {0, 3, -1}) {
    SCOPED_TRACE(stopAt);
    std::vector<QString> counts;
    {
      AtEveryEvents watch([&] {
        const int rows = form_->ResultList()->rowCount();
        counts.push_back(Count());
        // Beside the folder: the count has a panel of its own.
        EXPECT_EQ(Count(), QStringLiteral("已找到%1个").arg(rows));
        EXPECT_TRUE(Summary().startsWith(QString::fromStdString(root_))) << Summary().toStdString();
        // 停止 pressed in the frame after the chosen hit (0: the folder's
        // report); the next report carries it, and lists its file still.
        if (rows == stopAt) QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
      });
      Search(false, root_);
    }
    if (stopAt >= 0) {
      EXPECT_EQ(form_->ResultList()->rowCount(), stopAt + 1);
      EXPECT_EQ(Summary(), Stopped(stopAt + 1));
      std::vector<QString> expected;
      for (int n = 0; n <= stopAt + 1; ++n) expected.push_back(QStringLiteral("已找到%1个").arg(n));
      EXPECT_EQ(counts, expected);
    } else {
      EXPECT_EQ(Summary(), Finished(7));
      // A frame at the location's report, one at each hit, one at sub's.
      std::vector<QString> expected;
      for (const int n : {0, 1, 2, 3, 4, 5, 6, 6, 7}) expected.push_back(QStringLiteral("已找到%1个").arg(n));
      EXPECT_EQ(counts, expected);
    }
    // Once it ended the summary tells the count.
    EXPECT_EQ(Count(), QString());
  }
}

TEST_F(SearchStatusTest, AStopAtAHeartbeatDuringALongReadReadsAsStopped) {
  File("a.txt", "zq");
  File("big.txt", std::string(4 << 20, 'x'));
  ScriptedFileSystem counting;
  ScopedFileSystem useCounting(counting);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  Searcher->HeartbeatIntervalMilliseconds = 0;
  Searcher->SearchThreads = 1;
  {
    AtEveryEvents watch([&] {
      // Inside the big file's read, where no report comes.
      if (counting.bytesRead > 2) QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
    });
    Search(false, root_, QStringLiteral("*.txt"), QStringLiteral("zq"));
  }
  EXPECT_LT(counting.bytesRead, 2u + (4u << 20)) << "the read ended early";
  EXPECT_EQ(Summary(), Stopped(1));
}

TEST_F(SearchStatusTest, FoldersThatCannotBeReadAreCountedAndNamedInTheToolTip) {
  // A folder only its owner may read, as the issue met it, and one whose
  // name is GBK, shown decoded.
  File("open/工资表.txt");
  File("closed/工资单.txt", "工资");
  File("\xbe\xc9\xb5\xb5\xb0\xb8/工资单.txt", "工资");
  for (const std::string& folder : {temp_.Root(), root_, root_ + "/open"}) {
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  }
  for (const std::string& folder : {root_ + "/closed", root_ + "/\xbe\xc9\xb5\xb5\xb0\xb8"}) {
    // As root the folders stay root's own; an ordinary user locks its own.
    ASSERT_EQ(chmod(folder.c_str(), geteuid() == 0 ? 0700 : 0), 0);
  }
  ASSERT_EQ(chmod(dataFolder_.c_str(), 0777), 0);
  {
    const ActingAsNobody asNobody;
    ASSERT_TRUE(asNobody.Unprivileged());
    Search(false, root_, QStringLiteral("*.txt"), QStringLiteral("工资"));
  }
  for (const std::string& folder : {root_ + "/closed", root_ + "/\xbe\xc9\xb5\xb5\xb0\xb8"}) {
    chmod(folder.c_str(), 0700);
  }
  EXPECT_EQ(Listed(), std::vector<std::string>{root_ + "/open/工资表.txt"});
  EXPECT_EQ(Summary(), Finished(1) + QStringLiteral("，2个文件夹无法读取"));
  // In the walk's order, which follows the listing.
  QStringList named = UnreadToolTip().split(QLatin1Char('\n'));
  ASSERT_EQ(named.size(), 3) << UnreadToolTip().toStdString();
  EXPECT_EQ(named.takeFirst(), QStringLiteral("无法读取的文件夹："));
  named.sort();
  EXPECT_EQ(named, (QStringList{QString::fromStdString(root_) + QStringLiteral("/closed（没有权限）"),
                                QString::fromStdString(root_) + QStringLiteral("/旧档案（没有权限）")}));

  // The tool tip goes with the summary: the detail line of a selected
  // result has none, and neither has a search that read every folder.
  form_->ListBox1->setCurrentIndex(form_->ResultList()->index(0));
  EXPECT_TRUE(Summary().startsWith(QStringLiteral("文件长度"))) << Summary().toStdString();
  EXPECT_EQ(form_->StatusPanel(1)->toolTip(), QString());
  Search(false, root_, QStringLiteral("*.txt"), QStringLiteral("工资"));
  EXPECT_EQ(Summary(), Finished(3)) << "as root every folder is read";
  EXPECT_EQ(form_->StatusPanel(1)->toolTip(), QString());
}

TEST_F(SearchStatusTest, TheToolTipNamesThirtyFoldersCountsTheRestAndTakesNoMarkupFromAName) {
  // Folders gone since the full search recorded them cannot be read either.
  // Sorted, "<b>bold" comes first.
  ScriptedFileSystem sorted;
  ScopedFileSystem useSorted(sorted);
  std::vector<std::string> folders = {"<b>bold"};
  for (int i = 0; i < 32; ++i) folders.push_back("gone" + std::to_string(100 + i));
  for (const std::string& folder : folders) File(folder + "/a.txt");
  Search(false, root_);
  ASSERT_EQ(Summary(), Finished(33));
  for (const std::string& folder : folders) fs::remove_all(fs::path(root_) / folder);
  Search(true, root_);
  EXPECT_TRUE(Summary().endsWith(QStringLiteral("，33个文件夹无法读取"))) << Summary().toStdString();
  const QStringList lines = UnreadToolTip().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 32) << UnreadToolTip().toStdString();
  EXPECT_EQ(lines.back(), QStringLiteral("……另有3个"));
  // The name as it is, never as markup.
  EXPECT_EQ(lines[1], QString::fromStdString(root_) + QStringLiteral("/<b>bold（文件夹已不存在）"));
  for (int i = 2; i < 31; ++i) {
    EXPECT_EQ(lines[i], QString::fromStdString(root_) + QStringLiteral("/gone%1（文件夹已不存在）").arg(98 + i));
  }
}

TEST_F(SearchStatusTest, TheDataFolderIsNeverListedEvenWhenTheLocationHoldsIt) {
  // The location holds both the tree and the data folder; the cache files
  // there name the tree's folders, "zqxj" among them.
  File("zqxj/a.txt", "zqxj");
  fs::create_directory_symlink(dataFolder_, temp_.Path("datalink"));
  // However the window is told its data folder.
  for (const std::string& dataFolder : {dataFolder_, temp_.Path("tree/../data//."), temp_.Path("datalink/")}) {
    SCOPED_TRACE(dataFolder);
    form_.reset();
    Searcher.reset();
    form_ = std::make_unique<TForm1>(dataFolder);
    for (const QString& keyword : {QString(), QStringLiteral("zqxj")}) {
      SCOPED_TRACE(keyword.toStdString());
      // Twice: the first search writes its cache files there.
      for (int round = 0; round < 2; ++round) {
        Search(false, temp_.Root(), QStringLiteral("*.*"), keyword);
        EXPECT_EQ(Listed(), std::vector<std::string>{root_ + "/zqxj/a.txt"});
        EXPECT_EQ(Summary(), Finished(1));
      }
    }
    ASSERT_TRUE(fs::exists(dataFolder_ + "/.dat")) << "the cache file of the root's first byte and *.*";
  }
}

TEST_F(SearchStatusTest, AQuickSearchTellsWhenItsRecordWasWritten) {
  File("a.txt");
  File("sub/b.txt");
  const ScopedTimeZone zone("CST-8");
  Search(false, root_);
  EXPECT_EQ(Summary(), Finished(2)) << "a full search has no record to tell of";
  // 2026-12-10 14:03:59 in UTC+8.
  ASSERT_TRUE(SetModifiedTime(Searcher->CacheFileName, 1796882639));
  Search(true, root_);
  EXPECT_EQ(Summary(), Finished(2) + QStringLiteral("，文件夹记录于2026-12-10 14:03"));
  Search(true, root_ + "/sub");
  EXPECT_EQ(Summary(), Finished(1) + QStringLiteral("，文件夹记录于2026-12-10 14:03"));
  // A quick search that the record does not cover walks: it is as new as
  // a full search.
  Search(true, temp_.Root());
  EXPECT_EQ(Summary(), Finished(2));
}

TEST_F(SearchStatusTest, TheSummarysPartsComeInOneOrder) {
  // The summary, the record's time, the folders not read, the documents not
  // read (whose reason ends the text).
  File("a.txt", "needle");
  File("sub/b.txt");
  File("gone/c.txt");
  const std::string docx = test::ZipArchive(test::WordParts("<w:p><w:r><w:t>needle</w:t></w:r></w:p>"));
  File("minutes.docx", docx);
  const ScopedTimeZone zone("CST-8");
  {
    ScopedDocumentReaders readers(LinkedDocumentReaders());
    Search(false, root_, QStringLiteral("*.txt;*.docx"), QStringLiteral("needle"));
  }
  ASSERT_EQ(Listed(), (std::vector<std::string>{root_ + "/a.txt", root_ + "/minutes.docx"}));
  fs::remove_all(fs::path(root_) / "gone");
  ASSERT_TRUE(SetModifiedTime(Searcher->CacheFileName, 1796882639));
  Searcher->Documents().SetReaderProgram("/no/such/kopsou-reader");
  const QString tail = QStringLiteral(
      "，文件夹记录于2026-12-10 14:03，1个文件夹无法读取，文档无法读取：不能启动文档读取程序 "
      "/no/such/kopsou-reader（文件不存在）");
  Search(true, root_, QStringLiteral("*.txt;*.docx"), QStringLiteral("needle"));
  EXPECT_EQ(Summary(), Finished(1) + tail);
  EXPECT_EQ(UnreadToolTip(), QStringLiteral("无法读取的文件夹：\n") + QString::fromStdString(root_) +
                                 QStringLiteral("/gone（文件夹已不存在）"));
  // Stopped at the folder's report: the rest is as it was met.
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  Searcher->HeartbeatIntervalMilliseconds = 3600 * 1000;
  QMetaObject::invokeMethod(
      form_.get(), [this] { QTest::mouseClick(form_->BitBtn2, Qt::LeftButton); }, Qt::QueuedConnection);
  Search(true, root_, QStringLiteral("*.txt;*.docx"), QStringLiteral("needle"));
  EXPECT_TRUE(Summary().startsWith(QStringLiteral("已停止,找到文件"))) << Summary().toStdString();
  EXPECT_TRUE(Summary().contains(QStringLiteral("，文件夹记录于2026-12-10 14:03"))) << Summary().toStdString();
}

}  // namespace
}  // namespace kop
