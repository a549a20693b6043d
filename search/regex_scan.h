// The content test of a keyword taken as a regular expression: the file's
// lines, each decoded to UTF-8 as every reading that may apply to it, are
// tried on the pattern (platform/text_regex.h). The readings:
//   - 8-bit lines (ended by the byte LF) as the code page's text and, with
//     all three forms, as the other 8-bit encoding's (936 under UTF-8,
//     UTF-8 under 936); an ASCII line reads alike in both and is tried once;
//   - UTF-16LE lines (ended by the unit 0x000A, units aligned from the
//     file's start) in a file that reads as UTF-16LE text: it begins with
//     FF FE, or its first kWideProbeBytes hold a NUL byte. Other text read
//     as UTF-16LE is a stream of made-up CJK characters that a pattern
//     such as \p{Han} would meet in every file.
// A CR before a line's LF, and a byte order mark at the file's start, are
// no part of a line's text. A line is tried whole up to kMaxRegexLineBytes,
// a longer one in parts of that many bytes. Bytes that do not decode read
// as U+FFFD.
// A line is decoded only when it may hold a match: where the pattern has a
// required text (TextRegex::RequiredText), its forms in each reading's
// bytes are looked for first by the byte scan (KeywordScanner), and the
// lines without one are passed over at the scan's speed.
// The file is read in pieces, as the byte scan reads it, into one buffer;
// memory stays within a line's bound and a piece, whatever the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "search/keyword_scanner.h"

namespace kop {

class ReadableFile;
class TextRegex;

// How much of a file's start tells whether it reads as UTF-16LE text.
constexpr std::size_t kWideProbeBytes = 8 * 1024;

// A pattern prepared for the content of files: its required text in each
// reading's bytes, and the buffer its scans read into.
class RegexContent {
 public:
  // `regex` outlives this. `otherReading`: 8-bit lines are also read as the
  // other 8-bit encoding.
  RegexContent(const TextRegex& regex, CodePage codePage, bool otherReading);
  ~RegexContent();
  RegexContent(const RegexContent&) = delete;
  RegexContent& operator=(const RegexContent&) = delete;

  // Held when a line of the file holds a match; NotHeld when none does;
  // CannotRead when a read fails or the file ends before the size it had
  // when opened and no line read before holds one. Never throws for the
  // file's sake.
  KeywordResult ScanFile(ReadableFile& file);

 private:
  friend class RegexFileScan;

  const TextRegex& regex_;
  CodePage codePage_;
  bool otherReading_;
  // Whether a reading can hold a match at all: the required text has no
  // form in an encoding that lacks one of its characters.
  bool ownPossible_ = true;
  bool otherPossible_ = true;
  bool prefiltered_ = false;       // the pattern has a required text
  // The pattern matches the empty text (x*, ^): a line gives its first
  // match alone, not one at every character.
  bool matchesEmpty_ = false;
  KeywordScanner eightBitForms_;   // its own and other forms
  KeywordScanner wideForm_;        // its UTF-16LE form
  std::size_t eightBitCarry_ = 0;  // the longest 8-bit form less one byte
  std::size_t wideCarry_ = 0;
  std::vector<char> buffer_;
};

// Every match of a RegexContent's pattern in one file, in order of offset
// (ScanHit: the offset and length of the match's bytes in the file, the
// form 0 for the code page's reading, 1 UTF-16LE, 2 the other 8-bit
// encoding; with line counting, the line ends before it, LF bytes or
// aligned 0x000A units). Matches do not overlap: one that begins inside an
// earlier one is passed over. A pattern that matches the empty text gives
// one match a line (a part of a long line) and reading, its first. One scan
// of a RegexContent at a time.
class RegexFileScan {
 public:
  // `firstOnly`: only whether there is a match matters; the scan stops at
  // the first it meets, which need not be the first in the file.
  RegexFileScan(RegexContent& content, ReadableFile& file, bool countLines, bool firstOnly = false);
  ~RegexFileScan();
  RegexFileScan(const RegexFileScan&) = delete;
  RegexFileScan& operator=(const RegexFileScan&) = delete;

  // As FileScan::Next.
  FileScan::Step Next(ScanHit* hit);

 private:
  struct Stream;
  struct Decoded;

  // Reads the next piece behind what the readings still need; false when
  // nothing more can be read.
  bool LoadPiece();
  // Tries the lines of `stream` that the window holds whole.
  void Process(Stream& stream);
  // Tries the line [begin, end) of `stream` (window positions).
  void TryLine(Stream& stream, std::size_t begin, std::size_t end);
  void TryReading(const Decoded& text, int form, std::uint64_t fileOffset, std::uint64_t lineEnds,
                  bool clean);
  // The next hit that no later line can come before; false when none is
  // ready.
  bool Release(ScanHit* hit);

  std::size_t FindLineEnd(const Stream& stream, std::size_t from, std::size_t to) const;
  std::size_t FindLastLineEnd(const Stream& stream, std::size_t from, std::size_t to) const;
  std::uint64_t CountLineEnds(const Stream& stream, std::size_t from, std::size_t to) const;
  std::size_t NextCandidate(const Stream& stream, std::size_t from) const;
  bool IsAligned(const Stream& stream, std::size_t windowPos) const;

  RegexContent& content_;
  ReadableFile& file_;
  bool countLines_;
  bool firstOnly_;
  std::unique_ptr<Stream> eightBit_;
  std::unique_ptr<Stream> wide_;
  bool started_ = false;
  bool final_ = false;   // nothing follows the window
  bool failed_ = false;  // a read failed or the file ended early
  std::uint64_t sizeBytes_ = 0;
  std::uint64_t readBytes_ = 0;
  std::uint64_t windowStart_ = 0;  // the file offset of the window's first byte
  std::size_t windowBytes_ = 0;
  std::uint64_t releasedEnd_ = 0;  // where the last hit handed out ends
  // Reused for every line: decoded text and where each of its bytes came
  // from.
  std::string decoded_;
  std::vector<std::uint32_t> origins_;
  // The hits of the line being tried, and whether its reading decoded
  // every byte.
  struct LineHit {
    ScanHit hit;
    bool clean;
  };
  std::vector<LineHit> lineHits_;
};

}  // namespace kop
