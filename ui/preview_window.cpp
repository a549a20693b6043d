#include "ui/preview_window.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <exception>

#include "helpers/kopFile.h"
#include "platform/clock.h"
#include "platform/display_text.h"
#include "platform/document_text.h"
#include "platform/event_pump.h"
#include "platform/file_facts.h"
#include "platform/settings_store.h"
#include "search/archive_member.h"

namespace kop {
namespace {

// How often events are let through while the finder reads.
constexpr std::int64_t kEventFrameMilliseconds = 20;
// How long a step of the count goes on from hit to hit before the event
// loop gets its turn.
constexpr std::int64_t kStepMilliseconds = 8;
constexpr int kDefaultWidthPixels = 560;
constexpr int kDefaultHeightPixels = 420;

const QChar kEllipsis(0x2026);
// The keyword's highlight.
const QColor kKeywordBackground(0xFF, 0xD0, 0x40);
const QColor kKeywordForeground(Qt::black);

// A face of even widths for the text, so that line numbers and offsets line
// up: a Chinese one where installed, at the window's size.
QFont TextFont(const QFont& windowFont) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (const char* family : {"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono"}) {
    if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
      font.setFamily(QString::fromLatin1(family));
      break;
    }
  }
  if (windowFont.pixelSize() > 0) font.setPixelSize(windowFont.pixelSize());
  return font;
}

// UTF-8 text as shown: control characters but the tab as their pictures
// (U+2400 to U+241F, U+2421 for DEL), one UTF-16 unit each, so that offsets
// counted in the decoded text stay those of the text itself.
QString ShownCharacters(const std::string& utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (QChar& c : text) {
    const char16_t unit = c.unicode();
    if (unit < 0x20 && unit != u'\t') {
      c = QChar(static_cast<char16_t>(0x2400 + unit));
    } else if (unit == 0x7F) {
      c = QChar(static_cast<char16_t>(0x2421));
    }
  }
  return text;
}

// The UTF-16 length of the first `bytes` bytes of UTF-8 `utf8`.
int Utf16Length(const std::string& utf8, std::size_t bytes) {
  bytes = std::min(bytes, utf8.size());
  return static_cast<int>(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(bytes)).size());
}

int DecimalDigits(std::uint64_t value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

QString EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Gbk936:
      return QStringLiteral("GBK");
    case TextEncoding::Utf16Le:
      return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf8:
      break;
  }
  return QStringLiteral("UTF-8");
}

// Appends `line` to `out` on a line of its own: its number right-aligned to
// `numberWidth` digits (none when 0 or not numbered), "…" where it is cut.
// Returns where its text starts in `out`.
int AppendLine(QString* out, const ShownLine& line, int numberWidth) {
  if (!out->isEmpty()) out->append(QLatin1Char('\n'));
  if (numberWidth > 0 && line.number > 0) {
    out->append(QStringLiteral("%1  ").arg(static_cast<qulonglong>(line.number), numberWidth));
  }
  if (line.cutBefore) out->append(kEllipsis);
  const int textStart = static_cast<int>(out->size());
  out->append(ShownCharacters(line.text));
  if (line.cutAfter) out->append(kEllipsis);
  return textStart;
}

}  // namespace

PreviewText ComposeHitText(const KeywordHit& hit) {
  PreviewText out;
  int numberWidth = 0;
  if (hit.location == HitLocation::Line) {
    std::uint64_t last = hit.line.number;
    for (const ShownLine& line : hit.after) last = std::max(last, line.number);
    numberWidth = DecimalDigits(last);
  }
  for (const ShownLine& line : hit.before) AppendLine(&out.text, line, numberWidth);
  out.hitLineBegin = static_cast<int>(out.text.size()) + (out.text.isEmpty() ? 0 : 1);
  const int textStart = AppendLine(&out.text, hit.line, numberWidth);
  out.hitLineEnd = static_cast<int>(out.text.size());
  if (hit.spanEnd > hit.spanBegin) {
    out.highlightBegin = textStart + Utf16Length(hit.line.text, hit.spanBegin);
    out.highlightEnd = textStart + Utf16Length(hit.line.text, hit.spanEnd);
  }
  for (const ShownLine& line : hit.after) AppendLine(&out.text, line, numberWidth);
  return out;
}

