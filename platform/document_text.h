// The text inside documents that keep it compressed (the zip-based office
// formats and PDF), searched by the document readers in a process of their
// own: the program "kopsou-reader" beside the window module, started on the
// first document a search meets, so that a search that meets none never
// starts it, and a document that crashes the readers, exhausts their memory
// or keeps them busy costs the search that document alone. The search opens
// each document itself and hands the reader the open descriptor; the
// readers themselves live in documents/.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/scoped_override.h"

namespace kop {

struct ReaderMessage;

// The formats the readers know, decided by the file's extension alone.
enum class DocumentFormat : int {
  kNone = 0,
  kWordprocessing = 1,  // .docx
  kSpreadsheet = 2,     // .xlsx
  kPresentation = 3,    // .pptx
  kOpenDocument = 4,    // .odt, .ods, .odp
  kPdf = 5,             // .pdf
};

// The format of a file named `name` (a name or a whole path; the extension
// runs from the last "." of the last path element, letter case ignored);
// kNone for any other extension.
DocumentFormat DocumentFormatOfName(const std::string& name);

// The most hits DocumentHits gives of one document, and the longest text
// of one hit, in UTF-8 bytes.
constexpr std::size_t kMaxDocumentHits = 500;
constexpr std::size_t kMaxDocumentHitTextBytes = 4096;

// One place of the keyword in a document's text.
struct DocumentHit {
  // The 1-based page of a PDF; 0 in other formats.
  int page = 0;
  // The 1-based paragraph: the lines of text before it in the document's
  // text as the readers deliver it, plus one. A line is a paragraph, a
  // table cell, a shared string of a spreadsheet, a slide's text line, or
  // a part of one after a line break; in a PDF, a line of a page's text;
  // empty lines (an empty paragraph, the break between the parts of a
  // document) do not count.
  std::uint64_t paragraph = 0;
  // That line, UTF-8, cut around the hit to kMaxDocumentHitTextBytes.
  std::string text;
  // The keyword as it stands in `text`, in bytes.
  std::uint32_t spanBegin = 0;
  std::uint32_t spanEnd = 0;
  bool cutBefore = false;  // the line starts before `text`
  bool cutAfter = false;   // the line goes on after `text`
};

// Archives, whose members the reader reads and streams to the search.
// What one archive may cost at most: its entries, the content bytes
// expanded from it, and those bytes for each byte it stores (once more than
// kArchiveRatioFloorBytes were expanded); past any of them the rest of the
// archive is passed over and the search says so.
constexpr std::uint64_t kMaxArchiveMembers = 100000;
constexpr std::uint64_t kMaxArchiveExpandedBytes = 1ull << 30;
constexpr std::uint64_t kMaxArchiveExpansionRatio = 200;
constexpr std::uint64_t kArchiveRatioFloorBytes = 16u << 20;
// A member whose stored path is longer is passed over.
constexpr std::size_t kMaxArchiveMemberPathBytes = 4096;
// The pieces a member's content comes in.
constexpr std::size_t kArchivePieceBytes = 32 * 1024;
// A member this small (as the archive declares it and as it reads) that
// is no archive, no document and not encrypted comes to a search that will
// likely want its content together with that content, gathered with others
// in one message, without a reply awaited: most members of most archives
// are this small, and a reply each cost more than their bytes.
constexpr std::size_t kMaxSmallMemberBytes = 64 * 1024;
// Between the path of a member that is an archive and the paths of its own
// members, which the reader sends as members too.
constexpr char kNestedMemberSeparator[] = "//";
// Archives inside archives are read to this depth, the archive itself being
// depth 1; a member of the deepest level that is an archive is passed over.
constexpr int kMaxArchiveDepth = 3;
// The most bytes of one member the reader holds in memory: an archive among
// the members whose format needs to seek (or that the search also tests as
// a file), read from that copy; a larger one is read as a stream where its
// format allows and the search does not want its bytes, else passed over.
constexpr std::uint64_t kMaxMemberInMemoryBytes = 64u << 20;

// A member of an archive that is a regular file.
struct ArchiveMember {
  // Its path as stored (bytes; the archive's own encoding for names, UTF-8
  // where the format stores UTF-16 or flags UTF-8); empty for the one file
  // of a compressed file that stores no name.
  std::string path;
  bool sizeKnown = false;
  std::uint64_t sizeBytes = 0;
  std::int64_t modifiedSeconds = 0;  // since the epoch, UTC
  // Its content is encrypted: passed over unread.
  bool encrypted = false;
};

// A small member that came with its content, without a reply awaited.
struct SmallArchiveMember {
  ArchiveMember member;
  std::string content;
  bool whole = false;  // the content is all of it
};

// How the reading of an archive ended.
enum class ArchiveEnd : int {
  kRead = 0,            // every member was met
  kNotArchive = 1,      // no archive of a known format
  kUnreadable = 2,      // corrupt or truncated where the reading stopped
  kMembers = 3,         // kMaxArchiveMembers met
  kExpandedBytes = 4,   // kMaxArchiveExpandedBytes met
  kRatio = 5,           // kMaxArchiveExpansionRatio met
  kTime = 6,            // the reader's processor time, or its memory
  kStopped = 7,         // the search asked to stop
  kTooDeep = 8,         // an archive nested deeper than kMaxArchiveDepth was passed over
  kNestedTooLarge = 9,  // a nested archive over kMaxMemberInMemoryBytes could not be read as a stream
};
constexpr ArchiveEnd kLastArchiveEnd = ArchiveEnd::kNestedTooLarge;

// True when an archive's reading ended at a bound, or unread: what the
// search reports about an archive.
inline bool ArchiveCut(ArchiveEnd end) {
  return end != ArchiveEnd::kRead && end != ArchiveEnd::kNotArchive && end != ArchiveEnd::kStopped;
}

// The end as the command line says it, in English ("more than 100000
// members", ...).
std::string ArchiveEndText(ArchiveEnd end);

// How the keyword is looked for in a document's text: the search's keyword
// rules that apply to text (the pinyin rule is for names alone).
struct TextRules {
  // Only where no letter or digit stands right before or after it
  // (platform/word_edges.h), the text's start and end counting as edges.
  bool wholeWord = false;
  // Letter case is significant.
  bool matchCase = false;
  // The keyword is a regular expression (platform/text_regex.h) tried on
  // each line of the text (a paragraph, a cell, a slide's text line, a
  // line of a PDF's page).
  bool regex = false;

