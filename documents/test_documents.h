// Test support: small documents of each format made on the spot, the
// zip-based ones with the same zip library the readers use, PDFs written by
// hand.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kop::test {

using Parts = std::vector<std::pair<std::string, std::string>>;  // name, content

struct ZipOptions {
  bool encrypted = false;  // every entry AES-256 encrypted
  int level = 6;           // deflate level
};

// A zip archive of `parts`, in that order, as bytes.
std::string ZipArchive(const Parts& parts, const ZipOptions& options = {});

// How WriteStoredArchive lays out an archive.
struct StoredArchiveShape {
  std::uint64_t emptyEntries = 0;  // empty entries after the parts, named e/0, e/1...
  // With a zip64 end record and its locator before the end record, whose
  // counts then hold 0xFFFF. Without, the end record keeps the number of
  // entries modulo 65 536, as some writers do past that many.
  bool zip64 = false;
  std::string comment;  // the archive comment
};

// Writes a zip archive of `parts` (stored, in that order) and the empty
// entries of `shape` to `out`, the zip structures written by hand so that
// an archive of a million entries takes a moment. A failing write shows in
// the stream's state.
void WriteStoredArchive(std::ostream& out, const Parts& parts, const StoredArchiveShape& shape = {});

// The parts of a word-processing document whose body holds `bodyXml`
// (w:p elements and such, prefix w), plus `extra` parts.
Parts WordParts(const std::string& bodyXml, const Parts& extra = {});
// A part of the main word-processing namespace with root `root` (such as
// "w:hdr") holding `innerXml`.
std::string WordPart(const std::string& root, const std::string& innerXml);
// A spreadsheet: shared strings (si elements) and one sheet (sheetData
// content, prefix-free).
Parts SpreadsheetParts(const std::string& sharedStringsXml, const std::string& sheetDataXml);
// A presentation: slides and notes (the txBody content, prefix a), one per
// entry, numbered from 1.
Parts PresentationParts(const std::vector<std::string>& slides, const std::vector<std::string>& notes);
// An OpenDocument: content.xml's office:body content and styles.xml's
// office:master-styles content (prefixes office, text, table, style,
// draw, presentation).
Parts OpenDocumentParts(const std::string& mimeType, const std::string& bodyXml,
                        const std::string& masterStylesXml = "");

// A PDF with one page per text (UTF-8; each character drawn as its own
// glyph of a font whose ToUnicode map gives the character back). With
// `locked`, the document needs a user password that is not empty.
std::string PdfDocument(const std::vector<std::string>& pageTexts, bool locked = false);

// Hostile documents, small on disk and costly to read:
// a PDF whose one page saves the graphics state `saves` times without
// restoring it (each save a copy of the state);
std::string NestedStatesPdf(std::size_t saves);
// a PDF of `pages` pages whose contents are one compressed stream, listed
// `repeats` times, of `contentBytes` bytes of `operators` lines (font F1 is
// Helvetica): drawn text (kDrawnText) costs the reader time and memory,
// paths (kDrawnPaths) time alone;
std::string RepeatedContentsPdf(const std::string& operators, std::size_t contentBytes, std::size_t repeats,
                                std::size_t pages);
constexpr char kDrawnText[] = "BT /F1 12 Tf 72 720 Td (repeated words) Tj ET";
constexpr char kDrawnPaths[] = "72 720 m 540 72 l S";
// a word-processing document whose one paragraph carries an attribute of
// `attributeBytes` bytes before its text "after the attribute".
std::string WordDocumentWithLongAttribute(std::size_t attributeBytes);

// The kinds of archive MadeArchive writes: archives of several members, and
// a single compressed file (its one member named as given, where the
// format keeps a name).
enum class ArchiveKind {
  kZip,
  kSevenZip,
  kTar,
  kTarGz,
  kTarBz2,
  kTarXz,
  kTarZst,
  kCpio,
  kIso,
  kGz,
  kBz2,
  kXz,
  kZst
};
// An archive of `members` (regular files, in that order) of `kind`, as
// bytes, written with libarchive.
std::string MadeArchive(ArchiveKind kind, const Parts& members);

}  // namespace kop::test
