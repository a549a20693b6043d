// The search window: its controls and layout, the search commands, the stop
// button and the callback through which the searcher delivers results. The
// window does no searching of its own; it hands the criteria to the one
// searcher and shows what comes back, decoding bytes only for display.
#pragma once

#include <QMainWindow>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/display_text.h"
#include "platform/document_text.h"
#include "platform/file_changes.h"
#include "platform/member_folder.h"
#include "search/kopkuisou.h"
#include "ui/input_history.h"
#include "ui/more_criteria.h"
#include "ui/preview_window.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QShowEvent;
class QStatusBar;
namespace kop {
class ResultListModel;
class ResultListView;
void SearchHeartbeatHook(bool& stop);
}  // namespace kop

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window with its stored layout and runs FormCreate. The
  // searcher keeps its folder cache files in `dataFolder`. The new window
  // becomes Form1.
  explicit TForm1(const std::string& dataFolder, QWidget* parent = nullptr);
  // Clears Form1 when it names this window.
  ~TForm1() override;

  // Initial state: no stop request, the date picker at today and disabled,
  // the date filter off, a fresh Searcher.
  void FormCreate();
  // Places the lower panel and the result list for the window's outer size.
  void FormResize();
  // Releases Searcher and remembers the further criteria when their last
  // store failed. Runs when a close is accepted, which is only while no
  // search is running.
  void FormClose();
  // 快速搜索 and 全面搜索: run a search of the criteria in the edits, then
  // write the summary. Do nothing when a search is already running; a blank
  // location gets the notice "请输入搜索位置" and the focus, and nothing else
  // changes. A failure of the searcher passes through to the caller; the
  // button connections report it. Further criteria that cannot hold beside
  // the keyword and 指定时间 are mended first (MoreCriteriaHoldFor), or the
  // search does not start. Enter in the location, type or keyword box is
  // 全面搜索.
  void BitBtn1Click();
  void BitBtn7Click();
  // 停止: asks the running search to stop.
  void BitBtn2Click();
  // "...": the location becomes the folder picked in the folder chooser,
  // which opens at the folder the location names when there is one; a
  // cancelled chooser leaves the box as it was. The picked folder's exact
  // bytes stand behind the box's text for as long as it shows it unchanged.
  void Button1Click();
  // 指定时间: the date picker is enabled exactly while the box is ticked.
  void CheckBox1Click();
  // 更多...: edits the further criteria in the dialog 更多条件, checked
  // against the keyword and 指定时间 as they are now; on 确定 they
  // hold from the next search on (a running search keeps those it started
  // with) and are remembered in the settings store; when the store cannot
  // be written (another running copy holds its lock longer than
  // kop::kStoreLockWaitMilliseconds, a failed write), the status bar says
  // "设置未保存：<reason>" and the next change or the window's end tries
  // again.
  void EditMoreCriteria();

  // The actions on the selected result line. Each does nothing when no line
  // is selected, and none changes the list or its selection. They run alike
  // while a search is listing lines, on the lines listed so far. Each acts
  // on the file SelectedPath names. The detail line, 打开, 删除, 移到回收站,
  // 复制 and 移动 (each of which reads or changes the file) and the preview
  // first check that the path still names the entry the line was listed
  // with; when another entry is there now (a file put in its place, a link
  // where a file was), the status bar says "文件已更改" and nothing is read
  // or changed. A file that is gone is no changed one: the action fails as
  // before. 转到 and 复制路径 hand over the place, not the file, and stay.
  // On a member line (a member of an archive), 打开 opens a copy of the
  // member in the private folder and 复制 writes the member where the save
  // dialog says; 移动, 删除 and 移到回收站 only say
  // "不能移动或删除压缩包内的文件" (RefusedOnMember); the
  // detail line and 转到 speak of its archive, 复制路径 and 导出结果列表...
  // carry its path.
  //
  // A line selected with the mouse or the keyboard (or clicked again): the
  // status bar shows "文件长度<n>，最后修改日期<date and time>" of its file,
  // a readable size after <n> from 1 KB on, or "文件不存在" when it is gone;
  // for a member line kop::MemberDetailLineText of the member's facts as
  // listed, or "文件不存在" when its archive is gone.
  // A time that cannot be encoded throws DateEncodingError.
  void ListBox1Click();
  // A double click on a line, and Enter in the list: clicks 打开.
  void ListBox1DblClick();
  // 打开: opens the file with the desktop's default application for its
  // type, started in the file's folder; tells "打开失败：<file name>" in a
  // notice, with the reason where one is known, when no application could
  // be started for it, and likewise when the started program ends with an
  // error at once (kop::EarlyEndReason).
  void BitBtn3Click();
  // 转到: shows the file's folder in the desktop's file manager; for a
  // member line, its archive in the archive's folder.
  void BitBtn8Click();
  // 删除: asks first, in a question (提问) naming the file and its folder
  // whose default answer is 取消; only when the user presses 删除 does it
  // remove the file for good, read-only or not, and tell "成功删除" or
  // "删除失败" in a notice. Any other answer changes nothing and tells nothing.
  void BitBtn6Click();
  // 移到回收站 in the list's menu: moves the file (a link as itself) to the
  // desktop's trash, and tells "成功移到回收站" or "移到回收站失败".
  void MoveSelectedToTrash();
  // 复制: copies the file to the target picked in the save dialog (opened in
  // the home folder, filtered by the file's extension), and tells "成功复制"
  // or "复制失败". An existing target is replaced once the user said so in
  // the save dialog's own question.
  void BitBtn4Click();
  // 移动: moves the file to the target picked likewise, never over an
  // existing one, and tells "成功移动" or "移动失败".
  void BitBtn5Click();
  // 复制路径 and Ctrl+C in the list: puts the selected line's file on the
  // clipboard, as its path decoded for display and as a file URI list made
  // from its exact bytes, so that a file manager pastes the file. A member
  // line's path (its archive's, "//" and its member's) goes as text alone.
  void CopySelectedPath();
  // 导出结果列表...: writes every line listed, in order, exact bytes, each
  // followed by "\n", to the text file picked in the save dialog (opened in
  // the home folder), replacing it atomically, and tells "成功导出" or
  // "导出失败". A failed or cancelled export leaves an existing file as it
  // was. Needs no selection; works on an empty list too.
  void ExportResultList();
  // The path of the selected line's file: the line, or a relative line
  // taken against the folder that was current when its search started;
  // false when no line is selected.
  bool SelectedPath(std::string& path) const;
  // 预览 and Ctrl+P: opens the preview beside the window on the selected
  // line; it then follows the selection until it is closed. Space in the
  // list opens it, or closes it when it is open.
  void ShowPreview();
  void TogglePreview();
  // The history of the location and keyword boxes: the menu below the box
  // (also Down in the box) with the box's last kHistoryEntries searched
  // entries, most recent first, then 清除历史, which forgets them. Picking an
  // entry puts it into the box. The type box keeps its history in its own
  // list, after the type groups, with 清除历史 last. Entries are added when a
  // search starts and remembered in the settings store.
  void ShowLocationHistory();
  void ShowKeywordHistory();
  // The history menu last shown; null until then.
  QMenu* HistoryMenu() const { return historyMenu_; }
  // The bytes 搜索位置 stands for: the folder picked with "..." while the
  // box shows it; otherwise the typed text, where "~" alone or "~/" at its
  // start is the home folder, and which is looked up part by part in the
  // folders (kop::PathOfTypedText) when it names nothing as it is.
  std::string LocationBytes() const;

  // The preview; null until it is first opened.
  kop::PreviewWindow* Preview() const { return preview_; }
  // What 打开, 复制 and the preview read a member line's member through
  // (its own reader process), and the private folder where 打开 puts a
  // member's copy; the folder is removed with the window, and those of
  // programs that no longer run when the window is made.
  kop::DocumentTextSearch& MemberReader() { return memberReader_; }
  kop::MemberFolder& MemberCopies() { return memberCopies_; }
  // The reader program for members, of 打开, 复制 and the preview.
  void SetMemberReaderProgram(const std::string& program);
  // What the search that made the list looked for.
  const kop::ListSearch& SearchOfList() const { return listSearch_; }
  // The further criteria that the next search takes.
  const kop::MoreCriteria& MoreCriteriaInForce() const { return moreCriteria_; }

  // Events are let through during a search at most once per `interval`
  // (20 ms unless set); 0 lets them through at every folder and hit report.
  void SetEventFrameInterval(std::chrono::milliseconds interval);
  // The time spent in search frames so far: showing what the search reported
  // and handling the events let through (painting among them). For
  // measuring the window's own cost of a search.
  std::chrono::steady_clock::duration FrameTime() const { return frameTime_; }

  // The result lines with their exact bytes.
  kop::ResultListModel* ResultList() const { return results_; }
  // The status bar's panels: 0 holds the count of the lines listed while a
  // search runs ("已找到<n>个", renewed at each frame) and is empty
  // otherwise; 1 holds every other text. After a search whose folders could
  // not all be listed, or whose archives were not all read to their end,
  // 1's tool tip names them.
  QLabel* StatusPanel(int index) const { return statusPanels_[index]; }
  // The list's context menu: 打开, 转到, 复制路径, 复制..., 移动..., 删除 run
  // the handlers of the buttons and of Ctrl+C on the line the menu was opened
  // on, which becomes the selected line first, as 移到回收站 runs
  // MoveSelectedToTrash; 导出结果列表... exports.
  QMenu* ResultMenu() const { return resultMenu_; }
  // The scroll area that holds everything above the status bar.
  QScrollArea* ClientArea() const { return clientArea_; }

  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QDateEdit* DateTimePicker1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QPushButton* BitBtn7 = nullptr;
  // 更多..., in free space of Panel1 beside the type box.
  QPushButton* MoreCriteriaButton = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QFrame* Panel2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QPushButton* BitBtn5 = nullptr;
  QPushButton* BitBtn6 = nullptr;
  QPushButton* BitBtn8 = nullptr;
  kop::ResultListView* ListBox1 = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // While a search runs the close waits: it asks the search to stop and
  // happens once the search command has returned.
  void closeEvent(QCloseEvent* event) override;
  // Notes the selected line at each mouse press on the list, before the list
  // handles the press; takes the preview's keys and Enter in the list.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend void SearchCallback(const std::string& path, std::int32_t code, bool& stop);
  friend void kop::SearchHeartbeatHook(bool& stop);
  class RunningSearch;

  void BuildControls();
  void ConnectHandlers();
  // Runs a handler and shows a failure that escapes it as the default error
  // report, so no exception reaches the event loop; then carries out a close
  // that had to wait for a search.
  void RunGuarded(void (TForm1::*handler)());
  void RunSearchCommand(bool quick);
  // Remembers moreCriteria_ in the settings store, or says why not.
  void StoreMoreCriteriaInForce();
  // The day of 指定时间 while it is ticked.
  std::optional<QDate> ListedAfterDay() const;
  // True when a search of `keyword` (bytes in the code page) can run with
  // the further criteria in force beside 指定时间 (kop::SearchProblemOf).
  // Otherwise 更多条件 opens, saying what is wrong beside the control at
  // fault: true once 确定 has taken a mend (in force from this search on),
  // false when it is cancelled, the focus then in the keyword box for a
  // regular expression and on 指定时间's day for a day range.
  bool MoreCriteriaHoldFor(const std::string& keyword);
  void ShowStatusText(const QString& text);
  // SelectedPath, and the identity that line was listed with, when its file
  // has not changed since (kop::EntryChanged); otherwise false, and for a
  // changed file SayFileChanged. For a member line, the path and the file
  // checked are its archive's.
  bool SelectedUnchangedFile(std::string& path, kop::EntryIdentity& listed);
  // "文件已更改" in the status bar.
  void SayFileChanged();
  // The selected row when it is a member line, with its archive and member
  // (ResultListModel::MemberOf) where asked; -1 otherwise.
  int SelectedMember(std::string* archive, std::string* member) const;
  // The detail line of the selected member line, whose archive is
  // `archive` (as MemberOf gives it) and member `member`.
  void ShowMemberDetails(const std::string& archive, const std::string& member);
  // On a member line: the notice "不能移动或删除压缩包内的文件", and true;
  // nothing is asked or changed. False on any other line, or none.
  bool RefusedOnMember();
  // The identity a member line of `archive` is listed with: the archive's,
  // looked up once for the members it reports one after another.
  kop::EntryIdentity ArchiveIdentity(const std::string& archive);
  // Selects `row` (none when -1) and opens the context menu at
  // `globalPosition`; the entries of a line are enabled only on a line.
  void ShowResultMenu(int row, const QPoint& globalPosition);
  // Publishes the lines appended since the last frame and shows their
  // count and the last folder reported meanwhile, if any.
  void ShowWhatTheSearchReported();
  // "已找到<n>个" in panel 0 when the count of lines changed since shown.
  void ShowRunningCount();
  // The summary of the search that just ended after `seconds`: finished or
  // stopped, then when a quick search's record was written, how many
  // folders could not be listed and how many archives were not read to
  // their end (both named in the panel's tool tip), and why documents could
  // not be read.
  void ShowSearchSummary(double seconds, bool moreCriteriaUsed);
  // Picks the target of a copy or move of `path` in the save dialog, which
  // asks before it confirms an existing file when `askBeforeReplacing`; ""
  // when the dialog was cancelled.
  std::string ChooseTargetFor(const std::string& path, bool askBeforeReplacing);
  // 复制 and 移动: the selected file to a target the user chooses, with the
  // progress of the transfer under `title`, then the notice of its outcome
  // (UTF-8 texts), which says so when the source changed meanwhile.
  using Transfer = kop::MoveOutcome (*)(const std::string& source, const std::string& target,
                                        const kop::CopyProgress& progress);
  void TransferSelected(const char16_t* title, Transfer transfer, const char* succeeded, const char* failed,
                        bool askBeforeReplacing);
  // Lets pending events through when a frame interval has passed since the
  // last time, after showing what the search reported meanwhile.
  void LetEventsThroughWhenDue();
  // Shows the selected line's file in the preview, when the preview is open.
  void PreviewSelectedLine();
  // True, with `archive` and `member` set, when the selected line is a
  // member line.
  bool SelectedMember(std::string& archive, std::string& member) const;
  // 打开 on a member line: extracts the member into the private folder and
  // opens that copy as 打开 opens a file; "打开失败：<member's name>" and
  // why, when it cannot. False for any other line.
  bool OpenSelectedMember();
  // 复制 on a member line: extracts the member to the target picked in the
  // save dialog (which asks before it replaces a file) and tells "成功复制",
  // or "复制失败：<member's name>" and why. False for any other line.
  bool CopySelectedMember();
  // Opens the file at `path` with the desktop's default application, and
  // tells "打开失败：<name>" with the reason where it could not.
  void OpenWithDefaultApplication(const std::string& path, const QString& name);
  // The history menu of `box` below it; picking an entry puts `shown(entry)`
  // into the box.
  void ShowHistoryMenu(QLineEdit* box, kop::InputHistory& history,
                       const std::function<QString(const std::string&)>& shown);
  // The type box's list: its fixed items, then the type history and
  // 清除历史; the box's text stays as it is.
  void FillTypeHistory();
  // 清除历史 in the type box's list can be picked, or is passed over.
  void EnableTypeHistoryClearing(bool enabled);
  // Adds the criteria of a search that starts to the boxes' histories.
  void RememberSearchEntries(const std::string& location);

  std::string dataFolder_;
  kop::CodePage codePage_;
  // The bytes behind 搜索位置: the folder last chosen with "..." while the
  // box shows it, the box's text encoded once it differs.
  kop::ShownBytes location_;
  kop::ResultListModel* results_ = nullptr;
  QLabel* statusPanels_[2] = {nullptr, nullptr};
  QScrollArea* clientArea_ = nullptr;
  QMenu* resultMenu_ = nullptr;
  // The menu's entries that act on a line.
  std::vector<QAction*> lineActions_;
  QWidget* client_ = nullptr;
  bool searchRunning_ = false;
  bool closeDeferred_ = false;
  // The folder of the last folder report, not yet shown.
  std::string lastFolderReported_;
  bool folderTextPending_ = false;
  // The running count in panel 0; -1 when none is shown yet.
  int countShown_ = -1;
  std::int64_t eventFrameIntervalMilliseconds_ = 20;
  std::int64_t lastEventFrameMilliseconds_ = 0;
  std::chrono::steady_clock::duration frameTime_{};
  // The list's selected row when the mouse was last pressed on it: a click
  // on that row shows the detail line again; a press on another has shown it
  // already through the change of selection.
  int selectedRowAtPress_ = -1;
  kop::PreviewWindow* preview_ = nullptr;
  kop::ListSearch listSearch_;
  // What 更多条件 holds now; a search takes a copy at its start.
  kop::MoreCriteria moreCriteria_;
  // Their last store failed.
  bool criteriaUnsaved_ = false;
  kop::InputHistory locationHistory_{"History/Location"};
  kop::InputHistory typeHistory_{"History/Type"};
  kop::InputHistory keywordHistory_{"History/Keyword"};
  QMenu* historyMenu_ = nullptr;
  // The type box's items before its history.
  int fixedTypeItems_ = 0;
  // The type box's text when its list was last opened, which 清除历史 puts
  // back.
  QString typeTextAtList_;
  // The day bound of 修改日期之前 of the running search (a local date-time
  // value), none when off: taken at its start, as the searcher's criteria.
  std::optional<double> listedBeforeDays_;
  // The archive whose identity a member line was last listed with, and that
  // identity; cleared at each search's start.
  std::pair<std::string, kop::EntryIdentity> identifiedArchive_;
  kop::DocumentTextSearch memberReader_;
  kop::MemberFolder memberCopies_;
  std::string memberReaderProgram_;
};

// The one main window; SearchCallback reaches the controls through it.
extern TForm1* Form1;
// The stop request of the running search: cleared at every search start, set
// by 停止 (and by a close during a search), copied into every report's stop
// flag.
extern bool StopRequested;
// The one searcher, owned here from FormCreate to FormClose.
extern std::unique_ptr<Tkopkuisou> Searcher;

// The window's report routine: answers every report with StopRequested; lists
// a hit, shows a folder in the status bar, and lets pending events through
// (at most once per frame interval). Other codes return at once.
// With 指定时间 ticked a hit is listed only when it was modified after the
// picked day began, and with 修改日期之前 on at the search's start only
// when it was modified before that day began; a time that cannot be
// encoded makes that report throw. A member of an archive is listed as a
// member line (Searcher->FoundMember), with its archive's identity, and
// dated by its own time as the archive records it; one whose time cannot
// be encoded is left out, the rest of its archive read on.
void SearchCallback(const std::string& path, std::int32_t code, bool& stop);

namespace kop {

// The window's heartbeat between reports (during a long read or document):
// shows what was reported and lets pending events through when a frame is
// due, then answers with StopRequested, so that 停止 acts within a frame.
void SearchHeartbeatHook(bool& stop);

}  // namespace kop
