// The text of a PDF, page by page, through Poppler: one page is held at a
// time, so a document of thousands of pages costs no more memory than its
// largest page.
#pragma once


#include "documents/text_sink.h"

namespace kop {

// Reads the PDF in the open regular file `fd` (not closed here), mapped into
// memory whole, pages separated by a line break. kUnreadable when it is no
// PDF Poppler can open, it needs a password to be read, or it is empty or
// 2 GiB or larger.
ReadOutcome ReadPdfDocument(int fd, TextSink& sink);

// Sets up what the PDF library keeps for the process's life (its global
// settings, which it would otherwise make anew, by reading its data folders,
// with each document), so that reading a document later looks up no files
// but those it names.
void PreparePdfReading();

}  // namespace kop
