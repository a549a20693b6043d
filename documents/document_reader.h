// One document's text by its format, and the readers' entry points
// (platform/document_text.h) that the reader process and the tests use.
#pragma once

#include "documents/text_sink.h"
#include "platform/document_text.h"

namespace kop {

// Reads the text of the document in the open file `fd` (not closed here) as
// `format`. Only a regular file is read; anything else, like a document that
// is not its format, is kUnreadable.
ReadOutcome ReadDocument(int fd, DocumentFormat format, TextSink& sink);

// The readers of this unit, for the reader process or ScopedDocumentReaders.
const DocumentReaders* LinkedDocumentReaders();

}  // namespace kop
