// The hits of a keyword in one file, each with the text around it, for a
// viewer and for `kopsou search --lines`. Found by the search's own matcher
// (KeywordMatcher's forms, KeywordScanner's scan, the document readers'
// finder), so a file the search lists has a hit here unless it was listed
// for its name alone, and a file it does not list has none. Reads lazily, in
// bounded memory: the first hit near the start of a 4 GiB file comes at
// once, the holes of a sparse file are skipped as the search skips them, and
// memory stays within about a MiB whatever the file's size. A document's
// text is read by the reader process (platform/document_text.h), never in
// the caller's.
// Showing the hits (escaping, highlighting, labels on screen) is the
// caller's; kop::CutUtf8AroundSpan (platform/code_page.h) cuts a text that
// grew in showing back around its hit.
//
// How the two consumers use it:
//
//   KeywordHitFinder finder(codePage, forms);   // once; keeps its reader process
//   finder.Open(path, keyword, rules);          // per file
//   KeywordHit hit;
//   while (finder.Next(options, &hit) == HitStep::Found) show(hit);
//
// A viewer that counts every hit first ("第N处，共M处") asks with
// `options.withText = false` (a scan, nothing read twice), keeps the hits,
// and fills in the text of the one it shows with Describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/document_text.h"
#include "search/keyword_matcher.h"

namespace kop {

class ReadableFile;

// The byte form in which a hit matched (KeywordMatcher's forms).
enum class HitForm {
  Own,    // the keyword's bytes in the search's code page
  Wide,   // its UTF-16LE bytes
  Other,  // its bytes in the other 8-bit encoding: 936 under UTF-8, UTF-8 under 936
};

// How shown text was decoded into UTF-8.
enum class TextEncoding { Utf8, Gbk936, Utf16Le };

// What a hit's number counts, and so how it is labelled (HitLabel).
enum class HitLocation {
  Line,       // a line of a text file: "12"
  Offset,     // a byte offset in a binary file: "@4096"
  Page,       // a page of a PDF: "p2"
  Paragraph,  // a paragraph of another document (a line of its text: a
              // paragraph, a table cell, a slide's text line): "¶7"
};

// The longest text shown for one line, in UTF-8 bytes: a longer line is cut
// around its hit.
constexpr std::size_t kMaxHitTextBytes = 4096;
// What ReadFileHead shows of a file.
constexpr std::size_t kFileHeadBytes = 64 * 1024;
// How much of a file's start decides whether it is binary.
constexpr std::size_t kBinaryProbeBytes = 8 * 1024;
// How often the finder asks its keep-going hook between reads: after this
// much work, a hit found counting one unit, a hit described (up to
// 2 * (2 * kMaxHitTextBytes + 8) bytes read and decoded) kDescribedHitWork.
constexpr std::size_t kHitWorkBetweenAsks = 4096;
constexpr std::size_t kDescribedHitWork = 64;

// One line as shown.
struct ShownLine {
  // 1-based line number; 0 where lines are not counted (a binary file's
  // printable run, a document's text).
  std::uint64_t number = 0;
  // The file's bytes decoded for this line: [startOffset, endOffset), line
  // end left out (the text shows fewer of them where it is cut). Both 0 for
  // a document's text.
  std::uint64_t startOffset = 0;
  std::uint64_t endOffset = 0;
  // UTF-8. Line ends are left out; other control characters (tab, a lone
  // CR, NUL) stay as they are, for the caller to show or escape. Bytes that
  // do not decode are U+FFFD.
  std::string text;
  bool cutBefore = false;  // the line starts before what is shown
  bool cutAfter = false;   // the line goes on after what is shown
};

// Where a hit's bytes lie in a raw file.
struct HitPlace {
  std::uint64_t offset = 0;     // of the first matched byte
  std::uint32_t sizeBytes = 0;  // the matched form's length
  HitForm form = HitForm::Own;
  // 1-based: the line ends before `offset`, plus one. A line ends at LF, in
  // the form's own encoding: byte 0x0A for the 8-bit forms, the UTF-16LE
  // unit 0x000A (aligned as the hit is) for the wide form. CR LF is one line
  // end (the CR is left out of the text); a lone CR ends no line.
  std::uint64_t lineNumber = 1;
};

// A hit and the text around it.
struct KeywordHit {
  HitLocation location = HitLocation::Line;
  // The line number, the byte offset, the page or the paragraph, as
  // `location` says.
  std::uint64_t number = 0;
  // A raw file's hit (Line, Offset); all zero for a document's hit.
  HitPlace place;
  // For a document's hit: which of the finder's document hits this is (for
  // Describe); 0 otherwise.
  std::size_t documentIndex = 0;

