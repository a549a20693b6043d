// The text inside documents that keep it compressed (the zip-based office
// formats and PDF), searched by the document readers: a module beside the
// program, loaded on the first document met so that a search that meets
// none never pays for the libraries behind it. The readers themselves live
// in documents/.
#pragma once

#include <cstddef>
#include <string>

namespace kop {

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

// The readers' entry points, laid out as plain C so that the module and the
// program agree on them whatever each was built with. No entry throws.
struct DocumentReaders {
  // A finder for `utf8Keyword` (its bytes, not terminated), letter case
  // ignored by Unicode's simple upper-case mapping; nullptr when memory
  // runs out. Freed with freeFinder.
  void* (*newFinder)(const char* utf8Keyword, std::size_t lengthBytes);
  // 1 when the document at `path` (terminated) holds the finder's keyword
  // in its text, 0 when it does not, -1 when it cannot be read as
  // `format`; a hit found before the reading failed still gives 1.
  int (*documentHolds)(void* finder, const char* path, int format);
  void (*freeFinder)(void* finder);
};

// The readers: those a ScopedDocumentReaders installed, else the module
// "kopsou_documents.so" in the program's folder, loaded on the first call.
// nullptr when the module cannot be loaded (tried once per run).
const DocumentReaders* CurrentDocumentReaders();

// Installs `readers` (linked into the program rather than loaded) for its
// lifetime and restores the previous choice.
class ScopedDocumentReaders {
 public:
  explicit ScopedDocumentReaders(const DocumentReaders* readers);
  ~ScopedDocumentReaders();
  ScopedDocumentReaders(const ScopedDocumentReaders&) = delete;
  ScopedDocumentReaders& operator=(const ScopedDocumentReaders&) = delete;

 private:
  const DocumentReaders* previous_;
};

// One keyword searched in document after document. The readers are loaded,
// and the keyword prepared, only when the first document comes.
class DocumentTextSearch {
 public:
  DocumentTextSearch() = default;
  ~DocumentTextSearch();
  DocumentTextSearch(const DocumentTextSearch&) = delete;
  DocumentTextSearch& operator=(const DocumentTextSearch&) = delete;

  // The keyword as UTF-8 bytes.
  void SetKeyword(const std::string& utf8Keyword);

  // True when `path` names a document of a known format whose text holds
  // the keyword. False for any other file, for a document that cannot be
  // read as its format, for an empty keyword and when the readers cannot be
  // loaded.
  bool DocumentHolds(const std::string& path);

 private:
  void FreeFinder();

  std::string keyword_;
  const DocumentReaders* readers_ = nullptr;  // the readers finder_ came from
  void* finder_ = nullptr;
};

}  // namespace kop