  bool operator==(const TextRules&) const = default;
  // As the bits the readers' entry points and the reader's protocol carry:
  // 1 wholeWord, 2 matchCase, 4 regex.
  unsigned Bits() const { return (wholeWord ? 1u : 0u) | (matchCase ? 2u : 0u) | (regex ? 4u : 0u); }
  static TextRules FromBits(unsigned bits) { return {(bits & 1u) != 0, (bits & 2u) != 0, (bits & 4u) != 0}; }
};

// The readers' entry points, as the reader process calls them and as a test
// installs them in the search's own process. No entry throws.
struct DocumentReaders {
  // A finder for `utf8Keyword` (its bytes, not terminated) under the text
  // rules `ruleBits` (TextRules::Bits): without the letter-case rule,
  // letter case ignored by Unicode's simple upper-case mapping; a regular
  // expression that does not compile is never found. nullptr when memory
  // runs out. Freed with freeFinder.
  void* (*newFinder)(const char* utf8Keyword, std::size_t lengthBytes, unsigned ruleBits);
  // 1 when the document in the open file `fd` (not closed) holds the
  // finder's keyword in its text, 0 when it does not, -1 when it cannot be
  // read as `format`; a hit found before the reading failed still gives 1.
  int (*documentHolds)(void* finder, int fd, int format);
  void (*freeFinder)(void* finder);
  // As documentHolds, and hands `take` each hit in the order of the text,
  // at most kMaxDocumentHits; after the last one that fits, `take` gets
  // nullptr and the reading ends. Hits do not overlap. May be absent (a
  // test's stand-in): every document is then unreadable for hits.
  int (*documentHits)(void* finder, int fd, int format, void (*take)(void* context, const DocumentHit* hit),
                      void* context);
};

// Installs `readers` (linked into the program, called in its own process
// with no limits) in place of the reader process for its lifetime, and
// restores the previous choice: a seam for the tests of the searcher and
// the window.
class ScopedDocumentReaders : public ScopedOverride<const DocumentReaders> {
 public:
  explicit ScopedDocumentReaders(const DocumentReaders* readers);
};

// What one document may cost the reader process.
struct ReaderLimits {
  // The reader's own processor time for one document; past it the reader is
  // killed and the document does not hold the keyword.
  double cpuSecondsPerDocument = 5.0;
  // The reader's address space, as RLIMIT_AS (plus room for the PDF it
  // maps, for a PDF of more than 64 MiB); 0 for no limit.
  std::uint64_t addressSpaceBytes = 512u << 20;
};

// The reader program beside the window module ("Loadable modules found in
// one place": ModulePath).
std::string DefaultReaderProgram();

// Why a reader could not be started.
struct ReaderStartFailure {
  enum Kind {
    kNone,     // it could
    kProgram,  // the program could not be run: `error`
    kChannel,  // the socket to it could not be made: `error`
    kEnded,    // it ended before it was ready: `exitStatus`, or `signal`
  } kind = kNone;
  std::string program;  // the reader program
  int error = 0;        // the errno of kProgram and kChannel
  int exitStatus = 0;   // of kEnded without a signal
  int signal = 0;       // of kEnded: the signal that ended it, or 0
};

// The failure as the command line says it, in English: "PROGRAM: REASON"
// (kProgram), the system's reason (kChannel), or "the document reader
// ended before it was ready (exit status N)" / "(signal N)" (kEnded).
std::string ReaderStartFailureText(const ReaderStartFailure& failure);

// What the document text searches of one search share across its threads
// (each search on one thread, all under the same limits): the documents that
// met a limit, the documents being read, the readers that may read at once,
// and the first reason a reader could not be started. A document that met a
// limit (the processor budget, the address space, a crash) is not handed
// to a reader again: not by another name (a hard link: the same device and
// inode), nor as another file of the same bytes (a copy, up to
// kRememberedBytes). A document being read by one search is waited for by
// another that comes to it, so that it is read once. Thread-safe.
class DocumentReadings {
 public:
  // The longest document whose bytes are remembered when it met a limit,
  // and the most bytes remembered in all.
  static constexpr std::uint64_t kRememberedBytes = 1u << 20;
  static constexpr std::uint64_t kMaxRememberedBytes = 32u << 20;

