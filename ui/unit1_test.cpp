#include "ui/Unit1.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "documents/document_reader.h"
#include "documents/test_documents.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/folder_chooser.h"
#include "platform/test_dialogs.h"
#include "platform/test_file_time.h"
#include "platform/test_tree.h"
#include "search/test_scripted_file_system.h"
#include "ui/test_qt_printers.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"
#include "ui/window_layout.h"
#include "ui/test_events.h"

namespace kop {

namespace fs = std::filesystem;

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Returns `firstDays`, then each later reading `stepSeconds` further on.
class SteppingClock : public Clock {
 public:
  SteppingClock(double firstDays, double stepSeconds)
      : nextDays_(firstDays), stepDays_(stepSeconds / kSecondsPerDay) {}
  double LocalNowDays() override {
    const double now = nextDays_;
    nextDays_ += stepDays_;
    return now;
  }

 private:
  double nextDays_;
  double stepDays_;
};

void WriteFile(const fs::path& path, const std::string& content = "content\n") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

QString TextOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  return {};
}

class SearchWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = (top_ / "tree").string();
    dataFolder_ = (top_ / "data").string() + "/";
    fs::create_directories(root_);
    fs::create_directories(dataFolder_);
    OpenWindow(dataFolder_);
  }

  void TearDown() override {
    form_.reset();
    Searcher.reset();
  }

  void OpenWindow(const std::string& dataFolder) {
    form_.reset();
    form_ = std::make_unique<TForm1>(dataFolder);
    form_->show();
    // Events come through at the search's reports alone: the heartbeat comes
    // by the clock, and on a loaded machine it would let them through before
    // the report a test counts on. Tests of the heartbeat ask for it.
    Searcher->HeartbeatIntervalMilliseconds = std::numeric_limits<std::int64_t>::max();
  }

  void MakeTree(const std::vector<std::string>& relativePaths) {
    for (const std::string& path : relativePaths) WriteFile(fs::path(root_) / path);
  }

  void TypeCriteria(const std::string& location, const QString& pattern = QStringLiteral("*.txt"),
                    const QString& keyword = QString()) {
    form_->Edit1->clear();
    QTest::keyClicks(form_->Edit1, QString::fromStdString(location));
    form_->ComboBox1->lineEdit()->clear();
    QTest::keyClicks(form_->ComboBox1->lineEdit(), pattern);
    form_->Edit2->clear();
    QTest::keyClicks(form_->Edit2, keyword);
  }

  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // The listed paths' bytes, sorted: the walk follows readdir order.
  std::vector<std::string> SortedListing() const {
    std::vector<std::string> paths;
    const ResultListModel& list = *form_->ResultList();
    for (int row = 0; row < list.rowCount(); ++row) paths.push_back(list.PathBytes(row));
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::vector<std::string> Under(const std::string& root, std::vector<std::string> relativePaths) const {
    for (std::string& path : relativePaths) path = root + "/" + path;
    std::sort(relativePaths.begin(), relativePaths.end());
    return relativePaths;
  }

  QString StatusText() const { return form_->StatusPanel(1)->text(); }

  // Every search takes half a second.
  SteppingClock clock_{45000.25, 0.5};
  ScopedClock useClock_{clock_};
  TempTree temp_;
  const fs::path top_{temp_.Root()};
  std::string root_;
  std::string dataFolder_;
  std::unique_ptr<TForm1> form_;
};

QString Summary(int count, const char* seconds) {
  return QStringLiteral("搜索完毕,找到文件%1个,耗时：%2秒").arg(count).arg(QLatin1String(seconds));
}

