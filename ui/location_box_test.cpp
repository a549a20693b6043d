// The location, type and keyword boxes as people use them: the folder
// chooser starts at the typed folder and a cancel leaves the box, a blank
// location is refused with a notice, typed names reach GBK folders, "~" is
// the home folder, Enter searches, and each box offers its history.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display_text.h"
#include "platform/folder_chooser.h"
#include "platform/places.h"
#include "platform/test_dialogs.h"
#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/input_history.h"
#include "ui/result_list_model.h"

namespace kop {
namespace {

// The tree holds this name, folders below it, and a sibling named with the same bytes plus "2", so
// a search of one folder can be checked for picking up the other's files.
const std::string kArchiveGbk = "\xbe\xc9\xb5\xb5\xb0\xb8";  // 旧档案
// Used only as the innermost folder under the GBK archive folder and its UTF-8 child, giving one
// path that mixes both kinds of names.
const std::string kDataGbk = "\xd7\xca\xc1\xcf";           // 资料

// Sets an environment variable while it lives.
class ScopedEnvironment {
 public:
  // The old value, if any, is kept before being overwritten; a null from getenv means the variable
  // was unset, and the destructor then unsets it again.
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    setenv(name, value.c_str(), 1);
  }
  // Runs on every exit from the scope, so later tests see HOME and XDG_CONFIG_HOME as they were
  // before.
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Copying is refused so the old value is put back exactly once.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Holds the caller's pointer, not a copy, so the name must outlive the object; every name passed
  // in this file is a string literal.
  const char* name_;
  std::optional<std::string> previous_;
};

// Answers every chooser with `answer` and notes where each one started.
class AnsweringFolderChooser : public FolderChooser {
 public:
  // Notes each start folder, then returns the scripted answer; an answer whose openFolder is empty
  // is given the start folder, so tests that leave it blank still get a folder back.
  FolderChooserAnswer Choose(const std::string& startFolder, bool) override {
    starts.push_back(startFolder);
    FolderChooserAnswer given = answer;
    if (given.openFolder.empty()) given.openFolder = startFolder;
    return given;
  }
  FolderChooserAnswer answer;
  std::vector<std::string> starts;
};

// The text a box shows for `bytes`, decoded as UTF-8 by DecodeForDisplay; comparing box text
// against it checks what a person sees rather than the bytes.
QString Shown(const std::string& bytes) { return DecodeForDisplay(bytes, CodePage::Utf8); }

// The lines with a doubled "/" (a location typed with a trailing one) made
// single, sorted.
std::vector<std::string> Collapsed(std::vector<std::string> lines) {
  // Erases one character at each "//" and searches again from the start, so longer runs shrink
  // too: "a///b" becomes "a//b", then "a/b". Sorting makes the result independent of the order in
  // which the search walked the tree.
  for (std::string& line : lines) {
    for (std::size_t at = line.find("//"); at != std::string::npos; at = line.find("//")) line.erase(at, 1);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Each test gets its own temporary tree with HOME and XDG_CONFIG_HOME pointing into it, recorded
// dialogs in place of real ones, and a shown window.
class LocationBoxTest : public testing::Test {
 protected:
  // The current folder is saved before any test changes it. The tree gives a GBK folder with a
  // UTF-8 then a GBK folder below it, a sibling sharing its name's first bytes, a home with one
  // file, a plain folder with one file, and empty data and config folders; the window is made
  // last, over the finished tree.
  void SetUp() override {
    previousFolder_ = CurrentFolder();
    tree_.File(kArchiveGbk + "/a.txt");
    tree_.File(kArchiveGbk + "/中文/" + kDataGbk + "/b.txt");
    tree_.File(kArchiveGbk + "2/c.txt");
    tree_.File("home/docs/h.txt");
    tree_.File("plain/p.txt");
    tree_.Folder("data");
    tree_.Folder("config");
    OpenWindow();
  }
  // The window goes first, then the global Searcher a search left behind, and the current folder
  // is put back last, so the next test starts from the folder the process had.
  void TearDown() override {
    form_.reset();
    Searcher.reset();
    SetCurrentFolder(previousFolder_);
  }

  // A new window over the same settings store, as at the next start.
  void OpenWindow() {
    // The old window is destroyed before the new one is made, so the two never use the settings
    // store at once and the new one reads what the old one stored.
    form_.reset();
    form_ = std::make_unique<TForm1>(tree_.Path("data/"));
    form_->show();
  }

  // Rows are taken as their stored path bytes, not the shown text, and sorted so the test does not
  // depend on the order of listing.
  std::vector<std::string> SortedListing() const {
    std::vector<std::string> paths;
    for (int row = 0; row < form_->ResultList()->rowCount(); ++row) {
      paths.push_back(form_->ResultList()->PathBytes(row));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // 全面搜索 of `location` as typed, for *.txt.
  std::vector<std::string> SearchTyped(const QString& location) {
    form_->Edit1->setText(location);
    return SearchAsShown();
  }
  // Searches whatever the location box holds now, including exact bytes a chooser put there, with
  // the type fixed at *.txt.
  std::vector<std::string> SearchAsShown() {
    form_->ComboBox1->setEditText(QStringLiteral("*.txt"));
    QTest::mouseClick(form_->BitBtn7, Qt::LeftButton);
    return SortedListing();
  }

  // The texts of the history menu's entries, "-" for the separator, and
  // whether 清除历史 can be picked.
  std::vector<QString> HistoryMenuTexts() const {
    // Actions are read in menu order, so a comparison also checks where the separator and 清除历史
    // stand.
    std::vector<QString> texts;
    for (const QAction* action : form_->HistoryMenu()->actions()) {
      texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
  }
  // Returns the first action whose text matches exactly, so a keyword containing "&" must be
  // passed doubled, as a Qt menu text shows a single "&" only when it is written "&&".
  QAction* HistoryMenuEntry(const QString& text) const {
    for (QAction* action : form_->HistoryMenu()->actions()) {
      if (action->text() == text) return action;
    }
    // The failure is recorded and the test goes on; the caller gets nullptr.
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
  }
  // The type box's items after its own patterns and groups.
  std::vector<QString> TypeHistoryItems(int fixedItems) const {
    // fixedItems is the count read from the window before any search, so everything from that
    // index on was added by searches.
    std::vector<QString> items;
    for (int i = fixedItems; i < form_->ComboBox1->count(); ++i) items.push_back(form_->ComboBox1->itemText(i));
    return items;
  }

  RecordingDialogs dialogs_;
  ScopedDialogs useDialogs_{dialogs_};
  std::string previousFolder_;
  TempTree tree_;
  // Declared after tree_ because members are built in declaration order and these need its paths;
  // a config home inside the tree keeps each test's stored histories apart, and HOME gives "~" a
  // known folder.
  ScopedEnvironment config_{"XDG_CONFIG_HOME", tree_.Path("config")};
  ScopedEnvironment home_{"HOME", tree_.Path("home")};
  // Last member, so it is destroyed before the environment is restored and the dialog hooks are
  // removed.
  std::unique_ptr<TForm1> form_;
};

// Each case types a location, opens the chooser and cancels: the chooser starts at the typed
// folder when one exists and otherwise at the current folder, plain; a trailing slash is dropped,
// "../home" resolves against plain, and "~" is the home folder.
TEST_F(LocationBoxTest, ChooserOpensAtTheFolderTheBoxNamesAndACancelLeavesTheBox) {
  AnsweringFolderChooser chooser;
  ScopedFolderChooser useChooser(chooser);
  ASSERT_TRUE(SetCurrentFolder(tree_.Path("plain")));
  const struct {
    const char* name;
    QString typed;
    std::string start;
  } cases[] = {
      {"an existing folder", Shown(tree_.Path("home/docs")), tree_.Path("home/docs")},
      {"a GBK folder by its shown name", Shown(tree_.Path(kArchiveGbk + "/中文/")),
       tree_.Path(kArchiveGbk + "/中文")},
      {"relative", QStringLiteral("../home"), tree_.Path("home")},
      {"the home folder", QStringLiteral("~/docs"), tree_.Path("home/docs")},
      {"a missing folder", Shown(tree_.Path("missing")), tree_.Path("plain")},
      {"a file", Shown(tree_.Path("plain/p.txt")), tree_.Path("plain")},
      {"blank", QStringLiteral("  "), tree_.Path("plain")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chooser.starts.clear();
    // false is the cancel, so the box must keep the typed text unchanged.
    chooser.answer = {false, tree_.Path("plain"), ""};
    form_->Edit1->setText(c.typed);
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    EXPECT_EQ(chooser.starts, std::vector<std::string>{c.start});
    EXPECT_EQ(form_->Edit1->text(), c.typed);
  }

  // A cancel also keeps the exact bytes of a folder picked before.
  chooser.answer = {true, tree_.Path(kArchiveGbk), ""};
  // The answer is taken this time, putting the GBK folder's bytes in the box; the next chooser,
  // cancelled, must start at those same bytes.
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  ASSERT_EQ(form_->Edit1->text(), Shown(tree_.Path(kArchiveGbk)));
  chooser.answer = {false, tree_.Path("plain"), ""};
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  EXPECT_EQ(chooser.starts.back(), tree_.Path(kArchiveGbk));
  // Both files under the GBK folder are listed and the sibling's c.txt is not.
  EXPECT_EQ(SearchAsShown(), (std::vector<std::string>{tree_.Path(kArchiveGbk + "/a.txt"),
                                                       tree_.Path(kArchiveGbk + "/中文/" + kDataGbk + "/b.txt")}));
}

// A first search sets a listing and a status summary that no refused command may change. Both
// commands are tried with each blank: empty, spaces, and spaces around a tab.
TEST_F(LocationBoxTest, ABlankLocationIsRefusedWithANoticeAndTheFocusAndNothingElseChanges) {
  ASSERT_EQ(SearchTyped(Shown(tree_.Path("plain"))), std::vector<std::string>{tree_.Path("plain/p.txt")});
  const QString summary = form_->StatusPanel(1)->text();
  for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
    for (QPushButton* command : {form_->BitBtn7, form_->BitBtn1}) {
      SCOPED_TRACE(command->text().toStdString() + " [" + blank.toStdString() + "]");
      dialogs_.notices.clear();
      // Focus is put elsewhere first, so finding it in the location box afterwards shows that the
      // refusal moved it there.
      form_->Edit2->setFocus();
      form_->Edit1->setText(blank);
      QTest::mouseClick(command, Qt::LeftButton);
      EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("请输入搜索位置")});
      EXPECT_EQ(form_->focusWidget(), form_->Edit1);
      EXPECT_EQ(SortedListing(), std::vector<std::string>{tree_.Path("plain/p.txt")});
      EXPECT_EQ(form_->StatusPanel(1)->text(), summary);
      EXPECT_EQ(form_->Edit1->text(), blank);
    }
  }
}

// Collapsed is needed because a location typed with a trailing slash lists paths with a doubled
// one. The sibling case lists only c.txt, so a name that starts with another's bytes is not mixed
// in, and reports staying empty shows no case reached an error.
TEST_F(LocationBoxTest, TypedNamesReachGbkFoldersWhateverTheirMixAndTrailingSlash) {
  const std::vector<std::string> archive = {tree_.Path(kArchiveGbk + "/a.txt"),
                                            tree_.Path(kArchiveGbk + "/中文/" + kDataGbk + "/b.txt")};
  const std::vector<std::string> data = {tree_.Path(kArchiveGbk + "/中文/" + kDataGbk + "/b.txt")};
  const struct {
    const char* name;
    QString typed;
    std::vector<std::string> listed;
  } cases[] = {
      {"GBK folder", Shown(tree_.Path(kArchiveGbk)), archive},
      {"trailing slash", Shown(tree_.Path(kArchiveGbk)) + "/", archive},
      {"GBK, UTF-8, GBK", Shown(tree_.Path(kArchiveGbk + "/中文/" + kDataGbk)), data},
      {"nested with trailing slash", Shown(tree_.Path(kArchiveGbk + "/中文/" + kDataGbk + "/")), data},
      {"the sibling", Shown(tree_.Path(kArchiveGbk + "2")), {tree_.Path(kArchiveGbk + "2/c.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Collapsed(SearchTyped(c.typed)), c.listed);
    EXPECT_TRUE(dialogs_.reports.empty());
  }
}

// The chooser puts the GBK folder's exact bytes in the box, then each case edits the text at its
// end; whether the text ends up the same, longer by a slash, or naming a folder below in UTF-8,
// the search must still reach the GBK folders.
TEST_F(LocationBoxTest, TheChoosersAnswerEditedStillReachesTheGbkFolder) {
  AnsweringFolderChooser chooser;
  ScopedFolderChooser useChooser(chooser);
  chooser.answer = {true, tree_.Path(kArchiveGbk), ""};
  const std::vector<std::string> archive = {tree_.Path(kArchiveGbk + "/a.txt"),
                                            tree_.Path(kArchiveGbk + "/中文/" + kDataGbk + "/b.txt")};
  const struct {
    const char* name;
    std::function<void(QLineEdit&)> edit;
    std::vector<std::string> listed;
  } cases[] = {
      {"a slash added", [](QLineEdit& box) { QTest::keyClick(&box, Qt::Key_Slash); }, archive},
      {"the last character typed again",
       [](QLineEdit& box) {
         // Deleting and retyping the last character leaves the same text, but reached by an edit
         // rather than by the chooser's answer.
         const QString last = box.text().right(1);
         QTest::keyClick(&box, Qt::Key_Backspace);
         box.insert(last);
       },
       archive},
      {"a folder below pasted", [](QLineEdit& box) { box.insert(QStringLiteral("/中文/资料")); },
       {tree_.Path(kArchiveGbk + "/中文/" + kDataGbk + "/b.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A search of another folder first: its lines must give way to the new
    // ones, never to an error.
    ASSERT_EQ(SearchTyped(Shown(tree_.Path("plain"))), std::vector<std::string>{tree_.Path("plain/p.txt")});
    // The chooser answers with the GBK folder each round.
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    form_->Edit1->setFocus();
    // Moves the cursor to the end without selecting, so each edit adds to the text instead of
    // replacing it.
    form_->Edit1->end(false);
    c.edit(*form_->Edit1);
    EXPECT_EQ(Collapsed(SearchAsShown()), c.listed);
    EXPECT_TRUE(dialogs_.reports.empty());
  }
}

// Folders named "~" and "~docs" exist inside plain, the current folder, so the last two searches
// show whether "~" was expanded or taken as a name.
TEST_F(LocationBoxTest, TildeAtTheStartIsTheHomeFolder) {
  ASSERT_TRUE(SetCurrentFolder(tree_.Path("plain")));
  tree_.File("plain/~/t.txt");
  tree_.File("plain/~docs/t.txt");
  EXPECT_EQ(SearchTyped(QStringLiteral("~")), std::vector<std::string>{tree_.Path("home/docs/h.txt")});
  EXPECT_EQ(SearchTyped(QStringLiteral("~/docs")), std::vector<std::string>{tree_.Path("home/docs/h.txt")});
  // Elsewhere "~" is a name like any other.
  EXPECT_EQ(SearchTyped(QStringLiteral("./~")), std::vector<std::string>{"./~/t.txt"});
  // Listed paths keep the relative form as typed, so these give "./~/t.txt" and "~docs/t.txt"
  // rather than home paths.
  EXPECT_EQ(SearchTyped(QStringLiteral("~docs")), std::vector<std::string>{"~docs/t.txt"});
  EXPECT_TRUE(dialogs_.reports.empty());
}

// For each box, a search of home first fills the list, then the location is changed to plain and
// Enter pressed in that box; the plain file listed and the 搜索完毕 status show that a new full search
// ran.
TEST_F(LocationBoxTest, EnterInTheLocationTypeOrKeywordBoxStartsAFullSearch) {
  for (QLineEdit* box : {form_->Edit1, form_->ComboBox1->lineEdit(), form_->Edit2}) {
    SCOPED_TRACE(box->accessibleName().toStdString());
    // Another search's lines first.
    ASSERT_EQ(SearchTyped(Shown(tree_.Path("home"))), std::vector<std::string>{tree_.Path("home/docs/h.txt")});
    form_->Edit1->setText(Shown(tree_.Path("plain")));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(SortedListing(), std::vector<std::string>{tree_.Path("plain/p.txt")});
    EXPECT_TRUE(form_->StatusPanel(1)->text().startsWith(QStringLiteral("搜索完毕")));
  }
}

// The queued call runs only when events are processed, and presses being 3 after the click returns
// shows it ran while the search was going; the listing and Searcher's folder list show that search
// still used plain and none of the three Enters started one over home.
TEST_F(LocationBoxTest, EnterDuringASearchStartsNoOther) {
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  form_->Edit1->setText(Shown(tree_.Path("plain")));
  form_->ComboBox1->setEditText(QStringLiteral("*.txt"));
  int presses = 0;
  QMetaObject::invokeMethod(
      form_.get(),
      [&] {
        form_->Edit1->setText(Shown(tree_.Path("home")));
        for (QLineEdit* box : {form_->Edit1, form_->ComboBox1->lineEdit(), form_->Edit2}) {
          QTest::keyClick(box, Qt::Key_Return);
          ++presses;
        }
      },
      Qt::QueuedConnection);
  QTest::mouseClick(form_->BitBtn7, Qt::LeftButton);
  ASSERT_EQ(presses, 3);
  EXPECT_EQ(SortedListing(), std::vector<std::string>{tree_.Path("plain/p.txt")});
  EXPECT_EQ(Searcher->FolderList, std::vector<std::string>{tree_.Path("plain")});
}

// Four searches, the last repeating the first, then a restart: each box's history comes back from
// the store most recent first, with the repeat moved to the front and the blank keyword of the
// second search not kept.
TEST_F(LocationBoxTest, EachBoxOffersItsHistoryMostRecentFirstAcrossARestart) {
  const int fixedTypeItems = form_->ComboBox1->count();
  const struct {
    std::string location;
    QString type;
    QString keyword;
  } searches[] = {
      {tree_.Path(kArchiveGbk), QStringLiteral("*.md"), QStringLiteral("旧")},
      {tree_.Path("plain"), QStringLiteral("*.log;*.txt"), QString()},
      {tree_.Path("home"), QStringLiteral("*.txt"), QStringLiteral("k&r")},
      {tree_.Path(kArchiveGbk), QStringLiteral("*.md"), QStringLiteral("旧")},
  };
  AnsweringFolderChooser chooser;
  ScopedFolderChooser useChooser(chooser);
  for (const auto& search : searches) {
    // The GBK folder as the chooser gives it, exact bytes.
    chooser.answer = {true, search.location, ""};
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    form_->ComboBox1->setEditText(search.type);
    form_->Edit2->setText(search.keyword);
    QTest::mouseClick(form_->BitBtn7, Qt::LeftButton);
  }
  // A restart, so every entry checked below is read back from the store.
  OpenWindow();
  form_->Edit1->clear();

  // Down in the location box opens its history menu: three folders, then a separator and 清除历史.
  QTest::keyClick(form_->Edit1, Qt::Key_Down);
  ASSERT_NE(form_->HistoryMenu(), nullptr);
  EXPECT_TRUE(form_->HistoryMenu()->isVisible());
  EXPECT_EQ(HistoryMenuTexts(), (std::vector<QString>{Shown(tree_.Path(kArchiveGbk)), Shown(tree_.Path("home")),
                                                      Shown(tree_.Path("plain")), "-", "清除历史"}));
  // Types *.md, *.log;*.txt, *.txt, *.md give *.md, *.txt, *.log;*.txt most recent first; *.txt is
  // then left out.
  form_->HistoryMenu()->close();
  // A pattern the list offers already (*.txt) is not repeated.
  EXPECT_EQ(TypeHistoryItems(fixedTypeItems), (std::vector<QString>{"", "*.md", "*.log;*.txt", "清除历史"}));
  // Keywords 旧, blank, k&r, 旧 give 旧 then k&r; the menu shows k&r with its "&" doubled, and
  // picking it puts the single-"&" text back in the box.
  QTest::keyClick(form_->Edit2, Qt::Key_Down);
  EXPECT_EQ(HistoryMenuTexts(), (std::vector<QString>{"旧", "k&&r", "-", "清除历史"}));
  HistoryMenuEntry(QStringLiteral("k&&r"))->trigger();
  EXPECT_EQ(form_->Edit2->text(), QStringLiteral("k&r"));

  // A location picked from the history is the folder's exact bytes.
  form_->ShowLocationHistory();
  // Picking the GBK entry must set the box's bytes, not only its shown text.
  HistoryMenuEntry(Shown(tree_.Path(kArchiveGbk)))->trigger();
  EXPECT_EQ(form_->LocationBytes(), tree_.Path(kArchiveGbk));

  // 清除历史 forgets one box's history, also at the next start.
  form_->ShowKeywordHistory();
  // Cleared, then restarted: the keyword menu keeps only the separator and a disabled 清除历史, while
  // the location menu still has its three entries plus those two.
  HistoryMenuEntry(QStringLiteral("清除历史"))->trigger();
  OpenWindow();
  form_->ShowKeywordHistory();
  EXPECT_EQ(HistoryMenuTexts(), (std::vector<QString>{"-", "清除历史"}));
  EXPECT_FALSE(HistoryMenuEntry(QStringLiteral("清除历史"))->isEnabled());
  form_->ShowLocationHistory();
  EXPECT_EQ(HistoryMenuTexts().size(), 5u);
}

// Two searches leave *.log then *.md after the fixed items, followed by 清除历史.
TEST_F(LocationBoxTest, TheTypeListsClearingEntryIsPickedOnlyInTheOpenList) {
  const int fixedTypeItems = form_->ComboBox1->count();
  form_->Edit1->setText(Shown(tree_.Path("plain")));
  for (const QString& type : {QStringLiteral("*.md"), QStringLiteral("*.log")}) {
    form_->ComboBox1->setEditText(type);
    QTest::mouseClick(form_->BitBtn7, Qt::LeftButton);
  }
  ASSERT_EQ(TypeHistoryItems(fixedTypeItems), (std::vector<QString>{"", "*.log", "*.md", "清除历史"}));

  // The arrow keys in the closed box stop at the last entry.
  QComboBox& box = *form_->ComboBox1;
  // count() - 2 is *.md, the last history entry; Down and End from there must not land on 清除历史, so
  // the text and the four items stay.
  box.setCurrentIndex(box.count() - 2);
  QTest::keyClick(&box, Qt::Key_Down);
  QTest::keyClick(&box, Qt::Key_End);
  EXPECT_EQ(box.currentText(), QStringLiteral("*.md"));
  EXPECT_EQ(TypeHistoryItems(fixedTypeItems).size(), 4u);

  // Picked in the open list, it forgets the history and the box keeps its
  // text.
  box.setEditText(QStringLiteral("*.pdf"));
  // Clicking the open list's last row, 清除历史, clears the type history and keeps the typed *.pdf;
  // after a restart only the fixed items are left.
  box.showPopup();
  auto* view = box.view();
  const QModelIndex clear = box.model()->index(box.count() - 1, 0);
  view->scrollTo(clear);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(clear).center());
  EXPECT_EQ(TypeHistoryItems(fixedTypeItems), std::vector<QString>{});
  EXPECT_EQ(box.currentText(), QStringLiteral("*.pdf"));
  OpenWindow();
  EXPECT_EQ(form_->ComboBox1->count(), fixedTypeItems);
}

// Adding entries 1 to 25 keeps 25 down to 6, twenty in all; adding entry 20 again moves it from
// the middle to the front without growing the list, giving 20, 25 to 21, 19 to 6, and the blank "
// " is not added.
TEST(InputHistory, KeepsTheLastTwentyMostRecentFirstWithoutRepeats) {
  TempTree config;
  ScopedEnvironment useConfig("XDG_CONFIG_HOME", config.Root());
  {
    InputHistory history("History/Test");
    for (int i = 1; i <= 25; ++i) history.Add("entry " + std::to_string(i));
    history.Add("entry 20");
    history.Add("  ");
    std::vector<std::string> expected = {"entry 20", "entry 25", "entry 24", "entry 23", "entry 22", "entry 21"};
    for (int i = 19; i >= 6; --i) expected.push_back("entry " + std::to_string(i));
    ASSERT_EQ(history.Entries(), expected);
  }
  // A new object over the same group reads the stored twenty back in the same order.
  InputHistory again("History/Test");
  ASSERT_EQ(again.Entries().size(), kHistoryEntries);
  EXPECT_EQ(again.Entries().front(), "entry 20");
  EXPECT_EQ(again.Entries().back(), "entry 6");
  again.Clear();
  // Clear also stores, so a fresh object finds the group empty.
  EXPECT_TRUE(InputHistory("History/Test").Entries().empty());
}

}  // namespace
}  // namespace kop