  // The following are filled when text was asked for (HitOptions::withText)
  // or by Describe.
  bool described = false;
  // UTF-16LE for the wide form, the other encoding for the other form, the
  // search's code page for its own form; but an ASCII keyword has the same
  // bytes in both 8-bit encodings, and its line is decoded as UTF-8 when it
  // decodes so, else as code page 936 when it decodes so, else in the
  // search's code page. A document's text is UTF-8.
  TextEncoding encoding = TextEncoding::Utf8;
  // The line holding the hit. A hit whose keyword holds a line end shows
  // the lines it covers as one, the line end inside kept. A binary file
  // shows the run of printable characters around the hit instead (lines
  // before and after stay empty).
  ShownLine line;
  // The matched keyword within line.text, as UTF-8 byte offsets.
  std::size_t spanBegin = 0;
  std::size_t spanEnd = 0;
  // Up to HitOptions::linesBefore and linesAfter whole lines around it, in
  // file order, each cut to maxLineBytes at its far end from the hit (a
  // line before keeps its end, a line after its start); fewer at the file's
  // start or end, or where a line reaches beyond what is read around a hit,
  // (2 * maxLineBytes + 8) * (lines + 1) bytes on each side (lines at most
  // 64): the farthest line then shows cut. A binary file has none.
  std::vector<ShownLine> before;
  std::vector<ShownLine> after;
};

struct HitOptions {
  // False: only where the hit lies (location, number, place); nothing is
  // read but the scan. Describe fills in the text later.
  bool withText = true;
  std::size_t linesBefore = 0;
  std::size_t linesAfter = 0;
  // At most kMaxHitTextBytes.
  std::size_t maxLineBytes = kMaxHitTextBytes;
};

enum class HitStep {
  Found,       // *hit holds the next hit
  End,         // no more hits
  Stopped,     // the keep-going hook said stop
  CannotRead,  // a read failed, or the file shrank while read
};

// The labels of --lines: "12", "@4096", "p2", "¶7" (UTF-8).
std::string HitLabel(const KeywordHit& hit);

// Finds the hits of one keyword in one file after another. One thread at a
// time; reuse one finder for many files (its buffer and reader process are
// kept).
class KeywordHitFinder {
 public:
  // `codePage` and `forms` as the search's (Tkopkuisou's); with
  // `insideDocuments` false, documents are taken as raw bytes alone (as
  // --no-documents searches them).
  KeywordHitFinder(CodePage codePage, KeywordForms forms, bool insideDocuments = true);
  ~KeywordHitFinder();
  KeywordHitFinder(const KeywordHitFinder&) = delete;
  KeywordHitFinder& operator=(const KeywordHitFinder&) = delete;

  // Starts on the regular file at `path` for `keyword` (not empty; in the
  // code page) under `rules`, as the search's matcher takes them: a whole
  // word only, letter case, a regular expression (its hits are its matches,
  // each highlighted whole), the pinyin rule for the name. A document (.docx .xlsx .pptx .odt .ods .odp .pdf,
  // when inside documents) is read here, by the reader process, whole (up to kMaxDocumentHits hits);
  // when its text holds the keyword, those hits are the file's, else its raw bytes' hits are, as the search
  // tests the raw bytes first and the text after; the call waits for the reader, within its limits and the
  // keep-going hook. Any other file is only opened. False when the file cannot be opened (missing, not a
  // regular file, no permission); the finder then yields End.
  bool Open(const std::string& path, const std::string& keyword, const KeywordRules& rules = KeywordRules());

  // As Open, on the content of a member of an archive held in memory:
  // `name` is the member's path (its last part takes the name test), and
  // its bytes are scanned as a raw file's are, a document's included.
  bool OpenContent(const std::string& name, std::string content, const std::string& keyword,
                   const KeywordRules& rules = KeywordRules());

  // The next hit in file order (a document's in the order of its text).
  // Hits do not overlap: the scan goes on after a hit's last byte. With options.withText, the text around it
  // is read too.
  HitStep Next(const HitOptions& options, KeywordHit* hit);

  // The first hit of the next line that holds one, described as `options`
  // ask: a listing of lines (`kopsou search --lines`) gets one hit a line
  // however many it holds. The line's later hits are passed over, at the
  // scan's cost alone: those of the same line of a text file (its number),
  // of the same line of a document's text (its paragraph); in a binary file,
  // which has no lines, those before the end of the printable text read
  // around the hit before (its line.endOffset). The same steps as Next
  // otherwise.
  HitStep NextLine(const HitOptions& options, KeywordHit* hit);

