// The content test: does a file's raw content hold one of up to three byte
// forms, each byte compared exactly or, where its form says, in either letter
// case? Looks for all forms in one pass. Which bytes fold is the caller's to
// say: it knows where the keyword's letters lie.
// Reads the file in pieces into one buffer that lives as long as the scanner,
// so memory does not grow with the file and fresh pages are not touched for
// every file. The holes of a sparse file are skipped, not read: a scan costs
// the time of the stored bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/word_edges.h"

namespace kop {

class ReadableFile;

// The outcome of a keyword test of one file.
enum class KeywordResult {
  NotHeld,
  Held,
  CannotOpen,  // the file could not be opened for reading
  CannotRead,  // a read failed, or the file ended before the size it had when opened
};

// One byte form of the keyword as the scan looks for it.
struct ScanForm {
  std::string bytes;
  // One flag per byte of `bytes`: true where the byte matches in either
  // letter case. Only a byte a-z or A-Z folds; a flag on any other byte, and
  // a missing flag, means an exact comparison.
  std::vector<bool> folds;
  // How the text around a place of the form is read for the word rule.
  WordReading reading = WordReading::kUtf8;
};

// A place where a form lies.
struct ScanHit {
  std::uint64_t offset = 0;   // of its first byte: in the bytes given, or in the file
  std::size_t form = 0;       // which form of SetForms: 0 ansi, 1 wide, 2 other
  std::size_t sizeBytes = 0;  // the form's length
  // With line counting (FileScan), the line ends before `offset`: LF bytes
  // for an 8-bit form, UTF-16LE units 0x000A aligned as the hit for the
  // wide form.
  std::uint64_t lineEnds = 0;
};

class FileScan;

class KeywordScanner {
 public:
  KeywordScanner();
  ~KeywordScanner();
  KeywordScanner(const KeywordScanner&) = delete;
  KeywordScanner& operator=(const KeywordScanner&) = delete;

  // Sets the forms to look for. Any may be empty (then it never matches); a
  // form that matches the same bytes as an earlier one is looked for once.
  void SetForms(const ScanForm& ansiForm, const ScanForm& wideForm, const ScanForm& otherForm = ScanForm());

  // With `wholeWord`, ScanFile and FileScan count a place only where it
  // stands as a whole word in the file (IsWholeWord, read as its
  // form's `reading` says); a place that does not hides no other that
  // overlaps it. BytesHold and FindFirst look at bytes alone. Off until set.
  void SetWholeWord(bool wholeWord) { wholeWord_ = wholeWord; }
  bool WholeWord() const { return wholeWord_; }

  // Held when the file holds a form wholly within its bytes (a hole's bytes
  // being the zeros it reads as), NotHeld when it ends before that;
  // CannotRead when a read fails or the file ends before the size it had
  // when opened. Never throws for the file's sake.
  KeywordResult ScanFile(ReadableFile& file);

  // The same test on bytes in memory: true when they hold a form.
  bool BytesHold(const char* data, std::size_t sizeBytes) const;

  // The first place at or after `from` where a form lies wholly within
  // data[0, sizeBytes): the smallest offset and, of the forms there, the
  // first given. False when there is none.
  bool FindFirst(const char* data, std::size_t sizeBytes, std::size_t from, ScanHit* hit) const;

  // One form prepared for the scan; defined where the scan lives.
  struct Form;

 private:
  friend class FileScan;
  // A buffer of room for `carryBytes` (at least a page) and a piece.
  void EnsureBuffer(std::size_t carryBytes);

