#include "documents/document_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

int DocumentHolds(void* finder, const char* path, int format) {
  auto* textFinder = static_cast<TextFinder*>(finder);
  try {
    textFinder->Restart();
    const ReadOutcome outcome = ReadDocument(path, static_cast<DocumentFormat>(format), *textFinder);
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

ReadOutcome ReadDocument(const std::string& path, DocumentFormat format, TextSink& sink) {
  // Non-blocking, so that a FIFO put in a document's place cannot hold the
  // search; it is then turned down as no regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadOutcome::kUnreadable;
  struct stat facts;
  ReadOutcome outcome = ReadOutcome::kUnreadable;
  if (fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode)) {
    if (format == DocumentFormat::kPdf) {
      outcome = ReadPdfDocument(path, sink);
    } else {
      outcome = ReadZipDocument(fd, format, sink);
    }
  }
  close(fd);
  return outcome;
}

const DocumentReaders* LinkedDocumentReaders() { return &kReaders; }

}  // namespace kop
