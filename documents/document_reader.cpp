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

int DocumentHits(void* finder, int fd, int format, void (*take)(void* context, const DocumentHit* hit),
                 void* context) {
  const auto documentFormat = static_cast<DocumentFormat>(format);
  TextHitFinder hits(*static_cast<TextFinder*>(finder), documentFormat == DocumentFormat::kPdf, take,
                     context);
  try {
    const ReadOutcome outcome = ReadDocument(fd, documentFormat, hits);
    // A document that fails midway still gives the hits before the fault.
    if (outcome != ReadOutcome::kStopped) hits.Finish();
    if (hits.HitsGiven() > 0) return 1;
    return outcome == ReadOutcome::kUnreadable ? -1 : 0;
  } catch (...) {
    return hits.HitsGiven() > 0 ? 1 : -1;
  }
}

constexpr DocumentReaders kReaders = {NewFinder, DocumentHolds, FreeFinder, DocumentHits};

}  // namespace

ReadOutcome ReadDocument(int fd, DocumentFormat format, TextSink& sink) {
  struct stat facts;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return ReadOutcome::kUnreadable;
  if (format == DocumentFormat::kPdf) return ReadPdfDocument(fd, sink);
  return ReadZipDocument(fd, format, sink);
}

const DocumentReaders* LinkedDocumentReaders() { return &kReaders; }

}  // namespace kop
