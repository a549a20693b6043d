// The preview (预览): a window beside the search window that shows the file
// of the selected result line, each hit of the list's keyword in its
// context, highlighted, or the file's beginning when the list was made
// without a keyword. It finds the hits with the search's own matcher
// (KeywordHitFinder), so it never disagrees with the list, and reads
// lazily: the first hit shows as soon as it is found, then the hits are
// counted in short steps of the event loop. Inside a long stretch without
// a hit the finder's keep-going hook lets events through about every 20 ms,
// as the searcher's heartbeat does, so the window stays live on a file of
// any size, the count grows as it goes, and a new line or a close drops
// the count at once. Documents are read by the finder's reader process.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/entry_identity.h"
#include "platform/member_folder.h"
#include "search/keyword_hits.h"
#include "search/keyword_matcher.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kop {

// What the search that made the result list looked for, kept with the list
// from the search's start: the preview looks for the same, whatever the
// search window's boxes say later.
struct ListSearch {
  // In the code page; empty for a search by name and type alone.
  std::string keyword;
  CodePage codePage = CodePage::Utf8;
  KeywordForms forms = KeywordForms::AllThree;
  bool insideDocuments = true;
  // When the search started (a local date-time value); a file modified
  // later has changed since it was listed. None when the lines came from
  // no search.
  std::optional<double> startLocalDays;
  // How the keyword was matched: whole word, letter case, a regular
  // expression (whose matches are the hits), pinyin.
  KeywordRules rules;
};

// The text the preview shows for a hit or a file's beginning, and where the
// keyword stands in it.
struct PreviewText {
  QString text;
  // The keyword in `text`, in UTF-16 units: [highlightBegin, highlightEnd);
  // both -1 when nothing is highlighted.
  int highlightBegin = -1;
  int highlightEnd = -1;
  // The hit's line in `text`, [hitLineBegin, hitLineEnd); -1 when none.
  int hitLineBegin = -1;
  int hitLineEnd = -1;
};

// A hit with its lines before and after it, each line after its number
// (right-aligned, for a text file's lines), a cut line marked with "…", and
// control characters shown as their pictures (U+2400 onwards) so that the
// keyword keeps its place.
PreviewText ComposeHitText(const KeywordHit& hit);
// A file's beginning: its lines after their numbers, or a binary file's
// printable runs after their offsets, "…" on a line of its own when the file
// goes on.
PreviewText ComposeHeadText(const FileHead& head);
// The place a hit is at, for the line above its text: "第12行", "偏移4096",
// "第2页", "第7段", and the encoding its text was decoded from.
QString HitPlaceText(const KeywordHit& hit);

// Where the preview's frame goes beside the search window's frame
// `beside`, for a preview frame of `size` that may be made as narrow as
// `narrowest`, on the screen's free area `room`, all in logical pixels: on
// the side of the search window with more room on the screen,
// kPreviewGapPixels away from it, never over it, made narrower where that
// side is too narrow for it but not for `narrowest`. On a screen too small
// for both it keeps its width and stands at that side's edge of the
// screen, where it covers the least of the search window (at its left edge
// when it is wider than the screen). Its top is the search window's, raised
// as far as it takes to keep its bottom on the screen; no taller than the
// screen.
QRect PreviewFrame(const QRect& beside, const QSize& size, int narrowest, const QRect& room);
inline constexpr int kPreviewGapPixels = 8;
// The narrowest the preview is made to fit beside the search window.
inline constexpr int kPreviewNarrowestPixels = 320;

