// The preview: opened from the result list, following its selection, each
// hit in its context with the keyword highlighted, stepping through the
// hits, the file's beginning without a keyword, files that changed or went
// away, and its remembered size and place. The real search window runs
// real searches of real files; the event loop is driven by hand, one round
// at a time.
#include "ui/preview_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/document_reader.h"
#include "documents/test_documents.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/settings_store.h"
#include "platform/test_file_time.h"
#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/more_criteria_dialog.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"
#include "ui/test_qt_printers.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

// 2023-03-15 12:00 local time: the searches start then.
constexpr double kSearchDays = 45000.5;
// Well before the searches, and after them.
constexpr std::int64_t kBeforeSearchUnixSeconds = 1577836800;  // 2020-01-01
constexpr std::int64_t kAfterSearchUnixSeconds = 1717200000;   // 2024-06-01

class FixedClock : public Clock {
 public:
  double LocalNowDays() override { return kSearchDays; }
};

// Sets the process's code page for a while; the window takes it when made.
class ScopedCodePage {
 public:
  explicit ScopedCodePage(CodePage codePage) : previous_(ProcessCodePage()) { SetProcessCodePage(codePage); }
  ~ScopedCodePage() { SetProcessCodePage(previous_); }
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;

 private:
  CodePage previous_;
};

const char* CodePageName(CodePage codePage) { return codePage == CodePage::Utf8 ? "UTF-8" : "936"; }

class PreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.Path("tree");
    fs::create_directories(root_);
    fs::create_directories(temp_.Path("data"));
    OpenWindow();
  }
  void TearDown() override {
    form_.reset();
    Searcher.reset();
  }

  void OpenWindow() {
    form_.reset();
    form_ = std::make_unique<TForm1>(temp_.Path("data") + "/");
    form_->show();
  }

  // Ticks or clears 正则表达式 in the dialog 更多条件 and takes it with 确定,
  // from inside the dialog's modal loop.
  void TickRegularExpression(bool on) {
    bool ran = false;
    QMetaObject::invokeMethod(
        form_.get(),
        [&] {
          auto* dialog = qobject_cast<MoreCriteriaDialog*>(QApplication::activeModalWidget());
          if (dialog == nullptr) return;
          ran = true;
          dialog->RegexBox()->setChecked(on);
          QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        },
        Qt::QueuedConnection);
    QTest::mouseClick(form_->MoreCriteriaButton, Qt::LeftButton);
    ASSERT_TRUE(ran) << "no dialog came up";
    ASSERT_EQ(form_->MoreCriteriaInForce().keyword.regex, on);
  }

  // Writes `content` to `name` under the tree, modified well before the
  // searches; returns its path.
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = root_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    EXPECT_TRUE(SetModifiedTime(path, kBeforeSearchUnixSeconds));
    return path;
  }

  // A full search of the tree for `keyword` (display text) in files of
  // `pattern`.
  void Search(const QString& keyword, const QString& pattern = QStringLiteral("*.txt")) {
    form_->Edit1->setText(QString::fromStdString(root_));
    form_->ComboBox1->setEditText(pattern);
    form_->Edit2->setText(keyword);
    QTest::mouseClick(form_->BitBtn7, Qt::LeftButton);
  }

  int RowOf(const std::string& path) const {
    const ResultListModel& list = *form_->ResultList();
    for (int row = 0; row < list.rowCount(); ++row) {
      if (list.PathBytes(row) == path) return row;
    }
    ADD_FAILURE() << "not listed: " << path;
    return -1;
  }

  // Selects the line of `path` as the keyboard does.
  void Select(const std::string& path) {
    form_->ListBox1->setFocus();
    form_->ListBox1->setCurrentIndex(form_->ResultList()->index(RowOf(path)));
  }

  // Space in the list.
  void PressSpace() { QTest::keyClick(form_->ListBox1, Qt::Key_Space); }

  // Makes the search window the active one, where the window's shortcuts
  // (Ctrl+P) act.
  void Activate() {
    form_->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), form_.get());
  }

  PreviewWindow* Preview() const { return form_->Preview(); }

  // One round of the event loop.
  static void Round() { QCoreApplication::processEvents(); }

  // Rounds of the event loop until the preview has read what it reads.
  void Drain() {
    for (int round = 0; round < 100000 && Preview()->IsReading(); ++round) Round();
    ASSERT_FALSE(Preview()->IsReading());
  }

  // Selects `path`, opens the preview with Space when it is closed, and
  // lets it read.
  void PreviewFile(const std::string& path) {
    Select(path);
    if (!Preview() || !Preview()->isVisible()) PressSpace();
    ASSERT_NE(Preview(), nullptr);
    ASSERT_TRUE(Preview()->isVisible());
    Drain();
  }

  QString Counter() const { return Preview()->CounterLabel()->text(); }
  QString Notice() const { return Preview()->NoticeLabel()->text(); }
  QString Place() const { return Preview()->PlaceLabel()->text(); }
  // The shown hit's line, as the text view shows it.
  QString HitLine() const {
    const PreviewText& shown = Preview()->Shown();
    return shown.text.mid(shown.hitLineBegin, shown.hitLineEnd - shown.hitLineBegin);
  }
  // The highlighted characters, as they stand in the text view's document
  // and in the highlight the view draws.
  QString Highlighted() const {
    const PreviewText& shown = Preview()->Shown();
    EXPECT_EQ(Preview()->TextView()->toPlainText(), shown.text);
    const QString text = shown.text.mid(shown.highlightBegin, shown.highlightEnd - shown.highlightBegin);
    bool drawn = false;
    for (const QTextEdit::ExtraSelection& selection : Preview()->TextView()->extraSelections()) {
      if (selection.cursor.selectionStart() == shown.highlightBegin &&
          selection.cursor.selectionEnd() == shown.highlightEnd) {
        drawn = true;
        // The document's paragraph separator stands for a line end.
        EXPECT_EQ(selection.cursor.selectedText(), text);
      }
    }
    EXPECT_TRUE(drawn) << "no highlight drawn over " << text.toStdString();
    return text;
  }

  FixedClock clock_;
  ScopedClock useClock_{clock_};
  ScopedDocumentReaders readers_{LinkedDocumentReaders()};
  TempTree temp_;
  std::string root_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(PreviewTest, FollowsTheSelectionShowingEachFilesFirstHitInItsContext) {
  const std::string one = File("one.txt", "alpha\nbeta\ngamma needle delta\nepsilon\nzeta\n");
  const std::string two = File("two.txt", "Needle first\nthen a NEEDLE\n");
  File("none.txt", "nothing here\n");
  Search(QStringLiteral("needle"));
  ASSERT_EQ(form_->ResultList()->rowCount(), 2);

  Activate();
  PreviewFile(one);
  EXPECT_EQ(Preview()->PathLabel()->text(), form_->ResultList()->index(RowOf(one)).data().toString());
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共1处"));
  EXPECT_EQ(Place(), QStringLiteral("第3行（UTF-8）"));
  EXPECT_EQ(HitLine(), QStringLiteral("3  gamma needle delta"));
  EXPECT_EQ(Highlighted(), QStringLiteral("needle"));
  // Lines around it, each after its number.
  EXPECT_TRUE(Preview()->Shown().text.startsWith(QStringLiteral("1  alpha\n2  beta\n3  gamma")))
      << Preview()->Shown().text.toStdString();
  EXPECT_TRUE(Preview()->Shown().text.contains(QStringLiteral("4  epsilon\n5  zeta")));
  EXPECT_TRUE(Notice().isEmpty()) << Notice().toStdString();

  // The search window stays active with the focus in the list, whose arrow
  // keys move the selection; the preview follows.
  EXPECT_EQ(QApplication::activeWindow(), form_.get());
  EXPECT_TRUE(form_->ListBox1->hasFocus());
  Select(two);
  Drain();
  EXPECT_EQ(Preview()->ShownPath(), two);
  EXPECT_EQ(Preview()->PathLabel()->text(), form_->ResultList()->index(RowOf(two)).data().toString());
  // Letter case as the search folds it.
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共2处"));
  EXPECT_EQ(Highlighted(), QStringLiteral("Needle"));

  // No line selected: nothing shown.
  form_->ListBox1->selectionModel()->clearSelection();
  EXPECT_TRUE(Preview()->ShownPath().empty());
  EXPECT_TRUE(Preview()->Shown().text.isEmpty());
  EXPECT_FALSE(Preview()->CounterLabel()->isVisible());
}