PreviewText ComposeHeadText(const FileHead& head) {
  PreviewText out;
  if (head.binary) {
    // Each printable run after its offset.
    const std::uint64_t last = head.lines.empty() ? 0 : head.lines.back().startOffset;
    const int width = DecimalDigits(last) + 1;
    for (const ShownLine& run : head.lines) {
      if (!out.text.isEmpty()) out.text.append(QLatin1Char('\n'));
      out.text.append(QStringLiteral("%1  ").arg(QStringLiteral("@%1").arg(run.startOffset), width));
      out.text.append(ShownCharacters(run.text));
    }
  } else {
    const int width = head.lines.empty() ? 1 : DecimalDigits(head.lines.back().number);
    for (const ShownLine& line : head.lines) AppendLine(&out.text, line, width);
  }
  if (head.cut) {
    if (!out.text.isEmpty()) out.text.append(QLatin1Char('\n'));
    out.text.append(kEllipsis);
  }
  return out;
}

QString HitPlaceText(const KeywordHit& hit) {
  switch (hit.location) {
    case HitLocation::Line:
      return QStringLiteral("第%1行（%2）").arg(hit.number).arg(EncodingName(hit.encoding));
    case HitLocation::Offset:
      return QStringLiteral("偏移%1").arg(hit.number);
    case HitLocation::Page:
      return QStringLiteral("第%1页（文档文本）").arg(hit.number);
    case HitLocation::Paragraph:
      break;
  }
  return QStringLiteral("第%1段（文档文本）").arg(hit.number);
}

