#include "documents/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>

namespace kop {
namespace {

// Poppler reports every fault of a damaged document on stderr unless told
// otherwise; a search passes such documents by without a word.
void IgnoreMessage(const std::string&, void*) {}

bool Silenced() {
  poppler::set_debug_error_function(IgnoreMessage, nullptr);
  return true;
}

}  // namespace

ReadOutcome ReadPdfDocument(const std::string& path, TextSink& sink) {
  static const bool silenced = Silenced();
  (void)silenced;
  const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  if (!document || document->is_locked()) return ReadOutcome::kUnreadable;
  const int pages = document->pages();
  for (int index = 0; index < pages; ++index) {
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const poppler::byte_array text = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
    if (!sink.Take(std::string_view(text.data(), text.size())) || !sink.Take("\n")) {
      return ReadOutcome::kStopped;
    }
  }
  return ReadOutcome::kRead;
}

}  // namespace kop
