// One document's text by its format, and the entry points through which the
// program reaches the readers (platform/document_text.h).
#pragma once

#include <string>

#include "documents/text_sink.h"
#include "platform/document_text.h"

namespace kop {

// Reads the text of the document at `path` as `format`. Only a regular file
// is read; anything else, like a document that is not its format, is
// kUnreadable.
ReadOutcome ReadDocument(const std::string& path, DocumentFormat format, TextSink& sink);

// The readers of this unit, for ScopedDocumentReaders or the module's entry.
const DocumentReaders* LinkedDocumentReaders();

}  // namespace kop
