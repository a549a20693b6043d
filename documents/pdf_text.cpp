#include "documents/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

namespace kop {
namespace {

// Poppler reports every fault of a damaged document on stderr unless told
// otherwise; a search passes such documents by without a word.
void IgnoreMessage(const std::string&, void*) {}

bool Silenced() {
  poppler::set_debug_error_function(IgnoreMessage, nullptr);
  return true;
}

// A PDF of one empty page.
std::string EmptyPdf() {
  const char* const objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xrefOffset = pdf.size();
  return pdf + xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xrefOffset) +
         "\n%%EOF\n";
}

ReadOutcome ReadText(poppler::document* document, TextSink& sink) {
  if (document == nullptr || document->is_locked()) return ReadOutcome::kUnreadable;
  const int pages = document->pages();
  for (int index = 0; index < pages; ++index) {
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const poppler::byte_array text = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
    if (!sink.Take(std::string_view(text.data(), text.size())) || !sink.Take("\n")) {
      return ReadOutcome::kStopped;
    }
    sink.EndPage();
  }
  return ReadOutcome::kRead;
}

}  // namespace

ReadOutcome ReadPdfDocument(int fd, TextSink& sink) {
  static const bool silenced = Silenced();
  (void)silenced;
  struct stat facts;
  if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size <= 0 || facts.st_size > INT_MAX) {
    return ReadOutcome::kUnreadable;
  }
  const auto sizeBytes = static_cast<std::size_t>(facts.st_size);
  // Poppler reads from memory only what it needs; the mapping costs
  // address space, not memory.
  void* data = mmap(nullptr, sizeBytes, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return ReadOutcome::kUnreadable;
  ReadOutcome outcome;
  {
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(static_cast<const char*>(data), static_cast<int>(sizeBytes)));
    outcome = ReadText(document.get(), sink);
  }
  munmap(data, sizeBytes);
  return outcome;
}

void PreparePdfReading() {
  static const bool silenced = Silenced();
  (void)silenced;
  // Poppler keeps its global settings while any document lives: this one
  // lives as long as the process, and its text is read once so that the
  // text output is set up too.
  static const std::string bytes = EmptyPdf();
  static poppler::document* const kept =
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()));
  if (kept != nullptr) {
    class Ignore : public TextSink {
     public:
      bool Take(std::string_view) override { return true; }
    } ignore;
    ReadText(kept, ignore);
  }
}

}  // namespace kop