TEST_F(PreviewTest, KeepsTheKeywordOfTheSearchThatMadeTheListWhateverTheBoxSaysLater) {
  const std::string file = File("a.txt", "needle and thread\n");
  Search(QStringLiteral("needle"));
  form_->Edit2->setText(QStringLiteral("thread"));
  PreviewFile(file);
  EXPECT_EQ(Highlighted(), QStringLiteral("needle"));
  EXPECT_EQ(form_->SearchOfList().keyword, "needle");
}

// The keyword rules are the list's too: a pattern's hits are its matches,
// highlighted whole, whatever the rules say by the time the preview opens.
TEST_F(PreviewTest, KeepsTheRulesOfTheSearchAndHighlightsAPatternsWholeMatch) {
  const std::string file = File("a.txt", "a needle and a needle 12\nNEEDLES 345 here\n");
  File("none.txt", "a needle alone\n");
  TickRegularExpression(true);
  Search(QStringLiteral("needles? \\d+"));
  ASSERT_EQ(form_->ResultList()->rowCount(), 1);
  TickRegularExpression(false);
  PreviewFile(file);
  EXPECT_TRUE(form_->SearchOfList().rules.regex);
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共2处"));
  EXPECT_EQ(Highlighted(), QStringLiteral("needle 12"));
  QTest::keyClick(form_->ListBox1, Qt::Key_F3);
  Drain();
  EXPECT_EQ(Counter(), QStringLiteral("第2处，共2处"));
  EXPECT_EQ(Highlighted(), QStringLiteral("NEEDLES 345"));
}

