// Writes the seed inputs of the fuzz targets: small documents of each
// format (for the zip target) and their XML parts (for the XML target),
// each behind the byte that picks its format.
#include <filesystem>
#include <fstream>
#include <string>

#include "documents/test_documents.h"

namespace {

// Opens and truncates the file, then writes the selector byte directly before the content, so a
// seed is one byte longer than its content.
void Write(const std::filesystem::path& path, char selector, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << selector << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // Anything but exactly two folder arguments exits with 2 before any folder is made.
  if (argc != 3) return 2;
  const std::filesystem::path zipFolder = argv[1], xmlFolder = argv[2];
  std::filesystem::create_directories(zipFolder);
  std::filesystem::create_directories(xmlFolder);
  using kop::test::Parts;
  // The array index is the format byte used below: 0 Word, 1 spreadsheet, 2 presentation, 3
  // OpenDocument text.
  const Parts documents[4] = {
      kop::test::WordParts("<w:p><w:r><w:t>Ärger</w:t><w:tab/></w:r><w:r><w:t> 中文</w:t></w:r></w:p>"
                           "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
                           {{"word/header1.xml", kop::test::WordPart("w:hdr", "<w:p><w:r><w:t>head</w:t></w:r></w:p>")}}),
      kop::test::SpreadsheetParts("<si><r><t>Är</t></r><r><t>ger</t></r><rPh><t>x</t></rPh></si>",
                                  "<row><c t=\"inlineStr\"><is><t>中文</t></is></c></row>"),
      kop::test::PresentationParts({"<a:p><a:r><a:t>Ärger</a:t></a:r><a:br/></a:p>"},
                                   {"<a:p><a:r><a:t>中文</a:t></a:r></a:p>"}),
      kop::test::OpenDocumentParts("application/vnd.oasis.opendocument.text",
                                   "<office:text><text:p>Är<text:span>ger</text:span><text:s text:c=\"3\"/>"
                                   "<text:tab/><text:line-break/>中文<office:annotation><text:p>n</text:p>"
                                   "</office:annotation></text:p></office:text>"),
  };
  for (char format = 0; format < 4; ++format) {
    const Parts& parts = documents[static_cast<int>(format)];
    // A char passed to std::to_string promotes to int, so format 2 names the file "document2".
    Write(zipFolder / ("document" + std::to_string(format)), format, kop::test::ZipArchive(parts));
    int n = 0;
    for (const auto& [name, content] : parts) {
      // Only names that end in ".xml" with something before it become XML seeds; the other parts
      // of the archive get none.
      if (name.size() > 4 && name.substr(name.size() - 4) == ".xml") {
        // n counts only this format's XML parts, giving part2-0, part2-1 and so on; the selector
        // is the format plus 124, so 124 to 127.
        Write(xmlFolder / ("part" + std::to_string(format) + "-" + std::to_string(n++)),
              static_cast<char>(format + 4 * 31), content);
      }
    }
  }
  return 0;
}