QRect PreviewFrame(const QRect& beside, const QSize& size, int narrowest, const QRect& room) {
  // The room on either side, less the gap.
  const int roomLeft = beside.left() - room.left() - kPreviewGapPixels;
  const int roomRight = room.right() - beside.right() - kPreviewGapPixels;
  const bool right = roomRight >= roomLeft;
  const int roomBeside = right ? roomRight : roomLeft;
  int width = size.width();
  if (width > roomBeside && roomBeside >= narrowest) width = roomBeside;
  const int height = std::min(size.height(), room.height());
  int x = right ? std::min(beside.right() + 1 + kPreviewGapPixels, room.right() + 1 - width)
                : std::max(beside.left() - kPreviewGapPixels - width, room.left());
  // Wider than the screen: its caption starts on it.
  x = std::max(x, room.left());
  const int y = std::max(room.top(), std::min(beside.top(), room.bottom() + 1 - height));
  return {x, y, width, height};
}

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("预览"));
  setAccessibleName(QStringLiteral("预览"));
  // It follows the list's selection: the search window keeps the focus, so
  // the arrow keys go on moving through the list.
  setAttribute(Qt::WA_ShowWithoutActivating);
  if (parent != nullptr) setFont(parent->font());
  BuildControls();
  // As tall as the search window it stands beside.
  resize(kDefaultWidthPixels, parent != nullptr ? parent->height() : kDefaultHeightPixels);
  UpdateCounter();
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::BuildControls() {
  auto* layout = new QVBoxLayout(this);

  // The labels have no accessible names of their own: a screen reader reads
  // each by what it says now (the path, the notice, "第2处，共3处", the
  // hit's place), told of every change as the text changes. Plain text, so
  // that a path holding "<b>" shows as it is.
  pathLabel_ = new QLabel(this);
  pathLabel_->setTextFormat(Qt::PlainText);
  pathLabel_->setWordWrap(true);
  pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(pathLabel_);

  noticeLabel_ = new QLabel(this);
  noticeLabel_->setTextFormat(Qt::PlainText);
  noticeLabel_->setWordWrap(true);
  noticeLabel_->setStyleSheet(QStringLiteral("color: #a00000;"));
  noticeLabel_->hide();
  layout->addWidget(noticeLabel_);

  auto* row = new QHBoxLayout;
  counterLabel_ = new QLabel(this);
  counterLabel_->setTextFormat(Qt::PlainText);
  row->addWidget(counterLabel_);
  row->addStretch(1);
  previousButton_ = new QPushButton(QStringLiteral("上一处"), this);
  previousButton_->setToolTip(QStringLiteral("Shift+F3"));
  previousButton_->setAccessibleName(QStringLiteral("上一处"));
  previousButton_->setFocusPolicy(Qt::NoFocus);
  nextButton_ = new QPushButton(QStringLiteral("下一处"), this);
  nextButton_->setToolTip(QStringLiteral("F3"));
  nextButton_->setAccessibleName(QStringLiteral("下一处"));
  nextButton_->setFocusPolicy(Qt::NoFocus);
  row->addWidget(previousButton_);
  row->addWidget(nextButton_);
  layout->addLayout(row);

  placeLabel_ = new QLabel(this);
  placeLabel_->setTextFormat(Qt::PlainText);
  layout->addWidget(placeLabel_);

  textView_ = new QPlainTextEdit(this);
  textView_->setReadOnly(true);
  textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  textView_->setAccessibleName(QStringLiteral("命中内容"));
  textView_->setFont(TextFont(font()));
  // The hit is the view's selected text, which is what a screen reader
  // reads of it; drawn as the keyword's highlight, whether the view has
  // the focus or not.
  QPalette palette = textView_->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight, kKeywordBackground);
    palette.setColor(group, QPalette::HighlightedText, kKeywordForeground);
  }
  textView_->setPalette(palette);
  layout->addWidget(textView_, 1);

  connect(previousButton_, &QPushButton::clicked, this, &PreviewWindow::PreviousHit);
  connect(nextButton_, &QPushButton::clicked, this, &PreviewWindow::NextHit);
}

void PreviewWindow::ShowFile(const std::string& path, const QString& shownPath, const ListSearch& search,
                             const EntryIdentity& listed) {
  Ask(path, shownPath, search, listed, "");
}

void PreviewWindow::Ask(const std::string& path, const QString& shownPath, const ListSearch& search,
                        const EntryIdentity& listed, const std::string& member) {
  path_ = path;
  member_ = member;
  shownPath_ = shownPath;
  search_ = search;
  listed_ = listed;
  ++generation_;
  if (busy_) {
    restartWanted_ = true;
    return;
  }
  Begin();
}

void PreviewWindow::ShowMember(const std::string& archive, const std::string& member,
                               const QString& shownPath, const ListSearch& search) {
  Ask(archive, shownPath, search, EntryIdentity(), member);
}

void PreviewWindow::ShowNothing() {
  member_.clear();
  path_.clear();
  shownPath_.clear();
  ++generation_;
  restartWanted_ = false;
  if (!busy_) Reset();
}

void PreviewWindow::Reset() {
  DropMemberCopy();
  memberHead_.clear();
  memberHeadCut_ = false;
  phase_ = Phase::Idle;
  hits_.clear();
  hits_.shrink_to_fit();
  shownHit_ = -1;
  wantedHit_ = -1;
  countCut_ = false;
  changed_ = false;
  opened_ = false;
  pathLabel_->setText(shownPath_);
  placeLabel_->clear();
  ShowNotice(QString());
  ShowText(PreviewText());
  UpdateCounter();
}

bool PreviewWindow::StillCurrent(std::uint64_t generation) {
  if (generation == generation_) return true;
  // A newer request came in while the finder read: it starts now.
  if (restartWanted_) {
    restartWanted_ = false;
    Begin();
  } else {
    Reset();
    // Hidden: the file and the reader process are let go.
    if (!isVisible()) finder_.reset();
  }
  return false;
}

