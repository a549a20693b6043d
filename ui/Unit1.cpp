#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QStandardItemModel>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iterator>

#include "helpers/kopDialogs.h"
#include "helpers/Kopduihuakuang.h"
#include "helpers/kopFile.h"
#include "helpers/kopFindFile.h"
#include "helpers/kopwindows.h"
#include "helpers/more_criteria_text.h"
#include "helpers/result_details.h"
#include "helpers/search_text.h"
#include "helpers/type_groups.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_pump.h"
#include "platform/display_text.h"
#include "platform/file_changes.h"
#include "platform/file_handover.h"
#include "platform/file_system.h"
#include "platform/new_file.h"
#include "platform/places.h"
#include "platform/shell.h"
#include "platform/typed_folder.h"
#include "search/archive_member.h"
#include "search/keyword_matcher.h"
#include "ui/button_pictures.h"
#include "ui/more_criteria_dialog.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"
#include "ui/window_layout.h"

TForm1* Form1 = nullptr;
bool StopRequested = false;
std::unique_ptr<Tkopkuisou> Searcher;

namespace kop {
namespace {

// The stored layout counts the border and caption as 8 x 34 px; the resize
// rule works with that outer size whatever the window manager draws.
constexpr int kBorderWidthPixels = 8;
constexpr int kBorderHeightPixels = 34;
constexpr int kStatusBarHeightPixels = 22;
constexpr int kBlankStatusPanelWidthPixels = 200;
// The folders that could not be read, and the archives not read to their
// end, that the summary's tool tip names at most, each; the rest are
// counted.
constexpr std::size_t kUnreadFoldersNamed = 30;
// The forms of the keyword the searcher looks for, which the preview looks
// for too.
constexpr KeywordForms kSearchForms = KeywordForms::AllThree;

QFont WindowFont() {
  QFont font;
  for (const char* family : {"SimSun", "Noto Serif CJK SC", "AR PL UMing CN", "WenQuanYi Zen Hei"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
      font.setFamily(QString::fromLatin1(family));
      break;
    }
  }
  font.setPixelSize(13);
  return font;
}

// The system font, marked as set so that the window's font does not reach
// the widget that carries it.
QFont SystemFont() {
  QFont font = QApplication::font();
  font.setResolveMask(QFont::AllPropertiesResolved);
  return font;
}

// A local date-time value (days since 1899-12-30) as a calendar date.
QDate DateOfLocalDays(double localDays) {
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(localDays)));
}

// A calendar date as the local date-time value of its 00:00.
double LocalDaysOfDate(const QDate& date) { return static_cast<double>(QDate(1899, 12, 30).daysTo(date)); }

// The date tests on a member's own time, as on a file's: modified strictly
// after `afterDays` and strictly before `beforeDays` where set. A time that
// cannot be told leaves the member out (and only it: the rest of its
// archive is still read).
bool MemberPassesDates(const kop::FoundMember& member, std::optional<double> afterDays,
                       std::optional<double> beforeDays) {
  if (!afterDays && !beforeDays) return true;
  double modified = 0;
  try {
    modified = kop::FileTimeToLocalDateTime(kop::FileTime{member.facts.modifiedSeconds, 0});
  } catch (const std::exception&) {
    return false;
  }
  return (!afterDays || modified > *afterDays) && (!beforeDays || modified < *beforeDays);
}

// Why a member could not be extracted, as the window says it.
std::string MemberFailureReason(const kop::MemberExtraction& done) {
  if (done.writeError != 0) return std::string("无法写入：") + std::strerror(done.writeError);
  switch (done.read) {
    case kop::MemberRead::kNoSuchMember:
      return "压缩包中已没有这个文件";
    case kop::MemberRead::kEncrypted:
      return "这个文件已加密";
    case kop::MemberRead::kCut:
      return "压缩包超出读取的限度";
    case kop::MemberRead::kWhole:
    case kop::MemberRead::kUnreadable:
    case kop::MemberRead::kSinkStopped:
      break;
  }
  return "无法读取压缩包";
}

// Holds a label at the holder's own size, fixed. A label of fixed size that
// gets a new text repaints itself alone; one sized by the status bar's layout
// would have the bar and the window laid out and painted again at every
// folder report. A long text is clipped; it never widens the window.
class FixedSizeHolder : public QWidget {
 public:
  FixedSizeHolder(QLabel* label, QWidget* parent) : QWidget(parent), label_(label) {
    label->setParent(this);
    label->move(0, 0);
    // Opaque, so that a new text repaints the label without the status bar
    // and the window behind it.
    label->setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  QSize sizeHint() const override { return QSize(0, fontMetrics().height()); }
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    label_->setFixedSize(size());
  }

 private:
  QLabel* label_;
};

QString CaptionOf(const window_layout::Control& control) {
  return control.caption == nullptr ? QString() : QString::fromUtf16(control.caption);
}

// Places `widget` as the table's `control` says: its place and size, and its
// tool tip where it has one.
template <typename Widget>
Widget* Placed(Widget* widget, const window_layout::Control& control) {
  widget->setGeometry(control.geometry);
  if (control.hint != nullptr) widget->setToolTip(QString::fromUtf16(control.hint));
  return widget;
}

QFrame* NewPanel(QWidget* parent, const window_layout::Control& control) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  return Placed(panel, control);
}

