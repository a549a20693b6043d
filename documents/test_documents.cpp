/*
 * Builds test inputs in memory: zip archives through libzip or written field by field, the parts
 * of word-processing, spreadsheet, presentation and OpenDocument packages, PDFs assembled object
 * by object, and archives of other formats through libarchive. The part builders return name and
 * content pairs (Parts) that ZipArchive or MadeArchive packs. Every PDF builder ends in
 * PdfOfObjects, which numbers the objects in order and writes the cross-reference table.
 * WriteStoredArchive alone streams to a std::ostream, through ZipWriter, so a large archive never
 * has to be held whole. No state is kept between calls.
 */
#include "documents/test_documents.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace kop::test {
namespace {

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kWordNamespace[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Decodes one UTF-8 character at *pos and moves *pos past it, judging the length only by the lead
// byte. For example, the bytes C3 A9 take the second branch: ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F)
// = 0xC0 | 0x29 = 0xE9, with length 2.
char32_t NextCharacter(const std::string& text, std::size_t* pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[*pos + i]); };
  const unsigned char lead = byte(0);
  char32_t c;
  std::size_t length;
  if (lead < 0x80) {
    c = lead, length = 1;
  } else if (lead < 0xE0) {
    c = ((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu), length = 2;
  } else if (lead < 0xF0) {
    c = ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu), length = 3;
  } else {
    c = ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
    length = 4;
  }
  *pos += length;
  return c;
}

// Masks to 16 bits and prints four upper-case hex digits, zero-padded, so every glyph code and
// UTF-16 unit has the same width in a PDF hex string.
std::string Hex16(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

// Bitwise CRC over the bytes, starting from all ones and inverted at the end; `0u - (crc & 1u)` is
// all ones when the low bit is set and zero otherwise, so the constant is XORed in only on those
// shifts.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Little-endian fields gathered in a buffer that goes out a megabyte at a
// time.
class ZipWriter {
 public:
  // Holds a reference to `out`, which must outlive the writer; the destructor writes whatever is
  // still buffered.
  explicit ZipWriter(std::ostream& out) : out_(out) {}
  ~ZipWriter() { Flush(); }
  // Appends the low `bytes` bytes of `value`, least significant first, so a value wider than the
  // field is cut to its low bytes. Only the string overload flushes.
  void Put(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) buffer_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  void Put(const std::string& bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= (1u << 20)) Flush();
  }
  // The absolute position of the next byte: what was written plus what is buffered. Headers use it
  // to record where each entry starts.
  std::uint64_t Offset() const { return written_ + buffer_.size(); }

 private:
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    written_ += buffer_.size();
    buffer_.clear();
  }
  std::ostream& out_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

// Characters below 0x10000 are one unit; others become a surrogate pair. For example, 0x1F600
// gives v = 0xF600, so 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00, or "D83DDE00".
std::string Utf16Hex(char32_t c) {
  if (c < 0x10000) return Hex16(static_cast<unsigned>(c));
  const char32_t v = c - 0x10000;
  return Hex16(0xD800 + (v >> 10)) + Hex16(0xDC00 + (v & 0x3FF));
}


// A PDF of `objects` (object n is objects[n - 1], the catalog first) with
// its cross-reference table; `trailerExtra` goes into the trailer.
std::string PdfOfObjects(const std::vector<std::string>& objects, const std::string& trailerExtra) {
  // The first line names the format; the second line is kept as written.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Each offset is taken before its object is appended, so it points at the "n 0 obj" line that
    // the cross-reference entry must name.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // One more entry than there are objects: entry 0 is the free head of the list, which is also why
  // /Size is objects.size() + 1.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes (a ten-digit offset, a five-digit generation, "n" and the
    // line end), as the cross-reference table's fixed layout requires.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A PDF stream object of `data` compressed with FlateDecode.
std::string DeflatedStream(const std::string& data) {
  // compressBound gives the worst-case size; compress2 at level 9 then lowers packedBytes to the
  // size actually used, and the string is cut to it so /Length matches the data.
  uLongf packedBytes = compressBound(static_cast<uLong>(data.size()));
  std::string packed(packedBytes, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedBytes,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9) != Z_OK) {
    throw std::runtime_error("cannot compress a PDF stream");
  }
  packed.resize(packedBytes);
  return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
         "\nendstream";
}

}  // namespace