TEST_F(PreviewTest, F3AndShiftF3StepThroughTheHitsCountedInStepsOfTheEventLoop) {
  // Four hits: two at the start, the others some pieces of reading further
  // on.
  const std::string filler(512 * 1024, 'x');
  std::string content = "first needle\nsecond needle\n";
  for (int i = 0; i < 8; ++i) content += filler + "\n";
  content += "third needle\n";
  for (int i = 0; i < 8; ++i) content += filler + "\n";
  content += "fourth needle\n";
  const std::string file = File("big.txt", content);
  Search(QStringLiteral("needle"));

  Select(file);
  PressSpace();
  // Events come through before every piece read.
  Preview()->LetEventsThroughEveryPieces(1);
  for (int round = 0; round < 1000 && Preview()->ShownHit() < 0; ++round) Round();
  ASSERT_EQ(Preview()->ShownHit(), 0);
  ASSERT_EQ(Preview()->HitsCounted(), 1u);
  EXPECT_TRUE(Preview()->IsReading());
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共1处（计数中）"));
  EXPECT_EQ(HitLine(), QStringLiteral("1  first needle"));
  EXPECT_TRUE(Preview()->NextButton()->isEnabled());
  EXPECT_FALSE(Preview()->PreviousButton()->isEnabled());

  // The next round counts on: the second hit at once, then the read goes
  // through pieces without a hit, letting events through. F3 pressed among
  // them is taken when the finder returns with the third hit.
  std::size_t countedAtF3 = 0;
  int shownAtF3 = -1;
  QMetaObject::invokeMethod(
      Preview(),
      [&] {
        countedAtF3 = Preview()->HitsCounted();
        QTest::keyClick(form_->ListBox1, Qt::Key_F3);
        shownAtF3 = Preview()->ShownHit();
      },
      Qt::QueuedConnection);
  for (int round = 0; round < 1000 && Preview()->HitsCounted() < 3; ++round) Round();
  EXPECT_EQ(countedAtF3, 2u);
  EXPECT_EQ(shownAtF3, 0);
  EXPECT_EQ(Preview()->ShownHit(), 1);
  EXPECT_EQ(Counter(), QStringLiteral("第2处，共3处（计数中）"));
  EXPECT_EQ(HitLine(), QStringLiteral("2  second needle"));

  // A next hit not counted yet shows when the count reaches it.
  QTest::keyClick(Preview(), Qt::Key_F3);
  EXPECT_EQ(Preview()->ShownHit(), 2);
  QTest::keyClick(Preview(), Qt::Key_F3);
  EXPECT_EQ(Preview()->ShownHit(), 2);
  Drain();
  EXPECT_EQ(Preview()->ShownHit(), 3);
  EXPECT_EQ(Counter(), QStringLiteral("第4处，共4处"));
  EXPECT_EQ(Place(), QStringLiteral("第20行（UTF-8）"));
  EXPECT_EQ(HitLine(), QStringLiteral("20  fourth needle"));
  EXPECT_EQ(Highlighted(), QStringLiteral("needle"));
  EXPECT_FALSE(Preview()->NextButton()->isEnabled());

  // F3 in the preview (its text view leaves it to the window) and in the
  // search window's list, where the focus is.
  QTest::keyClick(Preview()->TextView(), Qt::Key_F3);
  EXPECT_EQ(Counter(), QStringLiteral("第4处，共4处"));
  QTest::keyClick(Preview(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Counter(), QStringLiteral("第3处，共4处"));
  EXPECT_EQ(HitLine(), QStringLiteral("11  third needle"));
  QTest::keyClick(form_->ListBox1, Qt::Key_F3, Qt::ShiftModifier);
  QTest::keyClick(form_->ListBox1, Qt::Key_F3, Qt::ShiftModifier);
  QTest::keyClick(form_->ListBox1, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共4处"));
  EXPECT_FALSE(Preview()->PreviousButton()->isEnabled());
  EXPECT_EQ(HitLine(), QStringLiteral("1  first needle"));
  QTest::mouseClick(Preview()->NextButton(), Qt::LeftButton);
  EXPECT_EQ(HitLine(), QStringLiteral("2  second needle"));
  QTest::keyClick(form_->ListBox1, Qt::Key_F3);
  EXPECT_EQ(HitLine(), QStringLiteral("11  third needle"));
  QTest::mouseClick(Preview()->PreviousButton(), Qt::LeftButton);
  EXPECT_EQ(HitLine(), QStringLiteral("2  second needle"));
  EXPECT_FALSE(Preview()->IsReading());
}

TEST_F(PreviewTest, ANewSelectionOrACloseDropsTheCountUnderWay) {
  const std::string filler(512 * 1024, 'x');
  std::string content = "needle\n";
  for (int i = 0; i < 16; ++i) content += filler + "\n";
  content += "needle\n";
  const std::string big = File("big.txt", content);
  const std::string small = File("small.txt", "one needle\n");
  Search(QStringLiteral("needle"));

  Select(big);
  PressSpace();
  Preview()->LetEventsThroughEveryPieces(1);
  for (int round = 0; round < 1000 && Preview()->ShownHit() < 0; ++round) Round();
  ASSERT_TRUE(Preview()->IsReading());
  // Selected while the preview reads through the pieces after the first
  // hit: the read stops there.
  QMetaObject::invokeMethod(Preview(), [&] { Select(small); }, Qt::QueuedConnection);
  Drain();
  EXPECT_EQ(Preview()->ShownPath(), small);
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共1处"));
  EXPECT_EQ(HitLine(), QStringLiteral("1  one needle"));

  Select(big);
  for (int round = 0; round < 1000 && Preview()->ShownHit() < 0; ++round) Round();
  ASSERT_TRUE(Preview()->IsReading());
  QTest::keyClick(Preview(), Qt::Key_Escape);
  EXPECT_FALSE(Preview()->isVisible());
  EXPECT_FALSE(Preview()->IsReading());
  // Nothing reads on behind the closed window, and nothing shows in it.
  for (int round = 0; round < 100; ++round) Round();
  EXPECT_EQ(Preview()->HitsCounted(), 0u);
  EXPECT_TRUE(Preview()->Shown().text.isEmpty());
}

TEST_F(PreviewTest, SpaceMenuAndCtrlPOpenItEscapeAndSpaceCloseIt) {
  const std::string file = File("a.txt", "a needle\n");
  Search(QStringLiteral("needle"));
  Select(file);
  const std::vector<QWidget*> mainControls = {form_.get(),     form_->Panel1,  form_->Panel2,
                                              form_->ListBox1, form_->BitBtn3, form_->StatusBar1};
  std::vector<QRect> places;
  for (QWidget* control : mainControls) places.push_back(control->geometry());

  PressSpace();
  ASSERT_NE(Preview(), nullptr);
  EXPECT_TRUE(Preview()->isVisible());
  EXPECT_EQ(Preview()->windowTitle(), QStringLiteral("预览"));
  // A window of its own: nothing of the search window moves.
  EXPECT_TRUE(Preview()->isWindow());
  for (std::size_t i = 0; i < mainControls.size(); ++i) EXPECT_EQ(mainControls[i]->geometry(), places[i]) << i;
  PressSpace();
  EXPECT_FALSE(Preview()->isVisible());

  Activate();
  QTest::keyClick(form_->ListBox1, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(Preview()->isVisible());
  Drain();
  EXPECT_EQ(HitLine(), QStringLiteral("1  a needle"));
  QTest::keyClick(Preview()->TextView(), Qt::Key_Escape);
  EXPECT_FALSE(Preview()->isVisible());
  // The window's own close button closes it as well.
  Activate();
  QTest::keyClick(form_->Edit2, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(Preview()->close());
  EXPECT_FALSE(Preview()->isVisible());

  // 预览 is the menu's first entry, before 打开, and acts on the line the
  // menu is opened on.
  QMenu* menu = form_->ResultMenu();
  ASSERT_GE(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("预览"));
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("打开"));
  form_->ListBox1->selectionModel()->clearSelection();
  QWidget* viewport = form_->ListBox1->viewport();
  const QPoint at = form_->ListBox1->visualRect(form_->ResultList()->index(RowOf(file))).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &event);
  ASSERT_TRUE(menu->isVisible());
  ASSERT_TRUE(menu->actions()[0]->isEnabled());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[0]).center());
  EXPECT_TRUE(Preview()->isVisible());
  Drain();
  EXPECT_EQ(Preview()->ShownPath(), file);

  // The search window closing closes it.
  form_->close();
  EXPECT_FALSE(Preview()->isVisible());
}