TEST_F(SearchWindowTest, LayoutFollowsTheStoredForm) {
  namespace layout = kop::window_layout;
  TForm1& f = *form_;
  QWidget* client = f.ClientArea()->widget();
  const std::map<const layout::Control*, QWidget*> widgets = {
      {&layout::Panel1, f.Panel1},
      {&layout::Label1, f.Label1},
      {&layout::Label2, f.Label2},
      {&layout::Label3, f.Label3},
      {&layout::Label4, f.Label4},
      {&layout::Label5, f.Label5},
      {&layout::Edit1, f.Edit1},
      {&layout::Button1, f.Button1},
      {&layout::ComboBox1, f.ComboBox1},
      {&layout::Edit2, f.Edit2},
      {&layout::DateTimePicker1, f.DateTimePicker1},
      {&layout::BitBtn1, f.BitBtn1},
      {&layout::BitBtn2, f.BitBtn2},
      {&layout::CheckBox1, f.CheckBox1},
      {&layout::BitBtn7, f.BitBtn7},
      {&layout::MoreCriteriaButton, f.MoreCriteriaButton},
      {&layout::Panel2, f.Panel2},
      {&layout::BitBtn3, f.BitBtn3},
      {&layout::BitBtn4, f.BitBtn4},
      {&layout::BitBtn5, f.BitBtn5},
      {&layout::BitBtn6, f.BitBtn6},
      {&layout::BitBtn8, f.BitBtn8},
      {&layout::ListBox1, f.ListBox1},
  };
  const std::map<layout::Parent, QWidget*> parents = {{layout::Parent::ClientArea, client},
                                                      {layout::Parent::Panel1, f.Panel1},
                                                      {layout::Parent::Panel2, f.Panel2}};
  ASSERT_EQ(widgets.size(), std::size(layout::kControls));
  for (const layout::Control* control : layout::kControls) {
    SCOPED_TRACE(control->name);
    ASSERT_TRUE(widgets.contains(control));
    QWidget* widget = widgets.at(control);
    EXPECT_EQ(widget->parentWidget(), parents.at(control->parent));
    QRect shown = control->geometry;
    // At the window's first size the resize rule moves the lower panel and
    // fits the list between the panels.
    if (control == &layout::Panel2) shown.moveTop(406);
    if (control == &layout::ListBox1) shown = QRect(control->geometry.x(), 185, 655, 211);
    if (control->sizedToText) {
      EXPECT_EQ(widget->pos(), shown.topLeft());
    } else {
      EXPECT_EQ(widget->geometry(), shown);
    }
    // The type box shows its first item.
    const QString caption = control == &layout::ComboBox1 ? QStringLiteral("*.txt")
                            : control->caption == nullptr ? QString()
                                                          : QString::fromUtf16(control->caption);
    EXPECT_EQ(TextOf(widget), caption);
    EXPECT_EQ(widget->toolTip(), control->hint == nullptr ? QString() : QString::fromUtf16(control->hint));
  }
  EXPECT_EQ(f.StatusBar1->parentWidget(), &f);
  EXPECT_EQ(f.StatusBar1->geometry(),
            QRect(0, layout::kClientSize.height() - 22, layout::kClientSize.width(), 22));

  EXPECT_EQ(f.windowTitle(), QString::fromUtf16(layout::kTitle));
  EXPECT_EQ(f.size(), layout::kClientSize);
  EXPECT_EQ(f.frameGeometry().topLeft(), layout::kPosition);
  EXPECT_TRUE(f.ComboBox1->isEditable());
  QStringList items;
  for (int i = 0; i < f.ComboBox1->count(); ++i) items << f.ComboBox1->itemText(i);
  // The stored layout's items, then the type groups.
  EXPECT_EQ(items, QStringList({"*.txt", "*.doc", "*.xls", "*.ppt", "*.wps", "*.htm", "文档", "表格",
                                "演示文稿", "图片", "音频", "视频", "压缩包", "源代码"}));
  // 更多... lies in free space of the top panel: inside it, clear of every
  // other control there, its caption whole.
  const QRect more = f.MoreCriteriaButton->geometry();
  EXPECT_TRUE(QRect(QPoint(0, 0), f.Panel1->size()).contains(more));
  for (QWidget* other : f.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == f.MoreCriteriaButton || !other->isVisibleTo(&f)) continue;
    EXPECT_FALSE(other->geometry().intersects(more))
        << other->metaObject()->className() << " " << TextOf(other).toStdString();
  }
  EXPECT_LE(QFontMetrics(f.MoreCriteriaButton->font()).horizontalAdvance(f.MoreCriteriaButton->text()),
            more.width() - 8);
  EXPECT_EQ(f.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);

  // Status bar: a 200 px panel, empty until a search counts there, then one
  // that takes the rest.
  EXPECT_EQ(f.StatusPanel(0)->width(), 200);
  EXPECT_TRUE(f.StatusPanel(0)->text().isEmpty());
  const QRect countPanel(f.StatusPanel(0)->mapTo(f.StatusBar1, QPoint(0, 0)), f.StatusPanel(0)->size());
  const QRect textPanel(f.StatusPanel(1)->mapTo(f.StatusBar1, QPoint(0, 0)), f.StatusPanel(1)->size());
  EXPECT_GT(textPanel.left(), countPanel.right());
  EXPECT_GT(textPanel.right(), 600);

  // The face in use is a Chinese one at 13 px: SimSun where a machine has
  // it, else Noto Serif CJK SC, which the test set-up installs. It holds the
  // glyphs of the window's texts itself, with no fallback face. The status
  // bar keeps the system's font.
  for (QWidget* widget : std::initializer_list<QWidget*>{f.Edit1, f.ListBox1}) {
    const QFontInfo face(widget->font());
    EXPECT_TRUE(face.family() == QLatin1String("SimSun") ||
                face.family() == QLatin1String("Noto Serif CJK SC"))
        << face.family().toStdString();
    EXPECT_EQ(face.pixelSize(), 13);
    const QFontMetrics metrics(widget->font());
    for (const QChar c : QStringLiteral("文件搜索工具位置类型关键词")) {
      EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
    }
  }
  EXPECT_EQ(f.StatusPanel(1)->font(), QApplication::font());
}

TEST_F(SearchWindowTest, TabOrderRunsThroughPanel1ThenPanel2ThenTheList) {
  TForm1& f = *form_;
  // Enabled so that the picker shows its place in the order.
  f.DateTimePicker1->setEnabled(true);
  // 更多... follows the stored layout's controls of the top panel.
  const std::vector<QWidget*> named = {f.Edit1,   f.Button1, f.ComboBox1, f.Edit2,   f.DateTimePicker1,
                                       f.BitBtn1, f.BitBtn2, f.CheckBox1, f.BitBtn7, f.MoreCriteriaButton,
                                       f.BitBtn3, f.BitBtn4, f.BitBtn5,   f.BitBtn6, f.BitBtn8,
                                       f.ListBox1};
  // The control that a focusable widget belongs to (an editable combo box's
  // edit belongs to the combo box).
  auto owner = [&](QWidget* widget) -> QWidget* {
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
      if (std::find(named.begin(), named.end(), w) != named.end()) return w;
    }
    return widget;
  };
  // Walk the chain as Tab does: widgets that take tab focus themselves.
  std::vector<QWidget*> order;
  QWidget* w = f.Edit1;
  for (int step = 0; step < 500; ++step) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&f) &&
        w->focusProxy() == nullptr) {
      QWidget* control = owner(w);
      if (order.empty() || order.back() != control) {
        if (!order.empty() && control == order.front()) break;
        order.push_back(control);
      }
    }
    w = w->nextInFocusChain();
  }
  EXPECT_EQ(order, named);
}

TEST_F(SearchWindowTest, BitmapButtonsShowDistinctPicturesOnTransparentGround) {
  TForm1& f = *form_;
  std::vector<QImage> pictures;
  for (QPushButton* button :
       {f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn4, f.BitBtn5, f.BitBtn6, f.BitBtn7, f.BitBtn8}) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_EQ(button->iconSize(), QSize(32, 32));
    const QImage picture = button->icon().pixmap(QSize(32, 32), 1.0).toImage();
    ASSERT_EQ(picture.size(), QSize(32, 32));
    ASSERT_TRUE(picture.hasAlphaChannel());
    EXPECT_EQ(qAlpha(picture.pixel(0, 31)), 0) << "lower-left pixel";
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) opaque += qAlpha(picture.pixel(x, y)) == 255;
    }
    EXPECT_GT(opaque, 100) << "the picture shows an object";
    for (const QImage& other : pictures) EXPECT_NE(picture, other);
    pictures.push_back(picture);
  }
}