// A label whose text starts at its top-left corner. Sized to its text unless
// the table fixes its size.
QLabel* NewLabel(QWidget* parent, const window_layout::Control& control) {
  auto* label = new QLabel(CaptionOf(control), parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Placed(label, control);
  if (control.sizedToText) label->adjustSize();
  return label;
}

QPushButton* NewBitmapButton(QWidget* parent, const window_layout::Control& control, ButtonPicture picture) {
  auto* button = new QPushButton(ButtonIcon(picture), CaptionOf(control), parent);
  button->setIconSize(QSize(kButtonPictureSize, kButtonPictureSize));
  return Placed(button, control);
}

// The name of the file `path` names, for display.
QString DisplayedFileName(const std::string& path, CodePage codePage) {
  return DecodeForDisplay(path.substr(path.rfind('/') + 1), codePage);
}

// The question 删除 asks before it removes the file `path` names: the file
// by its name, and the folder it lies in.
QString DeleteQuestionText(const std::string& path, CodePage codePage) {
  std::string folder = FolderPart(path);
  if (folder.size() > 1) folder.pop_back();
  QString text = QStringLiteral("确定要永久删除“%1”吗？删除后无法恢复。").arg(DisplayedFileName(path, codePage));
  if (!folder.empty()) text += QStringLiteral("\n位置：") + DecodeForDisplay(folder, codePage);
  return text;
}

// The caption of the entry that forgets a box's history, and the item role
// that marks it in the type box's list.
const QString kClearHistory = QStringLiteral("清除历史");
constexpr int kClearHistoryRole = Qt::UserRole + 1;

// A menu entry's text: "&" is no shortcut mark there.
QString MenuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The progress of one copy or move: the display starts with the first piece
// copied (the real one appears only when the copy takes long) and closes
// with this object.
class TransferProgress {
 public:
  TransferProgress(QString title, QString fileName)
      : title_(std::move(title)), fileName_(std::move(fileName)) {}
  CopyProgress Reporter() {
    return [this](std::uint64_t doneBytes, std::uint64_t totalBytes) {
      if (!display_) display_ = CurrentDialogs().StartProgress(title_, fileName_, totalBytes);
      return display_->Update(doneBytes);
    };
  }

 private:
  QString title_;
  QString fileName_;
  std::unique_ptr<ProgressDisplay> display_;
};

// The names and descriptions screen readers give the controls. A control
// beside a label takes the label's text, less the blanks that align it, and
// the label points at it; a button or box with a Chinese caption is named by
// it already. A control's hint is its description.
void NameControlsForReaders(TForm1& form) {
  const struct {
    QWidget* control;
    QLabel* label;
    QString name;  // when no label names it
  } named[] = {
      {form.Edit1, form.Label1, {}},
      {form.Button1, nullptr, QStringLiteral("选择搜索位置")},
      {form.ComboBox1, form.Label2, {}},
      {form.ComboBox1->lineEdit(), form.Label2, {}},
      {form.ComboBox1->view(), form.Label2, {}},
      {form.Edit2, form.Label3, {}},
      {form.DateTimePicker1, form.Label4, QStringLiteral("在此日期之后修改")},
      {form.MoreCriteriaButton, nullptr, QStringLiteral("更多条件")},
      {form.ListBox1, nullptr, QStringLiteral("结果列表")},
  };
  for (QLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5}) {
    label->setAccessibleName(label->text().trimmed());
  }
  for (const auto& [control, label, name] : named) {
    control->setAccessibleName(name.isEmpty() ? label->text().trimmed() : name);
    if (label != nullptr && control->parentWidget() == label->parentWidget()) label->setBuddy(control);
  }
  // The box's edit field has no hint of its own; the box's is meant.
  form.ComboBox1->lineEdit()->setAccessibleDescription(form.ComboBox1->toolTip());
}

}  // namespace
}  // namespace kop

// The window and its handlers keep the names the form gives them, outside
// the house's namespace; they use the house's names.
using namespace kop;

// Marks the window as searching for the lifetime of one Search call. On the
// way out, returned or thrown, every appended line is published and the last
// folder shown, so the window is complete whenever anyone can look at it.
class TForm1::RunningSearch {
 public:
  explicit RunningSearch(TForm1& form) : form_(form) {
    form_.searchRunning_ = true;
    form_.countShown_ = -1;
    form_.lastEventFrameMilliseconds_ = kop::CoarseMonotonicMilliseconds();
  }
  ~RunningSearch() {
    form_.ShowWhatTheSearchReported();
    // The summary tells the count from here on.
    form_.statusPanels_[0]->clear();
    form_.searchRunning_ = false;
  }
  RunningSearch(const RunningSearch&) = delete;
  RunningSearch& operator=(const RunningSearch&) = delete;

 private:
  TForm1& form_;
};