void PreviewWindow::Begin() {
  Reset();
  if (path_.empty()) return;
  const std::optional<FileFacts> facts = ReadFileFacts(path_);
  if (!facts) {
    ShowNotice(QStringLiteral("文件已不存在。"));
    phase_ = Phase::Done;
    return;
  }
  QString notice;
  if (search_.startLocalDays) {
    try {
      if (IsModifiedAfter(path_, *search_.startLocalDays)) {
        notice = QStringLiteral("文件在列出之后已被修改。");
      }
    } catch (const std::exception&) {
      // A time the calendar cannot hold: nothing can be told of a change.
    }
  }
  if (EndWhenChanged()) return;
  if (facts->isFolder && member_.empty()) {
    ShowNotice(QStringLiteral("这不是文件。"));
    phase_ = Phase::Done;
    return;
  }
  if (search_.keyword.empty() && member_.empty()) {
    ShowHead(notice);
    phase_ = Phase::Done;
    return;
  }
  ShowNotice(notice);
  const bool sameFinder = finder_ && finderSearch_.codePage == search_.codePage &&
                          finderSearch_.forms == search_.forms &&
                          finderSearch_.insideDocuments == search_.insideDocuments;
  if (!sameFinder) {
    finder_ = std::make_unique<KeywordHitFinder>(search_.codePage, search_.forms, search_.insideDocuments);
    finder_->SetKeepGoing([this] { return KeepGoing(); });
    if (!readerProgram_.empty()) finder_->Documents().SetReaderProgram(readerProgram_);
    finderSearch_ = search_;
  }
  phase_ = Phase::FirstHit;
  UpdateCounter();
  ScheduleStep();
}

void PreviewWindow::ScheduleStep() {
  if (stepPosted_) return;
  stepPosted_ = true;
  // A posted call rather than a timer: it runs at the next round of the
  // event loop (or of a search's event processing) whatever the clock says.
  QMetaObject::invokeMethod(
      this,
      [this] {
        stepPosted_ = false;
        Step();
      },
      Qt::QueuedConnection);
}

void PreviewWindow::Step() {
  if (busy_) return;
  stepStartMilliseconds_ = CoarseMonotonicMilliseconds();
  // The event loop has just had its turn.
  lastEventsMilliseconds_ = stepStartMilliseconds_;
  piecesSinceEvents_ = 0;
  if (phase_ == Phase::FirstHit) {
    StepFirstHit();
  } else if (phase_ == Phase::Counting) {
    StepCount();
  }
}

// Runs one call of the finder, noting that the finder is at work for the
// generation at hand.
template <typename Call>
auto PreviewWindow::Use(Call call, Mode mode) {
  busy_ = true;
  mode_ = mode;
  busyGeneration_ = generation_;
  auto result = call();
  busy_ = false;
  mode_ = Mode::Read;
  return result;
}

bool PreviewWindow::EndWhenChanged() {
  if (!EntryChanged(path_, listed_)) return false;
  ShowNotice(QStringLiteral("文件已更改。"));
  changed_ = true;
  phase_ = Phase::Done;
  UpdateCounter();
  return true;
}

