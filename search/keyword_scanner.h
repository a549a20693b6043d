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
#include <string>
#include <vector>

namespace kop {
class ReadableFile;
}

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
};

class KeywordScanner {
 public:
  KeywordScanner();
  ~KeywordScanner();
  KeywordScanner(const KeywordScanner&) = delete;
  KeywordScanner& operator=(const KeywordScanner&) = delete;

  // Sets the forms to look for. Any may be empty (then it never matches); a
  // form that matches the same bytes as an earlier one is looked for once.
  void SetForms(const ScanForm& ansiForm, const ScanForm& wideForm, const ScanForm& otherForm = ScanForm());

  // Held when the file holds a form wholly within its bytes (a hole's bytes
  // being the zeros it reads as), NotHeld when it ends before that;
  // CannotRead when a read fails or the file ends before the size it had
  // when opened. Never throws for the file's sake.
  KeywordResult ScanFile(kop::ReadableFile& file);

  // The same test on bytes in memory: true when they hold a form.
  bool BytesHold(const char* data, std::size_t sizeBytes) const;

  // One form prepared for the scan; defined where the scan lives.
  struct Form;

 private:
  void EnsureBuffer();

  std::vector<Form> forms_;  // at most three, none empty
  std::size_t shortestBytes_ = 0;
  std::size_t carryBytes_ = 0;  // longest form length - 1
  std::size_t carryRoom_ = 0;   // carryBytes_ rounded up to a page
  char* buffer_ = nullptr;      // carryRoom_ + kPieceBytes, page-aligned
};

// The ways the scan can run: 32 and 16 offsets at a time, or one. The
// fastest this processor has is chosen at start; tests and fuzzing force
// each in turn, since any may be the one a user's machine runs.
enum class ScanVariant { Avx2, Sse2, Plain };

// Makes every scanner use `variant` from now on; false, and nothing
// changed, when this processor cannot run it.
bool ForceScanVariant(ScanVariant variant);