  // `readersAtOnce`: how many documents are read at the same time at most
  // (at least 1).
  explicit DocumentReadings(std::size_t readersAtOnce = 1);

  // The first failure to start a reader since the last Clear; kind kNone
  // when every reader started.
  ReaderStartFailure FirstStartFailure() const;
  // Documents handed to a reader since the last Clear (each document once,
  // however many times it was asked for its hits or its test).
  std::uint64_t DocumentsRead() const;
  // Forgets everything (a new search begins); call while no document is
  // being read.
  void Clear();
  void SetReadersAtOnce(std::size_t readersAtOnce);

 private:
  friend class DocumentTextSearch;
  // A document as it is now: a file rewritten is another document.
  struct Identity {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t sizeBytes;
    std::int64_t modifiedNanoseconds;
    auto operator<=>(const Identity&) const = default;
  };
  enum class Begin { kRead, kMetLimit, kStopped };

  // Before the open regular file `fd` of `identity` is handed to a reader:
  // kMetLimit when it met a limit before (by identity or, for a small one,
  // by its bytes), kStopped when `keepGoing` (may be empty) said stop while
  // the call waited (for another search's reading of the same document, or
  // for a reader's turn), else kRead: the caller reads it and then calls
  // EndReading.
  Begin BeginReading(int fd, const Identity& identity, const std::function<bool()>& keepGoing);
  // The reading that BeginReading allowed is over; `handed`: a reader got the
  // document; `metLimit`: it met a limit (its bytes are then read from `fd`
  // to be remembered).
  void EndReading(int fd, const Identity& identity, bool handed, bool metLimit);
  // Notes why a reader could not start; a program that cannot be run is
  // not tried again.
  void NoteStartFailure(const ReaderStartFailure& failure);
  bool ProgramUnusable(const std::string& program) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t readersAtOnce_;
  std::size_t reading_ = 0;
  std::set<Identity> inFlight_;
  std::set<Identity> metLimit_;
  // The bytes of the small documents that met a limit, by their size.
  std::multimap<std::uint64_t, std::string> metLimitBytes_;
  std::uint64_t rememberedBytes_ = 0;
  std::uint64_t documentsRead_ = 0;
  std::set<std::string> unusablePrograms_;
  ReaderStartFailure firstFailure_;
};

// One keyword searched in document after document, by one reader process
// at a time. The reader is started on the first document, kept for the
// following ones, and started anew after one failed. One search serves one
// thread; searches on other threads share a DocumentReadings (Sibling).
class DocumentTextSearch {
 public:
  DocumentTextSearch();
  ~DocumentTextSearch();  // ends the reader
  DocumentTextSearch(const DocumentTextSearch&) = delete;
  DocumentTextSearch& operator=(const DocumentTextSearch&) = delete;