std::string ZipArchive(const Parts& parts, const ZipOptions& options) {
  zip_error_t error;
  zip_error_init(&error);
  // The target is an empty growable buffer; zip_source_keep takes an extra reference so that it
  // survives zip_close, which releases the archive, and the written bytes can be read back from it
  // below.
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot make a zip archive");
  for (const auto& [name, content] : parts) {
    // `parts` is held by reference for the whole call, through zip_close, where the added data are
    // written.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("cannot add " + name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(options.level));
    // With `encrypted`, every entry uses AES-256 under one fixed password; any failure to add or
    // encrypt an entry throws.
    if (options.encrypted &&
        zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0) {
      throw std::runtime_error("cannot encrypt " + name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the zip archive");
  zip_stat_t facts;
  // The archive exists only in the kept source: its size comes from the stat, and its bytes are
  // read back whole before the source is released.
  zip_source_stat(target, &facts);
  std::string bytes(facts.size, '\0');
  zip_source_open(target);
  zip_source_read(target, bytes.data(), bytes.size());
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  return bytes;
}

// Writes a zip of stored entries by hand: the parts first, then `shape.emptyEntries` empty entries
// named e/0, e/1, ..., then the central directory and the end records. Empty entries are generated
// afresh on each pass instead of being kept, so their number can be very large.
void WriteStoredArchive(std::ostream& out, const Parts& parts, const StoredArchiveShape& shape) {
  ZipWriter zip(out);
  const std::uint64_t count = parts.size() + shape.emptyEntries;
  // Entry i: its name and its content.
  const auto entry = [&](std::uint64_t i, std::string* name, const std::string** content) {
    // Shared by every empty entry; being static, the pointer handed out stays valid after the
    // lambda returns.
    static const std::string kEmpty;
    if (i < parts.size()) {
      *name = parts[i].first;
      *content = &parts[i].second;
    } else {
      *name = "e/" + std::to_string(i - parts.size());
      *content = &kEmpty;
    }
  };
  // The fields from "version needed" to the extra-field length have the same layout in the local
  // header and in the central directory, so both passes write them through this one lambda.
  const auto header = [&](const std::string& name, const std::string& content) {
    zip.Put(20, 2);    // version needed
    zip.Put(0, 2);     // flags
    zip.Put(0, 2);     // stored
    zip.Put(0, 2);     // time
    zip.Put(0x21, 2);  // date: 1980-01-01
    zip.Put(Crc32(content), 4);
    zip.Put(content.size(), 4);
    zip.Put(content.size(), 4);
    zip.Put(name.size(), 2);
    zip.Put(0, 2);  // extra field
  };
  std::vector<std::uint64_t> partOffsets;
  std::uint64_t emptyStart = 0;
  std::string name;
  const std::string* content;
  for (std::uint64_t i = 0; i < count; ++i) {
    entry(i, &name, &content);
    // Only the parts' offsets are kept. Empty entries are packed back to back from emptyStart, and
    // the second pass works their offsets out again.
    if (i < parts.size()) partOffsets.push_back(zip.Offset());
    if (i == parts.size()) emptyStart = zip.Offset();
    zip.Put("PK\x03\x04");
    header(name, *content);
    zip.Put(name);
    zip.Put(*content);
  }
  const std::uint64_t directoryOffset = zip.Offset();
  // An empty entry's local record is its 4-byte signature, 26 bytes of fields and its name, with
  // no data, hence 30 + name.size() per entry. For example, after "e/0" the next empty entry
  // starts 33 bytes further on.
  std::uint64_t emptyOffset = emptyStart;
  for (std::uint64_t i = 0; i < count; ++i) {
    entry(i, &name, &content);
    zip.Put("PK\x01\x02");
    zip.Put(20, 2);  // version made by
    header(name, *content);
    zip.Put(0, 2);  // comment
    zip.Put(0, 2);  // disk
    zip.Put(0, 2);  // internal attributes
    zip.Put(0, 4);  // external attributes
    if (i < parts.size()) {
      // Offsets go into 4-byte fields, so only their low 32 bits are kept even when the zip64
      // record is written.
      zip.Put(partOffsets[i], 4);
    } else {
      zip.Put(emptyOffset, 4);
      emptyOffset += 30 + name.size();
    }
    zip.Put(name);
  }
  const std::uint64_t directoryBytes = zip.Offset() - directoryOffset;
  if (shape.zip64) {
    const std::uint64_t recordOffset = zip.Offset();
    zip.Put("PK\x06\x06");
    // The zip64 end record is 56 bytes; its size field leaves out the signature and the field
    // itself, 56 - 12 = 44.
    zip.Put(44, 8);  // the record's size after this field
    zip.Put(45, 2);  // version made by
    zip.Put(45, 2);  // version needed
    zip.Put(0, 4);   // disk
    zip.Put(0, 4);   // disk of the central directory
    zip.Put(count, 8);
    zip.Put(count, 8);
    zip.Put(directoryBytes, 8);
    zip.Put(directoryOffset, 8);
    // The zip64 locator, which points back at the record written above.
    zip.Put("PK\x06\x07");
    zip.Put(0, 4);  // disk of the zip64 end record
    zip.Put(recordOffset, 8);
    zip.Put(1, 4);  // disks
  }
  zip.Put("PK\x05\x06");
  zip.Put(0, 2);  // disk
  zip.Put(0, 2);  // disk of the central directory
  // Without zip64 the count keeps only its low 16 bits: 70000 entries are recorded as 4464. With
  // zip64, the all-ones values defer to the zip64 record.
  const std::uint64_t shortCount = shape.zip64 ? 0xFFFF : count % 0x10000;
  zip.Put(shortCount, 2);
  zip.Put(shortCount, 2);
  zip.Put(shape.zip64 ? 0xFFFFFFFF : directoryBytes, 4);
  zip.Put(shape.zip64 ? 0xFFFFFFFF : directoryOffset, 4);
  zip.Put(shape.comment.size(), 2);
  zip.Put(shape.comment);
}

// Wraps `innerXml` in a root element that declares the w: prefix, preceded by the XML declaration.
std::string WordPart(const std::string& root, const std::string& innerXml) {
  return kXmlDeclaration + ("<" + root + " xmlns:w=\"" + kWordNamespace + "\">") + innerXml + "</" + root +
         ">";
}

// A minimal package: a content-types part with a default for .xml and word/document.xml wrapping
// `bodyXml` in w:body. The `extra` parts follow in their given order.
Parts WordParts(const std::string& bodyXml, const Parts& extra) {
  Parts parts = {
      {"[Content_Types].xml",
       std::string(kXmlDeclaration) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {"word/document.xml", WordPart("w:document", "<w:body>" + bodyXml + "</w:body>")},
  };
  parts.insert(parts.end(), extra.begin(), extra.end());
  return parts;
}

// The worksheet comes before the shared strings in the archive, so a reader meets cell references
// before the strings they point at.
Parts SpreadsheetParts(const std::string& sharedStringsXml, const std::string& sheetDataXml) {
  const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  return {
      {"xl/worksheets/sheet1.xml", kXmlDeclaration + ("<worksheet xmlns=\"" + ns + "\"><sheetData>") +
                                       sheetDataXml + "</sheetData></worksheet>"},
      {"xl/sharedStrings.xml",
       kXmlDeclaration + ("<sst xmlns=\"" + ns + "\">") + sharedStringsXml + "</sst>"},
  };
}

Parts PresentationParts(const std::vector<std::string>& slides, const std::vector<std::string>& notes) {
  const std::string namespaces =
      " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
      " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  // Every slide and every note holds one shape whose text body is the caller's XML as given.
  const auto shape = [](const std::string& textBody) {
    return "<p:cSld><p:spTree><p:sp><p:txBody>" + textBody + "</p:txBody></p:sp></p:spTree></p:cSld>";
  };
  Parts parts;
  // Written out of order: the reader orders slides by their numbers.
  for (std::size_t i = slides.size(); i-- > 0;) {
    parts.push_back({"ppt/slides/slide" + std::to_string(i + 1) + ".xml",
                     kXmlDeclaration + ("<p:sld" + namespaces + ">") + shape(slides[i]) + "</p:sld>"});
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    parts.push_back({"ppt/notesSlides/notesSlide" + std::to_string(i + 1) + ".xml",
                     kXmlDeclaration + ("<p:notes" + namespaces + ">") + shape(notes[i]) + "</p:notes>"});
  }
  return parts;
}

// The mimetype part comes first, followed by content, styles and an empty meta part, all declaring
// the same namespaces.
Parts OpenDocumentParts(const std::string& mimeType, const std::string& bodyXml,
                        const std::string& masterStylesXml) {
  const std::string namespaces =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
      " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\"";
  return {
      {"mimetype", mimeType},
      {"content.xml", kXmlDeclaration + ("<office:document-content" + namespaces + ">") + "<office:body>" +
                          bodyXml + "</office:body></office:document-content>"},
      {"styles.xml", kXmlDeclaration + ("<office:document-styles" + namespaces + ">") +
                         "<office:master-styles>" + masterStylesXml +
                         "</office:master-styles></office:document-styles>"},
      {"meta.xml", kXmlDeclaration + ("<office:document-meta" + namespaces + ">") +
                       "<office:meta/></office:document-meta>"},
  };
}

// One page per entry of `pageTexts`, drawn in a Type0 font with Identity-H encoding, so every
// character becomes a 2-byte glyph code and the ToUnicode map is all that tells a reader which
// character it is.
std::string PdfDocument(const std::vector<std::string>& pageTexts, bool locked) {
  // Glyph numbers from 1, one per distinct character.
  std::map<char32_t, unsigned> glyphs;
  std::vector<std::string> contents;
  for (const std::string& text : pageTexts) {
    // The 14-point leading set with TL is what T* moves down by at each line break.
    std::string content = "BT /F1 12 Tf 72 720 Td 14 TL <";
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t c = NextCharacter(text, &pos);
      // A line break closes the current hex string, shows it, moves to the next line and opens a
      // new string, so a text ending in "\n" leaves an empty string to show.
      if (c == '\n') {
        content += "> Tj T* <";
        continue;
      }
      // The size is read before the insertion, so codes are handed out from 1 in order of first
      // appearance. For example, "aba" gives a→1, b→2 and the string <000100020001>; a repeated
      // character reuses its code.
      auto [at, added] = glyphs.try_emplace(c, static_cast<unsigned>(glyphs.size() + 1));
      content += Hex16(at->second);
    }
    content += "> Tj ET\n";
    contents.push_back(content);
  }
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // The mapping follows character order, not code order, because the map is keyed by character.
  std::vector<std::pair<char32_t, unsigned>> mapping(glyphs.begin(), glyphs.end());
  // Mappings go out in blocks of at most 100, each block headed by its own count; 250 characters
  // give blocks of 100, 100 and 50.
  for (std::size_t from = 0; from < mapping.size(); from += 100) {
    const std::size_t to = std::min(mapping.size(), from + 100);
    cmap += std::to_string(to - from) + " beginbfchar\n";
    for (std::size_t i = from; i < to; ++i) {
      cmap += "<" + Hex16(mapping[i].second) + "> <" + Utf16Hex(mapping[i].first) + ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

  std::vector<std::string> objects;  // object n is objects[n - 1]
  const auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::size_t pages = pageTexts.size();
  // Page i is object 7 + 2i and its content is object 8 + 2i; two pages give kids "7 0 R 9 0 R"
  // and contents 8 and 10.
  const std::size_t firstPage = 7;  // 1 catalog, 2 pages, 3-6 font, 7.. page and content pairs
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(firstPage + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back(
      "<< /Type /Font /Subtype /Type0 /BaseFont /KopsouTest /Encoding /Identity-H"
      " /DescendantFonts [4 0 R] /ToUnicode 5 0 R >>");
  objects.push_back(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /KopsouTest /CIDSystemInfo"
      " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R"
      " /DW 1000 >>");
  objects.push_back(stream(cmap));
  objects.push_back(
      "<< /Type /FontDescriptor /FontName /KopsouTest /Flags 4 /FontBBox [0 0 1000 1000]"
      " /ItalicAngle 0 /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>");
  for (std::size_t i = 0; i < pages; ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R"
        " >> >> /Contents " +
        std::to_string(firstPage + 2 * i + 1) + " 0 R >>");
    // Pages and contents alternate, so `contents[i]` lands at the object number that its page
    // names.
    objects.push_back(stream(contents[i]));
  }
  std::string trailerExtra;
  if (locked) {
    // A standard security handler whose checks the empty password fails.
    const std::string key(64, 'A');
    // The encryption dictionary goes last, so its object number is objects.size() once it has been
    // appended; the trailer refers to it together with a file ID.
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + key + "> /U <" + key + "> /P -44 >>");
    trailerExtra = " /Encrypt " + std::to_string(objects.size()) +
                   " 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
  }
  return PdfOfObjects(objects, trailerExtra);
}

// One page whose content saves the graphics state `saves` times and never restores it, deflated;
// two bytes per "q\n" make the reserve exact.
std::string NestedStatesPdf(std::size_t saves) {
  std::string content;
  content.reserve(saves * 2);
  for (std::size_t i = 0; i < saves; ++i) content += "q\n";
  return PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                       DeflatedStream(content)},
                      "");
}

// The content repeats `operators`, one copy per line, until it reaches at least `contentBytes`:
// "BT ET" with 10 bytes gives two copies, 12 bytes. Object 3 lists object 4 `repeats` times, and
// every page names object 3 as its contents, so each page draws the same stream `repeats` times
// over.
std::string RepeatedContentsPdf(const std::string& operators, std::size_t contentBytes, std::size_t repeats,
                                std::size_t pages) {
  std::string content;
  while (content.size() < contentBytes) content += operators + "\n";
  std::string references;
  for (std::size_t i = 0; i < repeats; ++i) references += "4 0 R ";
  std::string kids;
  // The five fixed objects come first, so page i is object 6 + i.
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(6 + i) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
      "[" + references + "]",
      DeflatedStream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  for (std::size_t i = 0; i < pages; ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>"
        " /Contents 3 0 R >>");
  }
  return PdfOfObjects(objects, "");
}

// A single paragraph whose rsidR attribute is `attributeBytes` characters long, followed by a run
// with short text, packed at level 9 without encryption.
std::string WordDocumentWithLongAttribute(std::size_t attributeBytes) {
  const std::string body = "<w:p w:rsidR=\"" + std::string(attributeBytes, '7') + "\">" +
                           "<w:r><w:t>after the attribute</w:t></w:r></w:p>";
  return ZipArchive(WordParts(body), {false, 9});
}

}  // namespace kop::test