TForm1::TForm1(const std::string& dataFolder, QWidget* parent)
    : QMainWindow(parent), dataFolder_(dataFolder), codePage_(kop::ProcessCodePage()), location_(codePage_) {
  Form1 = this;
  setWindowTitle(QString::fromUtf16(window_layout::kTitle));
  setWindowIcon(ApplicationIcon());
  setFont(WindowFont());
  BuildControls();
  NameControlsForReaders(*this);
  ConnectHandlers();
  // The window has no minimum size of its own: when it is made small the
  // list keeps no area and the panels show behind scroll bars.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
  resize(window_layout::kClientSize);
  move(window_layout::kPosition);
  // Copies of members left by windows that ended without removing theirs.
  kop::RemoveStaleMemberFolders();
  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildControls() {
  clientArea_ = new QScrollArea(this);
  clientArea_->setFrameShape(QFrame::NoFrame);
  clientArea_->setFocusPolicy(Qt::NoFocus);
  clientArea_->setWidgetResizable(true);
  client_ = new QWidget;
  clientArea_->setWidget(client_);
  setCentralWidget(clientArea_);

  Panel1 = NewPanel(client_, window_layout::Panel1);
  // A reader names the group the focus enters.
  Panel1->setAccessibleName(QStringLiteral("搜索条件"));
  Label1 = NewLabel(Panel1, window_layout::Label1);
  Label2 = NewLabel(Panel1, window_layout::Label2);
  Label3 = NewLabel(Panel1, window_layout::Label3);
  Label4 = NewLabel(Panel1, window_layout::Label4);
  Label5 = NewLabel(Panel1, window_layout::Label5);

  Edit1 = Placed(new QLineEdit(Panel1), window_layout::Edit1);
  Button1 = Placed(new QPushButton(CaptionOf(window_layout::Button1), Panel1), window_layout::Button1);

  ComboBox1 = new QComboBox(Panel1);
  ComboBox1->setEditable(true);
  // Enter must not add the typed text to the items.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->addItems({QStringLiteral("*.txt"), QStringLiteral("*.doc"), QStringLiteral("*.xls"),
                       QStringLiteral("*.ppt"), QStringLiteral("*.wps"), QStringLiteral("*.htm")});
  // The type groups follow the stored layout's items: each shows its name and
  // holds its pattern, which picking it puts into the box.
  for (const kop::TypeGroup& group : kop::TypeGroups()) {
    const QString pattern = QString::fromStdString(group.pattern);
    ComboBox1->addItem(QString::fromStdString(group.name), pattern);
    ComboBox1->setItemData(ComboBox1->count() - 1, pattern, Qt::ToolTipRole);
  }
  ComboBox1->setCurrentIndex(0);
  Placed(ComboBox1, window_layout::ComboBox1);
  fixedTypeItems_ = ComboBox1->count();
  FillTypeHistory();

  Edit2 = Placed(new QLineEdit(Panel1), window_layout::Edit2);
  // The history of the location and keyword boxes opens from a button at
  // the box's end.
  for (QLineEdit* box : {Edit1, Edit2}) {
    QAction* history = box->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    history->setText(box == Edit1 ? QStringLiteral("搜索位置历史记录") : QStringLiteral("关键词历史记录"));
    history->setToolTip(QStringLiteral("最近用过的20项（按↓键也可打开）"));
    connect(history, &QAction::triggered, this, [this, box] {
      RunGuarded(box == Edit1 ? &TForm1::ShowLocationHistory : &TForm1::ShowKeywordHistory);
    });
  }

  DateTimePicker1 = new QDateEdit(Panel1);
  DateTimePicker1->setCalendarPopup(true);
  DateTimePicker1->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  Placed(DateTimePicker1, window_layout::DateTimePicker1);

  BitBtn1 = NewBitmapButton(Panel1, window_layout::BitBtn1, ButtonPicture::Magnifier);
  BitBtn2 = NewBitmapButton(Panel1, window_layout::BitBtn2, ButtonPicture::StopSign);
  CheckBox1 = Placed(new QCheckBox(CaptionOf(window_layout::CheckBox1), Panel1), window_layout::CheckBox1);
  BitBtn7 = NewBitmapButton(Panel1, window_layout::BitBtn7, ButtonPicture::Drive);
  MoreCriteriaButton = Placed(new QPushButton(CaptionOf(window_layout::MoreCriteriaButton), Panel1),
                              window_layout::MoreCriteriaButton);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(true);
  StatusBar1->setAccessibleName(QStringLiteral("状态栏"));
  StatusBar1->setFixedHeight(kStatusBarHeightPixels);
  StatusBar1->setFont(SystemFont());
  // Panel 0 shows the running count while a search lists; held at a fixed
  // size as panel 1 is, so that a new count repaints it alone.
  statusPanels_[0] = new QLabel;
  auto* countHolder = new FixedSizeHolder(statusPanels_[0], StatusBar1);
  countHolder->setFixedWidth(kBlankStatusPanelWidthPixels);
  countHolder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  statusPanels_[1] = new QLabel;
  StatusBar1->addWidget(countHolder, 0);
  StatusBar1->addWidget(new FixedSizeHolder(statusPanels_[1], StatusBar1), 1);
  setStatusBar(StatusBar1);

  Panel2 = NewPanel(client_, window_layout::Panel2);
  Panel2->setAccessibleName(QStringLiteral("结果操作"));
  BitBtn3 = NewBitmapButton(Panel2, window_layout::BitBtn3, ButtonPicture::Sheet);
  BitBtn4 = NewBitmapButton(Panel2, window_layout::BitBtn4, ButtonPicture::Diskette);
  BitBtn5 = NewBitmapButton(Panel2, window_layout::BitBtn5, ButtonPicture::CompactDisc);
  BitBtn6 = NewBitmapButton(Panel2, window_layout::BitBtn6, ButtonPicture::WasteBin);
  BitBtn8 = NewBitmapButton(Panel2, window_layout::BitBtn8, ButtonPicture::Folder);

  results_ = new ResultListModel(codePage_, this);
  ListBox1 = new ResultListView(client_);
  ListBox1->setModel(results_);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Placed(ListBox1, window_layout::ListBox1);
  ListBox1->SetLineHeight(13);
  // Lines leave the window by drag and drop as files; nothing is dropped in.
  ListBox1->setDragEnabled(true);
  ListBox1->setDragDropMode(QAbstractItemView::DragOnly);
  ListBox1->setDefaultDropAction(Qt::CopyAction);

  // Tab order: Panel1's controls (更多... after the stored layout's), Panel2's,
  // then the list.
  QWidget* tabOrder[] = {Edit1,     Button1, ComboBox1,          Edit2,   DateTimePicker1, BitBtn1, BitBtn2,
                         CheckBox1, BitBtn7, MoreCriteriaButton, BitBtn3, BitBtn4,         BitBtn5, BitBtn6,
                         BitBtn8,   ListBox1};
  for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
    QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
  }
}

void TForm1::ConnectHandlers() {
  connect(BitBtn1, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::BitBtn1Click); });
  connect(BitBtn7, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::BitBtn7Click); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::BitBtn2Click); });
  connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::Button1Click); });
  // clicked: only the user's toggling, not FormCreate's setChecked.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { RunGuarded(&TForm1::CheckBox1Click); });
  connect(MoreCriteriaButton, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::EditMoreCriteria); });
  // A type group picked from the list (also the one picked already, whose
  // name the box then shows again) puts its pattern into the box.
  const auto showGroupPattern = [this](int index) {
    const QVariant pattern = ComboBox1->itemData(index);
    if (pattern.isValid()) ComboBox1->setEditText(pattern.toString());
  };
  connect(ComboBox1, &QComboBox::activated, this, showGroupPattern);
  // 清除历史 in the type box's list forgets the history and leaves the box's
  // text as it was when the list opened. It can be picked only in the open
  // list: the arrow keys in the closed box pass over it.
  connect(ComboBox1, &QComboBox::activated, this, [this](int index) {
    if (!ComboBox1->itemData(index, kClearHistoryRole).toBool()) return;
    typeHistory_.Clear();
    FillTypeHistory();
    ComboBox1->setEditText(typeTextAtList_);
  });
  ComboBox1->view()->installEventFilter(this);
  // Enter in the location, type or keyword box is 全面搜索.
  for (QLineEdit* box : {Edit1, ComboBox1->lineEdit(), Edit2}) {
    connect(box, &QLineEdit::returnPressed, this, [this] { RunGuarded(&TForm1::BitBtn7Click); });
  }
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, showGroupPattern);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::BitBtn3Click); });
  connect(BitBtn8, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::BitBtn8Click); });
  connect(BitBtn6, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::BitBtn6Click); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::BitBtn4Click); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::BitBtn5Click); });
  // A line is selected by a change of the selection (keyboard, or a press on
  // another line) or by a click on the line that is selected already.
  connect(ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { RunGuarded(&TForm1::ListBox1Click); });
  connect(ListBox1, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (index.row() == selectedRowAtPress_) RunGuarded(&TForm1::ListBox1Click);
  });
  ListBox1->viewport()->installEventFilter(this);
  connect(ListBox1, &QAbstractItemView::doubleClicked, this,
          [this] { RunGuarded(&TForm1::ListBox1DblClick); });

  resultMenu_ = new QMenu(this);
  const auto addEntry = [this](const QString& text, void (TForm1::*handler)()) {
    QAction* action = resultMenu_->addAction(text);
    connect(action, &QAction::triggered, this, [this, handler] { RunGuarded(handler); });
    return action;
  };
  lineActions_ = {
      addEntry(QStringLiteral("打开"), &TForm1::BitBtn3Click),
      addEntry(QStringLiteral("转到"), &TForm1::BitBtn8Click),
      addEntry(QStringLiteral("复制路径"), &TForm1::CopySelectedPath),
      addEntry(QStringLiteral("复制..."), &TForm1::BitBtn4Click),
      addEntry(QStringLiteral("移动..."), &TForm1::BitBtn5Click),
      addEntry(QStringLiteral("删除"), &TForm1::BitBtn6Click),
      addEntry(QStringLiteral("移到回收站"), &TForm1::MoveSelectedToTrash),
  };
  resultMenu_->addSeparator();
  addEntry(QStringLiteral("导出结果列表..."), &TForm1::ExportResultList);
  // 复制路径 is also Ctrl+C in the list (the view tells it); the menu shows
  // the key.
  lineActions_[2]->setShortcut(QKeySequence::Copy);
  lineActions_[2]->setShortcutContext(Qt::WidgetShortcut);
  connect(ListBox1, &ResultListView::CopyRequested, this, [this] { RunGuarded(&TForm1::CopySelectedPath); });
  connect(ListBox1, &ResultListView::LineMenuRequested, this, &TForm1::ShowResultMenu);

  // 预览 comes first in the menu; Ctrl+P, and Space in the list, open it
  // too (eventFilter has the list's keys).
  QAction* preview = new QAction(QStringLiteral("预览"), resultMenu_);
  resultMenu_->insertAction(lineActions_.front(), preview);
  lineActions_.push_back(preview);
  connect(preview, &QAction::triggered, this, [this] { RunGuarded(&TForm1::ShowPreview); });
  preview->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  preview->setShortcutContext(Qt::WidgetShortcut);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this), &QShortcut::activated, this,
          [this] { RunGuarded(&TForm1::ShowPreview); });
  ListBox1->installEventFilter(this);
  connect(ListBox1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TForm1::PreviewSelectedLine);
}