TEST_F(SearchWindowTest, ResizeRulePlacesTheLowerPanelAndTheList) {
  struct Case {
    QSize clientSize;
    int panel2Top;
    QRect list;
    bool scrollBars;
  };
  // Outer size = client size + 8 x 34.
  const Case cases[] = {
      {{661, 502}, 406, {4, 185, 655, 211}, false},
      {{800, 600}, 504, {4, 185, 794, 309}, false},
      {{661, 330}, 234, {4, 185, 655, 39}, false},
      // Too small for the list: it keeps no area, and the panels need scroll bars.
      {{400, 250}, 154, {4, 185, 394, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientSize.width());
    form_->resize(c.clientSize);
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->Panel2->geometry(), QRect(4, c.panel2Top, 653, 58));
    EXPECT_EQ(form_->ListBox1->geometry(), c.list);
    EXPECT_EQ(form_->StatusBar1->geometry(), QRect(0, c.clientSize.height() - 22, c.clientSize.width(), 22));
    EXPECT_EQ(form_->Panel1->geometry(), QRect(6, 12, 639, 153));
    EXPECT_EQ(form_->ClientArea()->horizontalScrollBar()->isVisible(), c.scrollBars);
  }
}

TEST(SearchWindowStart, FormCreateSetsTheInitialState) {
  const TempTree temp;
  SteppingClock clock(QDate(1899, 12, 30).daysTo(QDate(2024, 2, 29)) + 0.75, 0);
  ScopedClock useClock(clock);
  StopRequested = true;
  Searcher.reset();

  TForm1 form(temp.Root() + "/");

  EXPECT_EQ(Form1, &form);
  EXPECT_FALSE(StopRequested);
  EXPECT_EQ(form.DateTimePicker1->date(), QDate(2024, 2, 29));
  EXPECT_FALSE(form.DateTimePicker1->isEnabled());
  EXPECT_FALSE(form.CheckBox1->isChecked());
  ASSERT_NE(Searcher, nullptr);
  EXPECT_EQ(Searcher->DataDir, temp.Root() + "/");
  EXPECT_EQ(form.ResultList()->rowCount(), 0);
  Searcher.reset();
}

// Answers every chooser with `answer` and records how each was opened.
class ScriptedFolderChooser : public FolderChooser {
 public:
  FolderChooserAnswer Choose(const std::string& startFolder, bool allowCreate) override {
    starts.push_back(startFolder);
    allowCreates.push_back(allowCreate);
    return answer;
  }
  FolderChooserAnswer answer;
  std::vector<std::string> starts;
  std::vector<bool> allowCreates;
};

TEST_F(SearchWindowTest, FolderButtonPutsTheChosenFolderIntoTheLocationAndACancelLeavesIt) {
  const fs::path previousFolder = fs::current_path();
  ScriptedFolderChooser chooser;
  ScopedFolderChooser useChooser(chooser);
  chooser.answer = {true, root_ + "/中文 folder", ""};
  TypeCriteria("/somewhere/typed");
  Click(form_->Button1);
  // A typed location that is no folder: the chooser opens at the current
  // folder.
  EXPECT_EQ(chooser.starts, std::vector<std::string>{previousFolder.string()});
  EXPECT_EQ(chooser.allowCreates, std::vector<bool>{false});
  EXPECT_EQ(form_->Edit1->text(), QString::fromStdString(root_) + QStringLiteral("/中文 folder"));

  chooser.answer = {false, previousFolder.string(), ""};
  Click(form_->Button1);
  EXPECT_EQ(form_->Edit1->text(), QString::fromStdString(root_) + QStringLiteral("/中文 folder"));
  fs::current_path(previousFolder);
}

TEST_F(SearchWindowTest, TickingTheDateFilterEnablesThePickerWhichKeepsItsDate) {
  form_->DateTimePicker1->setDate(QDate(2024, 7, 15));
  QCheckBox* box = form_->CheckBox1;
  // Clicked where the box is drawn, left of its caption.
  const QPoint boxPoint(6, box->height() / 2);
  QTest::mouseClick(box, Qt::LeftButton, {}, boxPoint);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(form_->DateTimePicker1->isEnabled());
  QTest::mouseClick(box, Qt::LeftButton, {}, boxPoint);
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(form_->DateTimePicker1->isEnabled());
  EXPECT_EQ(form_->DateTimePicker1->date(), QDate(2024, 7, 15));
  EXPECT_TRUE(form_->DateTimePicker1->calendarPopup());
  EXPECT_EQ(form_->DateTimePicker1->displayedSections() & QDateTimeEdit::TimeSections_Mask, 0);
}

// Seconds since 1970 of a local date and time, under the zone's own rules.
std::int64_t LocalSeconds(int year, int month, int day, int hour = 0, int minute = 0) {
  tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&local));
}

TEST_F(SearchWindowTest, DateFilterListsAndCountsOnlyFilesModifiedAfterThePickedDayBegan) {
  MakeTree({"midnight.txt", "one-ms-later.txt", "day-before.txt", "noon.txt"});
  const std::int64_t midnight = LocalSeconds(2024, 7, 15);
  ASSERT_TRUE(SetModifiedTime((fs::path(root_) / "midnight.txt").string(), midnight));
  ASSERT_TRUE(SetModifiedTime((fs::path(root_) / "one-ms-later.txt").string(), midnight, 1000000));
  ASSERT_TRUE(SetModifiedTime((fs::path(root_) / "day-before.txt").string(),
                              LocalSeconds(2024, 7, 14, 23, 59), 999999999));
  ASSERT_TRUE(SetModifiedTime((fs::path(root_) / "noon.txt").string(), LocalSeconds(2024, 7, 15, 12)));
  form_->DateTimePicker1->setDate(QDate(2024, 7, 15));
  TypeCriteria(root_);

  form_->CheckBox1->click();
  Click(form_->BitBtn7);
  EXPECT_EQ(SortedListing(), Under(root_, {"noon.txt", "one-ms-later.txt"}));
  EXPECT_EQ(StatusText(), Summary(2, "0.50"));

  form_->CheckBox1->click();
  Click(form_->BitBtn7);
  EXPECT_EQ(SortedListing(),
            Under(root_, {"day-before.txt", "midnight.txt", "noon.txt", "one-ms-later.txt"}));
  EXPECT_EQ(StatusText(), Summary(4, "0.50"));
}

