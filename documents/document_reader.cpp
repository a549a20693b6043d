#include "documents/document_reader.h"

#include <sys/stat.h>

#include <new>

#include "documents/pdf_text.h"
#include "documents/text_finder.h"
#include "documents/zip_text.h"

namespace kop {
namespace {

void* NewFinder(const char* utf8Keyword, std::size_t lengthBytes) {
  try {
    return new TextFinder(std::string_view(utf8Keyword, lengthBytes));
  } catch (...) {
    return nullptr;
  }
}

int DocumentHolds(void* finder, int fd, int format) {
  auto* textFinder = static_cast<TextFinder*>(finder);
  try {
    textFinder->Restart();
    const ReadOutcome outcome = ReadDocument(fd, static_cast<DocumentFormat>(format), *textFinder);
    if (textFinder->Found()) return 1;
    return outcome == ReadOutcome::kUnreadable ? -1 : 0;
  } catch (...) {
    // Out of memory, or a library that throws: the document is passed by.
    return textFinder->Found() ? 1 : -1;
  }
}

void FreeFinder(void* finder) { delete static_cast<TextFinder*>(finder); }

constexpr DocumentReaders kReaders = {NewFinder, DocumentHolds, FreeFinder};

}  // namespace

ReadOutcome ReadDocument(int fd, DocumentFormat format, TextSink& sink) {
  struct stat facts;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return ReadOutcome::kUnreadable;
  if (format == DocumentFormat::kPdf) return ReadPdfDocument(fd, sink);
  return ReadZipDocument(fd, format, sink);
}

const DocumentReaders* LinkedDocumentReaders() { return &kReaders; }

}  // namespace kop