void TForm1::FormCreate() {
  StopRequested = false;
  DateTimePicker1->setDate(DateOfLocalDays(kop::CurrentClock().LocalNowDays()));
  CheckBox1->setChecked(false);
  DateTimePicker1->setEnabled(false);
  // The further criteria as they were left, 修改日期之前 at today until a
  // day was picked.
  moreCriteria_ = LoadMoreCriteria(DateTimePicker1->date());
  Searcher = std::make_unique<Tkopkuisou>(dataFolder_, codePage_, kSearchForms);
  Searcher->Heartbeat = SearchHeartbeatHook;
  // Each line keeps the identity of the file it was listed with.
  Searcher->FindIdentities = true;
}

void TForm1::FormResize() {
  const int outerWidth = width() + kBorderWidthPixels;
  const int outerHeight = height() + kBorderHeightPixels;
  Panel2->move(Panel2->x(), outerHeight - StatusBar1->height() - Panel2->height() - 50);
  const int listTop = Panel1->y() + Panel1->height() + 20;
  // A window too small for the list shows it with no area.
  ListBox1->setGeometry(ListBox1->x(), listTop, std::max(0, outerWidth - ListBox1->x() - 10),
                        std::max(0, Panel2->y() - listTop - 10));
  // Scroll bars appear when the client area cannot hold the two panels.
  const QRect panels = Panel1->geometry().united(Panel2->geometry());
  client_->setMinimumSize(std::max(0, panels.right() + 1), std::max(0, panels.bottom() + 1));
}

void TForm1::FormClose() {
  Searcher.reset();
  // Criteria that could not be remembered when they were taken.
  if (criteriaUnsaved_) StoreMoreCriteriaInForce();
  for (kop::InputHistory* history : {&locationHistory_, &typeHistory_, &keywordHistory_}) history->StoreIfUnsaved();
}

void TForm1::BitBtn1Click() { RunSearchCommand(true); }

void TForm1::BitBtn7Click() { RunSearchCommand(false); }

void TForm1::BitBtn2Click() { StopRequested = true; }

void TForm1::Button1Click() {
  // The chooser opens at the folder the box names, when it can be opened.
  std::string folder = kop::IsBlankText(Edit1->text().toStdString()) ? std::string() : LocationBytes();
  if (!kop::ChooseFolder(false, folder)) return;
  // The box keeps the chosen folder's exact bytes behind its text.
  Edit1->setText(location_.Show(folder));
}

std::string TForm1::LocationBytes() const {
  const QString text = Edit1->text();
  const std::string bytes = location_.BytesOf(text);
  // The folder picked with "...", shown unchanged.
  if (bytes != kop::EncodeFromDisplay(text, codePage_)) return bytes;
  std::string typed = bytes;
  std::string typedText = text.toStdString();
  if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
    const std::string home = kop::HomeFolder();
    typed = home + kop::EncodeFromDisplay(text.mid(1), codePage_);
    typedText = home + text.mid(1).toStdString();
  }
  if (kop::IsBlankText(typed) || kop::PathOfTypedText(typed) == typed) return typed;
  // Names the file system holds in the other encoding (GBK folders from old
  // archives) are reached by their shown text, part by part. What reaches
  // nothing is searched as typed, and the searcher says so.
  return kop::PathOfTypedText(typedText).value_or(typed);
}

void TForm1::ShowLocationHistory() {
  ShowHistoryMenu(Edit1, locationHistory_, [this](const std::string& bytes) { return location_.Show(bytes); });
}

void TForm1::ShowKeywordHistory() {
  ShowHistoryMenu(Edit2, keywordHistory_,
                  [this](const std::string& bytes) { return kop::DecodeForDisplay(bytes, codePage_); });
}

void TForm1::ShowHistoryMenu(QLineEdit* box, kop::InputHistory& history,
                             const std::function<QString(const std::string&)>& shown) {
  if (historyMenu_ == nullptr) historyMenu_ = new QMenu(this);
  historyMenu_->clear();
  for (const std::string& entry : history.Entries()) {
    QAction* action = historyMenu_->addAction(MenuText(kop::DecodeForDisplay(entry, codePage_)));
    connect(action, &QAction::triggered, box, [box, shown, entry] { box->setText(shown(entry)); });
  }
  historyMenu_->addSeparator();
  QAction* clear = historyMenu_->addAction(kClearHistory);
  clear->setEnabled(!history.Entries().empty());
  connect(clear, &QAction::triggered, this, [&history] { history.Clear(); });
  // As wide as the box at least, like a drop-down list.
  historyMenu_->setMinimumWidth(box->width());
  // Not modal: a running search goes on while the menu is open.
  historyMenu_->popup(box->mapToGlobal(QPoint(0, box->height())));
}

void TForm1::FillTypeHistory() {
  const QString text = ComboBox1->currentText();
  const QSignalBlocker quiet(ComboBox1);
  while (ComboBox1->count() > fixedTypeItems_) ComboBox1->removeItem(ComboBox1->count() - 1);
  if (!typeHistory_.Entries().empty()) {
    ComboBox1->insertSeparator(fixedTypeItems_);
    for (const std::string& entry : typeHistory_.Entries()) {
      ComboBox1->addItem(kop::DecodeForDisplay(entry, codePage_));
    }
    ComboBox1->addItem(kClearHistory);
    ComboBox1->setItemData(ComboBox1->count() - 1, true, kClearHistoryRole);
    EnableTypeHistoryClearing(false);
  }
  if (ComboBox1->currentIndex() >= fixedTypeItems_) ComboBox1->setCurrentIndex(0);
  ComboBox1->setEditText(text);
}