TEST_F(SearchWindowTest, DateFilterSwitchedDuringASearchAppliesToTheFilesReportedAfterwards) {
  MakeTree({"a.txt", "b.txt", "c.txt"});
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    ASSERT_TRUE(SetModifiedTime((fs::path(root_) / name).string(), LocalSeconds(2020, 1, 1, 12)));
  }
  form_->DateTimePicker1->setDate(QDate(2024, 7, 15));
  TypeCriteria(root_);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  struct Case {
    const char* name;
    bool onAtStart;
    int switchAtEvents;
    int listed;
  };
  // Events pass at the folder report (1) and after each hit, rejected or not
  // (2, 3, 4). Switching at events 2 leaves the first hit as it was treated.
  const Case cases[] = {
      {"off, switched on after the first hit", false, 2, 1},
      {"on, switched off after the first hit", true, 2, 2},
      {"on, switched off after the second hit", true, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (form_->CheckBox1->isChecked() != c.onAtStart) form_->CheckBox1->click();
    int events = 0;
    {
      AtEveryEvents watch([&] {
        if (++events == c.switchAtEvents) form_->CheckBox1->click();
      });
      Click(form_->BitBtn7);
    }
    EXPECT_EQ(events, 4);
    EXPECT_EQ(form_->ResultList()->rowCount(), c.listed);
    EXPECT_EQ(StatusText(), Summary(c.listed, "0.50"));
  }
}

TEST_F(SearchWindowTest, FileWhoseTimeCannotBeEncodedIsNeitherListedNorCountedAndTheSearchGoesOn) {
  // A time after the year 9999 needs a file system that holds it (tmpfs).
  const std::unique_ptr<TempTree> shmTree = TempTree::TryIn("/dev/shm");
  if (shmTree == nullptr) GTEST_SKIP() << "no /dev/shm";
  const std::string shm = shmTree->Root();
  WriteFile(fs::path(shm) / "far.txt");
  WriteFile(fs::path(shm) / "near.txt");
  const bool settable = SetModifiedTime((fs::path(shm) / "far.txt").string(), INT64_C(253402300800) + 86400);
  RecordingDialogs dialogs;
  ScopedDialogs useDialogs(dialogs);
  form_->CheckBox1->click();
  form_->DateTimePicker1->setDate(QDate(2000, 1, 1));
  TypeCriteria(shm);
  Click(form_->BitBtn7);
  const std::vector<std::string> listed = SortedListing();
  if (!settable) GTEST_SKIP() << "the file system cannot hold a time after 9999";
  EXPECT_EQ(listed, std::vector<std::string>{shm + "/near.txt"});
  EXPECT_EQ(StatusText(), Summary(1, "0.50"));
  EXPECT_TRUE(dialogs.reports.empty());
}

TEST_F(SearchWindowTest, SearchCommandsListTheFoundFilesAndWriteTheSummary) {
  MakeTree(
      {"a.txt", "b.doc", "NOTES.TXT", "sub/c.txt", "sub/deeper/d.txt", "sub/deeper/e.htm", "empty/f.doc"});
  WriteFile(fs::path(root_) / "sub/needle.txt", "hay and NeEdLe here");
  WriteFile(fs::path(root_) / "sub/deeper/hay.txt", "hay only");
  // The window searches the text inside documents.
  ScopedDocumentReaders readers(LinkedDocumentReaders());
  WriteFile(fs::path(root_) / "sub/minutes.docx",
            test::ZipArchive(test::WordParts("<w:p><w:r><w:t>a Needle</w:t></w:r></w:p>")));
  struct Case {
    const char* name;
    QString pattern;
    QString keyword;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"type only",
       QStringLiteral("*.txt"),
       {},
       {"a.txt", "NOTES.TXT", "sub/c.txt", "sub/deeper/d.txt", "sub/needle.txt", "sub/deeper/hay.txt"}},
      {"two types", QStringLiteral("*.doc;*.htm"), {}, {"b.doc", "sub/deeper/e.htm", "empty/f.doc"}},
      {"keyword in content", QStringLiteral("*.txt"), QStringLiteral("needle"), {"sub/needle.txt"}},
      {"keyword in a document's text",
       QStringLiteral("*.txt;*.docx"),
       QStringLiteral("needle"),
       {"sub/needle.txt", "sub/minutes.docx"}},
      {"nothing found", QStringLiteral("*.xls"), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingClock clock(45000.5, 2.25);
    ScopedClock useClock(clock);
    TypeCriteria(root_, c.pattern, c.keyword);
    Click(form_->BitBtn7);

    EXPECT_EQ(SortedListing(), Under(root_, c.found));
    EXPECT_EQ(StatusText(), Summary(static_cast<int>(c.found.size()), "2.25"));
    EXPECT_TRUE(form_->StatusPanel(0)->text().isEmpty());
    EXPECT_TRUE(fs::exists(Searcher->CacheFileName));
  }
}

TEST_F(SearchWindowTest, TheSummarySaysWhyDocumentsCouldNotBeRead) {
  MakeTree({"a.txt"});
  WriteFile(fs::path(root_) / "minutes.docx",
            test::ZipArchive(test::WordParts("<w:p><w:r><w:t>a Needle</w:t></w:r></w:p>")));
  WriteFile(fs::path(root_) / "notes.txt", "the needle");
  RecordingDialogs dialogs;
  ScopedDialogs useDialogs(dialogs);
  Searcher->Documents().SetReaderProgram("/no/such/kopsou-reader");
  TypeCriteria(root_, QStringLiteral("*.txt;*.docx"), QStringLiteral("needle"));
  Click(form_->BitBtn7);
  EXPECT_EQ(SortedListing(), Under(root_, {"notes.txt"}));
  EXPECT_EQ(StatusText(), Summary(1, "0.50") + QStringLiteral("，文档无法读取：不能启动文档读取程序 "
                                                              "/no/such/kopsou-reader（文件不存在）"));
  EXPECT_TRUE(dialogs.reports.empty());
  // The next search starts afresh.
  Searcher->Documents().SetReaderProgram(kop::DefaultReaderProgram());
  TypeCriteria(root_, QStringLiteral("*.txt"), QStringLiteral("needle"));
  Click(form_->BitBtn7);
  EXPECT_EQ(StatusText(), Summary(1, "0.50"));
}