TEST_F(PreviewTest, AFileThatVanishedOrChangedSinceItWasListedSaysSo) {
  const std::string gone = File("gone.txt", "a needle\n");
  const std::string changed = File("changed.txt", "a needle\n");
  const std::string same = File("same.txt", "a needle\n");
  Search(QStringLiteral("needle"));
  ASSERT_EQ(form_->ResultList()->rowCount(), 3);

  fs::remove(gone);
  PreviewFile(gone);
  EXPECT_EQ(Notice(), QStringLiteral("文件已不存在。"));
  EXPECT_TRUE(Preview()->Shown().text.isEmpty());
  EXPECT_FALSE(Preview()->CounterLabel()->isVisible());

  std::ofstream(changed, std::ios::binary) << "now a needle, and another needle\n";
  ASSERT_TRUE(SetModifiedTime(changed, kAfterSearchUnixSeconds));
  PreviewFile(changed);
  EXPECT_EQ(Notice(), QStringLiteral("文件在列出之后已被修改。"));
  // What it holds now is shown.
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共2处"));
  EXPECT_EQ(HitLine(), QStringLiteral("1  now a needle, and another needle"));

  PreviewFile(same);
  EXPECT_TRUE(Notice().isEmpty()) << Notice().toStdString();
  EXPECT_FALSE(Preview()->NoticeLabel()->isVisible());
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共1处"));
}