  // The keyword as UTF-8 bytes, looked for under `rules`.
  void SetKeyword(const std::string& utf8Keyword, TextRules rules = TextRules());

  // True when `path` names a document of a known format whose text holds
  // the keyword. False for any other file, for anything but a regular file
  // at `path` (a FIFO or a device is never opened for reading, let alone
  // handed over), for a document that cannot be read as its format, for an
  // empty keyword, for a document that met a limit before (Readings()), when
  // the reader cannot be started (the reason is noted in Readings(); the next
  // document tries again, unless the program cannot be run: missing, not
  // executable, not a program), and when the reader crashes, goes over its
  // limits or the heartbeat asks to stop while it reads. Called from within
  // the heartbeat (a nested search), false at once.
  bool DocumentHolds(const std::string& path);

  // As DocumentHolds, and sets *hits to the hits of the keyword in the
  // document's text, in order: true when there is at least one. *cut is
  // set when the reader stopped at kMaxDocumentHits and more may follow.
  // Reads under the same limits, heartbeat and filter as DocumentHolds.
  bool DocumentHits(const std::string& path, std::vector<DocumentHit>* hits, bool* cut);

  // Archives, read member by member by the reader (never in this process:
  // ScopedDocumentReaders does not cover them). Begins reading the regular
  // file at `path` as an archive; false when it is no regular file, cannot
  // be opened or no reader takes it (ArchiveEnded() then tells kUnreadable,
  // or kStopped). Then NextMember until it says false, answering each
  // member with WantMember, and reading a wanted member's content through
  // ReadMember. One archive at a time; no document is read meanwhile. The
  // reader's processor time per document holds for the whole archive.
  // `smallWhole`: the content of most members will be wanted, and small
  // ones come with it at once (WantMember then sends nothing back).
  bool BeginArchive(const std::string& path, bool smallWhole = false);
  // The next member that is a regular file; false at the archive's end.
  bool NextMember(ArchiveMember* member);
  // Answers the member NextMember gave: its content is wanted or not (an
  // encrypted member's content never comes), and whether its text as a
  // document of the format its name tells is to be searched for the keyword
  // (then asked of MemberDocumentHolds, after the content). False when the
  // reader is gone.
  bool WantMember(bool wantContent, bool wantDocument = false);
  // True when the member whose document was asked for holds the keyword in
  // its text: read by the reader from a copy in memory (at most
  // kMaxMemberInMemoryBytes), false for a larger one, one that cannot be
  // read as its format, or an encrypted one. What is left of the content
  // is passed over first.
  bool MemberDocumentHolds();
  // Up to `count` bytes of the wanted member's content; 0 at its end, -1
  // when it was cut short (unreadable, a bound, the reader gone).
  std::int64_t ReadMember(char* buffer, std::size_t count);
  // How the reading of the latest archive ended; kStopped while it goes
  // on.
  ArchiveEnd ArchiveEnded() const { return archive_.end; }
  // Ends the archive's reading early, the reader with it.
  void AbandonArchive();

  // `keepGoing` is called about every 20 ms while DocumentHolds waits for
  // the reader (not when the answer comes sooner). When it returns false
  // the reader is killed at once and DocumentHolds returns false; the next
  // document starts a fresh reader. Empty: the wait is never cut short but
  // by the limits.
  void SetHeartbeat(std::function<bool()> keepGoing);

  // Applies to readers started from now on and to the documents after
  // this call.
  void SetReaderLimits(const ReaderLimits& limits);

  // The reader program to start; DefaultReaderProgram() unless set.
  void SetReaderProgram(const std::string& path);

  // What this search shares with its siblings; its own unless shared.
  DocumentReadings& Readings() { return *readings_; }
  const DocumentReadings& Readings() const { return *readings_; }
  void ShareReadings(std::shared_ptr<DocumentReadings> readings);

  // A search of the same keyword, rules, program and limits that shares
  // this one's readings, without a heartbeat: for another thread.
  std::unique_ptr<DocumentTextSearch> Sibling() const;

  // True when documents are read by the readers linked into this process
  // (ScopedDocumentReaders), which serve one thread only.
  static bool ReadsInProcess();