void PreviewWindow::StepFirstHit() {
  const std::uint64_t generation = generation_;
  if (!opened_) {
    // Events have run since Begin looked: looked at again just before the
    // file is opened.
    if (EndWhenChanged()) return;
    const bool opened = Use(
        [this] {
          return member_.empty() ? finder_->Open(path_, search_.keyword, search_.rules) : OpenMember();
        },
        Mode::Read);
    if (!StillCurrent(generation)) return;
    if (!opened && !member_.empty()) {
      ShowNotice(QStringLiteral("无法读取压缩包中的这个文件。"));
      phase_ = Phase::Done;
      UpdateCounter();
      return;
    }
    if (search_.keyword.empty()) {
      // A member's beginning, read with it.
      ShowHead(noticeLabel_->text());
      phase_ = Phase::Done;
      UpdateCounter();
      return;
    }
    if (!opened) {
      ShowNotice(ReadFileFacts(path_) ? QStringLiteral("无法读取文件。") : QStringLiteral("文件已不存在。"));
      phase_ = Phase::Done;
      UpdateCounter();
      return;
    }
    opened_ = true;
  }
  KeywordHit hit;
  const HitOptions options = ContextOptions();
  const HitStep step = Use([&] { return finder_->Next(options, &hit); }, Mode::Read);
  if (!StillCurrent(generation)) return;
  switch (step) {
    case HitStep::Found:
      hits_.push_back(Keep(hit));
      shownHit_ = 0;
      wantedHit_ = 0;
      ShowHitText(hit);
      phase_ = Phase::Counting;
      ScheduleStep();
      break;
    case HitStep::End:
      phase_ = Phase::Done;
      if (finder_->NameHolds()) {
        AddNotice(QStringLiteral("关键词在文件名中，内容中没有。"));
      } else {
        AddNotice(QStringLiteral("内容中没有找到关键词。"));
      }
      // A document's own bytes say nothing to the reader of the preview.
      if (DocumentFormatOfName(member_.empty() ? path_ : member_) == DocumentFormat::kNone ||
          !search_.insideDocuments) {
        ShowHead(noticeLabel_->text());
      }
      break;
    case HitStep::Stopped:
      // Only a newer request stops the finder, and StillCurrent took it.
      phase_ = Phase::Done;
      break;
    case HitStep::CannotRead:
      phase_ = Phase::Done;
      AddNotice(QStringLiteral("读取文件失败，文件可能正被修改。"));
      break;
  }
  UpdateCounter();
}

void PreviewWindow::StepCount() {
  const std::uint64_t generation = generation_;
  HitOptions options;
  options.withText = false;
  bool ended = false;
  while (!ended) {
    KeywordHit hit;
    const HitStep step = Use([&] { return finder_->Next(options, &hit); }, Mode::Read);
    if (!StillCurrent(generation)) return;
    switch (step) {
      case HitStep::Found:
        hits_.push_back(Keep(hit));
        if (hits_.size() >= kMaxKeptHits) {
          countCut_ = true;
          phase_ = Phase::Done;
          ended = true;
        } else if (eventPieces_ == 0 &&
                   CoarseMonotonicMilliseconds() - stepStartMilliseconds_ >= kStepMilliseconds) {
          ended = true;
        }
        // A hit asked for while the finder read.
        if (wantedHit_ != shownHit_ && static_cast<std::size_t>(wantedHit_) < hits_.size()) ended = true;
        break;
      case HitStep::End:
        countCut_ = finder_->DocumentHitsCut();
        phase_ = Phase::Done;
        ended = true;
        break;
      case HitStep::Stopped:
        phase_ = Phase::Done;
        ended = true;
        break;
      case HitStep::CannotRead:
        phase_ = Phase::Done;
        countCut_ = true;
        AddNotice(QStringLiteral("计数时读取失败，文件可能正被修改。"));
        ended = true;
        break;
    }
  }
  if (phase_ != Phase::Counting && static_cast<std::size_t>(wantedHit_) >= hits_.size()) wantedHit_ = shownHit_;
  ShowWantedHit();
  UpdateCounter();
  if (phase_ == Phase::Counting) ScheduleStep();
}

bool PreviewWindow::KeepGoing() {
  if (busyGeneration_ != generation_) return false;
  if (mode_ == Mode::Describe) return true;
  // A long stretch without a hit, or a document in the reader process: the
  // window stays live, and a new line or a close among the events stops
  // the finder.
  ++piecesSinceEvents_;
  const bool due = eventPieces_ > 0
                       ? piecesSinceEvents_ >= eventPieces_
                       : CoarseMonotonicMilliseconds() - lastEventsMilliseconds_ >= kEventFrameMilliseconds;
  if (due) {
    piecesSinceEvents_ = 0;
    ProcessPendingEvents();
    lastEventsMilliseconds_ = CoarseMonotonicMilliseconds();
  }
  return busyGeneration_ == generation_;
}