TEST_F(PreviewTest, AFileReplacedSinceItWasListedSaysSoAndShowsNothingOfWhatIsThereNow) {
  // Readable by its owner only, outside the searched folder.
  const std::string secret = temp_.Path("secret.txt");
  std::ofstream(secret, std::ios::binary) << "the secret needle\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const auto replaceWithLink = [&](const std::string& path) {
    ASSERT_EQ(symlink(secret.c_str(), (path + ".new").c_str()), 0);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  };
  const auto saveNewVersion = [&](const std::string& path) {
    std::ofstream(path + ".new", std::ios::binary) << "a new needle\n";
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  };
  for (const QString& keyword : {QStringLiteral("needle"), QString()}) {
    SCOPED_TRACE(keyword.isEmpty() ? "without a keyword" : "with a keyword");
    if (Preview()) Preview()->close();
    fs::remove_all(root_);
    const std::string linked = File("linked.txt", "a needle\n");
    const std::string saved = File("saved.txt", "a needle\n");
    const std::string late = File("late.txt", "a needle\n");
    const std::string kept = File("kept.txt", "a needle\n");
    Search(keyword);
    ASSERT_EQ(form_->ResultList()->rowCount(), 4);
    replaceWithLink(linked);
    saveNewVersion(saved);

    for (const std::string& path : {linked, saved}) {
      SCOPED_TRACE(path);
      PreviewFile(path);
      EXPECT_EQ(Notice(), QStringLiteral("文件已更改。"));
      EXPECT_TRUE(Preview()->Shown().text.isEmpty());
      EXPECT_TRUE(Preview()->TextView()->toPlainText().isEmpty());
      EXPECT_FALSE(Preview()->CounterLabel()->isVisible());
      EXPECT_EQ(form_->StatusPanel(1)->text(), QStringLiteral("文件已更改"));
    }
    PreviewFile(kept);
    EXPECT_TRUE(Notice().isEmpty()) << Notice().toStdString();
    EXPECT_TRUE(Preview()->Shown().text.contains(QStringLiteral("a needle")));

    // Replaced after the preview was asked for it, before it read: looked
    // at again just before the file is opened.
    Select(late);
    replaceWithLink(late);
    Drain();
    if (keyword.isEmpty()) {
      // Without a keyword the beginning is read at once, before the link.
      EXPECT_TRUE(Notice().isEmpty()) << Notice().toStdString();
      EXPECT_TRUE(Preview()->Shown().text.contains(QStringLiteral("a needle")));
    } else {
      EXPECT_EQ(Notice(), QStringLiteral("文件已更改。"));
      EXPECT_TRUE(Preview()->Shown().text.isEmpty());
    }
    EXPECT_FALSE(Preview()->Shown().text.contains(QStringLiteral("secret")));
  }
}

TEST_F(PreviewTest, AFileListedForItsNameAloneSaysSoAndShowsItsBeginning) {
  const std::string file = File("needle notes.txt", "nothing to find\nin here\n");
  Search(QStringLiteral("needle"));
  ASSERT_EQ(form_->ResultList()->rowCount(), 1);
  PreviewFile(file);
  EXPECT_EQ(Notice(), QStringLiteral("关键词在文件名中，内容中没有。"));
  EXPECT_EQ(Counter(), QStringLiteral("共0处"));
  EXPECT_FALSE(Preview()->NextButton()->isEnabled());
  EXPECT_EQ(Place(), QStringLiteral("文件开头（UTF-8）"));
  EXPECT_EQ(Preview()->Shown().text, QStringLiteral("1  nothing to find\n2  in here"));
}

