// 更多... and its dialog 更多条件, offscreen, driven through the dialog's own
// controls from inside its modal loop: what it takes and refuses, what the
// settings store keeps of it, what the searcher is handed at each search's
// start, the day range with 指定时间, and the summary that says so.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "helpers/more_criteria_text.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/settings_store.h"
#include "platform/test_dialogs.h"
#include "platform/test_file_time.h"
#include "platform/test_store_lock_wait.h"
#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/more_criteria.h"
#include "ui/more_criteria_dialog.h"
#include "ui/test_qt_printers.h"
#include "ui/result_list_model.h"
#include "ui/test_events.h"

namespace kop {

// Readable failure messages for the criteria compared below, found through
// their types, which live outside any namespace.
static void PrintTo(const KeywordRules& rules, std::ostream* out) {
  *out << "{wholeWord " << rules.wholeWord << ", matchCase " << rules.matchCase << ", regex " << rules.regex
       << ", pinyin " << rules.pinyin << '}';
}

// Each optional size prints as its number or as "none", so a failure message tells an unset bound
// from a bound of zero.
static void PrintTo(const SearchCriteria& criteria, std::ostream* out) {
  *out << "{exclude";
  for (const std::string& pattern : criteria.exclude) *out << " \"" << pattern << '"';
  *out << ", minSize " << (criteria.minSize ? std::to_string(*criteria.minSize) : "none") << ", maxSize "
       << (criteria.maxSize ? std::to_string(*criteria.maxSize) : "none") << ", noHidden "
       << criteria.noHidden << ", keyword ";
  // The keyword rules print through the KeywordRules overload above, so the four switches read
  // alike in every message.
  PrintTo(criteria.keyword, out);
  *out << '}';
}

// The day prints in ISO form beside modifiedBeforeOn because it is kept even while the box is off,
// and two criteria can differ by that day alone.
static void PrintTo(const MoreCriteria& criteria, std::ostream* out) {
  *out << "{excludeLine \"" << criteria.excludeLine << "\", minSizeBytes "
       << (criteria.minSizeBytes ? std::to_string(*criteria.minSizeBytes) : "none") << ", maxSizeBytes "
       << (criteria.maxSizeBytes ? std::to_string(*criteria.maxSizeBytes) : "none") << ", modifiedBefore "
       << criteria.modifiedBeforeOn << ' ' << criteria.modifiedBeforeDay.toString(Qt::ISODate).toStdString()
       << ", noHidden " << criteria.noHidden << ", insideArchives " << criteria.insideArchives
       << ", keyword ";
  PrintTo(criteria.keyword, out);
  *out << '}';
}

namespace {

namespace fs = std::filesystem;

// Points the settings store at `folder` while it lives.
class ScopedConfigHome {
 public:
  // Keeps whatever XDG_CONFIG_HOME held before, then overwrites it; the 1 passed to setenv
  // replaces a value already there.
  explicit ScopedConfigHome(const std::string& folder) {
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) previous_ = config;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  // Puts back the saved value, or removes the variable when there was none, so later tests see the
  // environment as it was before this one.
  ~ScopedConfigHome() {
    if (previous_) {
      setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // Copying is deleted because two copies would each restore on destruction, and the later restore
  // could undo the earlier.
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

 private:
  std::optional<std::string> previous_;
};

constexpr double kSecondsPerDay = 86400.0;

// Returns `firstDays`, then each later reading `stepSeconds` further on.
class SteppingClock : public Clock {
 public:
  // The step is stored in days: 0.5 seconds becomes 0.5 / 86400 of a day, about 5.8e-6.
  SteppingClock(double firstDays, double stepSeconds)
      : nextDays_(firstDays), stepDays_(stepSeconds / kSecondsPerDay) {}
  // Hands out the current reading and then advances, so the first call gets firstDays exactly and
  // any two consecutive readings differ by one step.
  double LocalNowDays() override {
    const double now = nextDays_;
    nextDays_ += stepDays_;
    return now;
  }

 private:
  double nextDays_;
  double stepDays_;
};

// Seconds since 1970 of a local date and time, under the zone's own rules.
std::int64_t LocalSeconds(const QDate& day, int hour = 0) {
  // Zero-initialised so minutes, seconds and the other fields start at zero; the time built is
  // `day` at hour:00:00.
  tm local = {};
  // tm counts years from 1900 and months from 0, so July 2024 becomes tm_year 124 and tm_mon 6.
  local.tm_year = day.year() - 1900;
  local.tm_mon = day.month() - 1;
  local.tm_mday = day.day();
  local.tm_hour = hour;
  // -1 lets mktime decide whether daylight saving is in force on that day, instead of the helper
  // assuming either.
  local.tm_isdst = -1;
  // mktime reads the fields as local time; a date and hour it cannot represent give -1.
  return static_cast<std::int64_t>(mktime(&local));
}

// What the dialog is given, as a user types and ticks it.
struct Shown {
  // The sizes are text as typed, so cases can hand the dialog input it must refuse.
  QString exclude;
  QString minSize;
  SizeUnit minUnit = SizeUnit::Bytes;
  QString maxSize;
  SizeUnit maxUnit = SizeUnit::Bytes;
  bool modifiedBefore = false;
  QDate day;  // left as shown when not valid
  bool wholeWord = false;
  bool matchCase = false;
  bool regex = false;
  bool pinyin = false;
  bool noHidden = false;
  // Matches the dialog's starting state, where members of archives are searched; every other
  // switch starts off.
  bool insideArchives = true;
};

void TypeInto(QLineEdit* edit, const QString& text) {
  // Clearing first makes the typed text replace, not extend, what the edit showed.
  edit->clear();
  // Key clicks carry ASCII only; other text goes in as an input method puts it.
  bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
  if (ascii) {
    QTest::keyClicks(edit, text);
  } else {
    // setText puts full-width digits and Chinese names in as one change, as an input method
    // commits them.
    edit->setText(text);
  }
}

void Tick(QCheckBox* box, bool on) {
  // Clicked where the box is drawn, left of its caption.
  if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  // ASSERT_EQ here returns only from Tick; gtest still records the failure and the test goes on.
  ASSERT_EQ(box->isChecked(), on);
}

// Every control is set, so nothing from the criteria the dialog opened with leaks into a case;
// only an invalid day is left as the dialog shows it.
void Fill(MoreCriteriaDialog& dialog, const Shown& shown) {
  TypeInto(dialog.ExcludeEdit(), shown.exclude);
  TypeInto(dialog.MinSizeEdit(), shown.minSize);
  // Relies on the unit combo listing its units in SizeUnit's order, so index and enum value name
  // the same unit.
  dialog.MinSizeUnit()->setCurrentIndex(static_cast<int>(shown.minUnit));
  TypeInto(dialog.MaxSizeEdit(), shown.maxSize);
  dialog.MaxSizeUnit()->setCurrentIndex(static_cast<int>(shown.maxUnit));
  Tick(dialog.ModifiedBeforeBox(), shown.modifiedBefore);
  // An invalid day leaves the picker alone, so Shown{} keeps whatever day the dialog opened with.
  if (shown.day.isValid()) dialog.ModifiedBeforeDay()->setDate(shown.day);
  Tick(dialog.WholeWordBox(), shown.wholeWord);
  Tick(dialog.MatchCaseBox(), shown.matchCase);
  Tick(dialog.RegexBox(), shown.regex);
  Tick(dialog.PinyinBox(), shown.pinyin);
  Tick(dialog.NoHiddenBox(), shown.noHidden);
  Tick(dialog.InsideArchivesBox(), shown.insideArchives);
}

// Clicks the real button, so the dialog's accept path runs as it does for a user.
void ClickOk(MoreCriteriaDialog& dialog) { QTest::mouseClick(dialog.OkButton(), Qt::LeftButton); }

// The criteria with every switch on, and the values a user gives them.
const QDate kSomeDay(2024, 7, 15);
// 10 with K gives 10 × 1024 = 10240 bytes at least, and full-width ２ with M gives 2 × 1024 × 1024
// = 2097152 at most, the values EverythingOn holds.
const Shown kEverythingShown = {
    QStringLiteral(" .git ; node_modules;*.bak"), QStringLiteral("10"), SizeUnit::K,
    // Full-width, as an input method types digits.
    QStringLiteral("２"), SizeUnit::M, true, kSomeDay, true, true, true, true, true};
// What the dialog must produce from kEverythingShown; the exclusion line is kept exactly, spaces
// and all, with splitting left to ForSearcher.
MoreCriteria EverythingOn() {
  MoreCriteria criteria;
  criteria.excludeLine = " .git ; node_modules;*.bak";
  criteria.minSizeBytes = 10 * 1024;
  criteria.maxSizeBytes = 2 * 1024 * 1024;
  criteria.modifiedBeforeOn = true;
  criteria.modifiedBeforeDay = kSomeDay;
  // All four keyword switches on; the braces follow the member order wholeWord, matchCase, regex,
  // pinyin.
  criteria.keyword = {true, true, true, true};
  // insideArchives keeps its default, matching the last value of kEverythingShown.
  criteria.noHidden = true;
  return criteria;
}

class MoreCriteriaTest : public testing::Test {
 protected:
  // The tree, the data folder and the config home all exist before OpenWindow, because the window
  // loads the stored criteria as it starts.
  void SetUp() override {
    root_ = top_ + "/tree";
    fs::create_directories(root_);
    fs::create_directories(top_ + "/data");
    // A settings store of the test's own: what one test remembers, no
    // other window loads.
    configHome_ = std::make_unique<ScopedConfigHome>(top_ + "/config");
    OpenWindow();
  }
  // The window goes first and the config home last, so whatever the window does as it ends still
  // lands in this test's own settings folder.
  void TearDown() override {
    form_.reset();
    Searcher.reset();
    configHome_.reset();
    // Nothing escaped a handler.
    EXPECT_TRUE(dialogs_.reports.empty());
  }

  // A new run of the window: it loads the criteria at its start.
  void OpenWindow() {
    // The old window is destroyed before the new one is built, so each run starts with no earlier
    // window alive.
    form_.reset();
    form_ = std::make_unique<TForm1>(top_ + "/data/");
    form_->show();
  }

  // Each file gets the same eight bytes "content\n", so size bounds from 1 byte up to 1 M keep
  // every one.
  void MakeTree(const std::vector<std::string>& relativePaths) {
    for (const std::string& relative : relativePaths) {
      const fs::path path = fs::path(root_) / relative;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << "content\n";
    }
  }

  // Clicks 更多... and runs `action` on the dialog once it is up, from inside
  // its modal loop. The action must close the dialog.
  void EditCriteria(const std::function<void(MoreCriteriaDialog&)>& action) {
    // The click on 更多... is the `open` step; the action runs once the dialog's modal loop is
    // turning.
    InDialogOpenedBy([&] { QTest::mouseClick(form_->MoreCriteriaButton, Qt::LeftButton); }, action);
  }

  // Runs `open`, which must bring up the dialog, and `action` on the dialog
  // from inside its modal loop. The action must close the dialog.
  void InDialogOpenedBy(const std::function<void()>& open,
                        const std::function<void(MoreCriteriaDialog&)>& action) {
    // Set inside the queued call and checked after open returns, so an action that never ran fails
    // instead of passing silently.
    bool ran = false;
    // Queued, the call waits for an event loop to pick it up, which is the dialog's modal loop
    // while open is still inside it.
    QMetaObject::invokeMethod(
        form_.get(),
        [&] {
          ran = true;
          // The dialog is found as the active modal widget; any other widget up at that moment
          // fails the cast and the case.
          auto* dialog = qobject_cast<MoreCriteriaDialog*>(QApplication::activeModalWidget());
          if (dialog == nullptr) {
            ADD_FAILURE() << "no dialog is up";
            return;
          }
          action(*dialog);
          if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            // Rejecting ends the modal loop, so open returns and the test can go on.
            dialog->reject();
          }
        },
        Qt::QueuedConnection);
    open();
    EXPECT_TRUE(ran);
  }

  // Ticks 指定时间 on `day`, or clears it when there is none.
  void SetListedAfter(const std::optional<QDate>& day) {
    // The day is set before the box is ticked; with no day only the box is cleared and the picker
    // keeps its date.
    if (day) form_->DateTimePicker1->setDate(*day);
    // click() goes through the box's own signal, so the window enables or disables its picker,
    // which the next line checks.
    if (form_->CheckBox1->isChecked() != day.has_value()) form_->CheckBox1->click();
    ASSERT_EQ(form_->DateTimePicker1->isEnabled(), day.has_value());
  }

  // Gives the dialog `shown` and clicks 确定, which must take it.
  void SetCriteria(const Shown& shown) {
    EditCriteria([&](MoreCriteriaDialog& dialog) {
      Fill(dialog, shown);
      ClickOk(dialog);
      // An empty ProblemLabel after 确定 means nothing was refused.
      EXPECT_EQ(dialog.ProblemLabel()->text(), QString());
    });
  }

  // Every search runs over root_ with *.txt; an empty keyword leaves names unconstrained.
  void Search(const QString& keyword = QString()) {
    form_->Edit1->setText(QString::fromStdString(root_));
    form_->ComboBox1->setEditText(QStringLiteral("*.txt"));
    form_->Edit2->setText(keyword);
    QTest::mouseClick(form_->BitBtn7, Qt::LeftButton);
  }

  // Rows are read as path bytes and sorted, so the order the searcher found them in does not
  // matter.
  std::vector<std::string> SortedListing() const {
    std::vector<std::string> paths;
    for (int row = 0; row < form_->ResultList()->rowCount(); ++row) {
      paths.push_back(form_->ResultList()->PathBytes(row));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Prefixes root_ and sorts the same way, so the result compares equal to SortedListing.
  std::vector<std::string> Under(std::vector<std::string> relativePaths) const {
    for (std::string& path : relativePaths) path = root_ + "/" + path;
    std::sort(relativePaths.begin(), relativePaths.end());
    return relativePaths;
  }

  QString StatusText() const { return form_->StatusPanel(1)->text(); }
  // The time is fixed at 0.50秒 to match clock_'s half-second step, and %2 adds 已用更多条件 only when
  // `moreCriteria` is true.
  static QString Summary(int count, bool moreCriteria) {
    return QStringLiteral("搜索完毕,找到文件%1个,耗时：0.50秒%2")
        .arg(count)
        .arg(moreCriteria ? QStringLiteral("（已用更多条件）") : QString());
  }

  // What the settings store holds for the criteria, apart from what the window has in force.
  std::map<std::string, std::string> Stored() const {
    return ReadStoreGroup(kMoreCriteriaStore, kMoreCriteriaGroup);
  }

  // Every search takes half a second; 2023-03-15 is today.
  SteppingClock clock_{45000.25, 0.5};
  // Declared after clock_ so the clock is built first and, members being destroyed in reverse,
  // outlives its use.
  ScopedClock useClock_{clock_};
  RecordingDialogs dialogs_;
  ScopedDialogs useDialogs_{dialogs_};
  TempTree temp_;
  // top_ is initialised from temp_, which is declared before it; members initialise in declaration
  // order, so temp_ must stay above.
  const std::string top_ = temp_.Root();
  std::string root_;
  // Held by pointer so SetUp can create it once top_ exists and TearDown can drop it after the
  // window.
  std::unique_ptr<ScopedConfigHome> configHome_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(MoreCriteriaTest, AllAreOffAtFirstWithTodayForTheDayBefore) {
  // Only the day is set: with the box unticked it holds today, 2023-03-15 by clock_, and AnyOn
  // stays false.
  MoreCriteria expected;
  expected.modifiedBeforeDay = QDate(2023, 3, 15);
  EXPECT_EQ(form_->MoreCriteriaInForce(), expected);
  EXPECT_FALSE(expected.AnyOn());
  EditCriteria([](MoreCriteriaDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("更多条件"));
    EXPECT_EQ(dialog.ExcludeEdit()->text(), QString());
    EXPECT_EQ(dialog.MinSizeEdit()->text(), QString());
    EXPECT_EQ(dialog.MaxSizeEdit()->text(), QString());
    EXPECT_FALSE(dialog.ModifiedBeforeBox()->isChecked());
    EXPECT_FALSE(dialog.ModifiedBeforeDay()->isEnabled());
    EXPECT_EQ(dialog.ModifiedBeforeDay()->date(), QDate(2023, 3, 15));
    // InsideArchivesBox is left out of this loop because it starts ticked.
    for (QCheckBox* box : {dialog.WholeWordBox(), dialog.MatchCaseBox(), dialog.RegexBox(),
                           dialog.PinyinBox(), dialog.NoHiddenBox()}) {
      EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    }
    // Members of archives are searched until the user says otherwise.
    EXPECT_TRUE(dialog.InsideArchivesBox()->isChecked());
    EXPECT_EQ(dialog.InsideArchivesBox()->text(), QStringLiteral("搜索压缩包内的文件"));
    // Its texts as given.
    QStringList captions;
    for (QCheckBox* box : {dialog.ModifiedBeforeBox(), dialog.WholeWordBox(), dialog.MatchCaseBox(),
                           dialog.RegexBox(), dialog.PinyinBox(), dialog.NoHiddenBox()}) {
      captions << box->text();
    }
    EXPECT_EQ(captions,
              QStringList({"修改日期之前", "全字匹配", "区分大小写", "正则表达式", "拼音", "不含隐藏文件"}));
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("确定"));
    EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("取消"));
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  });
  // Cancel writes nothing, so the store group stays empty.
  EXPECT_TRUE(Stored().empty());
}

// The cases run in order in one fixture, so each starts from the criteria the case before it left.
TEST_F(MoreCriteriaTest, ValuesRoundTripThroughTheSettingsStoreIntoTheNextRun) {
  struct Case {
    const char* name;
    Shown shown;
    MoreCriteria expected;
    std::map<std::string, std::string> stored;
  };
  MoreCriteria everythingOffAgain;
  // The day stays behind its unticked box.
  everythingOffAgain.modifiedBeforeDay = kSomeDay;
  // The one criterion that is on at first, cleared.
  Shown noArchivesShown;
  noArchivesShown.insideArchives = false;
  MoreCriteria noArchives = everythingOffAgain;
  noArchives.insideArchives = false;
  // Each stored map holds every key, off values included, so turning a switch off overwrites the
  // earlier "1".
  const Case cases[] = {
      {"every criterion on",
       kEverythingShown,
       EverythingOn(),
       {{"Exclude", " .git ; node_modules;*.bak"},
        {"MinSizeBytes", "10240"},
        {"MaxSizeBytes", "2097152"},
        {"ModifiedBefore", "1"},
        {"ModifiedBeforeDay", "2024-07-15"},
        {"WholeWord", "1"},
        {"MatchCase", "1"},
        {"RegularExpression", "1"},
        {"Pinyin", "1"},
        {"NoHidden", "1"},
        {"InsideArchives", "1"}}},
      {"every criterion off again",
       Shown{},
       everythingOffAgain,
       {{"Exclude", ""},
        {"MinSizeBytes", ""},
        {"MaxSizeBytes", ""},
        {"ModifiedBefore", "0"},
        {"ModifiedBeforeDay", "2024-07-15"},
        {"WholeWord", "0"},
        {"MatchCase", "0"},
        {"RegularExpression", "0"},
        {"Pinyin", "0"},
        {"NoHidden", "0"},
        {"InsideArchives", "1"}}},
      {"not inside archives",
       noArchivesShown,
       noArchives,
       {{"Exclude", ""},
        {"MinSizeBytes", ""},
        {"MaxSizeBytes", ""},
        {"ModifiedBefore", "0"},
        {"ModifiedBeforeDay", "2024-07-15"},
        {"WholeWord", "0"},
        {"MatchCase", "0"},
        {"RegularExpression", "0"},
        {"Pinyin", "0"},
        {"NoHidden", "0"},
        {"InsideArchives", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case gives Shown{}, whose invalid day leaves 2024-07-15 from the first case
    // behind the unticked box.
    SetCriteria(c.shown);
    EXPECT_EQ(form_->MoreCriteriaInForce(), c.expected);
    EXPECT_EQ(Stored(), c.stored);

    // A new window reads the store again, so the criteria in force after it come only from what
    // was stored.
    OpenWindow();
    EXPECT_EQ(form_->MoreCriteriaInForce(), c.expected);
    // Shown as they were given; 确定 unchanged takes them as they are.
    EditCriteria([&](MoreCriteriaDialog& dialog) {
      // Only the first case has sizes; its bytes come back as 10 K and 2 M, the units they were
      // given in.
      if (c.expected.minSizeBytes) {
        EXPECT_EQ(dialog.MinSizeEdit()->text(), QStringLiteral("10"));
        EXPECT_EQ(dialog.MinSizeUnit()->currentText(), QStringLiteral("K"));
        EXPECT_EQ(dialog.MaxSizeEdit()->text(), QStringLiteral("2"));
        EXPECT_EQ(dialog.MaxSizeUnit()->currentText(), QStringLiteral("M"));
      }
      // After a reload the day picker is enabled exactly when its box is ticked.
      EXPECT_EQ(dialog.ModifiedBeforeDay()->isEnabled(), c.expected.modifiedBeforeOn);
      // 确定 on the values as loaded must leave the criteria unchanged.
      ClickOk(dialog);
    });
    EXPECT_EQ(form_->MoreCriteriaInForce(), c.expected);
  }
}

TEST_F(MoreCriteriaTest, AHeldSettingsLockIsSaidAndTheCriteriaAreStoredAtTheNextChangeOrAtTheEnd) {
  // The window asks this object for its lock waits; the test reads what was asked and needs no
  // real pause.
  NoLockWait waits;
  const ScopedStoreLockWait useWaits(waits);
  // The lock file sits beside window.ini in the store's folder, which must exist before QLockFile
  // can create it.
  fs::create_directories(top_ + "/config/kopsou");
  // Another running copy writing the store holds its lock.
  QLockFile held(QString::fromStdString(top_ + "/config/kopsou/window.ini.lock"));
  // tryLock(0) takes the lock at once, as another running copy would hold it.
  ASSERT_TRUE(held.tryLock(0));

  SetCriteria(kEverythingShown);
  // One brief wait on the window's thread, then the status bar says so.
  EXPECT_EQ(waits.asked, std::vector<int>{kStoreLockWaitMilliseconds});
  EXPECT_EQ(StatusText(), QStringLiteral("设置未保存：设置文件正被另一个程序写入"));
  EXPECT_TRUE(Stored().empty());
  // They hold for this run all the same.
  EXPECT_EQ(form_->MoreCriteriaInForce(), EverythingOn());

  // Released: the next change stores what is in force then.
  held.unlock();
  Shown wholeWordOnly;
  wholeWordOnly.wholeWord = true;
  SetCriteria(wholeWordOnly);
  // After the release the whole set is written: WholeWord 1, and Exclude back to empty, not only
  // the changed key.
  EXPECT_EQ(Stored().at("WholeWord"), "1");
  EXPECT_EQ(Stored().at("Exclude"), "");
  EXPECT_EQ(StatusText(), QString());

  // Held again at a change, released before the window ends: its end
  // stores them.
  ASSERT_TRUE(held.tryLock(0));
  SetCriteria(kEverythingShown);
  EXPECT_EQ(StatusText(), QStringLiteral("设置未保存：设置文件正被另一个程序写入"));
  // The store still holds the wholeWordOnly set, because the held lock kept this change out.
  EXPECT_EQ(Stored().at("WholeWord"), "1");
  EXPECT_EQ(Stored().at("Exclude"), "");
  held.unlock();
  // Closing the window writes what is in force now that the lock is free.
  EXPECT_TRUE(form_->close());
  EXPECT_EQ(Stored().at("Exclude"), " .git ; node_modules;*.bak");
  OpenWindow();
  // A new run loads what the close wrote.
  EXPECT_EQ(form_->MoreCriteriaInForce(), EverythingOn());
}

TEST_F(MoreCriteriaTest, CancelOrEscKeepsTheCriteriaInForce) {
  SetCriteria(kEverythingShown);
  const std::map<std::string, std::string> stored = Stored();
  // Both ways out run against the same stored criteria.
  for (const bool byEsc : {false, true}) {
    SCOPED_TRACE(byEsc ? "Esc" : "取消");
    EditCriteria([&](MoreCriteriaDialog& dialog) {
      // Values that differ from kEverythingShown, so any kept change would show.
      Shown other;
      other.exclude = QStringLiteral("other");
      other.minSize = QStringLiteral("1");
      other.minUnit = SizeUnit::G;
      Fill(dialog, other);
      if (byEsc) {
        // Esc is sent to the dialog itself, and must close it just as 取消 does.
        QTest::keyClick(&dialog, Qt::Key_Escape);
      } else {
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
      }
    });
    EXPECT_EQ(form_->MoreCriteriaInForce(), EverythingOn());
    // The store is compared with its state before the dialog, so nothing was written either.
    EXPECT_EQ(Stored(), stored);
  }
}

// Where `widget` lies in `dialog`.
QRect PlaceIn(const QWidget& dialog, const QWidget* widget) {
  // mapTo gives the widget's top-left in the dialog's coordinates, so rectangles of widgets in
  // different layouts compare.
  return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
}

// Checks that `dialog` says `problem` in `label` alone, right below
// `above` and above `below`, with the focus on `mend`, which tells a
// screen reader the same.
void ExpectSaid(const MoreCriteriaDialog& dialog, const QString& problem, const QLabel* label,
                const QWidget* above, const QWidget* below, QWidget* mend) {
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(label->text(), problem);
  EXPECT_TRUE(label->isVisible());
  // The other two labels must be hidden, so one problem is said in one place only.
  for (const QLabel* other :
       {dialog.ProblemLabel(), dialog.DayRangeProblemLabel(), dialog.RegexProblemLabel()}) {
    if (other != label) EXPECT_FALSE(other->isVisible()) << other->text().toStdString();
  }
  const QRect place = PlaceIn(dialog, label);
  // The label's top is at or below the bottom of `above` and its bottom at or above the top of
  // `below`; touching edges pass.
  EXPECT_GE(place.top(), PlaceIn(dialog, above).bottom());
  EXPECT_LE(place.bottom(), PlaceIn(dialog, below).top());
  EXPECT_EQ(dialog.focusWidget(), mend);
  // The accessible description carries the same text, so a screen reader on the focused control
  // hears it.
  EXPECT_EQ(mend->accessibleDescription(), problem);
}

// The accessible tree below `at`, depth first, `at` itself not included.
std::vector<QAccessibleInterface*> AccessibleTreeBelow(QAccessibleInterface* at) {
  std::vector<QAccessibleInterface*> found;
  for (int i = 0; i < at->childCount(); ++i) {
    QAccessibleInterface* child = at->child(i);
    // A child Qt cannot resolve is skipped together with anything below it.
    if (child == nullptr) continue;
    found.push_back(child);
    // Descendants follow their parent, depth first, in child order.
    for (QAccessibleInterface* below : AccessibleTreeBelow(child)) found.push_back(below);
  }
  return found;
}

TEST_F(MoreCriteriaTest, AScreenReaderHearsANameForEveryGroupOfTheDialog) {
  EditCriteria([&](MoreCriteriaDialog& dialog) {
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&dialog);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(QAccessible::Name), QStringLiteral("更多条件"));
    // The buttons are read as a group of their own, named.
    QAccessibleInterface* buttons = QAccessible::queryAccessibleInterface(dialog.ButtonBox());
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->text(QAccessible::Name), QStringLiteral("对话框按钮"));
    // The OK button's accessible parent is the button box, so it is read within that named group.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog.OkButton())->parent(), buttons);
    // Nothing that holds other controls is read as a bare panel. A combo
    // box and a date box hold their parts and are named by their text.
    int groups = 0;
    for (QAccessibleInterface* node : AccessibleTreeBelow(top)) {
      // Leaves and invisible nodes are skipped; only nodes holding other nodes count as groups.
      if (node->childCount() == 0 || node->state().invisible) continue;
      ++groups;
      EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty())
          << "role " << node->role() << ", a " << node->object()->metaObject()->className();
    }
    // At least one group was found, so the loop above checked something.
    EXPECT_GE(groups, 1);
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  });
}

TEST_F(MoreCriteriaTest, BadInputIsSaidInTheDialogBesideItsControlAndNotTaken) {
  struct Case {
    const char* name;
    QString keyword;
    // The day of 指定时间 in the window, when it is ticked.
    std::optional<QDate> listedAfter;
    Shown shown;
    // With %1 and %2 for the days of 修改日期之前 and 指定时间 as their
    // pickers show them.
    QString problem;
    // Where it is said, what it lies between, and the control the focus
    // goes to, for the user to mend.
    std::function<const QLabel*(MoreCriteriaDialog&)> label;
    std::function<const QWidget*(MoreCriteriaDialog&)> above;
    std::function<const QWidget*(MoreCriteriaDialog&)> below;
    std::function<QWidget*(MoreCriteriaDialog&)> mend;
  };
  // Builds a Shown with only the two sizes and their units set; everything else keeps Shown's
  // defaults.
  const auto sizes = [](const char* minSize, SizeUnit minUnit, const char* maxSize, SizeUnit maxUnit) {
    Shown shown;
    shown.minSize = QString::fromUtf8(minSize);
    shown.minUnit = minUnit;
    shown.maxSize = QString::fromUtf8(maxSize);
    shown.maxUnit = maxUnit;
    return shown;
  };
  // Ticks 修改日期之前 on `day` and leaves everything else at the defaults.
  const auto before = [](const QDate& day) {
    Shown shown;
    shown.modifiedBefore = true;
    shown.day = day;
    return shown;
  };
  Shown regex;
  regex.regex = true;
  const auto sizesLabel = [](MoreCriteriaDialog& dialog) -> const QLabel* { return dialog.ProblemLabel(); };
  const auto rangeLabel = [](MoreCriteriaDialog& dialog) -> const QLabel* {
    return dialog.DayRangeProblemLabel();
  };
  const auto regexLabel = [](MoreCriteriaDialog& dialog) -> const QLabel* {
    return dialog.RegexProblemLabel();
  };
  const auto lastSwitch = [](MoreCriteriaDialog& dialog) -> const QWidget* { return dialog.NoHiddenBox(); };
  const auto buttons = [](MoreCriteriaDialog& dialog) -> const QWidget* { return dialog.OkButton(); };
  const auto wholeWord = [](MoreCriteriaDialog& dialog) -> const QWidget* { return dialog.WholeWordBox(); };
  const auto minEdit = [](MoreCriteriaDialog& dialog) -> QWidget* { return dialog.MinSizeEdit(); };
  const auto maxEdit = [](MoreCriteriaDialog& dialog) -> QWidget* { return dialog.MaxSizeEdit(); };
  const auto day = [](MoreCriteriaDialog& dialog) -> QWidget* { return dialog.ModifiedBeforeDay(); };
  const auto regexBox = [](MoreCriteriaDialog& dialog) -> QWidget* { return dialog.RegexBox(); };
  // Indexed by the edit that is wrong: 0 for 至少, 1 for 至多.
  const QString notANumber[] = {QStringLiteral("文件大小“至少”不是有效的整数"),
                                QStringLiteral("文件大小“至多”不是有效的整数")};
  const QString noDayBetween = QStringLiteral("“修改日期之前”的%1不晚于“指定时间”的%2，两者之间没有任何文件");
  // -1 and 1.5 are not whole numbers of units; 8589934592 G is 2^33 × 2^30 = 2^63 bytes, one past
  // the largest signed 64-bit value, and is refused the same way; 2 M is 2097152 bytes, above 2047
  // K = 2096128, so the least exceeds the most.
  const Case cases[] = {
      {"at least, not a number",
       {},
       {},
       sizes("abc", SizeUnit::K, "", SizeUnit::K),
       notANumber[0],
       sizesLabel,
       lastSwitch,
       buttons,
       minEdit},
      {"at most, negative",
       {},
       {},
       sizes("", SizeUnit::Bytes, "-1", SizeUnit::Bytes),
       notANumber[1],
       sizesLabel,
       lastSwitch,
       buttons,
       maxEdit},
      {"at least, a fraction",
       {},
       {},
       sizes("1.5", SizeUnit::M, "", SizeUnit::Bytes),
       notANumber[0],
       sizesLabel,
       lastSwitch,
       buttons,
       minEdit},
      {"at most, beyond 63 bits of bytes",
       {},
       {},
       sizes("", SizeUnit::Bytes, "8589934592", SizeUnit::G),
       notANumber[1],
       sizesLabel,
       lastSwitch,
       buttons,
       maxEdit},
      {"at least above at most",
       {},
       {},
       sizes("2", SizeUnit::M, "2047", SizeUnit::K),
       QStringLiteral("文件大小“至少”大于“至多”"),
       sizesLabel,
       lastSwitch,
       buttons,
       minEdit},
      {"the day before earlier than the day after",
       {},
       QDate(2024, 7, 16),
       before(QDate(2024, 7, 15)),
       noDayBetween,
       rangeLabel,
       day,
       wholeWord,
       day},
      {"the day before the same as the day after",
       {},
       QDate(2024, 7, 15),
       before(QDate(2024, 7, 15)),
       noDayBetween,
       rangeLabel,
       day,
       wholeWord,
       day},
      {"a keyword that does not compile",
       QStringLiteral("a(b"),
       {},
       regex,
       QStringLiteral("关键词“a(b”不是有效的正则表达式：missing ): a(b"),
       regexLabel,
       regexBox,
       lastSwitch,
       regexBox},
      {"a keyword of Chinese text that does not compile",
       QStringLiteral("报告[12"),
       {},
       regex,
       QStringLiteral("关键词“报告[12”不是有效的正则表达式：missing ]: [12"),
       regexLabel,
       regexBox,
       lastSwitch,
       regexBox},
  };
  // The keyword and 指定时间 are set in the window before the dialog opens, since the dialog is handed
  // both when it is built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_->Edit2->setText(c.keyword);
    SetListedAfter(c.listedAfter);
    EditCriteria([&](MoreCriteriaDialog& dialog) {
      Fill(dialog, c.shown);
      ClickOk(dialog);
      // The pickers' own texts fill %1 and %2, so the expected message follows their display
      // format.
      const QString problem = QString(c.problem)
                                  .replace(QLatin1String("%1"), dialog.ModifiedBeforeDay()->text())
                                  .replace(QLatin1String("%2"), form_->DateTimePicker1->text());
      ExpectSaid(dialog, problem, c.label(dialog), c.above(dialog), c.below(dialog), c.mend(dialog));
      QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    // Each case is cancelled, so afterwards nothing is in force or stored and the next case starts
    // clean.
    EXPECT_EQ(form_->MoreCriteriaInForce().minSizeBytes, std::nullopt);
    EXPECT_FALSE(form_->MoreCriteriaInForce().AnyOn());
    EXPECT_TRUE(Stored().empty());
  }

  // Mended, the same dialog takes it, and no longer says what was wrong.
  EditCriteria([&](MoreCriteriaDialog& dialog) {
    // abc in 至少 is refused first, with the dialog left open.
    Fill(dialog, sizes("abc", SizeUnit::K, "", SizeUnit::K));
    ClickOk(dialog);
    ASSERT_TRUE(dialog.isVisible());
    // 5 with K replaces abc, and the second 确定 must take it.
    TypeInto(dialog.MinSizeEdit(), QStringLiteral("5"));
    ClickOk(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.ProblemLabel()->isVisible());
    // Taking the values also clears the description set on the control.
    EXPECT_EQ(dialog.MinSizeEdit()->accessibleDescription(), QString());
  });
  // 5 K is 5 × 1024 = 5120 bytes, both in force and in the store.
  EXPECT_EQ(form_->MoreCriteriaInForce().minSizeBytes, 5 * 1024);
  EXPECT_EQ(Stored().at("MinSizeBytes"), "5120");
}

TEST_F(MoreCriteriaTest, ADayRangeIsTakenOnlyWhenSomeTimeLiesBetweenItsEnds) {
  // With 指定时间 on a day D, 修改日期之前 on D+1 or later is taken; on D or earlier no time lies between
  // and it is refused.
  const QDate day(2024, 7, 15);
  struct Case {
    const char* name;
    std::optional<QDate> listedAfter;
    bool beforeOn;
    QDate beforeDay;
    bool taken;
  };
  // The last two cases are taken despite the earlier day, because the range is checked only with
  // both boxes ticked.
  const Case cases[] = {
      {"one day between", day, true, day.addDays(1), true},
      {"years between", day, true, day.addYears(3), true},
      {"the same day", day, true, day, false},
      {"the day before a day earlier", day, true, day.addDays(-1), false},
      {"指定时间 off", std::nullopt, true, day.addDays(-1), true},
      {"修改日期之前 off, its day earlier", day, false, day.addDays(-1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetListedAfter(c.listedAfter);
    Shown shown;
    shown.modifiedBefore = c.beforeOn;
    shown.day = c.beforeDay;
    EditCriteria([&](MoreCriteriaDialog& dialog) {
      Fill(dialog, shown);
      ClickOk(dialog);
      EXPECT_EQ(dialog.isVisible(), !c.taken);
      EXPECT_EQ(dialog.DayRangeProblemLabel()->isVisible(), !c.taken);
      // Only refused cases get here, and each has listedAfter set, so the dereference below has a
      // day.
      if (dialog.isVisible()) {
        // Mended by a later day, the same dialog takes it.
        dialog.ModifiedBeforeDay()->setDate(c.listedAfter->addDays(1));
        ClickOk(dialog);
        EXPECT_FALSE(dialog.isVisible());
      }
    });
    // A refused case ends with the mended day, one after 指定时间.
    EXPECT_EQ(form_->MoreCriteriaInForce().modifiedBeforeOn, c.beforeOn);
    EXPECT_EQ(form_->MoreCriteriaInForce().modifiedBeforeDay,
              c.taken ? c.beforeDay : c.listedAfter->addDays(1));
  }
}

TEST_F(MoreCriteriaTest, CriteriaThatCannotHoldAtASearchsStartAreMendedInTheDialogOrNotSearched) {
  const QDate day(2024, 7, 15);
  MakeTree({"a.txt", "b.txt", "old.txt"});
  for (const char* name : {"a.txt", "b.txt"}) {
    // a and b are set to noon on the day and old.txt ten days earlier, so a day range can tell
    // them apart.
    ASSERT_TRUE(SetModifiedTime(root_ + "/" + name, LocalSeconds(day, 12)));
  }
  ASSERT_TRUE(SetModifiedTime(root_ + "/old.txt", LocalSeconds(day.addDays(-10), 12)));
  Search();
  ASSERT_EQ(SortedListing(), Under({"a.txt", "b.txt", "old.txt"}));
  // The summary of a search with nothing on, kept to show that a refused search leaves it as it
  // was.
  const QString firstSummary = StatusText();

  // A keyword typed after 正则表达式 was ticked that does not compile: the
  // dialog says so beside the box; cancelled, nothing is searched and the
  // focus is in the keyword box, its text selected for retyping.
  Shown regex;
  regex.regex = true;
  // 正则表达式 is taken while the keyword box is still empty, which is no problem, so 确定 accepts.
  SetCriteria(regex);
  // The search itself brings the dialog up, because [ab does not compile once a search starts.
  InDialogOpenedBy([&] { Search(QStringLiteral("[ab")); },
                   [&](MoreCriteriaDialog& dialog) {
                     ExpectSaid(dialog, QStringLiteral("关键词“[ab”不是有效的正则表达式：missing ]: [ab"),
                                dialog.RegexProblemLabel(), dialog.RegexBox(), dialog.NoHiddenBox(),
                                dialog.RegexBox());
                     // Taken unmended, it stays.
                     ClickOk(dialog);
                     EXPECT_TRUE(dialog.isVisible());
                     QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
                   });
  // Cancelled, nothing was searched: the old listing and summary stay.
  EXPECT_EQ(SortedListing(), Under({"a.txt", "b.txt", "old.txt"}));
  EXPECT_EQ(StatusText(), firstSummary);
  EXPECT_EQ(form_->focusWidget(), form_->Edit2);
  // The keyword is selected so typing replaces it.
  EXPECT_EQ(form_->Edit2->selectedText(), QStringLiteral("[ab"));
  // Cancelling leaves the regex switch on.
  EXPECT_TRUE(form_->MoreCriteriaInForce().keyword.regex);
  // Mended there, the search goes on with the mend, which holds from now
  // on: not as a regular expression, the keyword is a keyword.
  InDialogOpenedBy([&] { Search(QStringLiteral("[ab")); },
                   [&](MoreCriteriaDialog& dialog) {
                     // Unticked, the keyword is taken as plain text and the search runs.
                     Tick(dialog.RegexBox(), false);
                     ClickOk(dialog);
                     EXPECT_FALSE(dialog.isVisible());
                   });
  // None of a.txt, b.txt or old.txt matches the plain keyword [ab, and with every switch off the
  // summary carries no note.
  EXPECT_EQ(SortedListing(), std::vector<std::string>{});
  EXPECT_EQ(StatusText(), Summary(0, false));
  EXPECT_EQ(Stored().at("RegularExpression"), "0");

  // 指定时间 moved past 修改日期之前 in the window: the dialog names the range
  // beside the days; cancelled, nothing is searched and the focus is on
  // 指定时间's day.
  Shown before;
  before.modifiedBefore = true;
  before.day = day.addDays(-1);
  // 修改日期之前 on 2024-07-14 is taken because 指定时间 is off at this point.
  SetCriteria(before);
  // 指定时间 on the same 2024-07-14 leaves no time between, which only the next search finds.
  SetListedAfter(day.addDays(-1));
  InDialogOpenedBy([&] { Search(); },
                   [&](MoreCriteriaDialog& dialog) {
                     ExpectSaid(dialog,
                                QStringLiteral("“修改日期之前”的%1不晚于“指定时间”的%2，两者之间没有任何文件")
                                    .arg(dialog.ModifiedBeforeDay()->text(), form_->DateTimePicker1->text()),
                                dialog.DayRangeProblemLabel(), dialog.ModifiedBeforeDay(),
                                dialog.WholeWordBox(), dialog.ModifiedBeforeDay());
                     QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
                   });
  // The listing is still the empty one from the last search, and the summary is unchanged.
  EXPECT_EQ(SortedListing(), std::vector<std::string>{});
  EXPECT_EQ(StatusText(), Summary(0, false));
  // Focus goes to the window's 指定时间 picker.
  EXPECT_EQ(form_->focusWidget(), form_->DateTimePicker1);
  // Mended there by a later day, the search lists the files between.
  InDialogOpenedBy([&] { Search(); },
                   [&](MoreCriteriaDialog& dialog) {
                     // 2024-07-16: a and b at noon on the 15th lie after the 14th began and before
                     // the 16th; old.txt, ten days earlier, does not.
                     dialog.ModifiedBeforeDay()->setDate(day.addDays(1));
                     ClickOk(dialog);
                     EXPECT_FALSE(dialog.isVisible());
                   });
  EXPECT_EQ(SortedListing(), Under({"a.txt", "b.txt"}));
  // Two files, and the summary notes more criteria because 修改日期之前 is on.
  EXPECT_EQ(StatusText(), Summary(2, true));
  EXPECT_EQ(Stored().at("ModifiedBeforeDay"), day.addDays(1).toString(Qt::ISODate).toStdString());

  // No notice anywhere: each problem was said beside its control.
  EXPECT_TRUE(dialogs_.notices.empty());
}

TEST_F(MoreCriteriaTest, TheSummarySaysWhenAnyIsOn) {
  MakeTree({"a.txt", "sub/b.txt"});
  struct Case {
    const char* name;
    Shown shown;
    bool on;
  };
  // Builds a Shown from the defaults with one change applied by `set`.
  const auto with = [](std::function<void(Shown&)> set) {
    Shown shown;
    set(shown);
    return shown;
  };
  // Each keeps both files: the keyword is empty, and no bound or pattern
  // rules them out.
  const Case cases[] = {
      {"none", Shown{}, false},
      {"排除", with([](Shown& s) { s.exclude = QStringLiteral("*.bak"); }), true},
      {"排除 of separators alone", with([](Shown& s) { s.exclude = QStringLiteral(" ; ;"); }), false},
      {"至少", with([](Shown& s) { s.minSize = QStringLiteral("1"); }), true},
      {"至多", with([](Shown& s) {
         s.maxSize = QStringLiteral("1");
         s.maxUnit = SizeUnit::G;
       }),
       true},
      {"修改日期之前", with([](Shown& s) {
         s.modifiedBefore = true;
         s.day = QDate(2999, 1, 1);
       }),
       true},
      {"a day behind an unticked 修改日期之前", with([](Shown& s) { s.day = QDate(2000, 1, 1); }), false},
      {"全字匹配", with([](Shown& s) { s.wholeWord = true; }), true},
      {"区分大小写", with([](Shown& s) { s.matchCase = true; }), true},
      {"正则表达式", with([](Shown& s) { s.regex = true; }), true},
      {"拼音", with([](Shown& s) { s.pinyin = true; }), true},
      {"不含隐藏文件", with([](Shown& s) { s.noHidden = true; }), true},
      {"搜索压缩包内的文件 cleared", with([](Shown& s) { s.insideArchives = false; }), true},
  };
  // Each case goes through SetCriteria, which sets every control, so a switch or text from one
  // case does not carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCriteria(c.shown);
    Search();
    // Eight-byte files pass 至少 1 byte and 至多 1 G, files just written lie before 2999, and *.bak
    // matches neither name.
    EXPECT_EQ(SortedListing(), Under({"a.txt", "sub/b.txt"}));
    EXPECT_EQ(StatusText(), Summary(2, c.on));
  }
}

TEST_F(MoreCriteriaTest, TheSearcherIsHandedTheCriteriaAtEachStartAndAChangeWaitsForTheNextSearch) {
  MakeTree({"a.txt", "b.txt", "sub/c.txt"});
  for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) {
    // Every file is dated noon on 2020-01-01, after the 2010 day of 修改日期之前 below, so that bound
    // rules all three out.
    ASSERT_TRUE(SetModifiedTime(root_ + "/" + name, LocalSeconds(QDate(2020, 1, 1), 12)));
  }
  form_->SetEventFrameInterval(std::chrono::milliseconds(0));
  // Criteria that leave the searcher every file: the keyword is empty and no
  // pattern or bound rules a file out; the day before rules out all in the
  // window.
  Shown changed;
  changed.exclude = QStringLiteral("*.bak;build output");
  changed.minSize = QStringLiteral("1");
  changed.maxSize = QStringLiteral("1");
  changed.maxUnit = SizeUnit::M;
  changed.modifiedBefore = true;
  changed.day = QDate(2010, 1, 1);
  changed.wholeWord = true;
  changed.regex = true;
  changed.noHidden = true;
  // What the searcher must hold for `changed`: exclusions split at the semicolon with the inner
  // space kept, 1 byte at least, 1 M = 1048576 at most; the day never reaches it.
  SearchCriteria changedForSearcher;
  changedForSearcher.exclude = {"*.bak", "build output"};
  changedForSearcher.minSize = 1;
  changedForSearcher.maxSize = 1024 * 1024;
  changedForSearcher.noHidden = true;
  changedForSearcher.keyword.wholeWord = true;
  changedForSearcher.keyword.regex = true;

  struct Case {
    const char* name;
    Shown atStart;
    SearchCriteria atStartForSearcher;
    int listedAtStart;
    Shown duringIt;
    SearchCriteria duringItForSearcher;
    int listedNext;
  };
  const Case cases[] = {
      {"none, then some", Shown{}, SearchCriteria{}, 3, changed, changedForSearcher, 0},
      {"some, then none", changed, changedForSearcher, 0, Shown{}, SearchCriteria{}, 3},
  };
  // The second case starts with `changed` in force, the reverse of the first, so both directions
  // of a mid-search change are seen.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCriteria(c.atStart);
    std::vector<SearchCriteria> handed;
    {
      // The change is made at the search's first report; what the searcher
      // holds is read at every report.
      AtNextEvents(form_.get(), [&] { SetCriteria(c.duringIt); });
      // Every report records a copy of the searcher's criteria at that moment.
      AtEveryEvents watch([&] { handed.push_back(Searcher->Criteria); });
      Search();
    }
    // A folder report and one after each hit, listed or not; the change
    // came at the first.
    ASSERT_GE(handed.size(), 4u);
    // Every record equals the criteria at the start, so the change made at the first report did
    // not reach the running search.
    EXPECT_EQ(handed, std::vector<SearchCriteria>(handed.size(), c.atStartForSearcher));
    // With `changed` in force the window's day bound leaves no file; with none, all three are
    // listed.
    EXPECT_EQ(form_->ResultList()->rowCount(), c.listedAtStart);
    // The note follows whether the searcher got any criterion.
    EXPECT_EQ(StatusText(), Summary(c.listedAtStart, c.atStartForSearcher.Any()));

    handed.clear();
    {
      AtEveryEvents watch([&] { handed.push_back(Searcher->Criteria); });
      // The next search starts with the change made during the last one.
      Search();
    }
    ASSERT_GE(handed.size(), 4u);
    EXPECT_EQ(handed, std::vector<SearchCriteria>(handed.size(), c.duringItForSearcher));
    EXPECT_EQ(form_->ResultList()->rowCount(), c.listedNext);
    EXPECT_EQ(StatusText(), Summary(c.listedNext, c.duringItForSearcher.Any()));
  }
}

TEST_F(MoreCriteriaTest, ModifiedBeforeWithModifiedAfterListsTheDaysBetween) {
  const QDate first(2024, 7, 15);
  const QDate last(2024, 7, 17);
  // Local midnights at the start of 15 and 17 July.
  const std::int64_t firstMidnight = LocalSeconds(first);
  const std::int64_t lastMidnight = LocalSeconds(last);
  struct File {
    const char* name;
    std::int64_t unixSeconds;
    // Added to the seconds, so times 1 ms either side of a midnight can be made.
    long nanoseconds;
  };
  const File files[] = {
      {"first-day-minus-1ms.txt", firstMidnight - 1, 999000000},
      {"first-day-00-00.txt", firstMidnight, 0},
      {"first-day-plus-1ms.txt", firstMidnight, 1000000},
      {"between.txt", LocalSeconds(QDate(2024, 7, 16), 12), 0},
      {"last-day-minus-1ms.txt", lastMidnight - 1, 999000000},
      {"last-day-00-00.txt", lastMidnight, 0},
      // Below a millisecond the time counts as the day's start.
      {"last-day-plus-999ns.txt", lastMidnight, 999},
  };
  for (const File& file : files) {
    MakeTree({file.name});
    // The file is written first and its time set after, since writing stamps it with the present.
    ASSERT_TRUE(SetModifiedTime(root_ + "/" + file.name, file.unixSeconds, file.nanoseconds));
  }
  struct Case {
    const char* name;
    bool after;
    bool before;
    std::vector<std::string> listed;
  };
  // 指定时间 keeps only files later than the first midnight, so first-day-00-00 goes and
  // first-day-plus-1ms stays; 修改日期之前 keeps only files earlier than the last midnight, so
  // last-day-00-00 and last-day-plus-999ns, counted as that midnight, go.
  const Case cases[] = {
      {"neither",
       false,
       false,
       {"first-day-minus-1ms.txt", "first-day-00-00.txt", "first-day-plus-1ms.txt", "between.txt",
        "last-day-minus-1ms.txt", "last-day-00-00.txt", "last-day-plus-999ns.txt"}},
      {"after the first day began",
       true,
       false,
       {"first-day-plus-1ms.txt", "between.txt", "last-day-minus-1ms.txt", "last-day-00-00.txt",
        "last-day-plus-999ns.txt"}},
      {"before the last day began",
       false,
       true,
       {"first-day-minus-1ms.txt", "first-day-00-00.txt", "first-day-plus-1ms.txt", "between.txt",
        "last-day-minus-1ms.txt"}},
      {"both: the range", true, true, {"first-day-plus-1ms.txt", "between.txt", "last-day-minus-1ms.txt"}},
  };
  // 指定时间 stays on the first day; only its box changes between cases.
  form_->DateTimePicker1->setDate(first);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // click toggles the box only when its state differs from the case's.
    if (form_->CheckBox1->isChecked() != c.after) form_->CheckBox1->click();
    Shown shown;
    shown.modifiedBefore = c.before;
    shown.day = last;
    SetCriteria(shown);
    Search();
    EXPECT_EQ(SortedListing(), Under(c.listed));
    // The summary notes more criteria only when 修改日期之前 is on; 指定时间 is the window's own and adds no
    // note.
    EXPECT_EQ(StatusText(), Summary(static_cast<int>(c.listed.size()), c.before));
  }
}

TEST(MoreCriteriaForSearcher, ExclusionsAreNamesInTheCodePageAndTheDayStaysWithTheWindow) {
  MoreCriteria criteria;
  // A full-width ； splits like ;, spaces around a name are trimmed while the space inside 旧 文件
  // stays, and the empty pieces of ;; are dropped.
  criteria.excludeLine = "资料；.git; 旧 文件 ;;";
  criteria.minSizeBytes = 0;
  // The day bound is on, but it stays with the window and is not handed to the searcher.
  criteria.modifiedBeforeOn = true;
  criteria.modifiedBeforeDay = QDate(2024, 1, 1);
  criteria.keyword.pinyin = true;
  struct Case {
    CodePage codePage;
    std::vector<std::string> exclude;
  };
  // Only the non-ASCII names differ between the code pages; .git has the same bytes in both.
  const Case cases[] = {
      {CodePage::Utf8, {"资料", ".git", "旧 文件"}},
      {CodePage::Gbk936, {"\xD7\xCA\xC1\xCF", ".git", "\xBE\xC9 \xCE\xC4\xBC\xFE"}},
  };
  for (const Case& c : cases) {
    const SearchCriteria forSearcher = criteria.ForSearcher(c.codePage);
    EXPECT_EQ(forSearcher.exclude, c.exclude);
    // A least size of 0 is handed on as 0, not dropped as unset.
    EXPECT_EQ(forSearcher.minSize, 0);
    EXPECT_EQ(forSearcher.maxSize, std::nullopt);
    EXPECT_FALSE(forSearcher.noHidden);
    EXPECT_EQ(forSearcher.keyword, (KeywordRules{false, false, false, true}));
  }
  // Only the day bound on: nothing for the searcher, yet on.
  MoreCriteria dayOnly;
  dayOnly.modifiedBeforeOn = true;
  // Any looks at what the searcher gets and AnyOn at all the criteria, so the day bound alone
  // counts for the summary yet gives the searcher nothing.
  EXPECT_FALSE(dayOnly.ForSearcher(CodePage::Utf8).Any());
  EXPECT_TRUE(dayOnly.AnyOn());
  // Members of archives left out: a narrower search than by default.
  MoreCriteria noArchives;
  noArchives.insideArchives = false;
  // Leaving archives out is likewise absent from the searcher's criteria here, yet counts as on.
  EXPECT_FALSE(noArchives.ForSearcher(CodePage::Utf8).Any());
  EXPECT_TRUE(noArchives.AnyOn());
}

TEST(MoreCriteriaSearchProblem, WhatStandsInTheWayIsTheFirstProblemInEitherCodePage) {
  using Where = CriteriaProblem::Where;
  const QDate day(2024, 7, 15);
  // Every case starts from default criteria with the day set; `set` turns on what the case needs.
  const auto with = [&](std::function<void(MoreCriteria&)> set) {
    MoreCriteria criteria;
    criteria.modifiedBeforeDay = day;
    set(criteria);
    return criteria;
  };
  const MoreCriteria regex = with([](MoreCriteria& c) { c.keyword.regex = true; });
  const MoreCriteria beforeDay = with([](MoreCriteria& c) { c.modifiedBeforeOn = true; });
  // 2048 bytes at least against 2047 at most, crossed by one byte.
  const MoreCriteria sizesCrossed = with([](MoreCriteria& c) {
    c.minSizeBytes = 2048;
    c.maxSizeBytes = 2047;
  });
  const MoreCriteria all = with([](MoreCriteria& c) {
    c.minSizeBytes = 2048;
    c.maxSizeBytes = 2047;
    c.modifiedBeforeOn = true;
    c.keyword.regex = true;
  });
  const QString badChinese = QStringLiteral("关键词“报告[12”不是有效的正则表达式：missing ]: [12");
  struct Case {
    const char* name;
    MoreCriteria criteria;
    CodePage codePage;
    std::string keyword;
    std::optional<QDate> listedAfterDay;
    std::optional<Where> where;
    // Checked when not empty.
    QString text;
  };
  // "nothing on" gives [ and a same-day 指定时间, each a problem if its switch were on; with both off
  // none is found.
  const Case cases[] = {
      {"nothing on", MoreCriteria{}, CodePage::Utf8, "[", day, std::nullopt, {}},
      {"a regular expression that compiles",
       regex,
       CodePage::Utf8,
       "a+(b|c)",
       std::nullopt,
       std::nullopt,
       {}},
      {"an empty keyword lists every file", regex, CodePage::Utf8, "", std::nullopt, std::nullopt, {}},
      {"Chinese that does not compile, UTF-8", regex, CodePage::Utf8, "报告[12", std::nullopt,
       Where::RegularExpression, badChinese},
      {"Chinese that does not compile, GBK", regex, CodePage::Gbk936, "\xB1\xA8\xB8\xE6[12", std::nullopt,
       Where::RegularExpression, badChinese},
      {"the day before one day later", beforeDay, CodePage::Utf8, "", day.addDays(-1), std::nullopt, {}},
      {"the day before the same day", beforeDay, CodePage::Utf8, "", day, Where::DayRange, {}},
      {"the day before earlier", beforeDay, CodePage::Gbk936, "", day.addDays(1), Where::DayRange, {}},
      {"the day before without 指定时间", beforeDay, CodePage::Utf8, "", std::nullopt, std::nullopt, {}},
      {"at least above at most", sizesCrossed, CodePage::Utf8, "", std::nullopt, Where::SizeRange,
       QStringLiteral("文件大小“至少”大于“至多”")},
      {"every problem: the sizes first", all, CodePage::Utf8, "(", day, Where::SizeRange, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<CriteriaProblem> problem =
        SearchProblemOf(c.criteria, c.keyword, c.codePage, c.listedAfterDay);
    // A problem must come out exactly when the case names where it lies.
    ASSERT_EQ(problem.has_value(), c.where.has_value());
    if (!problem) continue;
    EXPECT_EQ(problem->where, *c.where);
    // An empty text means the case checks only where.
    if (!c.text.isEmpty()) EXPECT_EQ(problem->text, c.text);
  }
  // Sizes mended, the day range comes next, and then the keyword.
  MoreCriteria rest = all;
  // Without the at-most bound the sizes no longer cross, so the next problem in line comes out.
  rest.maxSizeBytes.reset();
  EXPECT_EQ(SearchProblemOf(rest, "(", CodePage::Utf8, day)->where, Where::DayRange);
  // With the day bound off only the regex "(" is left.
  rest.modifiedBeforeOn = false;
  EXPECT_EQ(SearchProblemOf(rest, "(", CodePage::Utf8, day)->where, Where::RegularExpression);
}

TEST(MoreCriteriaStore, MalformedValuesLoadAsTheDefaults) {
  const TempTree config;
  const ScopedConfigHome useConfig(config.Root());
  // Every value here but Exclude and WholeWord is malformed for its key, and Pinyin and NoHidden
  // are not written at all.
  ASSERT_TRUE(WriteStoreStrings(kMoreCriteriaStore, kMoreCriteriaGroup,
                                {{"Exclude", "*.tmp"},
                                 {"MinSizeBytes", "-5"},
                                 {"MaxSizeBytes", "12K"},
                                 {"ModifiedBefore", "yes"},
                                 {"ModifiedBeforeDay", "2024-02-30"},
                                 {"WholeWord", "1"},
                                 {"MatchCase", "true"},
                                 {"RegularExpression", ""},
                                 {"InsideArchives", "off"}}));
  // Today is given as 2023-03-15, which becomes the day because the stored 2024-02-30 does not
  // exist.
  const MoreCriteria loaded = LoadMoreCriteria(QDate(2023, 3, 15));
  // Only Exclude and WholeWord "1" survive; "true" and "yes" are not read as on, "off" leaves
  // insideArchives at its default, and the bad sizes load as no bound.
  MoreCriteria expected;
  expected.excludeLine = "*.tmp";
  expected.modifiedBeforeDay = QDate(2023, 3, 15);
  expected.keyword.wholeWord = true;
  EXPECT_EQ(loaded, expected);
}

}  // namespace
}  // namespace kop