namespace kop::test {

std::string MadeArchive(ArchiveKind kind, const Parts& members) {
  // Names are UTF-8, also where the format stores them as UTF-16.
  const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const locale_t previous = uselocale(utf8);
  archive* writing = archive_write_new();
  int format = 0;
  int filter = ARCHIVE_FILTER_NONE;
  // Each kind picks a format and, where it has one, a compression filter. The single-file kinds
  // use the raw format with a filter.
  switch (kind) {
    case ArchiveKind::kZip:
      format = ARCHIVE_FORMAT_ZIP;
      break;
    case ArchiveKind::kSevenZip:
      format = ARCHIVE_FORMAT_7ZIP;
      break;
    case ArchiveKind::kTar:
      format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
      break;
    case ArchiveKind::kTarGz:
      format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
      filter = ARCHIVE_FILTER_GZIP;
      break;
    case ArchiveKind::kTarBz2:
      format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
      filter = ARCHIVE_FILTER_BZIP2;
      break;
    case ArchiveKind::kTarXz:
      format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
      filter = ARCHIVE_FILTER_XZ;
      break;
    case ArchiveKind::kTarZst:
      format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
      filter = ARCHIVE_FILTER_ZSTD;
      break;
    case ArchiveKind::kCpio:
      format = ARCHIVE_FORMAT_CPIO_SVR4_NOCRC;
      break;
    case ArchiveKind::kIso:
      format = ARCHIVE_FORMAT_ISO9660;
      break;
    case ArchiveKind::kGz:
      format = ARCHIVE_FORMAT_RAW;
      filter = ARCHIVE_FILTER_GZIP;
      break;
    case ArchiveKind::kBz2:
      format = ARCHIVE_FORMAT_RAW;
      filter = ARCHIVE_FILTER_BZIP2;
      break;
    case ArchiveKind::kXz:
      format = ARCHIVE_FORMAT_RAW;
      filter = ARCHIVE_FILTER_XZ;
      break;
    case ArchiveKind::kZst:
      format = ARCHIVE_FORMAT_RAW;
      filter = ARCHIVE_FILTER_ZSTD;
      break;
  }
  archive_write_set_format(writing, format);
  // Rock Ridge extensions for the ISO image.
  if (kind == ArchiveKind::kIso) archive_write_set_option(writing, "iso9660", "rockridge", "1");
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(writing, filter);
  std::string bytes;
  const auto append = [](archive*, void* into, const void* buffer, std::size_t length) -> la_ssize_t {
    static_cast<std::string*>(into)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  // One byte per last block keeps the output from being padded out to a whole block.
  archive_write_set_bytes_in_last_block(writing, 1);
  // Every block written is appended to `bytes` through `append`, which claims to have taken the
  // full length each time.
  archive_write_open2(writing, &bytes, nullptr, append, nullptr, nullptr);
  for (const auto& [name, content] : members) {
    // Each member is a regular file with mode 0644, its exact size, and the same fixed
    // modification time.
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_entry_set_mtime(entry, 1700000000, 0);
    archive_write_header(writing, entry);
    archive_write_data(writing, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writing);
  archive_write_free(writing);
  uselocale(previous);
  freelocale(utf8);
  return bytes;
}

}  // namespace kop::test