void PreviewWindow::NextHit() {
  if (shownHit_ < 0) return;
  const auto counted = static_cast<int>(hits_.size());
  if (wantedHit_ + 1 < counted || (wantedHit_ + 1 == counted && phase_ == Phase::Counting)) ++wantedHit_;
  ShowWantedHit();
  UpdateCounter();
}

void PreviewWindow::PreviousHit() {
  if (shownHit_ < 0) return;
  // From the hit shown, whatever next hit was waiting to be counted.
  const int from = std::min(wantedHit_, static_cast<int>(hits_.size()) - 1);
  if (from > 0) wantedHit_ = from - 1;
  ShowWantedHit();
  UpdateCounter();
}

void PreviewWindow::ShowWantedHit() {
  if (busy_ || wantedHit_ == shownHit_ || wantedHit_ < 0 ||
      static_cast<std::size_t>(wantedHit_) >= hits_.size()) {
    return;
  }
  ShowHit(wantedHit_);
}

void PreviewWindow::ShowHit(int index) {
  const std::uint64_t generation = generation_;
  KeywordHit hit = Unkeep(hits_[static_cast<std::size_t>(index)]);
  const HitOptions options = ContextOptions();
  const bool described = Use([&] { return finder_->Describe(options, &hit); }, Mode::Describe);
  if (!StillCurrent(generation)) return;
  shownHit_ = index;
  wantedHit_ = index;
  if (!described) {
    placeLabel_->setText(HitPlaceText(hit));
    ShowText(PreviewText());
    AddNotice(QStringLiteral("这一处已读不到，文件可能已被修改。"));
    return;
  }
  ShowHitText(hit);
}

void PreviewWindow::ShowHitText(const KeywordHit& hit) {
  placeLabel_->setText(HitPlaceText(hit));
  ShowText(ComposeHitText(hit));
}

bool PreviewWindow::OpenMember() {
  DocumentTextSearch& reader = finder_->Documents();
  // The keyword may be empty (the beginning is shown): the finder then
  // opens nothing, and the head is kept from the bytes read.
  if (memberCopies_ != nullptr && search_.insideDocuments && !search_.keyword.empty() &&
      DocumentFormatOfName(member_) != DocumentFormat::kNone) {
    if (!ExtractMemberToOpen(reader, *memberCopies_, path_, member_, &memberCopy_).Done()) return false;
    return finder_->Open(memberCopy_, search_.keyword, search_.rules);
  }
  std::string content;
  const MemberRead read = ReadArchiveMemberContent(
      reader, path_, member_,
      [&content](std::string_view piece) {
        content.append(piece);
        return true;
      },
      nullptr, kMaxMemberBytes);
  if (read != MemberRead::kWhole && read != MemberRead::kCut) return false;
  memberHeadCut_ = read == MemberRead::kCut || content.size() > kFileHeadBytes;
  memberHead_ = content.substr(0, kFileHeadBytes);
  if (search_.keyword.empty()) return true;
  return finder_->OpenContent(member_, std::move(content), search_.keyword, search_.rules);
}

void PreviewWindow::SetReaderProgram(const std::string& program) {
  readerProgram_ = program;
  if (finder_) finder_->Documents().SetReaderProgram(program);
}

void PreviewWindow::DropMemberCopy() {
  if (memberCopy_.empty()) return;
  if (memberCopies_ != nullptr) memberCopies_->RemovePlaceOf(memberCopy_);
  memberCopy_.clear();
}