TEST_F(SearchWindowTest, TypeGroupsPutTheirPatternsIntoTheBoxAndFindTheirFiles) {
  MakeTree({"report.docx", "notes.txt", "paper.PDF", "budget.xlsx", "data.csv", "slides.pptx", "photo.jpg",
            "sub/icon.PNG", "song.mp3", "voice.m4a", "movie.mkv", "sub/clip.mp4", "backup.tar.gz",
            "archive.zip", "main.cpp", "sub/tool.py", "page.htm", "README", "old.bak"});
  struct Case {
    QString group;
    QString pattern;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {QStringLiteral("文档"),
       QStringLiteral("*.doc;*.docx;*.odt;*.pdf;*.rtf;*.txt;*.wps;*.md"),
       {"report.docx", "notes.txt", "paper.PDF"}},
      {QStringLiteral("表格"), QStringLiteral("*.xls;*.xlsx;*.ods;*.csv;*.et"), {"budget.xlsx", "data.csv"}},
      {QStringLiteral("演示文稿"), QStringLiteral("*.ppt;*.pptx;*.odp;*.dps"), {"slides.pptx"}},
      {QStringLiteral("图片"),
       QStringLiteral("*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.webp;*.tif;*.tiff;*.svg;*.ico"),
       {"photo.jpg", "sub/icon.PNG"}},
      {QStringLiteral("音频"),
       QStringLiteral("*.mp3;*.wav;*.flac;*.aac;*.ogg;*.m4a;*.wma;*.opus;*.ape"),
       {"song.mp3", "voice.m4a"}},
      {QStringLiteral("视频"),
       QStringLiteral("*.mp4;*.mkv;*.avi;*.mov;*.wmv;*.flv;*.webm;*.m4v;*.mpg;*.mpeg;*.rmvb"),
       {"movie.mkv", "sub/clip.mp4"}},
      {QStringLiteral("压缩包"),
       QStringLiteral("*.zip;*.rar;*.7z;*.tar;*.gz;*.tgz;*.bz2;*.xz;*.zst"),
       {"backup.tar.gz", "archive.zip"}},
      {QStringLiteral("源代码"),
       QStringLiteral(
           "*.c;*.h;*.cpp;*.hpp;*.cc;*.cxx;*.cs;*.java;*.py;*.js;*.go;*.rs;*.rb;*.php;*.swift;*.kt;"
           "*.sh;*.pas;*.sql"),
       {"main.cpp", "sub/tool.py"}},
  };
  TypeCriteria(root_);
  QComboBox* box = form_->ComboBox1;
  box->setFocus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group.toStdString());
    // Down in the box picks the next item, as the list does.
    while (box->currentIndex() < box->findText(c.group)) QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->itemText(box->currentIndex()), c.group);
    EXPECT_EQ(box->currentText(), c.pattern);
    EXPECT_EQ(box->itemData(box->currentIndex(), Qt::ToolTipRole).toString(), c.pattern);
    Click(form_->BitBtn7);
    EXPECT_EQ(SortedListing(), Under(root_, c.found));
  }

  // A group's name typed into the box stands for its pattern; any other
  // text is a pattern of its own.
  box->setEditText(QStringLiteral("图片"));
  Click(form_->BitBtn7);
  EXPECT_EQ(SortedListing(), Under(root_, {"photo.jpg", "sub/icon.PNG"}));
  box->setEditText(QStringLiteral("*.htm;*.bak"));
  Click(form_->BitBtn7);
  EXPECT_EQ(SortedListing(), Under(root_, {"old.bak", "page.htm"}));
}

// The window searches with all three forms, and a name left in GBK shows as
// GBK while its line keeps the exact bytes.
TEST_F(SearchWindowTest, AChineseKeywordFindsGbkUtf8AndUtf16FilesAndGbkNames) {
  const std::string gbkName = "\xD6\xD0\xCE\xC4.txt";  // 中文.txt in GBK
  WriteFile(fs::path(root_) / "gbk.txt", "xx\xD6\xD0\xCE\xC4xx");
  WriteFile(fs::path(root_) / "utf8.txt", "xx中文xx");
  WriteFile(fs::path(root_) / "wide.txt",
            "\xFF\xFE"
            "-N\x87"
            "e");
  WriteFile(fs::path(root_) / "other.txt", "中 文");
  MakeTree({gbkName});
  TypeCriteria(root_);
  // Key clicks carry ASCII only; the text goes in as an input method puts it.
  form_->Edit2->setText(QStringLiteral("中文"));
  Click(form_->BitBtn7);

  ASSERT_EQ(SortedListing(), Under(root_, {"gbk.txt", "utf8.txt", "wide.txt", gbkName}));
  QStringList shown;
  for (int row = 0; row < 4; ++row) shown << form_->ResultList()->index(row).data().toString();
  EXPECT_TRUE(shown.contains(QString::fromStdString(root_) + QStringLiteral("/中文.txt")))
      << shown.join(", ").toStdString();
}

TEST_F(SearchWindowTest, ListKeepsTheExactBytesOfEachPathAndShowsThemDecoded) {
  const std::string oddName = "bad\xff\xfe name.txt";
  MakeTree({oddName, "中文.txt"});
  TypeCriteria(root_);
  Click(form_->BitBtn7);

  ASSERT_EQ(SortedListing(), Under(root_, {oddName, "中文.txt"}));
  QStringList shown;
  for (int row = 0; row < 2; ++row) shown << form_->ResultList()->index(row).data().toString();
  shown.sort();
  const QString root = QString::fromStdString(root_);
  EXPECT_EQ(shown, QStringList({root + QStringLiteral("/bad\uFFFD\uFFFD name.txt"),
                                root + QStringLiteral("/中文.txt")}));
}

TEST_F(SearchWindowTest, QuickSearchVisitsOnlyTheFoldersTheLastFullSearchRecorded) {
  MakeTree({"a.txt", "sub/b.txt", "other/c.doc"});
  TypeCriteria(root_);
  Click(form_->BitBtn7);
  ASSERT_EQ(SortedListing(), Under(root_, {"a.txt", "sub/b.txt"}));

  MakeTree({"other/new.txt", "sub/newer.txt"});
  Click(form_->BitBtn1);
  EXPECT_EQ(SortedListing(), Under(root_, {"a.txt", "sub/b.txt", "sub/newer.txt"}));
  Click(form_->BitBtn7);
  EXPECT_EQ(SortedListing(), Under(root_, {"a.txt", "other/new.txt", "sub/b.txt", "sub/newer.txt"}));
}