TEST_F(PreviewTest, WithoutAKeywordItShowsTheFilesBeginningDecoded) {
  // 第一行 / 第二行 in GBK, listed under UTF-8.
  const std::string gbk = File("gbk.txt", "\xB5\xDA\xD2\xBB\xD0\xD0\r\n\xB5\xDA\xB6\xFE\xD0\xD0\r\n");
  std::string longText;
  for (int line = 1; line <= 20000; ++line) longText += "line " + std::to_string(line) + "\n";
  const std::string longFile = File("long.txt", longText);
  Search(QString());
  ASSERT_EQ(form_->ResultList()->rowCount(), 2);

  PreviewFile(gbk);
  EXPECT_EQ(Preview()->Shown().text, QStringLiteral("1  第一行\n2  第二行"));
  EXPECT_EQ(Place(), QStringLiteral("文件开头（GBK）"));
  EXPECT_FALSE(Preview()->CounterLabel()->isVisible());
  EXPECT_FALSE(Preview()->NextButton()->isVisible());
  EXPECT_EQ(Preview()->Shown().highlightBegin, -1);

  // The first 64 KiB, then "…".
  PreviewFile(longFile);
  const QString text = Preview()->Shown().text;
  // 64 KiB hold lines 1 to 6 664 and a part of the next.
  EXPECT_TRUE(text.startsWith(QStringLiteral("   1  line 1\n   2  line 2\n"))) << text.left(40).toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\n6664  line 6664\n")));
  EXPECT_FALSE(text.contains(QStringLiteral("line 6666")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n…")));
}

struct EncodingCase {
  const char* name;
  std::string content;
  QString place;
};

// The keyword is highlighted at the right characters whichever form it
// matched in, decoded from that form, under either code page.
TEST_F(PreviewTest, AHitIsDecodedFromTheFormItMatchedAndHighlightedAtItsCharacters) {
  const EncodingCase cases[] = {
      // 前面的文字关键词后面 in GBK: two-byte characters before the hit.
      {"GBK", "\xC7\xB0\xC3\xE6\xB5\xC4\xCE\xC4\xD7\xD6\xB9\xD8\xBC\xFC\xB4\xCA\xBA\xF3\xC3\xE6\n",
       QStringLiteral("第1行（GBK）")},
      {"UTF-8", "前面的文字关键词后面\n", QStringLiteral("第1行（UTF-8）")},
      {"UTF-16LE", std::string("\xFF\xFE", 2) + ToUtf16LeBytes("前面的文字关键词后面\n", CodePage::Utf8),
       QStringLiteral("第1行（UTF-16LE）")},
  };
  for (const CodePage codePage : {CodePage::Utf8, CodePage::Gbk936}) {
    const ScopedCodePage useCodePage(codePage);
    OpenWindow();
    for (const EncodingCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " under " + CodePageName(codePage));
      fs::remove_all(root_);
      const std::string file = File("hit.txt", c.content);
      // Typed as an input method puts it.
      Search(QStringLiteral("关键词"));
      ASSERT_EQ(form_->ResultList()->rowCount(), 1);
      PreviewFile(file);
      EXPECT_EQ(Place(), c.place);
      EXPECT_EQ(HitLine(), QStringLiteral("1  前面的文字关键词后面"));
      EXPECT_EQ(Highlighted(), QStringLiteral("关键词"));
      EXPECT_EQ(Preview()->Shown().highlightBegin, 3 + 5);
    }
    if (Preview()) Preview()->close();
  }
}

TEST_F(PreviewTest, DocumentsShowTheirPageOrParagraphWithTheKeyword) {
  std::ofstream(root_ + "/report.pdf", std::ios::binary)
      << test::PdfDocument({"first page", "the second page holds the Needle here"});
  std::ofstream(root_ + "/table.docx", std::ios::binary) << test::ZipArchive(
      test::WordParts("<w:p><w:r><w:t>before the table</w:t></w:r></w:p>"
                      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell one</w:t></w:r></w:p></w:tc>"
                      "<w:tc><w:p><w:r><w:t>a needle in a cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"));
  Search(QStringLiteral("needle"), QStringLiteral("*.pdf *.docx"));
  ASSERT_EQ(form_->ResultList()->rowCount(), 2);

  PreviewFile(root_ + "/report.pdf");
  EXPECT_EQ(Place(), QStringLiteral("第2页（文档文本）"));
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共1处"));
  EXPECT_EQ(Highlighted(), QStringLiteral("Needle"));
  EXPECT_TRUE(HitLine().contains(QStringLiteral("the second page holds the Needle here"))) << HitLine().toStdString();

  PreviewFile(root_ + "/table.docx");
  EXPECT_EQ(Place(), QStringLiteral("第3段（文档文本）"));
  EXPECT_EQ(HitLine(), QStringLiteral("a needle in a cell"));
  EXPECT_EQ(Highlighted(), QStringLiteral("needle"));
}

TEST_F(PreviewTest, ABinaryFileShowsItsHitsAtTheirOffsetsWithThePrintableTextAround) {
  std::string content(4096, '\0');
  content += "some text with a needle inside";
  content += std::string(100, '\0');
  const std::string file = File("data.txt", content);
  Search(QStringLiteral("needle"));
  PreviewFile(file);
  EXPECT_EQ(Place(), QStringLiteral("偏移4113"));
  EXPECT_EQ(HitLine(), QStringLiteral("some text with a needle inside"));
  EXPECT_EQ(Highlighted(), QStringLiteral("needle"));
}

TEST_F(PreviewTest, AHitNearTheEndOfA4GiBSparseFileShowsAtItsOffset) {
  const std::string file = File("huge.txt", "");
  const std::uint64_t size = 4ull << 30;
  const std::string text = "before it\nthe needle near the end\nafter it\n";
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size - text.size()));
    out << text;
  }
  ASSERT_EQ(fs::file_size(file), size);
  struct stat facts {};
  ASSERT_EQ(stat(file.c_str(), &facts), 0);
  if (facts.st_blocks * 512 > (1 << 20)) {
    fs::remove(file);
    GTEST_SKIP() << "the file system of " << root_ << " keeps no holes";
  }
  ASSERT_TRUE(SetModifiedTime(file, kBeforeSearchUnixSeconds));
  Search(QStringLiteral("needle"));
  ASSERT_EQ(form_->ResultList()->rowCount(), 1);
  PreviewFile(file);
  // Its first 8 KiB are zeros: a binary file, its hit at its offset.
  EXPECT_EQ(Place(), QStringLiteral("偏移%1").arg(size - text.size() + 14));
  EXPECT_EQ(HitLine(), QStringLiteral("the needle near the end"));
  EXPECT_EQ(Highlighted(), QStringLiteral("needle"));
  EXPECT_EQ(Counter(), QStringLiteral("第1处，共1处"));
}

TEST_F(PreviewTest, ItsSizeAndPlaceAreRemembered) {
  const std::string file = File("a.txt", "a needle\n");
  Search(QStringLiteral("needle"));
  // A small search window in the screen's bottom right corner leaves room
  // for a place of the user's own above and left of it.
  const QRect room = form_->screen()->availableGeometry();
  const auto makeRoom = [&] {
    form_->resize(120, 80);
    form_->move(room.right() + 1 - form_->frameGeometry().width(),
                room.bottom() + 1 - form_->frameGeometry().height());
  };
  makeRoom();
  PreviewFile(file);
  Preview()->setGeometry(QRect(room.topLeft() + QPoint(10, 40), QSize(330, 200)));
  const QRect chosen = Preview()->geometry();
  ASSERT_FALSE(Preview()->frameGeometry().intersects(form_->frameGeometry()));
  QTest::keyClick(Preview(), Qt::Key_Escape);
  EXPECT_TRUE(
      ReadStoreString(PreviewWindow::kStoreName, PreviewWindow::kStoreGroup, PreviewWindow::kGeometryName)
          .has_value());

  // A new run of the window opens it where it was left.
  OpenWindow();
  makeRoom();
  Search(QStringLiteral("needle"));
  PreviewFile(file);
  EXPECT_EQ(Preview()->geometry(), chosen);
}