void PreviewWindow::ShowHead(const QString& notice) {
  ShowNotice(notice);
  const std::optional<FileHead> head =
      member_.empty() ? ReadFileHead(path_, search_.codePage)
                      : std::optional<FileHead>(HeadOfBytes(memberHead_, memberHeadCut_, search_.codePage));
  if (!head) {
    AddNotice(QStringLiteral("无法读取文件。"));
    return;
  }
  placeLabel_->setText(head->binary ? QStringLiteral("文件开头（二进制文件，可打印的文字）")
                                    : QStringLiteral("文件开头（%1）").arg(EncodingName(head->encoding)));
  ShowText(ComposeHeadText(*head));
}

void PreviewWindow::ShowText(const PreviewText& text) {
  shown_ = text;
  textView_->setPlainText(text.text);
  QList<QTextEdit::ExtraSelection> selections;
  if (text.hitLineBegin >= 0) {
    QTextEdit::ExtraSelection line;
    line.cursor = QTextCursor(textView_->document());
    line.cursor.setPosition(text.hitLineBegin);
    line.format.setBackground(QColor(0xFF, 0xF8, 0xD8));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    selections.append(line);
  }
  if (text.highlightBegin >= 0) {
    QTextEdit::ExtraSelection keyword;
    keyword.cursor = QTextCursor(textView_->document());
    keyword.cursor.setPosition(text.highlightBegin);
    keyword.cursor.setPosition(text.highlightEnd, QTextCursor::KeepAnchor);
    keyword.format.setBackground(kKeywordBackground);
    keyword.format.setForeground(kKeywordForeground);
    selections.append(keyword);
    // Selected from its end to its start: the caret, which a reader
    // follows, stands at the hit's first character.
    QTextCursor at(textView_->document());
    at.setPosition(text.highlightEnd);
    at.setPosition(text.highlightBegin, QTextCursor::KeepAnchor);
    textView_->setTextCursor(at);
    textView_->centerCursor();
  }
  textView_->setExtraSelections(selections);
}

void PreviewWindow::ShowNotice(const QString& text) {
  noticeLabel_->setText(text);
  noticeLabel_->setVisible(!text.isEmpty());
}

void PreviewWindow::AddNotice(const QString& text) {
  const QString old = noticeLabel_->text();
  ShowNotice(old.isEmpty() ? text : old + QLatin1Char(' ') + text);
}

void PreviewWindow::UpdateCounter() {
  // Nothing is counted in a file that changed since it was listed.
  const bool counting = !search_.keyword.empty() && !path_.empty() && phase_ != Phase::Idle && !changed_;
  counterLabel_->setVisible(counting);
  previousButton_->setVisible(counting);
  nextButton_->setVisible(counting);
  if (!counting) return;
  if (phase_ == Phase::FirstHit) {
    counterLabel_->setText(QStringLiteral("正在查找…"));
  } else if (hits_.empty()) {
    counterLabel_->setText(QStringLiteral("共0处"));
  } else {
    QString text = QStringLiteral("第%1处，共%2处").arg(shownHit_ + 1).arg(hits_.size());
    if (phase_ == Phase::Counting) {
      text += QStringLiteral("（计数中）");
    } else if (countCut_) {
      text += QStringLiteral("以上");
    }
    counterLabel_->setText(text);
  }
  previousButton_->setEnabled(shownHit_ > 0);
  const auto counted = static_cast<int>(hits_.size());
  nextButton_->setEnabled(shownHit_ >= 0 && (wantedHit_ + 1 < counted ||
                                             (wantedHit_ + 1 == counted && phase_ == Phase::Counting)));
}

HitOptions PreviewWindow::ContextOptions() const {
  HitOptions options;
  options.linesBefore = kContextLines;
  options.linesAfter = kContextLines;
  return options;
}