void TForm1::EnableTypeHistoryClearing(bool enabled) {
  const int clear = ComboBox1->count() - 1;
  if (clear < fixedTypeItems_) return;
  if (QStandardItem* item = static_cast<QStandardItemModel*>(ComboBox1->model())->item(clear)) {
    item->setEnabled(enabled);
  }
}

void TForm1::RememberSearchEntries(const std::string& location) {
  locationHistory_.Add(location);
  keywordHistory_.Add(kop::EncodeFromDisplay(Edit2->text(), codePage_));
  // A pattern or group the list offers already is not repeated there.
  const QString type = ComboBox1->currentText();
  const int offered = ComboBox1->findText(type, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (offered >= 0 && offered < fixedTypeItems_) return;
  typeHistory_.Add(kop::EncodeFromDisplay(type, codePage_));
  FillTypeHistory();
}

void TForm1::CheckBox1Click() { DateTimePicker1->setEnabled(CheckBox1->isChecked()); }

void TForm1::EditMoreCriteria() {
  MoreCriteriaDialog dialog(moreCriteria_, kop::EncodeFromDisplay(Edit2->text(), codePage_), codePage_,
                            ListedAfterDay(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  // Only the window's copy changes: a running search goes on with the
  // criteria it was handed, and the next one takes these.
  moreCriteria_ = dialog.Criteria();
  StoreMoreCriteriaInForce();
}

std::optional<QDate> TForm1::ListedAfterDay() const {
  if (!CheckBox1->isChecked()) return std::nullopt;
  return DateTimePicker1->date();
}

bool TForm1::MoreCriteriaHoldFor(const std::string& keyword) {
  const std::optional<kop::CriteriaProblem> problem =
      kop::SearchProblemOf(moreCriteria_, keyword, codePage_, ListedAfterDay());
  if (!problem) return true;
  // The dialog that has the control at fault says it there, and takes a
  // mend as 更多... does.
  MoreCriteriaDialog dialog(moreCriteria_, keyword, codePage_, ListedAfterDay(), this);
  dialog.SayWhatIsWrong();
  if (dialog.exec() == QDialog::Accepted) {
    moreCriteria_ = dialog.Criteria();
    StoreMoreCriteriaInForce();
    return true;
  }
  // Cancelled: the focus goes where the other half of the problem is typed.
  if (problem->where == kop::CriteriaProblem::Where::RegularExpression) {
    Edit2->setFocus();
    Edit2->selectAll();
  } else if (problem->where == kop::CriteriaProblem::Where::DayRange) {
    DateTimePicker1->setFocus();
  }
  return false;
}

void TForm1::StoreMoreCriteriaInForce() {
  static const QString kUnsaved = QStringLiteral("设置未保存：");
  std::string whyNot;
  criteriaUnsaved_ = !StoreMoreCriteria(moreCriteria_, &whyNot);
  if (criteriaUnsaved_) {
    // They hold for this run all the same; the next change, or the
    // window's end, tries again.
    ShowStatusText(kUnsaved + QString::fromUtf8(whyNot));
  } else if (statusPanels_[1]->text().startsWith(kUnsaved)) {
    ShowStatusText(QString());
  }
}

bool TForm1::SelectedPath(std::string& path) const {
  const QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
  if (selected.isEmpty()) return false;
  path = results_->FilePath(selected.first().row());
  return true;
}

bool TForm1::SelectedUnchangedFile(std::string& path, kop::EntryIdentity& listed) {
  const QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
  if (selected.isEmpty()) return false;
  // A member line was listed with its archive's identity.
  if (!results_->MemberOf(selected.first().row(), &path, nullptr)) path = results_->FilePath(selected.first().row());
  listed = results_->ListedIdentity(selected.first().row());
  if (!kop::EntryChanged(path, listed)) return true;
  SayFileChanged();
  return false;
}

void TForm1::SayFileChanged() { ShowStatusText(QStringLiteral("文件已更改")); }

void TForm1::ShowPreview() {
  if (!preview_) {
    preview_ = new PreviewWindow(this);
    preview_->SetMemberCopies(&memberCopies_);
    if (!memberReaderProgram_.empty()) preview_->SetReaderProgram(memberReaderProgram_);
  }
  // The preview follows the list: the keys stay here, wherever a window
  // system puts the focus when a window opens.
  const bool active = isActiveWindow();
  preview_->show();
  if (active) activateWindow();
  PreviewSelectedLine();
}

void TForm1::TogglePreview() {
  if (preview_ && preview_->isVisible()) {
    preview_->close();
  } else {
    ShowPreview();
  }
}

void TForm1::PreviewSelectedLine() {
  if (!preview_ || !preview_->isVisible()) return;
  const QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
  std::string path;
  if (selected.isEmpty() || !SelectedPath(path)) {
    preview_->ShowNothing();
    return;
  }
  std::string archive, member;
  if (SelectedMember(archive, member)) {
    preview_->ShowMember(archive, member, results_->data(selected.first()).toString(), listSearch_);
    return;
  }
  preview_->ShowFile(path, results_->data(selected.first()).toString(), listSearch_,
                     results_->ListedIdentity(selected.first().row()));
}

void TForm1::ListBox1Click() {
  std::string path;
  kop::EntryIdentity listed;
  if (!SelectedUnchangedFile(path, listed)) return;
  std::string member;
  if (SelectedMember(nullptr, &member) >= 0) {
    ShowMemberDetails(path, member);
    return;
  }
  const double modified = kop::GetFileModifiedTime(path);
  const std::int64_t length = kop::GetFileLength(path);
  ShowStatusText(QString::fromUtf8(kop::DetailLineText(length, modified)));
}

bool TForm1::RefusedOnMember() {
  if (SelectedMember(nullptr, nullptr) < 0) return false;
  kop::ShowNotice(kop::FromUtf8("不能移动或删除压缩包内的文件", codePage_));
  return true;
}

kop::EntryIdentity TForm1::ArchiveIdentity(const std::string& archive) {
  // An archive's members are reported one after another.
  if (archive != identifiedArchive_.first) {
    identifiedArchive_ = {archive, kop::IdentityOfEntry(archive).value_or(kop::EntryIdentity())};
  }
  return identifiedArchive_.second;
}

int TForm1::SelectedMember(std::string* archive, std::string* member) const {
  const QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
  if (selected.isEmpty() || !results_->MemberOf(selected.first().row(), archive, member)) return -1;
  return selected.first().row();
}

void TForm1::ShowMemberDetails(const std::string& archive, const std::string& member) {
  const int row = SelectedMember(nullptr, nullptr);
  const std::optional<kop::ArchiveMember> facts = results_->MemberFacts(row);
  // The member's facts are the archive's record of them, kept with the
  // line; the archive itself must still be there.
  if (kop::GetFileLength(archive) < 0) {
    ShowStatusText(QString::fromUtf8(kop::DetailLineText(-1, 0)));
    return;
  }
  const double modified = kop::FileTimeToLocalDateTime(kop::FileTime{facts->modifiedSeconds, 0});
  ShowStatusText(QString::fromUtf8(kop::MemberDetailLineText(
      DisplayedFileName(archive, codePage_).toStdString(),
      ResultListModel::ShownMemberPath(member, codePage_).toStdString(),
      facts->sizeKnown ? std::optional<std::uint64_t>(facts->sizeBytes) : std::nullopt, modified)));
}

void TForm1::ListBox1DblClick() { BitBtn3->click(); }

void TForm1::BitBtn3Click() {
  if (OpenSelectedMember()) return;
  std::string path;
  kop::EntryIdentity listed;
  if (!SelectedUnchangedFile(path, listed)) return;
  OpenWithDefaultApplication(path, DisplayedFileName(path, codePage_));
}

void TForm1::OpenWithDefaultApplication(const std::string& path, const QString& name) {
  const auto sayFailed = [name](const std::string& reason) {
    QString text = QStringLiteral("打开失败：") + name;
    if (!reason.empty()) text += QLatin1Char('\n') + QString::fromUtf8(reason);
    kop::CurrentDialogs().ShowNotice(text);
  };
  // The program's end comes from the event loop, after the outcome is known.
  const auto application = std::make_shared<std::string>();
  const kop::OpenOutcome outcome = kop::OpenFileWatched(path, [sayFailed, application](const kop::ProgramEnd& end) {
    const std::string reason = kop::EarlyEndReason(*application, end);
    if (!reason.empty()) sayFailed(reason);
  });
  *application = outcome.applicationName;
  if (outcome.failure != kop::OpenFailure::kNone) sayFailed(kop::OpenFailureReason(outcome));
}

void TForm1::BitBtn8Click() {
  std::string path;
  if (!SelectedPath(path)) return;
  // A member is shown as its archive in the archive's folder.
  SelectedMember(&path, nullptr);
  kop::ShowFolderOf(path);
}

void TForm1::BitBtn6Click() {
  if (RefusedOnMember()) return;
  std::string path;
  kop::EntryIdentity listed;
  if (!SelectedUnchangedFile(path, listed)) return;
  // Nothing goes for good on one click; 取消 is the question's default.
  if (!kop::CurrentDialogs().AskQuestion(DeleteQuestionText(path, codePage_), QStringLiteral("删除"))) return;
  // The read-only flag is left as it is: removing an entry needs the right
  // to write its folder, never the file, so clearing the flag first would
  // only leave a file whose removal failed writable.
  // Checked again where it is removed: what took its place meanwhile stays.
  const kop::ListedChange removed = kop::RemoveListedEntry(path, listed);
  if (removed == kop::ListedChange::kChanged) {
    SayFileChanged();
    return;
  }
  kop::ShowNotice(kop::FromUtf8(removed == kop::ListedChange::kDone ? "成功删除" : "删除失败", codePage_));
}

void TForm1::MoveSelectedToTrash() {
  if (RefusedOnMember()) return;
  std::string path;
  kop::EntryIdentity listed;
  if (!SelectedUnchangedFile(path, listed)) return;
  const kop::ListedChange trashed = kop::MoveListedEntryToTrash(path, listed);
  if (trashed == kop::ListedChange::kChanged) {
    SayFileChanged();
    return;
  }
  kop::ShowNotice(
      kop::FromUtf8(trashed == kop::ListedChange::kDone ? "成功移到回收站" : "移到回收站失败", codePage_));
}

void TForm1::BitBtn4Click() {
  if (CopySelectedMember()) return;
  const Transfer copy = [](const std::string& source, const std::string& target, const kop::CopyProgress& progress) {
    return kop::CopyFileReplacing(source, target, progress) ? kop::MoveOutcome::kMoved : kop::MoveOutcome::kFailed;
  };
  // A copy replaces an existing target, so the dialog asks first; a move
  // never replaces one, and fails on it.
  TransferSelected(u"复制", copy, "成功复制", "复制失败", true);
}

void TForm1::BitBtn5Click() {
  if (RefusedOnMember()) return;
  TransferSelected(u"移动", kop::MoveFileChecked, "成功移动", "移动失败", false);
}

void TForm1::TransferSelected(const char16_t* title, Transfer transfer, const char* succeeded, const char* failed,
                              bool askBeforeReplacing) {
  std::string path;
  kop::EntryIdentity listed;
  if (!SelectedUnchangedFile(path, listed)) return;
  const std::string target = ChooseTargetFor(path, askBeforeReplacing);
  // The file may have changed while the dialog was open.
  if (!target.empty() && kop::EntryChanged(path, listed)) {
    SayFileChanged();
    return;
  }
  // A cancelled dialog leaves no target, and the transfer fails.
  kop::MoveOutcome outcome = kop::MoveOutcome::kFailed;
  if (!target.empty()) {
    TransferProgress progress(QString::fromUtf16(title), DisplayedFileName(path, codePage_));
    outcome = transfer(path, target, progress.Reporter());
  }
  std::string notice = outcome == kop::MoveOutcome::kMoved ? succeeded : failed;
  if (outcome == kop::MoveOutcome::kSourceChanged) notice += "：文件已更改";
  kop::ShowNotice(kop::FromUtf8(notice, codePage_));
}

void TForm1::SetMemberReaderProgram(const std::string& program) {
  memberReaderProgram_ = program;
  memberReader_.SetReaderProgram(program);
  if (preview_) preview_->SetReaderProgram(program);
}

bool TForm1::SelectedMember(std::string& archive, std::string& member) const {
  const QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
  return !selected.isEmpty() && results_->MemberOf(selected.first().row(), &archive, &member);
}

bool TForm1::OpenSelectedMember() {
  std::string archive, member;
  if (!SelectedMember(archive, member)) return false;
  const QString name = DisplayedFileName(member, codePage_);
  std::string copy;
  const kop::MemberExtraction done = kop::ExtractMemberToOpen(memberReader_, memberCopies_, archive, member, &copy);
  if (!done.Done()) {
    kop::CurrentDialogs().ShowNotice(QStringLiteral("打开失败：") + name + QLatin1Char('\n') +
                                     QString::fromUtf8(MemberFailureReason(done)));
    return true;
  }
  OpenWithDefaultApplication(copy, name);
  return true;
}

bool TForm1::CopySelectedMember() {
  std::string archive, member;
  if (!SelectedMember(archive, member)) return false;
  // A copy replaces an existing target: the dialog asks first.
  const std::string target = ChooseTargetFor(member, true);
  kop::MemberExtraction done;
  if (!target.empty()) {
    int error = 0;
    std::unique_ptr<kop::NewFile> file = kop::NewFile::Replacing(target, &error);
    if (file) {
      done = kop::ExtractArchiveMember(memberReader_, archive, member, std::move(file));
    } else {
      done.read = kop::MemberRead::kSinkStopped;
      done.writeError = error;
    }
  }
  if (done.Done()) {
    kop::ShowNotice(kop::FromUtf8("成功复制", codePage_));
  } else if (target.empty()) {
    // Cancelled, as a file's copy.
    kop::ShowNotice(kop::FromUtf8("复制失败", codePage_));
  } else {
    kop::CurrentDialogs().ShowNotice(QStringLiteral("复制失败：") + DisplayedFileName(member, codePage_) +
                                     QLatin1Char('\n') + QString::fromUtf8(MemberFailureReason(done)));
  }
  return true;
}

void TForm1::CopySelectedPath() {
  std::string path;
  if (!SelectedPath(path)) return;
  // A member is no file a file manager could paste: its path alone, the
  // archive's, the separator and the member's.
  if (SelectedMember(nullptr, nullptr) >= 0) {
    kop::PutTextOnClipboard(kop::DecodeForDisplay(path, codePage_));
    return;
  }
  kop::PutFilesOnClipboard({path}, kop::DecodeForDisplay(path, codePage_));
}

void TForm1::ExportResultList() {
  // The list replaces a file the dialog picks: the dialog asks first, as for
  // a copy. As with copy and move, a cancelled dialog leaves no target and
  // the export fails.
  const std::string target = kop::ChooseSaveTarget(kop::HomeFolder(), "*.txt", true);
  bool exported = false;
  if (!target.empty()) exported = kop::CurrentFileSystem().ReplaceFile(target, results_->LinesText(), kop::FileAccess::Shared).ok;
  kop::ShowNotice(kop::FromUtf8(exported ? "成功导出" : "导出失败", codePage_));
}

void TForm1::ShowResultMenu(int row, const QPoint& globalPosition) {
  if (row >= 0) ListBox1->setCurrentIndex(results_->index(row));
  for (QAction* action : lineActions_) action->setEnabled(row >= 0);
  // Not modal: a running search goes on while the menu is open.
  resultMenu_->popup(globalPosition);
}

std::string TForm1::ChooseTargetFor(const std::string& path, bool askBeforeReplacing) {
  // The home folder every time, whatever target was chosen before.
  return kop::ChooseSaveTarget(kop::HomeFolder(), "*" + kop::ExtensionOf(path), askBeforeReplacing);
}

void TForm1::SetEventFrameInterval(std::chrono::milliseconds interval) {
  eventFrameIntervalMilliseconds_ = interval.count();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FormResize();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (searchRunning_) {
    // The searcher must outlive the search that is using it.
    StopRequested = true;
    closeDeferred_ = true;
    event->ignore();
    return;
  }
  if (preview_) preview_->close();
  FormClose();
  event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
    // The preview's keys in the list, where the focus stays while the
    // preview follows the selection: Space opens or closes it, F3 and
    // Shift+F3 step through its hits.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool previewShown = preview_ && preview_->isVisible();
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      RunGuarded(&TForm1::TogglePreview);
      return true;
    }
    // Enter on a line opens it as a double click does; the list's own
    // handling would only pass the key on to the window.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      RunGuarded(&TForm1::ListBox1DblClick);
      return true;
    }
    if (key->key() == Qt::Key_F3 && previewShown && key->modifiers() == Qt::NoModifier) {
      preview_->NextHit();
      return true;
    }
    if (key->key() == Qt::Key_F3 && previewShown && key->modifiers() == Qt::ShiftModifier) {
      preview_->PreviousHit();
      return true;
    }
    // Esc closes the preview; with none open it is the list's as before.
    if (key->key() == Qt::Key_Escape && previewShown && key->modifiers() == Qt::NoModifier) {
      preview_->close();
      return true;
    }
  }
  if ((watched == Edit1 || watched == Edit2) && event->type() == QEvent::KeyPress) {
    // Down (or Alt+Down) opens the box's history.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Down && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier) {
      RunGuarded(watched == Edit1 ? &TForm1::ShowLocationHistory : &TForm1::ShowKeywordHistory);
      return true;
    }
  }
  if (watched == ComboBox1->view() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    // 清除历史 is enabled only while the list is open.
    const bool open = event->type() == QEvent::Show;
    if (open) typeTextAtList_ = ComboBox1->currentText();
    EnableTypeHistoryClearing(open);
  }
  if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonPress) {
    const QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
    selectedRowAtPress_ = selected.isEmpty() ? -1 : selected.first().row();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::RunGuarded(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& failure) {
    // The searcher's texts are bytes in our code page.
    kop::CurrentDialogs().ShowErrorReport(
        this, kop::ApplicationTitle(),
        kop::DecodeForDisplay(kop::ErrorReportText(failure.what()), codePage_));
  }
  if (closeDeferred_ && !searchRunning_) {
    closeDeferred_ = false;
    close();
  }
}