// Where the preview goes for the search window's frame on a screen, the
// preview's frame 568 x 448 (560 x 420 and a window system's border): the
// stored place of the search window on screens of common sizes, at twice
// the resolution (in logical pixels), near a corner, on a second screen.
TEST(PreviewFrame, BesideTheSearchWindowOnTheSideWithMoreRoomNeverOverIt) {
  const QSize size(568, 448);
  struct Case {
    const char* what;
    QRect room;
    QRect beside;
    QRect expected;
    bool clear;  // of the search window
  };
  // clang-format off
  const Case cases[] = {
      {"wide screen, window at the left: right of it",
       {0, 0, 1920, 1050}, {192, 111, 669, 536}, {869, 111, 568, 448}, true},
      {"wide screen, window at the right: left of it",
       {0, 0, 1920, 1050}, {1240, 111, 669, 536}, {664, 111, 568, 448}, true},
      {"room on the right for a narrower preview only",
       {0, 0, 1280, 1024}, {194, 100, 662, 536}, {864, 100, 416, 448}, true},
      {"scale 2 on 2560 x 1440: narrower on the right",
       {0, 0, 1280, 720}, {192, 111, 669, 536}, {869, 111, 411, 448}, true},
      {"narrow screen: at the left edge, over 376 px of it, not the right's 405",
       {0, 0, 1024, 768}, {192, 111, 669, 536}, {0, 111, 568, 448}, false},
      {"scale 2 on 1920 x 1080: at the right edge, over 277 px of it",
       {0, 0, 960, 540}, {0, 0, 669, 536}, {392, 0, 568, 448}, false},
      {"scale 2 on 800 x 600: no taller than the screen",
       {0, 0, 400, 300}, {192, 111, 669, 536}, {0, 0, 568, 300}, false},
      {"a window low on the screen: raised to keep its bottom on it",
       {0, 0, 1920, 1050}, {100, 800, 669, 236}, {777, 602, 568, 448}, true},
      {"a second screen below a panel",
       {1920, 30, 1920, 1050}, {2000, 20, 669, 536}, {2677, 30, 568, 448}, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect frame = PreviewFrame(c.beside, size, kPreviewNarrowestPixels, c.room);
    EXPECT_EQ(frame, c.expected);
    EXPECT_EQ(frame.intersects(c.beside), !c.clear);
  }
}

TEST_F(PreviewTest, OpensBesideTheSearchWindowNeverOverItAndEscInTheListClosesIt) {
  const std::string file = File("a.txt", "a needle\n");
  Search(QStringLiteral("needle"));
  const QRect room = form_->screen()->availableGeometry();
  enum class Step { WindowAtTheLeft, WindowAtTheRight, PreviewLeftOverTheWindow };
  for (const Step step : {Step::WindowAtTheLeft, Step::WindowAtTheRight, Step::PreviewLeftOverTheWindow}) {
    SCOPED_TRACE(static_cast<int>(step));
    const int width = form_->frameGeometry().width();
    if (step == Step::WindowAtTheLeft) form_->move(room.left(), room.top() + 20);
    if (step == Step::WindowAtTheRight) form_->move(room.right() + 1 - width, room.top() + 20);
    Round();
    const QRect window = form_->frameGeometry();
    // Where it was left: the second opening keeps that place when it is
    // clear of the window (on a screen with room for both).
    const std::optional<QRect> left =
        Preview() != nullptr ? std::optional<QRect>(Preview()->frameGeometry()) : std::nullopt;
    PreviewFile(file);
    const QRect preview = Preview()->frameGeometry();
    const int roomRight = room.right() - window.right() - kPreviewGapPixels;
    const int roomLeft = window.left() - room.left() - kPreviewGapPixels;
    if (left && !left->intersects(window)) {
      EXPECT_EQ(preview, *left);
    } else if (std::max(roomLeft, roomRight) >= kPreviewNarrowestPixels) {
      EXPECT_FALSE(preview.intersects(window))
          << testing::PrintToString(preview) << " over " << testing::PrintToString(window);
      EXPECT_TRUE(room.contains(preview))
          << testing::PrintToString(preview) << " off " << testing::PrintToString(room);
      if (roomRight >= roomLeft) {
        EXPECT_EQ(preview.left(), window.right() + 1 + kPreviewGapPixels);
      } else {
        EXPECT_EQ(preview.right(), window.left() - 1 - kPreviewGapPixels);
      }
      EXPECT_EQ(preview.top(), window.top());
    } else {
      // A screen too small for both: at one of its edges.
      EXPECT_TRUE(preview.left() == room.left() || preview.right() == room.right())
          << testing::PrintToString(preview) << " in " << testing::PrintToString(room);
    }
    if (step == Step::WindowAtTheRight) {
      // The user drags it over the window; the next opening leaves it there
      // no longer.
      Preview()->move(window.topLeft() + QPoint(40, 40));
    }

    // Esc in the list closes it; the list keeps its line.
    const int row = form_->ListBox1->currentIndex().row();
    QTest::keyClick(form_->ListBox1, Qt::Key_Escape);
    EXPECT_FALSE(Preview()->isVisible());
    EXPECT_EQ(form_->ListBox1->currentIndex().row(), row);
    EXPECT_TRUE(form_->ListBox1->selectionModel()->isRowSelected(row, {}));
  }
}

// What a screen reader reads of the preview (through Qt's accessibility,
// which AT-SPI relays): each label by its text as it stands, the hit as the
// text view's selected text with the caret at its start, on the hit's line.
TEST_F(PreviewTest, AScreenReaderReadsThePathTheCountThePlaceAndTheHitAsSelectedText) {
  const std::string file = File("<i>notes</i>.txt", "one needle\ntwo\nthree Needle here\nfour needle\n");
  Search(QStringLiteral("needle"));
  PreviewFile(file);
  QTest::keyClick(form_->ListBox1, Qt::Key_F3);
  Drain();
  const auto nameOf = [](QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QStringLiteral("(none)");
  };
  // A name that looks like markup is read and shown as it is.
  EXPECT_EQ(Preview()->PathLabel()->text(), QString::fromStdString(file));
  EXPECT_EQ(nameOf(Preview()->PathLabel()), QString::fromStdString(file));
  EXPECT_EQ(nameOf(Preview()->CounterLabel()), QStringLiteral("第2处，共3处"));
  EXPECT_EQ(nameOf(Preview()->PlaceLabel()), QStringLiteral("第3行（UTF-8）"));
  // The window and the controls that stay the same keep their names.
  EXPECT_EQ(nameOf(Preview()), QStringLiteral("预览"));
  EXPECT_EQ(nameOf(Preview()->PreviousButton()), QStringLiteral("上一处"));
  EXPECT_EQ(nameOf(Preview()->NextButton()), QStringLiteral("下一处"));
  EXPECT_EQ(nameOf(Preview()->TextView()), QStringLiteral("命中内容"));

  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(Preview()->TextView());
  ASSERT_NE(view, nullptr);
  QAccessibleTextInterface* text = view->textInterface();
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->selectionCount(), 1);
  int begin = -1;
  int end = -1;
  text->selection(0, &begin, &end);
  EXPECT_EQ(text->text(begin, end), QStringLiteral("Needle"));
  EXPECT_EQ(text->cursorPosition(), begin);
  int lineBegin = -1;
  int lineEnd = -1;
  EXPECT_EQ(text->textAtOffset(begin, QAccessible::LineBoundary, &lineBegin, &lineEnd).trimmed(),
            QStringLiteral("3  three Needle here"));

  // Back to the first hit, and a notice: each label follows.
  QTest::keyClick(form_->ListBox1, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(nameOf(Preview()->CounterLabel()), QStringLiteral("第1处，共3处"));
  EXPECT_EQ(nameOf(Preview()->PlaceLabel()), QStringLiteral("第1行（UTF-8）"));
  text->selection(0, &begin, &end);
  EXPECT_EQ(text->text(begin, end), QStringLiteral("needle"));
  EXPECT_EQ(text->textAtOffset(begin, QAccessible::LineBoundary, &lineBegin, &lineEnd).trimmed(),
            QStringLiteral("1  one needle"));
  fs::remove(file);
  form_->ListBox1->selectionModel()->clearSelection();
  Select(file);
  Drain();
  EXPECT_EQ(nameOf(Preview()->NoticeLabel()), QStringLiteral("文件已不存在。"));
  EXPECT_EQ(text->selectionCount(), 0);
}

// What the text view shows for a hit, built from the finder's hit alone.
TEST(PreviewText, LinesAfterTheirNumbersCutsMarkedControlsShownAndTheKeywordFound) {
  KeywordHit hit;
  hit.location = HitLocation::Line;
  hit.number = 99;
  hit.line = {99, 0, 0, "x\tb\x01中needle", true, true};
  hit.spanBegin = 7;  // after "x\tb\x01中"
  hit.spanEnd = 13;
  hit.before = {{98, 0, 0, "before", false, false}};
  hit.after = {{100, 0, 0, "after", false, false}};
  const PreviewText text = ComposeHitText(hit);
  EXPECT_EQ(text.text, QStringLiteral(" 98  before\n 99  …x\tb\u2401中needle…\n100  after"));
  EXPECT_EQ(text.text.mid(text.highlightBegin, text.highlightEnd - text.highlightBegin), QStringLiteral("needle"));
  EXPECT_EQ(text.text.mid(text.hitLineBegin, text.hitLineEnd - text.hitLineBegin),
            QStringLiteral(" 99  …x\tb\u2401中needle…"));

  // A keyword over a line end shows both lines as one; a document's text
  // has no numbers.
  KeywordHit document;
  document.location = HitLocation::Paragraph;
  document.number = 7;
  document.line.text = "end of one\r\nstart of next";
  document.spanBegin = 7;
  document.spanEnd = 17;
  const PreviewText shown = ComposeHitText(document);
  EXPECT_EQ(shown.text, QStringLiteral("end of one\u240D\u240Astart of next"));
  EXPECT_EQ(shown.text.mid(shown.highlightBegin, shown.highlightEnd - shown.highlightBegin),
            QStringLiteral("one\u240D\u240Astart"));
  EXPECT_EQ(HitPlaceText(document), QStringLiteral("第7段（文档文本）"));
}

}  // namespace
}  // namespace kop