  std::vector<Form> forms_;  // at most three, none empty
  bool wholeWord_ = false;
  // Some form is read as code page 936 text: the word rule then counts the
  // runs of lead bytes across pieces.
  bool countsLeadRuns_ = false;
  std::size_t shortestBytes_ = 0;
  std::size_t carryBytes_ = 0;  // longest form length - 1
  std::size_t carryRoom_ = 0;   // carryBytes_ rounded up to a page
  char* buffer_ = nullptr;      // carryRoom_ + kPieceBytes, page-aligned
};

// Every place of a scanner's forms in one file, in order of offset, read a
// piece at a time as ScanFile reads (ScanFile is the first step of one): the
// holes of a sparse file are skipped, memory stays one buffer whatever the
// file's size. Places do not overlap: after a place the scan goes on after
// its last byte. Under the scanner's word rule, only places that stand as
// whole words count, decided on the file's bytes alone, wherever the pieces
// fall. Uses the scanner's buffer: one FileScan of a scanner at a time, and
// the scanner's forms unchanged while it lives.
class FileScan {
 public:
  // `countLines`: every hit tells the line ends before it (ScanHit).
  FileScan(KeywordScanner& scanner, ReadableFile& file, bool countLines = false);

  enum class Step { Hit, End, CannotRead };
  // The next place, its offset in the file. CannotRead when a read fails or
  // the file ends before the size it had when opened (after the places in
  // what was read); End after the last place. Both stay the answer from
  // then on.
  Step Next(ScanHit* hit);

 private:
  struct Segment {
    std::size_t windowPos;     // where it starts in the window
    std::uint64_t fileOffset;  // the file offset of that byte
  };
  // Reads the next piece behind what is carried; false at the end (step_
  // says so). Where a read fails, the carried bytes become the last window,
  // so that a place in what was read still counts, and the scan then ends
  // with CannotRead.
  bool LoadWindow();
  bool EndShort(char* pieceStart, std::size_t carried);
  // The word rule on the place `found` at `windowPos`.
  bool StandsAsWord(std::size_t windowPos, const ScanHit& found);
  std::uint64_t FileOffsetAt(std::size_t windowPos) const;
  void CountLineEndsTo(std::size_t windowPos);

  KeywordScanner& scanner_;
  ReadableFile& file_;
  bool countLines_;
  // What a place needs after its start to be decided: the longest form less
  // one byte, and under the word rule the neighbours after it.
  std::size_t afterBytes_;
  // What is carried into the next window: afterBytes_, and under the word
  // rule the neighbours before the places still to come.
  std::size_t carryBytes_;
  // Under the word rule, for code page 936: the run of lead bytes just
  // before the window's first byte has odd length; and where runs within
  // the window were last counted.
  bool oddLeadRunBeforeWindow_ = false;
  LeadRunMemo leadRuns_;
  bool started_ = false;
  Step step_ = Step::Hit;      // End or CannotRead once the scan is over
  Step lastStep_ = Step::End;  // what the last window ends with
  // The window: carried bytes of the last one, then the new piece.
  char* window_ = nullptr;
  std::size_t windowBytes_ = 0;
  bool final_ = false;  // nothing follows the window
  bool haveWindow_ = false;
  std::size_t pos_ = 0;  // where the scan goes on in the window
  std::vector<Segment> segments_;
  std::uint64_t remaining_ = 0;   // bytes of the file not yet read or skipped
  std::uint64_t dataLeft_ = 0;    // stored bytes before the next hole
  std::uint64_t zerosLeft_ = 0;   // zeros of a skipped hole still to scan
  std::uint64_t fileOffset_ = 0;  // of the next byte read or skipped
  std::uint64_t holeEnd_ = 0;     // of the last hole skipped
  std::size_t countedPos_ = 0;    // line ends counted up to here in the window
  std::uint64_t lineFeeds_ = 0;
  std::uint64_t wideLineFeeds_[2] = {0, 0};  // by the parity of their offset
};

// What a scan's first step says of the whole file: a hit holds the keyword.
KeywordResult ResultOfFirstStep(FileScan::Step step);

// The ways the scan can run: 32 and 16 offsets at a time, or one. The
// fastest this processor has is chosen at start; tests and fuzzing force
// each in turn, since any may be the one a user's machine runs.
enum class ScanVariant { Avx2, Sse2, Plain };

// Makes every scanner use `variant` from now on; false, and nothing
// changed, when this processor cannot run it.
bool ForceScanVariant(ScanVariant variant);

}  // namespace kop