TEST_F(SearchWindowTest, BlankLocationChangesNothing) {
  RecordingDialogs dialogs;
  ScopedDialogs useDialogs(dialogs);
  MakeTree({"a.txt", "b.txt"});
  TypeCriteria(root_);
  Click(form_->BitBtn7);
  const std::vector<std::string> listed = SortedListing();
  const QString status = StatusText();
  ASSERT_EQ(listed.size(), 2u);
  Click(form_->BitBtn2);  // a stop request while idle stays until a search starts
  ASSERT_TRUE(StopRequested);

  for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t\r\n ")}) {
    SCOPED_TRACE(blank.size());
    form_->Edit1->setText(blank);
    Click(form_->BitBtn7);
    Click(form_->BitBtn1);
    EXPECT_EQ(SortedListing(), listed);
    EXPECT_EQ(StatusText(), status);
    EXPECT_TRUE(StopRequested);
  }
  // Each command said why.
  EXPECT_EQ(dialogs.notices, std::vector<QString>(6, QStringLiteral("请输入搜索位置")));
}

TEST_F(SearchWindowTest, StopDuringASearchEndsItWithoutWritingTheCache) {
  MakeTree({"a.txt", "b.txt", "c.txt", "sub/d.txt"});
  TypeCriteria(root_);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));

  // The press arrives while the root folder's report lets events through;
  // the next report carries the stop: a subfolder yields nothing, a file is
  // still listed and ends the root's walk.
  AtNextEvents(form_.get(), [this] { Click(form_->BitBtn2); });
  Click(form_->BitBtn7);
  ASSERT_EQ(form_->ResultList()->rowCount(), 1);
  const std::vector<std::string> all = Under(root_, {"a.txt", "b.txt", "c.txt"});
  EXPECT_NE(std::find(all.begin(), all.end(), form_->ResultList()->PathBytes(0)), all.end());
  EXPECT_EQ(StatusText(), QStringLiteral("已停止,找到文件1个,耗时：0.50秒"));
  EXPECT_FALSE(fs::exists(Searcher->CacheFileName));

  // A stop pressed while idle does not reach the next search.
  Click(form_->BitBtn2);
  Click(form_->BitBtn7);
  EXPECT_EQ(SortedListing(), Under(root_, {"a.txt", "b.txt", "c.txt", "sub/d.txt"}));
  EXPECT_TRUE(fs::exists(Searcher->CacheFileName));
}

TEST_F(SearchWindowTest, ListIsCompleteWheneverEventsAreLetThrough) {
  MakeTree({"a.txt", "b.txt", "c.txt"});
  TypeCriteria(root_);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  std::set<int> rowsSeen;
  {
    AtEveryEvents watch([&] { rowsSeen.insert(form_->ResultList()->rowCount()); });
    Click(form_->BitBtn7);
  }
  // One frame at the folder report, one after each hit.
  EXPECT_EQ(rowsSeen, (std::set<int>{0, 1, 2, 3}));
}

// The lines of the list's viewport, as a grab shows them now: for each whole
// line, whether anything is drawn on it.
std::vector<bool> InkedLines(ResultListView* view) {
  const QImage shot = view->viewport()->grab().toImage();
  const QRgb ground = shot.pixel(shot.width() - 1, shot.height() - 1);
  // The grab counts device pixels.
  const int lineHeight = qRound(view->LineHeight() * shot.devicePixelRatio());
  std::vector<bool> inked;
  for (int top = 0; top + lineHeight <= shot.height(); top += lineHeight) {
    bool ink = false;
    for (int y = top; y < top + lineHeight && !ink; ++y) {
      for (int x = 0; x < shot.width() && !ink; ++x) ink = shot.pixel(x, y) != ground;
    }
    inked.push_back(ink);
  }
  return inked;
}

TEST_F(SearchWindowTest, ListShowsEveryLineAtTheFrameAfterItsReport) {
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("f" + std::to_string(100 + i) + ".txt");
  MakeTree(names);
  TypeCriteria(root_);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  ResultListView* view = form_->ListBox1;
  // Whole lines and a part line at the bottom, if any.
  const int linesInView = (view->viewport()->height() + view->LineHeight() - 1) / view->LineHeight();
  ASSERT_GE(linesInView, 5);
  ASSERT_LT(linesInView, 30) << "the list must outgrow the view";

  int frames = 0;
  {
    AtEveryEvents watch([&] {
      const int rows = form_->ResultList()->rowCount();
      const std::vector<bool> inked = InkedLines(view);
      SCOPED_TRACE(rows);
      // Every listed line that fits is drawn, and nothing below the list.
      for (int line = 0; line < static_cast<int>(inked.size()); ++line) {
        EXPECT_EQ(inked[line], line < rows) << "line " << line;
      }
      EXPECT_EQ(view->Painted().firstRow, 0);
      EXPECT_EQ(view->Painted().endRow, std::min(rows, linesInView));
      ++frames;
    });
    Click(form_->BitBtn7);
  }
  EXPECT_GT(frames, 30) << "a frame at the folder report and after every hit";
  EXPECT_EQ(form_->ResultList()->rowCount(), 30);
}

// How much is drawn in the rows [top, bottom) of `image`: each pixel's
// distance from `ground`, summed over its colour channels.
long long InkIn(const QImage& image, int top, int bottom, QRgb ground) {
  long long ink = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      ink += std::abs(qRed(pixel) - qRed(ground)) + std::abs(qGreen(pixel) - qGreen(ground)) +
             std::abs(qBlue(pixel) - qBlue(ground));
    }
  }
  return ink;
}