void TForm1::RunSearchCommand(bool quick) {
  // The searcher serves one request at a time, and a command pressed during
  // a search runs inside that search's event processing.
  if (searchRunning_ || !Searcher) return;
  const std::string location = LocationBytes();
  if (kop::IsBlankText(location)) {
    kop::ShowNotice(kop::FromUtf8("请输入搜索位置", codePage_));
    Edit1->setFocus();
    return;
  }
  const std::string keyword = kop::EncodeFromDisplay(Edit2->text(), codePage_);
  // A type group's name typed (or completed) into the box stands for its
  // pattern, as picking it does.
  const std::string pattern = kop::EncodeFromDisplay(
      QString::fromStdString(kop::TypePatternOf(ComboBox1->currentText().toStdString())), codePage_);
  if (!MoreCriteriaHoldFor(keyword)) return;
  // What this search is asked besides: a change made while it runs applies
  // from the next one.
  const MoreCriteria criteria = moreCriteria_;

  RememberSearchEntries(location);
  StopRequested = false;
  results_->Clear();
  // Its relative lines keep naming the files found, whatever folder a dialog
  // makes current later.
  results_->SetSearchFolder(kop::CurrentFolder());
  // The last search's summary would speak of a list that is gone.
  ShowStatusText(QString());
  const double startDays = kop::CurrentClock().LocalNowDays();
  const SearchCriteria asked = criteria.ForSearcher(codePage_);
  // The preview of the list's lines looks for what this search looks for.
  listSearch_ = ListSearch{keyword,      codePage_, kSearchForms, Searcher->SearchInsideDocuments,
                           startDays,    asked.keyword};
  PreviewSelectedLine();
  // Set only here, never while a search runs: the searcher takes them at
  // the request's start and the callback reads the day bound.
  Searcher->Criteria = asked;
  Searcher->SearchInsideArchives = criteria.insideArchives;
  listedBeforeDays_.reset();
  identifiedArchive_ = {};
  if (criteria.modifiedBeforeOn) listedBeforeDays_ = LocalDaysOfDate(criteria.modifiedBeforeDay);
  {
    const RunningSearch running(*this);
    Searcher->Search(keyword, location, pattern, quick, SearchCallback);
  }
  const double endDays = kop::CurrentClock().LocalNowDays();
  ShowSearchSummary(kop::ElapsedSeconds(startDays, endDays), criteria.AnyOn());
}

