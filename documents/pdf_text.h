// The text of a PDF, page by page, through Poppler: one page is held at a
// time, so a document of thousands of pages costs no more memory than its
// largest page.
#pragma once

#include <string>

#include "documents/text_sink.h"

namespace kop {

// Reads the PDF at `path`, pages separated by a line break. kUnreadable when
// it is no PDF Poppler can open or it needs a password to be read.
ReadOutcome ReadPdfDocument(const std::string& path, TextSink& sink);

}  // namespace kop