TEST_F(SearchWindowTest, ResultLinesAre13PixelsApartAndHoldTheirTextLegibly) {
  struct Case {
    const char* name;
    QString text;
    double leastShare;  // of the ink the text has when nothing cuts it
  };
  // The em box of the Chinese face fills the line: ideographs keep all but
  // the faintest edge of their hinted tops; Latin descenders, which reach
  // below the em box, lose the ends of their tails to the next line.
  const Case cases[] = {
      {"ideographs, capitals and digits", QStringLiteral("文件搜索工具位置类型关键词 REPORT 2024.TXT"), 0.97},
      {"descenders", QStringLiteral("gjpqy_gjpqy (gjpqy)"), 0.8},
  };
  ResultListView* view = form_->ListBox1;
  EXPECT_EQ(view->LineHeight(), 13);
  EXPECT_EQ(view->WholeLinesInView(), 16) << "the list of the stored layout";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_->ResultList()->Clear();
    for (int row = 0; row < 20; ++row) form_->ResultList()->Append(c.text.toStdString());
    form_->ResultList()->Publish();
    view->selectionModel()->select(form_->ResultList()->index(2), QItemSelectionModel::ClearAndSelect);
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = shot.devicePixelRatio();
    const int lineDevicePixels = qRound(13 * ratio);
    // The selected line's band, read down the right edge, where no text is.
    const QRgb ground = shot.pixel(shot.width() - 2, 0);
    std::vector<int> bandRows;
    for (int y = 0; y < shot.height(); ++y) {
      if (shot.pixel(shot.width() - 2, y) != ground) bandRows.push_back(y);
    }
    ASSERT_FALSE(bandRows.empty());
    EXPECT_EQ(bandRows.front(), 2 * lineDevicePixels);
    EXPECT_EQ(bandRows.size(), static_cast<std::size_t>(lineDevicePixels));
    EXPECT_EQ(bandRows.back(), 3 * lineDevicePixels - 1);

    // The first line holds its text whole: as much ink as the text drawn
    // alone with room all round.
    QImage alone(shot.width(), 4 * lineDevicePixels, QImage::Format_RGB32);
    alone.setDevicePixelRatio(ratio);
    alone.fill(ground);
    {
      QPainter painter(&alone);
      painter.setFont(view->font());
      painter.setPen(view->palette().color(QPalette::Text));
      painter.drawText(QPointF(3, 2 * 13), c.text);
    }
    const long long whole = InkIn(alone, 0, alone.height(), ground);
    const long long inLine = InkIn(shot, 0, lineDevicePixels, ground);
    ASSERT_GT(whole, 0);
    EXPECT_GE(static_cast<double>(inLine) / whole, c.leastShare) << inLine << " of " << whole;
  }
}

TEST_F(SearchWindowTest, NewSearchShowsItsListFromTheFirstLine) {
  std::vector<std::string> names;
  for (int i = 0; i < 240; ++i) names.push_back("f" + std::to_string(1000 + i) + ".txt");
  MakeTree(names);
  TypeCriteria(root_);
  Click(form_->BitBtn7);
  ASSERT_EQ(form_->ResultList()->rowCount(), 240);
  QTest::keyClick(form_->ListBox1, Qt::Key_End);
  ASSERT_GT(form_->ListBox1->FirstVisibleRow(), 200);

  Click(form_->BitBtn7);
  EXPECT_EQ(form_->ListBox1->FirstVisibleRow(), 0);
  EXPECT_TRUE(InkedLines(form_->ListBox1).front());
  EXPECT_EQ(form_->ListBox1->Painted().firstRow, 0);
}

TEST_F(SearchWindowTest, AHitStaysInSightAndStopActsDuringALongReadWithoutReports) {
  // The walk's order (sorted): hit.txt, sub/big.txt, sub/z.txt.
  constexpr std::size_t kBigBytes = 8 << 20;  // 32 pieces of a read
  WriteFile(fs::path(root_) / "hit.txt", "zq");
  WriteFile(fs::path(root_) / "sub" / "big.txt", std::string(kBigBytes, 'x'));
  WriteFile(fs::path(root_) / "sub" / "z.txt", "zq");
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted(fileSystem);
  TypeCriteria(root_, QStringLiteral("*.txt"), QStringLiteral("zq"));
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  Searcher->HeartbeatIntervalMilliseconds = 0;  // a chance at every piece
  Searcher->SearchThreads = 1;                  // the walk reads the big file itself
  ResultListView* view = form_->ListBox1;

  int framesDuringRead = 0;
  std::uint64_t bytesAtStop = 0;
  {
    AtEveryEvents watch([&] {
      const std::uint64_t read = fileSystem.bytesRead;
      if (read <= 2 || read >= 2 + kBigBytes || bytesAtStop != 0) return;
      // Inside the big file's read: no report has come since the hit and
      // the folder, yet both are on screen.
      ++framesDuringRead;
      EXPECT_EQ(form_->ResultList()->rowCount(), 1);
      EXPECT_TRUE(InkedLines(view).front()) << "the hit is drawn";
      EXPECT_EQ(StatusText(), QString::fromStdString(root_ + "/sub"));
      if (framesDuringRead == 3) {
        bytesAtStop = read;
        Click(form_->BitBtn2);  // 停止
      }
    });
    Click(form_->BitBtn7);
  }
  EXPECT_EQ(framesDuringRead, 3);
  // The stop ended the read within the piece it came in, and nothing after.
  EXPECT_LE(fileSystem.bytesRead, bytesAtStop + (256 << 10));
  EXPECT_EQ(SortedListing(), Under(root_, {"hit.txt"}));
  EXPECT_FALSE(fs::exists(Searcher->CacheFileName)) << "a stopped search writes no cache";
}

// Counts the layout requests that reach the objects it watches.
class LayoutRequestCounter : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::LayoutRequest;
    return false;
  }
};

TEST_F(SearchWindowTest, FolderTextsRepaintTheStatusPanelWithoutLayingOutTheWindow) {
  const std::string longName(200, 'x');
  MakeTree({"a/one.txt", "b/two.txt", longName + "/three.txt", "c/d/four.txt"});
  TypeCriteria(root_);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  // The first layout of the shown window may ask for a second one.
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
  const QSize windowSize = form_->size();
  const QSize panelSize = form_->StatusPanel(1)->size();
  ASSERT_GT(panelSize.width(), 300);

  LayoutRequestCounter requests;
  form_->installEventFilter(&requests);
  form_->StatusBar1->installEventFilter(&requests);
  std::set<QString> textsSeen;
  {
    AtEveryEvents watch([&] {
      textsSeen.insert(StatusText());
      EXPECT_EQ(form_->size(), windowSize);
      EXPECT_EQ(form_->StatusPanel(1)->size(), panelSize) << "a long text is clipped";
    });
    Click(form_->BitBtn7);
  }
  EXPECT_EQ(requests.count, 0);
  EXPECT_TRUE(textsSeen.count(QString::fromStdString(root_ + "/" + longName)));
  EXPECT_TRUE(textsSeen.count(QString::fromStdString(root_ + "/c/d")));
}