  // The running reader's process id; 0 when none runs.
  pid_t ReaderProcessId() const { return reader_.pid; }
  // Readers started so far, ready or not.
  int ReaderStarts() const { return readerStarts_; }
  // The signal that ended the last reader to end (SIGKILL for one this side
  // killed, SIGSYS for one the system-call filter killed); 0 when it exited
  // or none has ended.
  int LastReaderEndSignal() const { return lastEndSignal_; }

 private:
  struct Reader {
    pid_t pid = 0;
    int channel = -1;
    clockid_t cpuClock = 0;
    bool hasCpuClock = false;
    std::uint64_t addressSpaceBytes = 0;
    std::string keyword;  // as the reader has it
    TextRules rules;      // as the reader has them
  };
  enum class WaitEnd { kMessage, kGone, kOverBudget, kStopped };
  // When the reader began on the document at hand, by its own processor
  // clock and the wall clock.
  struct Budget {
    double cpuStart;
    std::chrono::steady_clock::time_point wallStart;
  };

  // Opens the regular file at `path` as a document of its extension's
  // format and runs `read` on it with that format and its size; false for
  // any other file or when `read` says so.
  bool ReadDocumentAt(const std::string& path,
                      const std::function<bool(int fd, int format, std::uint64_t sizeBytes)>& read);
  // Makes sure the in-process readers have a finder; false when they
  // cannot.
  bool HaveInProcessFinder();
  bool HoldsInProcess(int fd, int format);
  bool HitsInProcess(int fd, int format, std::vector<DocumentHit>* hits, bool* cut);
  // Hands the document to a reader (started when none runs) as a request of
  // `hits` or not; false when no reader takes it.
  bool SendToReader(int fd, int format, std::uint64_t sizeBytes, bool hits);
  bool HoldsInReader(int fd, int format, std::uint64_t sizeBytes);
  bool HitsInReader(int fd, int format, std::uint64_t sizeBytes, std::vector<DocumentHit>* hits, bool* cut);
  // Starts a reader limited to `addressSpaceBytes` and waits until it says
  // it is ready; false (no reader left running) when it cannot, with the
  // reason in *failure unless the heartbeat stopped it.
  bool StartReader(std::uint64_t addressSpaceBytes, WaitEnd* end, ReaderStartFailure* failure);
  // Ends the reader after a document it did not answer: `end` tells whether
  // that was a limit met (not a stop asked for by the heartbeat).
  void EndReaderAfter(WaitEnd end);
  // Waits for the reader's next message within the limits (counted from
  // `budget`, or from now) and the heartbeat.
  Budget StartBudget() const;
  WaitEnd AwaitReader(ReaderMessage* message);
  WaitEnd AwaitReader(ReaderMessage* message, const Budget& budget);
  double ReaderCpuSeconds() const;
  // Kills the reader, if one runs, and collects it; its wait status (0
  // when none ran).
  int EndReader();
  void FreeFinder();

  // The archive being read.
  struct ArchiveState {
    bool open = false;          // its members are coming
    bool contentOpen = false;   // a wanted member's content is coming
    bool contentWhole = false;  // that content ended whole
    bool documentPending = false;  // the answer for its document is to come
    bool memberAlong = false;   // the member NextMember gave came with its content
    // Small members that came together, not yet given by NextMember.
    std::vector<SmallArchiveMember> smallMembers;
    std::size_t smallAt = 0;
    std::string content;        // received and not yet read
    std::size_t contentAt = 0;
    double cpuStart = 0;
    ArchiveEnd end = ArchiveEnd::kStopped;
  };
  // Waits for the archive's next message within the budget; false (the
  // reading ended, `archive_.end` says how) when none came.
  bool AwaitArchive(ReaderMessage* message);
  void EndArchive(ArchiveEnd end, bool endReader);

  std::string keyword_;
  TextRules rules_;
  std::function<bool()> keepGoing_;
  ArchiveState archive_;
  bool pendingEncrypted_ = false;  // the member NextMember gave last
  ReaderLimits limits_;
  std::string program_;
  Reader reader_;
  int readerStarts_ = 0;
  int lastEndSignal_ = 0;
  bool reading_ = false;  // inside DocumentHolds
  // The document at hand was handed to a reader; it met a limit there.
  bool handed_ = false;
  bool metLimit_ = false;
  std::shared_ptr<DocumentReadings> readings_;
  // The in-process readers a finder came from, and the finder.
  const DocumentReaders* readers_ = nullptr;
  void* finder_ = nullptr;
};

}  // namespace kop