PreviewWindow::KeptHit PreviewWindow::Keep(const KeywordHit& hit) {
  KeptHit kept;
  const bool inDocument = hit.location == HitLocation::Page || hit.location == HitLocation::Paragraph;
  kept.offset = inDocument ? hit.number : hit.place.offset;
  kept.lineNumber = hit.place.lineNumber;
  kept.sizeBytes = hit.place.sizeBytes;
  kept.documentIndex = static_cast<std::uint16_t>(hit.documentIndex);
  kept.form = static_cast<std::uint8_t>(hit.place.form);
  kept.location = static_cast<std::uint8_t>(hit.location);
  return kept;
}

KeywordHit PreviewWindow::Unkeep(const KeptHit& kept) {
  KeywordHit hit;
  hit.location = static_cast<HitLocation>(kept.location);
  hit.documentIndex = kept.documentIndex;
  switch (hit.location) {
    case HitLocation::Page:
    case HitLocation::Paragraph:
      hit.number = kept.offset;
      return hit;
    case HitLocation::Line:
      hit.number = kept.lineNumber;
      break;
    case HitLocation::Offset:
      hit.number = kept.offset;
      break;
  }
  hit.place.offset = kept.offset;
  hit.place.lineNumber = kept.lineNumber;
  hit.place.sizeBytes = kept.sizeBytes;
  hit.place.form = static_cast<HitForm>(kept.form);
  return hit;
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
  // The text view leaves these keys to its window.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
  } else if (event->key() == Qt::Key_F3 && event->modifiers() == Qt::NoModifier) {
    NextHit();
  } else if (event->key() == Qt::Key_F3 && event->modifiers() == Qt::ShiftModifier) {
    PreviousHit();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void PreviewWindow::showEvent(QShowEvent* event) {
  if (!geometryRestored_) {
    geometryRestored_ = true;
    RestoreGeometry();
  }
  // A window the window system shows again (from minimised) stays put.
  if (!event->spontaneous()) KeepBesideParent();
  QWidget::showEvent(event);
}

void PreviewWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hide the window system makes when it minimises is no close.
  if (event->spontaneous()) return;
  StoreGeometry();
  ++generation_;
  restartWanted_ = false;
  if (!busy_) {
    Reset();
    finder_.reset();
  }
}

void PreviewWindow::RestoreGeometry() {
  const std::optional<std::string> stored = ReadStoreString(kStoreName, kStoreGroup, kGeometryName);
  placed_ = stored && restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*stored)));
}

QMargins PreviewWindow::FrameMargins() const {
  if (const QWindow* own = windowHandle(); own != nullptr && !own->frameMargins().isNull()) {
    return own->frameMargins();
  }
  // The window system frames the two windows alike.
  const QWidget* beside = parentWidget();
  if (beside != nullptr && beside->windowHandle() != nullptr) return beside->windowHandle()->frameMargins();
  return {};
}

void PreviewWindow::KeepBesideParent() {
  const QWidget* beside = parentWidget();
  if (beside == nullptr) return;
  const QRect besideFrame = beside->frameGeometry();
  const QRect frame = geometry().marginsAdded(FrameMargins());
  // Where it was left or moved to, as long as that hides nothing of the
  // search window.
  if (placed_ && !frame.intersects(besideFrame)) return;
  const QScreen* screen = beside->screen();
  if (screen == nullptr) return;
  placed_ = true;
  const QMargins margins = FrameMargins();
  const int narrowest =
      std::max(kPreviewNarrowestPixels, minimumSizeHint().width() + margins.left() + margins.right());
  const QRect place = PreviewFrame(besideFrame, frame.size(), narrowest, screen->availableGeometry());
  resize(place.size().shrunkBy(margins));
  // Before the window system has framed it (its first showing on X11) a
  // window is placed by its client area: its frame then goes above and
  // left of that.
  const bool framed = windowHandle() != nullptr && !windowHandle()->frameMargins().isNull();
  move(framed ? place.topLeft() : place.topLeft() + QPoint(margins.left(), margins.top()));
}

void PreviewWindow::StoreGeometry() {
  WriteStoreString(kStoreName, kStoreGroup, kGeometryName, saveGeometry().toBase64().toStdString());
}

}  // namespace kop