// Whether the window's backing store, what the screen shows once the pending
// paints are done, holds `widget` as a fresh drawing of it would.
bool ScreenShowsAsItStands(QWidget* window, QWidget* widget) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  const auto* store = dynamic_cast<const QImage*>(window->backingStore()->paintDevice());
  if (store == nullptr) return false;
  const qreal ratio = widget->devicePixelRatioF();
  const QRect part(widget->mapTo(window, QPoint(0, 0)) * ratio, widget->size() * ratio);
  const QImage shown = store->copy(part).convertToFormat(QImage::Format_RGB32);
  return shown == widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(SearchWindowTest, ScreenShowsTheNewLinesTheFolderAndTheScrollBarAtEveryEvents) {
  // Enough lines in enough folders for the list to outgrow the view and the
  // scroll bar's handle to reach its least length.
  std::vector<std::string> names;
  for (int i = 0; i < 180; ++i)
    names.push_back("d" + std::to_string(i / 12) + "/f" + std::to_string(i) + ".txt");
  MakeTree(names);
  TypeCriteria(root_);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  ResultListView* view = form_->ListBox1;
  QWidget* const shownParts[] = {view->viewport(), view->verticalScrollBar(), form_->StatusPanel(1)};
  // The shown window's first paint, before the search.
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();

  int frames = 0;
  std::set<QString> foldersShown;
  {
    AtEveryEvents watch([&] {
      ++frames;
      SCOPED_TRACE(frames);
      foldersShown.insert(StatusText());
      for (QWidget* part : shownParts) {
        if (!part->isVisible()) continue;
        EXPECT_TRUE(ScreenShowsAsItStands(form_.get(), part)) << part->metaObject()->className();
      }
    });
    Click(form_->BitBtn7);
  }
  EXPECT_GT(frames, 180) << "a frame at every report";
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_EQ(foldersShown.size(), 16u) << "the location and its 15 folders";
  EXPECT_EQ(form_->ResultList()->rowCount(), 180);
}

TEST_F(SearchWindowTest, WindowHasNoMinimumSize) {
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->minimumSize(), QSize(0, 0));
  ASSERT_NE(form_->windowHandle(), nullptr);
  EXPECT_EQ(form_->windowHandle()->minimumSize(), QSize(0, 0));
  form_->resize(60, 40);
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->size(), QSize(60, 40));
}

TEST_F(SearchWindowTest, CacheThatCannotBeWrittenShowsTheErrorReportAndNoSummary) {
  WriteFile(top_ / "plain");
  OpenWindow((top_ / "plain" / "data").string() + "/");
  MakeTree({"a.txt", "b.txt"});
  RecordingDialogs dialogs;
  ScopedDialogs useDialogs(dialogs);
  TypeCriteria(root_);
  Click(form_->BitBtn7);

  ASSERT_EQ(dialogs.reports.size(), 1u);
  EXPECT_EQ(dialogs.reports[0].caption, ApplicationTitle());
  EXPECT_EQ(dialogs.reports[0].text,
            QStringLiteral("不能创建文件 ") + QString::fromStdString(Searcher->CacheFileName) + ".");
  // The lines found so far stay; the status keeps the last folder.
  EXPECT_EQ(SortedListing(), Under(root_, {"a.txt", "b.txt"}));
  EXPECT_EQ(StatusText(), QString::fromStdString(root_));

  // The window carries on.
  Click(form_->BitBtn7);
  EXPECT_EQ(dialogs.reports.size(), 2u);
  EXPECT_EQ(form_->ResultList()->rowCount(), 2);
}

TEST_F(SearchWindowTest, ALocationThatIsNoFolderShowsTheErrorReportAndLeavesTheCacheFile) {
  MakeTree({"a.txt"});
  RecordingDialogs dialogs;
  ScopedDialogs useDialogs(dialogs);
  // A full search records the tree; a typo must not wipe that record.
  TypeCriteria(root_);
  Click(form_->BitBtn7);
  const std::string cacheFile = Searcher->CacheFileName;
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string recorded = read(cacheFile);
  ASSERT_EQ(recorded, root_ + "\r\n");
  const std::string missing = root_ + "/no such folder";
  struct Case {
    QPushButton* button;
    std::string location;
    QString text;
  };
  const Case cases[] = {
      {form_->BitBtn7, missing, QStringLiteral("找不到文件夹 ") + QString::fromStdString(missing) + "."},
      {form_->BitBtn1, missing, QStringLiteral("找不到文件夹 ") + QString::fromStdString(missing) + "."},
      {form_->BitBtn7, root_ + "/a.txt",
       QStringLiteral("不是文件夹：") + QString::fromStdString(root_) + "/a.txt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    dialogs.reports.clear();
    TypeCriteria(c.location);
    Click(c.button);
    ASSERT_EQ(dialogs.reports.size(), 1u);
    EXPECT_EQ(dialogs.reports[0].caption, ApplicationTitle());
    EXPECT_EQ(dialogs.reports[0].text, c.text);
    EXPECT_EQ(read(cacheFile), recorded);
    EXPECT_EQ(form_->ResultList()->rowCount(), 0);
    EXPECT_EQ(StatusText(), QString()) << "no summary, not even the last search's";
  }
}

TEST_F(SearchWindowTest, SearchCommandDuringASearchDoesNothing) {
  MakeTree({"a1.txt", "a2.txt"});
  const std::string otherRoot = (top_ / "other").string();
  WriteFile(fs::path(otherRoot) / "b.txt");
  TypeCriteria(root_);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));

  AtNextEvents(form_.get(), [&] {
    form_->Edit1->setText(QString::fromStdString(otherRoot));
    Click(form_->BitBtn7);
    Click(form_->BitBtn1);
  });
  Click(form_->BitBtn7);

  EXPECT_EQ(SortedListing(), Under(root_, {"a1.txt", "a2.txt"}));
  EXPECT_EQ(StatusText(), Summary(2, "0.50"));
  EXPECT_EQ(Searcher->FolderList, std::vector<std::string>{root_});
  EXPECT_FALSE(StopRequested);
}

TEST_F(SearchWindowTest, CloseDuringASearchStopsItAndClosesAfterwards) {
  MakeTree({"a.txt", "b.txt", "c.txt"});
  TypeCriteria(root_);
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  bool closedAtOnce = true;
  bool searcherDuringClose = false;
  std::string cacheFile;

  AtNextEvents(form_.get(), [&] {
    closedAtOnce = form_->close();
    searcherDuringClose = Searcher != nullptr;
    if (Searcher) cacheFile = Searcher->CacheFileName;
  });
  Click(form_->BitBtn7);

  EXPECT_FALSE(closedAtOnce);
  EXPECT_TRUE(searcherDuringClose);
  EXPECT_TRUE(StopRequested);
  EXPECT_EQ(form_->ResultList()->rowCount(), 1) << "the search stopped at its next report";
  EXPECT_FALSE(fs::exists(cacheFile));
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(Searcher, nullptr);
}

}  // namespace
}  // namespace kop
