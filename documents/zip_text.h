// The text of the zip-based office documents (Office Open XML and
// OpenDocument): picks the parts that hold text, in reading order, and
// reads them through the XML reader, within fixed bounds whatever the
// archive claims.
#pragma once

#include <cstddef>
#include <cstdint>

#include "documents/text_sink.h"
#include "platform/document_text.h"

namespace kop {

// An archive whose end records declare more entries or a larger central
// directory than these is not read at all: the zip library would hold the
// whole central directory in memory.
struct ZipBounds {
  // Inflated bytes read from all parts together; reading ends there.
  std::uint64_t inflatedBytes = 256ull << 20;
  // Entries of an archive.
  std::uint64_t entries = 10000;
  // Bytes of its central directory: some 400 an entry, where an entry of
  // an office document takes 50 to 200.
  std::uint64_t centralDirectoryBytes = 4u << 20;
};

// The parts read, by format (numbered parts in the order of their numbers):
// word processing: word/document.xml, word/header*.xml, word/footer*.xml,
// word/footnotes.xml, word/endnotes.xml; spreadsheet: xl/sharedStrings.xml,
// xl/worksheets/sheet*.xml; presentation: ppt/slides/slide*.xml,
// ppt/notesSlides/notesSlide*.xml; OpenDocument: content.xml, styles.xml
// (headers and footers).
//
// Reads the document in the open file `fd` (not taken over, not closed).
// kUnreadable when it is no zip archive, it is beyond `bounds` in entries or
// central directory bytes, a part it needs is encrypted, corrupt or not
// well-formed XML, or it has no part with text.
ReadOutcome ReadZipDocument(int fd, DocumentFormat format, TextSink& sink,
                            const ZipBounds& bounds = ZipBounds());

// The same for a document in memory.
ReadOutcome ReadZipDocumentBytes(const void* data, std::size_t sizeBytes, DocumentFormat format,
                                 TextSink& sink, const ZipBounds& bounds = ZipBounds());

}  // namespace kop