class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, kept above `parent` and closed with it.
  explicit PreviewWindow(QWidget* parent = nullptr);
  ~PreviewWindow() override;

  // Shows the file at `path` (bytes), captioned `shownPath` (the result
  // line as the list shows it), for `search`: its first hit, or its
  // beginning without a keyword. When `path` names another entry now than
  // the one listed as `listed` (EntryChanged), it says "文件已更改。" and
  // reads nothing. Drops what was being read before. Called from within a
  // read of this window (a nested event), it takes effect when that read
  // returns.
  void ShowFile(const std::string& path, const QString& shownPath, const ListSearch& search,
                const EntryIdentity& listed = EntryIdentity());
  // Shows the member `member` (its path as stored, nested parts joined by
  // "//") of the archive at `archive`, captioned `shownPath`, as ShowFile
  // shows a file: its content is read through the reader process, at most
  // kMaxMemberBytes of it, a document among members (with the search's
  // documents setting) from a copy in the folder SetMemberCopies gave,
  // removed when another line is shown.
  void ShowMember(const std::string& archive, const std::string& member, const QString& shownPath,
                  const ListSearch& search);
  // Where a document among members is copied to be read; none: its bytes
  // are shown as they are.
  void SetMemberCopies(MemberFolder* copies) { memberCopies_ = copies; }
  // The reader program of the finder's reader process (members, documents);
  // its default unless set.
  void SetReaderProgram(const std::string& program);
  static constexpr std::uint64_t kMaxMemberBytes = 64u << 20;
  // No line is selected: shows nothing and reads nothing.
  void ShowNothing();
  // F3 and Shift+F3: the next and the previous hit. The next hit that is
  // not counted yet shows as soon as the count reaches it; a step asked for
  // while the finder reads (from within its keep-going hook) is taken when
  // the finder returns.
  void NextHit();
  void PreviousHit();

  // The path of the file shown (a member's archive); empty when none.
  const std::string& ShownPath() const { return path_; }
  // The member shown of that archive; empty for a file.
  const std::string& ShownMember() const { return member_; }
  // True while steps of reading are due (the first hit, the count).
  bool IsReading() const { return phase_ == Phase::FirstHit || phase_ == Phase::Counting || busy_; }
  // The hits counted so far and the one shown (0-based; -1 for none).
  std::size_t HitsCounted() const { return hits_.size(); }
  int ShownHit() const { return shownHit_; }
  // True once the count has ended short of the file's end: the reader gave
  // its most hits of a document, or the preview keeps no more places.
  bool CountIsCut() const { return countCut_; }

  // The most hit places kept for one file (24 bytes each): the count ends
  // there.
  static constexpr std::size_t kMaxKeptHits = 1 << 18;
  // Lines shown before and after a hit.
  static constexpr std::size_t kContextLines = 3;

  // For tests: while the finder reads, events are let through before every
  // `pieces`-th piece rather than about every 20 ms, and a step of the count
  // goes on from hit to hit until the count ends or a hit is asked for:
  // time plays no part. 0 goes back to time.
  void LetEventsThroughEveryPieces(int pieces) { eventPieces_ = pieces; }

  // The controls, for the window's tests and its accessible names.
  QLabel* PathLabel() const { return pathLabel_; }
  QLabel* NoticeLabel() const { return noticeLabel_; }
  QLabel* CounterLabel() const { return counterLabel_; }
  QLabel* PlaceLabel() const { return placeLabel_; }
  QPushButton* PreviousButton() const { return previousButton_; }
  QPushButton* NextButton() const { return nextButton_; }
  QPlainTextEdit* TextView() const { return textView_; }
  // What TextView shows and where its highlight lies.
  const PreviewText& Shown() const { return shown_; }

  // The settings store's place for the window's size and place.
  static constexpr char kStoreName[] = "window";
  static constexpr char kStoreGroup[] = "Preview";
  static constexpr char kGeometryName[] = "Geometry";

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  enum class Phase { Idle, FirstHit, Counting, Done };
  // What a call of the finder is for: reading lets events through and can
  // be dropped, describing a hit reads a few lines and cannot.
  enum class Mode { Read, Describe };
  // A hit's place, small: the count keeps one per hit.
  struct KeptHit {
    // The byte offset of a raw file's hit; the page or paragraph of a
    // document's.
    std::uint64_t offset = 0;
    std::uint64_t lineNumber = 0;
    std::uint32_t sizeBytes = 0;
    std::uint16_t documentIndex = 0;
    std::uint8_t form = 0;      // a HitForm
    std::uint8_t location = 0;  // a HitLocation
  };
  static_assert(sizeof(KeptHit) == 24);
  static KeptHit Keep(const KeywordHit& hit);
  static KeywordHit Unkeep(const KeptHit& kept);

  void BuildControls();
  // ShowFile and ShowMember: `member` empty for a file.
  void Ask(const std::string& path, const QString& shownPath, const ListSearch& search,
           const EntryIdentity& listed, const std::string& member);
  // Starts on the file of the last ShowFile.
  void Begin();
  // After a call of the finder: true when no newer request came meanwhile;
  // otherwise starts on that one (or shows nothing) and answers false.
  bool StillCurrent(std::uint64_t generation);
  // Runs `call` on the finder for `mode`.
  template <typename Call>
  auto Use(Call call, Mode mode);
  // Shows the hit asked for by F3 or Shift+F3 when it is counted and the
  // finder is free.
  void ShowWantedHit();
  // Drops the reading in progress and what it showed.
  void Reset();
  // Posts the next step of reading.
  void ScheduleStep();
  void Step();
  // The first hit, or the note that there is none.
  void StepFirstHit();
  // True, with the notice shown and reading ended, when the file asked for
  // is another entry now than the one listed.
  bool EndWhenChanged();
  void StepCount();
  bool KeepGoing();
  void ShowHit(int index);
  void ShowHitText(const KeywordHit& hit);
  void ShowHead(const QString& notice);
  // Opens the member asked for in the finder; false when it cannot be read.
  bool OpenMember();
  void DropMemberCopy();
  void ShowText(const PreviewText& text);
  void ShowNotice(const QString& text);
  void AddNotice(const QString& text);
  void UpdateCounter();
  HitOptions ContextOptions() const;
  void RestoreGeometry();
  void StoreGeometry();
  // Moves the window beside the search window (PreviewFrame) unless it
  // stands where it was last left or moved and clear of the search window.
  void KeepBesideParent();
  // The window's own caption and border, or the search window's before the
  // window system has framed this one.
  QMargins FrameMargins() const;

  QLabel* pathLabel_ = nullptr;
  QLabel* noticeLabel_ = nullptr;
  QLabel* counterLabel_ = nullptr;
  QLabel* placeLabel_ = nullptr;
  QPushButton* previousButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QPlainTextEdit* textView_ = nullptr;

  // The file asked for last and the search it was listed by.
  std::string path_;
  QString shownPath_;
  ListSearch search_;
  EntryIdentity listed_;
  // The member of path_ asked for, empty for a file; its first bytes, for
  // its beginning; its copy, while one is read.
  std::string member_;
  std::string memberHead_;
  bool memberHeadCut_ = false;
  MemberFolder* memberCopies_ = nullptr;
  std::string readerProgram_;
  std::string memberCopy_;
  // The finder, kept with its reader process while the search's code page,
  // forms and documents setting stay.
  std::unique_ptr<KeywordHitFinder> finder_;
  ListSearch finderSearch_;

  Phase phase_ = Phase::Idle;
  // Counts every ShowFile, ShowNothing and hide: a read that returns to a
  // newer one drops what it read.
  std::uint64_t generation_ = 0;
  // Inside a call of the finder (which may let events through while the
  // reader process reads a document).
  bool busy_ = false;
  Mode mode_ = Mode::Read;
  std::uint64_t busyGeneration_ = 0;
  // A ShowFile came while the finder was busy.
  bool restartWanted_ = false;
  // The finder has the file of the request at hand open.
  bool opened_ = false;
  bool stepPosted_ = false;
  std::vector<KeptHit> hits_;
  int shownHit_ = -1;
  // The hit F3 and Shift+F3 asked for: shownHit_ once shown; hits_.size()
  // for the next hit while it is not counted yet.
  int wantedHit_ = -1;
  bool countCut_ = false;
  // The file asked for is another entry now than the one listed.
  bool changed_ = false;
  PreviewText shown_;

  // When the step under way started.
  std::int64_t stepStartMilliseconds_ = 0;
  // When events were last let through during a read, and the pieces read
  // since.
  std::int64_t lastEventsMilliseconds_ = 0;
  int piecesSinceEvents_ = 0;
  int eventPieces_ = 0;
  bool geometryRestored_ = false;
  // It has a place of its own: one it was restored to, left at, or put
  // beside the search window.
  bool placed_ = false;
};

}  // namespace kop