  // Fills the text of a hit this finder yielded for the open file (kept
  // from a Next without text). False when it cannot be read any more (the
  // file shrank or a read failed).
  bool Describe(const HitOptions& options, KeywordHit* hit);

  // The name test of the search on the open file's name: true when the
  // search lists it for its name whatever its content.
  bool NameHolds() const { return nameHolds_; }
  // True when the open file is binary: its first kBinaryProbeBytes hold a
  // NUL byte and do not read as UTF-16LE text (IsBinaryStart).
  bool IsBinary() const { return binary_; }
  // True when the hits come from a document's text.
  bool FromDocumentText() const { return !documentHits_.empty(); }
  // For a document's hits: the reader stopped at kMaxDocumentHits, so
  // more may follow that are not given.
  bool DocumentHitsCut() const { return documentHitsCut_; }
  // The size the open file had when opened.
  std::uint64_t SizeBytes() const;

  // Asked before every piece read, while the reader process reads a
  // document, and between hits as they mount up (every kHitWorkBetweenAsks
  // units of work: a hit found is one, a hit described kDescribedHitWork),
  // so that a piece full of hits cannot keep it waiting: false ends the scan
  // with Stopped (the reader is killed). May be empty.
  void SetKeepGoing(std::function<bool()> keepGoing);

  // The reader process of documents, for its limits and program
  // (platform/document_text.h).
  DocumentTextSearch& Documents() { return *documents_; }

  class Scan;

 private:
  void Close();
  void Prepare(const std::string& keyword, const KeywordRules& rules);
  // The scan of the open file's raw bytes.
  void StartRawScan();
  bool DescribeRaw(const HitOptions& options, KeywordHit* hit);

  CodePage codePage_;
  bool insideDocuments_;
  KeywordMatcher matcher_;
  std::string keyword_;  // as prepared in matcher_
  KeywordRules rules_;   // as prepared in matcher_
  bool prepared_ = false;
  // An ASCII keyword, whose 8-bit lines are decoded as whichever encoding
  // they read as; a pattern's hits decode as the reading that matched.
  bool keywordIsAscii_ = true;
  std::function<bool()> keepGoing_;
  std::unique_ptr<DocumentTextSearch> documents_;
  std::unique_ptr<ReadableFile> file_;
  std::unique_ptr<Scan> scan_;
  bool nameHolds_ = false;
  bool binary_ = false;
  std::vector<DocumentHit> documentHits_;
  std::size_t nextDocumentHit_ = 0;
  bool documentHitsCut_ = false;
  // Work done since the keep-going hook was last asked.
  std::size_t workSinceAsked_ = 0;
  // The line NextLine last gave: its location and number (a document's
  // paragraph), and in a binary file the end of the text shown.
  bool haveLine_ = false;
  HitLocation lineLocation_ = HitLocation::Line;
  std::uint64_t lineNumber_ = 0;
  std::uint64_t lineShownEnd_ = 0;
};

// The start of a file as a viewer shows it with an empty keyword.
struct FileHead {
  TextEncoding encoding = TextEncoding::Utf8;
  bool binary = false;
  // A text file: its lines within the first kFileHeadBytes (numbered, the
  // last one cut where the bytes end). A binary file: its runs of at least
  // four printable characters there, as ASCII or UTF-8 text (number 0,
  // offsets set).
  std::vector<ShownLine> lines;
  bool cut = false;  // the file goes on after what is shown
};

// Reads the first `maxBytes` of the regular file at `path` and decodes them
// as the hits are decoded: a UTF-8 or UTF-16LE byte order mark decides (and
// is left out); else NUL bytes in the first kBinaryProbeBytes make it
// UTF-16LE text when they read as such, binary otherwise; else it is UTF-8
// when it decodes as UTF-8, code page 936 when it decodes as that, else
// `codePage`. nullopt when the file cannot be opened or read.
std::optional<FileHead> ReadFileHead(const std::string& path, CodePage codePage,
                                     std::size_t maxBytes = kFileHeadBytes);

// As ReadFileHead, on a file's first bytes `bytes` (a member's, read into
// memory); `cut`: the file goes on after them.
FileHead HeadOfBytes(std::string bytes, bool cut, CodePage codePage);

// True when `start` (a file's first bytes, up to kBinaryProbeBytes) holds
// a NUL byte and does not read as UTF-16LE text: a byte order mark FF FE,
// or else no unit 0x0000 and no unpaired surrogate (a unit the end cuts
// excepted).
bool IsBinaryStart(const std::string& start);

}  // namespace kop