void TForm1::ShowSearchSummary(double seconds, bool moreCriteriaUsed) {
  // A search that 停止 (or a close) ended may have left folders unwalked:
  // its summary must not read as a complete one.
  const int count = results_->rowCount();
  std::string summary = StopRequested ? kop::StoppedSearchSummaryText(count, seconds, moreCriteriaUsed)
                                      : kop::SearchSummaryText(count, seconds, moreCriteriaUsed);
  // How old the record a quick search went by is, then what could not be
  // read: the folders, the documents (whose reason ends the text).
  summary += kop::FolderRecordTimeText(Searcher->QuickRecordWritten);
  const std::vector<kop::UnlistedFolder>& unread = Searcher->UnlistedFolders;
  summary += kop::UnreadFoldersText(unread.size());
  const std::vector<kop::ArchiveNote>& archives = Searcher->ArchiveNotes;
  summary += kop::UnreadArchivesText(archives.size());
  summary += kop::DocumentsUnreadText(Searcher->DocumentsUnread());
  ShowStatusText(QString::fromUtf8(summary));
  if (unread.empty() && archives.empty()) return;
  // The panel's tool tip (and so its description to a screen reader) names
  // them, decoded as the list shows names; rich text, so that no name can
  // bring markup of its own.
  QStringList lines;
  if (!unread.empty()) {
    lines << QStringLiteral("无法读取的文件夹：");
    const std::size_t named = std::min(unread.size(), kUnreadFoldersNamed);
    for (std::size_t i = 0; i < named; ++i) {
      const QString shown = kop::DecodeForDisplay(unread[i].path, codePage_);
      lines << QString::fromUtf8(kop::UnreadFolderText(shown.toStdString(), unread[i].error)).toHtmlEscaped();
    }
    if (named < unread.size()) lines << QStringLiteral("……另有%1个").arg(unread.size() - named);
  }
  if (!archives.empty()) {
    lines << QStringLiteral("未读完的压缩包：");
    const std::size_t named = std::min(archives.size(), kUnreadFoldersNamed);
    for (std::size_t i = 0; i < named; ++i) {
      const QString shown = kop::DecodeForDisplay(archives[i].path, codePage_);
      lines << QString::fromUtf8(kop::UnreadArchiveText(shown.toStdString(), archives[i].end,
                                                        archives[i].encryptedMembers))
                   .toHtmlEscaped();
    }
    if (named < archives.size()) lines << QStringLiteral("……另有%1个").arg(archives.size() - named);
  }
  statusPanels_[1]->setToolTip(QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) +
                               QStringLiteral("</p>"));
}

void TForm1::ShowStatusText(const QString& text) {
  statusPanels_[1]->setText(text);
  // The tool tip speaks of the summary it came with.
  if (!statusPanels_[1]->toolTip().isEmpty()) statusPanels_[1]->setToolTip(QString());
}

void TForm1::ShowWhatTheSearchReported() {
  results_->Publish();
  ShowRunningCount();
  if (folderTextPending_) {
    folderTextPending_ = false;
    ShowStatusText(kop::DecodeForDisplay(lastFolderReported_, codePage_));
  }
}

void TForm1::ShowRunningCount() {
  const int count = results_->rowCount();
  if (count == countShown_) return;
  countShown_ = count;
  statusPanels_[0]->setText(QString::fromUtf8(kop::RunningCountText(count)));
}

void TForm1::LetEventsThroughWhenDue() {
  // Reports come far more often than the eye can follow; letting events
  // through at every one would cost more than the search itself.
  if (kop::CoarseMonotonicMilliseconds() - lastEventFrameMilliseconds_ < eventFrameIntervalMilliseconds_)
    return;
  const auto frameStart = std::chrono::steady_clock::now();
  ShowWhatTheSearchReported();
  kop::ProcessPendingEvents();
  frameTime_ += std::chrono::steady_clock::now() - frameStart;
  lastEventFrameMilliseconds_ = kop::CoarseMonotonicMilliseconds();
}

void kop::SearchHeartbeatHook(bool& stop) {
  Form1->LetEventsThroughWhenDue();
  // After the events: the stop button may have been pressed among them.
  stop = StopRequested;
}

void SearchCallback(const std::string& path, std::int32_t code, bool& stop) {
  // First thing: a stop pressed during this report's event processing
  // reaches the searcher with the next report.
  stop = StopRequested;
  TForm1* form = Form1;
  if (code == scFound) {
    // The date filter is read at every report, so switching it during a
    // search applies to the files reported afterwards; the other end of a
    // range is the search's own. A time that cannot be encoded throws out
    // of this report; the walk skips the file.
    const kop::FoundMember& member = Searcher->FoundMember;
    if (member.active) {
      // A member is dated by the archive's record of it.
      if (MemberPassesDates(member, form->CheckBox1->isChecked()
                                        ? std::optional<double>(LocalDaysOfDate(form->DateTimePicker1->date()))
                                        : std::nullopt,
                            form->listedBeforeDays_)) {
        form->results_->Append(path, form->ArchiveIdentity(member.archive), &member);
      }
    } else if ((!form->CheckBox1->isChecked() ||
                kop::IsModifiedAfter(path, LocalDaysOfDate(form->DateTimePicker1->date()))) &&
               (!form->listedBeforeDays_ || kop::IsModifiedBefore(path, *form->listedBeforeDays_))) {
      form->results_->Append(path, Searcher->FoundIdentity);
    }
  } else if (code == scFolder) {
    // Only the last folder before a frame can be seen; it is decoded and
    // shown when the frame comes.
    form->lastFolderReported_ = path;
    form->folderTextPending_ = true;
  } else {
    return;
  }
  form->LetEventsThroughWhenDue();
}
