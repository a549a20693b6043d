/*
 * Tests the document readers at four levels. Whole files go through the `LinkedDocumentReaders()`
 * entry points. Streams of text cut into pieces go to `TextFinder`, `TextHitFinder` and
 * `RegexHitFinder`. In-memory archives go to `ReadZipDocumentBytes` with chosen `ZipBounds`, and
 * XML goes straight to `XmlTextReader`. Archives, Word markup and PDFs are built in memory by the
 * `test::` builders, written under a `TempTree`, then opened as the search opens them. Every
 * entry-point call follows the same order: `newFinder`, then `documentHolds` or `documentHits` on
 * an open descriptor, then `freeFinder`, then `close`.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "documents/document_reader.h"
#include "documents/test_documents.h"
#include "documents/text_finder.h"
#include "documents/xml_text.h"
#include "documents/zip_text.h"
#include "platform/text_regex.h"
#include "platform/test_child_process.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

using test::Parts;
using test::ZipArchive;

// 1 holds, 0 does not, -1 cannot be read: through the readers' entry points,
// given the file opened as the search opens it.
int Holds(const std::string& path, const std::string& keyword, TextRules rules = TextRules()) {
  // O_NONBLOCK lets the FIFO test open a pipe that has no writer without waiting, so the reader
  // itself must turn the pipe down. O_CLOEXEC keeps the descriptor out of any program that is
  // exec'd.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A file that cannot be opened is reported like a document that cannot be read.
  if (fd < 0) return -1;
  const DocumentReaders* readers = LinkedDocumentReaders();
  // `Bits()` packs the rules into the unsigned value that the finder factory turns back into
  // `TextRules`.
  void* finder = readers->newFinder(keyword.data(), keyword.size(), rules.Bits());
  // The format comes from the file name alone. Cases named "a.DOCX" and "a.ODP" still read as Word
  // and presentation documents, and a non-archive named ".docx" is still tried as a zip.
  const int result = readers->documentHolds(finder, fd, static_cast<int>(DocumentFormatOfName(path)));
  // The finder is freed before the descriptor is closed; the reader never closes the descriptor
  // itself.
  readers->freeFinder(finder);
  close(fd);
  return result;
}

// Fills the three shape fields the ZipBounds tests vary. By default there is no zip64 end record
// and the archive comment is empty, so the plain end record is the archive's last 22 bytes.
test::StoredArchiveShape Shape(std::uint64_t emptyEntries, bool zip64 = false,
                               const std::string& comment = "") {
  test::StoredArchiveShape shape;
  shape.emptyEntries = emptyEntries;
  shape.zip64 = zip64;
  shape.comment = comment;
  return shape;
}

// Writes an uncompressed archive into a string. The million-entry test calls `WriteStoredArchive`
// on a file stream instead.
std::string StoredArchive(const Parts& parts, const test::StoredArchiveShape& shape) {
  std::ostringstream out;
  test::WriteStoredArchive(out, parts, shape);
  return out.str();
}

// Markup builders for the case tables: a Word run, a Word paragraph, a zipped Word document with
// optional extra parts (headers, footers, notes) and a DrawingML paragraph.
std::string WordRun(const std::string& text) { return "<w:r><w:t>" + text + "</w:t></w:r>"; }
std::string Para(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
std::string Docx(const std::string& body, const Parts& extra = {}) {
  return ZipArchive(test::WordParts(body, extra));
}
std::string DrawingPara(const std::string& text) { return "<a:p><a:r><a:t>" + text + "</a:t></a:r></a:p>"; }

// Builds a PDF of `pages` pages, each holding "page text" except the last, which holds `lastPage`.
// `pages` must be at least 1, because `back()` of an empty vector is undefined.
std::string ManyPagesPdf(int pages, const std::string& lastPage) {
  std::vector<std::string> texts(static_cast<std::size_t>(pages), "page text");
  texts.back() = lastPage;
  return test::PdfDocument(texts);
}

// Each case writes its bytes under its file name, whose extension picks the format, and expects 1
// when the keyword is held, 0 when it is not, and -1 when the file cannot be read.
TEST(DocumentText, FindsTheKeywordWhereEachFormatKeepsText) {
  const std::string odfNs = "application/vnd.oasis.opendocument.";
  const std::string goodDocx = Docx(Para(WordRun("Quarterly report")) + Para(WordRun("second page")));
  const std::string twoPagePdf = test::PdfDocument({"first page", "Second page holds the Needle"});
  struct Case {
    const char* name;
    std::string fileName;
    std::string bytes;
    std::string keyword;
    int expected;
  };
  // Text joins across runs, spelling marks and spans within one paragraph, but never across
  // paragraphs, cells, shared strings or slides. Deleted text and comments are left out. A hit
  // found before a malformed spot still counts, while one after it gives -1.
  const Case cases[] = {
      {"body paragraph, other letter case", "a.docx", goodDocx, "QUARTERLY REPORT", 1},
      {"absent", "a.docx", goodDocx, "budget", 0},
      {"split across runs at formatting and spelling marks", "a.DOCX",
       Docx(Para("<w:r><w:t>Zeph</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
                 "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">yr quon</w:t></w:r>"
                 "<w:r><w:t>dam</w:t></w:r>")),
       "zephyr quondam", 1},
      {"paragraphs do not join", "a.docx", goodDocx, "reportsecond", 0},
      {"table cell", "a.docx",
       Docx("<w:tbl><w:tr><w:tc>" + Para(WordRun("alpha")) + "</w:tc><w:tc>" + Para(WordRun("celltext")) +
            "</w:tc></w:tr></w:tbl>"),
       "celltext", 1},
      {"cells do not join", "a.docx",
       Docx("<w:tbl><w:tr><w:tc>" + Para(WordRun("alpha")) + "</w:tc><w:tc>" + Para(WordRun("celltext")) +
            "</w:tc></w:tr></w:tbl>"),
       "alphacelltext", 0},
      {"tab inside a run; a tab stop is no tab", "a.docx",
       Docx("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
            "<w:r><w:t>name</w:t><w:tab/><w:t>value</w:t></w:r></w:p>"),
       "name\tvalue", 1},
      {"header", "a.docx",
       Docx(Para(WordRun("body")),
            {{"word/header2.xml", test::WordPart("w:hdr", Para(WordRun("Confidential draft")))}}),
       "confidential", 1},
      {"footer", "a.docx",
       Docx(Para(WordRun("body")),
            {{"word/footer1.xml", test::WordPart("w:ftr", Para(WordRun("Page footer")))}}),
       "page footer", 1},
      {"footnote", "a.docx",
       Docx(Para(WordRun("body")),
            {{"word/footnotes.xml",
              test::WordPart("w:footnotes",
                             "<w:footnote w:id=\"1\">" + Para(WordRun("see annex")) + "</w:footnote>")}}),
       "annex", 1},
      {"endnote", "a.docx",
       Docx(Para(WordRun("body")),
            {{"word/endnotes.xml",
              test::WordPart("w:endnotes",
                             "<w:endnote w:id=\"1\">" + Para(WordRun("cited source")) + "</w:endnote>")}}),
       "cited source", 1},
      {"deleted text is no text", "a.docx",
       Docx(Para("<w:del><w:r><w:delText>withdrawn</w:delText></w:r></w:del>")), "withdrawn", 0},
      {"letters beyond ASCII in another case", "a.docx", Docx(Para(WordRun("ÄRGER ÜBER Σ"))), "ärger über σ",
       1},
      {"Chinese", "a.docx", Docx(Para(WordRun("年度") + WordRun("报告"))), "年度报告", 1},
      {"shared string in rich runs", "a.xlsx",
       ZipArchive(test::SpreadsheetParts(
           "<si><t>Name</t></si><si><r><t>Bud</t></r><r><rPr><b/></rPr><t>get</t></r></si>",
           "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")),
       "budget", 1},
      {"inline string", "a.xlsx",
       ZipArchive(test::SpreadsheetParts(
           "", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Inline cell</t></is></c></row>")),
       "inline cell", 1},
      {"shared strings do not join", "a.xlsx",
       ZipArchive(test::SpreadsheetParts("<si><t>alpha</t></si><si><t>beta</t></si>", "")), "alphabeta", 0},
      {"slide text split across runs", "a.pptx",
       ZipArchive(test::PresentationParts(
           {DrawingPara("Intro"),
            "<a:p><a:r><a:t>Road</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>map</a:t></a:r></a:p>"},
           {})),
       "roadmap", 1},
      {"slide notes", "a.pptx",
       ZipArchive(test::PresentationParts({DrawingPara("Intro")}, {DrawingPara("Speaker reminder")})),
       "speaker reminder", 1},
      {"slides do not join", "a.pptx",
       ZipArchive(test::PresentationParts({DrawingPara("end"), DrawingPara("start")}, {})), "endstart", 0},
      {"text paragraph with spans and spaces", "a.odt",
       ZipArchive(test::OpenDocumentParts(odfNs + "text",
                                          "<office:text><text:p>Hello <text:span>Wor</text:span>ld,<text:s "
                                          "text:c=\"2\"/>again</text:p></office:text>")),
       "hello world,  again", 1},
      {"page header", "a.odt",
       ZipArchive(test::OpenDocumentParts(
           odfNs + "text", "<office:text><text:p>body</text:p></office:text>",
           "<style:master-page style:name=\"Standard\"><style:header><text:p>Letterhead</text:p>"
           "</style:header></style:master-page>")),
       "letterhead", 1},
      {"comments are left out", "a.odt",
       ZipArchive(test::OpenDocumentParts(odfNs + "text",
                                          "<office:text><text:p>body<office:annotation><text:p>remark</"
                                          "text:p></office:annotation></text:p></office:text>")),
       "remark", 0},
      {"deleted text is left out", "a.odt",
       ZipArchive(test::OpenDocumentParts(
           odfNs + "text",
           "<office:text><text:tracked-changes><text:changed-region text:id=\"ct1\"><text:deletion>"
           "<office:change-info/>"
           "<text:p>withdrawn clause</text:p></text:deletion></text:changed-region></text:tracked-changes>"
           "<text:p>body<text:change text:change-id=\"ct1\"/></text:p></office:text>")),
       "withdrawn", 0},
      {"spreadsheet cell", "a.ods",
       ZipArchive(test::OpenDocumentParts(
           odfNs + "spreadsheet",
           "<office:spreadsheet><table:table><table:table-row><table:table-cell><text:p>Total</text:p>"
           "</table:table-cell><table:table-cell><text:p>cost</text:p></table:table-cell>"
           "</table:table-row></table:table></office:spreadsheet>")),
       "cost", 1},
      {"presentation notes", "a.ODP",
       ZipArchive(test::OpenDocumentParts(
           odfNs + "presentation",
           "<office:presentation><draw:page><presentation:notes><draw:frame><draw:text-box>"
           "<text:p>Mention pricing</text:p></draw:text-box></draw:frame></presentation:notes>"
           "</draw:page></office:presentation>")),
       "pricing", 1},
      {"second page of a PDF, other letter case", "a.pdf", twoPagePdf, "needle", 1},
      {"absent from a PDF", "a.pdf", twoPagePdf, "haystack", 0},
      {"Chinese in a PDF", "a.pdf", test::PdfDocument({"年度报告"}), "报告", 1},
      {"last of 2000 pages", "a.pdf", ManyPagesPdf(2000, "closing remark"), "closing remark", 1},
      {"hit before the part turns out malformed", "a.docx",
       ZipArchive({{"word/document.xml", "<w:document xmlns:w=\"x\"><w:p><w:t>early</w:t></w:p><broken"}}),
       "early", 1},
      {"malformed part", "a.docx",
       ZipArchive({{"word/document.xml", "<w:document xmlns:w=\"x\"><w:p><broken <w:t>late</w:t></w:p>"}}),
       "late", -1},
      {"entity expansion refused", "a.docx",
       ZipArchive({{"word/document.xml",
                    "<!DOCTYPE d [<!ENTITY a \"kwkwkwkw\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                    "<d><p><t>&b;</t></p></d>"}}),
       "kwkw", -1},
      {"no part with text", "a.docx", ZipArchive({{"other.xml", "<a>report</a>"}}), "report", -1},
      {"not a zip at all", "a.docx", "Quarterly report", "report", -1},
      {"corrupt zip", "a.xlsx", "PK\x03\x04" + std::string(200, '\x7f'), "report", -1},
      {"truncated zip", "a.docx", goodDocx.substr(0, goodDocx.size() / 2), "report", -1},
      {"encrypted zip", "a.docx", ZipArchive(test::WordParts(Para(WordRun("Quarterly report"))), {true}),
       "report", -1},
      {"corrupt PDF", "a.pdf", "%PDF-1.4\n" + std::string(300, '\x7f'), "needle", -1},
      {"truncated PDF", "a.pdf", twoPagePdf.substr(0, twoPagePdf.size() / 3), "needle", -1},
      {"PDF that needs a password", "a.pdf", test::PdfDocument({"Needle"}, true), "needle", -1},
  };
  // Every case file is written under this one temporary folder; `File` returns the path it wrote.
  TempTree folder;
  // Every case runs even after one fails: EXPECT_EQ records a failure and carries on, and
  // SCOPED_TRACE adds the case name to the failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Holds(folder.File(c.fileName, c.bytes), c.keyword), c.expected);
  }
}

// `File` creates a regular file at the path, so it is removed before `mkfifo`, which fails if the
// path exists. An empty ".pdf" is a regular file but no PDF, so it also gives -1.
TEST(DocumentText, OnlyRegularFilesAreRead) {
  TempTree folder;
  for (const char* name : {"pipe.docx", "pipe.pdf"}) {
    SCOPED_TRACE(name);
    const std::string fifo = folder.File(name, "");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(Holds(fifo, "report"), -1);
  }
  EXPECT_EQ(Holds(folder.File("empty.pdf", ""), "report"), -1);
}

TEST(TextFinder, FindsTheKeywordWhereverThePiecesAreCut) {
  const std::string text = "Abstract: 中文Ärger and more";
  // The first cut takes every byte offset and the second moves three bytes at a time. Between them
  // the cuts land inside the three-byte Chinese and two-byte Ä characters as well as between
  // characters.
  for (std::size_t first = 0; first <= text.size(); ++first) {
    for (std::size_t second = first; second <= text.size(); second += 3) {
      SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
      // The keyword matches "文Ärger and" with case ignored. Once it is found, `Take` returns false
      // to say reading may stop, so the chain of `Take` calls ends early.
      TextFinder finder("文ärger AND");
      const bool goesOn = finder.Take(std::string_view(text).substr(0, first)) &&
                          finder.Take(std::string_view(text).substr(first, second - first)) &&
                          finder.Take(std::string_view(text).substr(second));
      EXPECT_FALSE(goesOn);
      EXPECT_TRUE(finder.Found());
    }
  }
  TextFinder finder("more!");
  // With no match `Take` returns true to ask for more; `Restart` then clears the state, so the
  // next piece is searched afresh and returns false on its own match.
  EXPECT_TRUE(finder.Take(text));
  EXPECT_FALSE(finder.Found());
  finder.Restart();
  EXPECT_FALSE(finder.Take("more! "));
}

// A document's hits through the readers' entry point, each as
// "pN:" or "¶N:" and its text with the keyword marked, "…" where cut.
struct HitsRead {
  // `answer` is what the entry point returned. `cut` is set when the callback is handed a null
  // hit, which the long-text test expects once hits reach `kMaxDocumentHits`.
  int answer = 0;
  bool cut = false;
  std::vector<std::string> hits;
};

// A hit with a page above zero (PDF) is shown as "pN", any other as "¶N". `spanBegin` and
// `spanEnd` are byte offsets into `hit.text`: for "a Needle in a cell" they are 2 and 8, giving
// "¶3: a «Needle» in a cell".
std::string Shown(const DocumentHit& hit) {
  std::string shown = hit.page > 0 ? "p" + std::to_string(hit.page) : "¶" + std::to_string(hit.paragraph);
  shown += ": ";
  // `cutBefore` and `cutAfter` mean the excerpt was trimmed on that side, so an ellipsis is shown
  // there.
  if (hit.cutBefore) shown += "…";
  shown += hit.text.substr(0, hit.spanBegin) + "«" +
           hit.text.substr(hit.spanBegin, hit.spanEnd - hit.spanBegin) + "»" + hit.text.substr(hit.spanEnd);
  if (hit.cutAfter) shown += "…";
  return shown;
}

// The C callback handed to `documentHits`; `context` is the `HitsRead` being filled.
void TakeShown(void* context, const DocumentHit* hit) {
  auto* read = static_cast<HitsRead*>(context);
  // A null hit carries no text; it only marks that further hits were dropped at the bound.
  if (hit == nullptr) {
    read->cut = true;
  } else {
    read->hits.push_back(Shown(*hit));
  }
}

HitsRead HitsIn(const std::string& path, const std::string& keyword, TextRules rules = TextRules()) {
  HitsRead read;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // When the file cannot be opened, `answer` stays 0 and no hits are recorded.
  if (fd < 0) return read;
  const DocumentReaders* readers = LinkedDocumentReaders();
  void* finder = readers->newFinder(keyword.data(), keyword.size(), rules.Bits());
  read.answer =
      readers->documentHits(finder, fd, static_cast<int>(DocumentFormatOfName(path)), TakeShown, &read);
  // The same finder and descriptor are used again for the yes-or-no test, so every case also
  // checks that `documentHolds` agrees with the answer of `documentHits`.
  EXPECT_EQ(read.answer, readers->documentHolds(finder, fd, static_cast<int>(DocumentFormatOfName(path))))
      << "the hits agree with the test of the search";
  readers->freeFinder(finder);
  close(fd);
  return read;
}

// Paragraph numbers count only paragraphs with text. In the first case "Title" is ¶1, "cell one"
// ¶2 and the second cell ¶3; the empty paragraph is skipped, so the last line is ¶4. Header
// paragraphs are numbered after the body.
TEST(DocumentHits, EachFormatGivesTheParagraphOrPageAndTheTextOfEveryHit) {
  TempTree folder;
  const std::string odfNs = "application/vnd.oasis.opendocument.";
  struct Case {
    const char* name;
    std::string fileName;
    std::string bytes;
    std::string keyword;
    int answer;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      {"a table cell; an empty paragraph does not count; two hits on one line",
       "a.docx",
       Docx(Para(WordRun("Title")) + "<w:tbl><w:tr><w:tc>" + Para(WordRun("cell one")) + "</w:tc><w:tc>" +
            Para(WordRun("a Needle in a cell")) + "</w:tc></w:tr></w:tbl>" + Para("") +
            Para(WordRun("needle again and ") + WordRun("NEEDLE"))),
       "needle",
       1,
       {"¶3: a «Needle» in a cell", "¶4: «needle» again and NEEDLE", "¶4: needle again and «NEEDLE»"}},
      {"a header after the body",
       "a.docx",
       Docx(Para(WordRun("body")),
            {{"word/header1.xml", test::WordPart("w:hdr", Para(WordRun("Confidential needle")))}}),
       "needle",
       1,
       {"¶2: Confidential «needle»"}},
      {"a character whose upper case is shorter",
       "a.docx",
       Docx(Para(WordRun("Teſt needle"))),
       "TEST",
       1,
       {"¶1: «Teſt» needle"}},
      {"Chinese across runs",
       "a.docx",
       Docx(Para(WordRun("年度") + WordRun("报告") + WordRun("。"))),
       "年度报告",
       1,
       {"¶1: «年度报告»。"}},
      {"shared strings of a spreadsheet",
       "a.xlsx",
       ZipArchive(
           test::SpreadsheetParts("<si><t>name</t></si><si><r><t>the nee</t></r><r><t>dle</t></r></si>",
                                  "<row><c t=\"inlineStr\"><is><t>inline needle</t></is></c></row>")),
       "needle",
       1,
       {"¶2: the «needle»", "¶3: inline «needle»"}},
      {"a slide and its notes",
       "a.pptx",
       ZipArchive(test::PresentationParts({DrawingPara("slide one"), DrawingPara("needle on slide two")},
                                          {DrawingPara("notes with a needle")})),
       "needle",
       1,
       {"¶2: «needle» on slide two", "¶3: notes with a «needle»"}},
      {"an OpenDocument table",
       "a.odt",
       ZipArchive(
           test::OpenDocumentParts(odfNs + "text",
                                   "<office:text><text:p>first</text:p><table:table><table:table-row>"
                                   "<table:table-cell><text:p>cell<text:s text:c=\"2\"/>needle</text:p>"
                                   "</table:table-cell></table:table-row></table:table></office:text>")),
       "needle",
       1,
       {"¶2: cell  «needle»"}},
      {"pages of a PDF",
       "a.pdf",
       test::PdfDocument({"cover", "page two needle", "needle and needle"}),
       "needle",
       1,
       {"p2: page two «needle»", "p3: «needle» and needle", "p3: needle and «needle»"}},
      {"absent", "a.docx", Docx(Para(WordRun("nothing"))), "needle", 0, {}},
      {"no document", "a.docx", "no archive", "needle", -1, {}},
  };
  // No case comes near the hit bound, so `cut` must stay false in each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HitsRead read = HitsIn(folder.File(c.fileName, c.bytes), c.keyword);
    EXPECT_EQ(read.answer, c.answer);
    EXPECT_EQ(read.hits, c.hits);
    EXPECT_FALSE(read.cut);
  }
}

// The hits of a text whole and of the same text in pieces cut anywhere,
// characters included.
TEST(DocumentHits, AreTheSameWhereverThePiecesAreCut) {
  // A single newline ends a paragraph and an empty line is not numbered, so "second ärger line
  // ÄRGER" is ¶2, not ¶3.
  const std::string text = "Abstract: 中文Ärger and more\n\nsecond ärger line ÄRGER";
  TextFinder finder("文ärger");
  // `false` means no pages, so hits are numbered by paragraph. Every `Take` must return true here,
  // because a hit finder keeps reading after a hit unless it is set to stop at the first.
  const auto hitsOf = [&finder](const std::vector<std::string_view>& pieces) {
    HitsRead read;
    TextHitFinder hits(finder, false, TakeShown, &read);
    for (std::string_view piece : pieces) EXPECT_TRUE(hits.Take(piece));
    hits.Finish();
    return read.hits;
  };
  const std::vector<std::string> whole = hitsOf({text});
  EXPECT_EQ(whole, (std::vector<std::string>{"¶1: Abstract: 中«文Ärger» and more"}));
  for (std::size_t first = 0; first <= text.size(); ++first) {
    // The second cut moves five bytes at a time; with the first cut at every offset, pieces split
    // the multi-byte characters of both the keyword and its hit.
    for (std::size_t second = first; second <= text.size(); second += 5) {
      SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
      const std::string_view all(text);
      EXPECT_EQ(hitsOf({all.substr(0, first), all.substr(first, second - first), all.substr(second)}), whole);
    }
  }
  // With case ignored "ärger" hits three times: inside "中文Ärger", then twice in ¶2.
  TextFinder ärger("ärger");
  HitsRead read;
  TextHitFinder hits(ärger, false, TakeShown, &read);
  hits.Take(text);
  hits.Finish();
  EXPECT_EQ(read.hits,
            (std::vector<std::string>{"¶1: Abstract: 中文«Ärger» and more", "¶2: second «ärger» line ÄRGER",
                                      "¶2: second ärger line «ÄRGER»"}));
}

// The rules' hits in a text, through the hit finders the readers use, the
// same wherever the pieces are cut: a whole word only, letter case (beyond
// ASCII too), a regular expression line by line.
TEST(DocumentHits, TheRulesGiveTheSameHitsWhereverThePiecesAreCut) {
  // The trailing "\n" after "the ärgers" closes ¶3 and adds no paragraph.
  const std::string text = "Abstract: 中文Ärger and more\n\nsecond ärger line ÄRGER\nthe ärgers\n";
  struct Case {
    const char* name;
    TextRules rules;
    std::string keyword;
    std::vector<std::string> hits;
  };
  const Case cases[] = {
      {"letter case ignored",
       {},
       "ärger",
       {"¶1: Abstract: 中文«Ärger» and more", "¶2: second «ärger» line ÄRGER",
        "¶2: second ärger line «ÄRGER»", "¶3: the «ärger»s"}},
      {"whole words",
       {.wholeWord = true},
       "ärger",
       {"¶2: second «ärger» line ÄRGER", "¶2: second ärger line «ÄRGER»"}},
      {"letter case", {.matchCase = true}, "ärger", {"¶2: second «ärger» line ÄRGER", "¶3: the «ärger»s"}},
      {"whole words in their letter case",
       {.wholeWord = true, .matchCase = true},
       "ÄRGER",
       {"¶2: second ärger line «ÄRGER»"}},
      {"a pattern",
       {.regex = true},
       "ä\\w+r",
       {"¶1: Abstract: 中文«Ärger» and more", "¶2: second «ärger» line ÄRGER",
        "¶2: second ärger line «ÄRGER»", "¶3: the «ärger»s"}},
      {"a pattern as whole words",
       {.wholeWord = true, .regex = true},
       "ärger",
       {"¶2: second «ärger» line ÄRGER", "¶2: second ärger line «ÄRGER»"}},
      {"a pattern on each line",
       {.regex = true},
       "^\\w+ ä",
       {"¶2: «second ä»rger line ÄRGER", "¶3: «the ä»rgers"}},
      {"a pattern in its letter case",
       {.matchCase = true, .regex = true},
       "Ä.",
       {"¶1: Abstract: 中文«Är»ger and more", "¶2: second ärger line «ÄR»GER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both finders are built for each case, but `hitsOf` uses the regex one whenever a regex was
    // compiled; whole words then go to the regex compile options instead of to `TextHitFinder`.
    TextFinder finder(c.keyword, c.rules.matchCase);
    std::string error;
    const std::unique_ptr<TextRegex> regex =
        c.rules.regex ? TextRegex::Compile(c.keyword, {c.rules.matchCase, c.rules.wholeWord}, &error)
                      : nullptr;
    const auto hitsOf = [&](const std::vector<std::string_view>& pieces) {
      HitsRead read;
      if (regex) {
        RegexHitFinder hits(*regex, false, TakeShown, &read);
        for (std::string_view piece : pieces) EXPECT_TRUE(hits.Take(piece));
        hits.Finish();
      } else {
        // The extra argument passes the whole-word rule to the hit finder, as `ReadHits` does for
        // a plain keyword.
        TextHitFinder hits(finder, false, TakeShown, &read, c.rules.wholeWord);
        for (std::string_view piece : pieces) EXPECT_TRUE(hits.Take(piece));
        hits.Finish();
      }
      return read.hits;
    };
    EXPECT_EQ(hitsOf({text}), c.hits);
    // Both cuts step by 2 and 7 bytes, so they land inside and between the multi-byte characters
    // across the whole text.
    for (std::size_t first = 0; first <= text.size(); first += 2) {
      for (std::size_t second = first; second <= text.size(); second += 7) {
        SCOPED_TRACE(std::to_string(first) + "," + std::to_string(second));
        const std::string_view all(text);
        EXPECT_EQ(hitsOf({all.substr(0, first), all.substr(first, second - first), all.substr(second)}),
                  c.hits);
      }
    }
  }
}

// The readers' entry points take the rules with the keyword; the test of
// the search and the hits agree under each.
TEST(DocumentHits, TheEntryPointsTakeTheRules) {
  TempTree folder;
  // One docx paragraph holding "Needle" in capitals and "needles" with a suffix separates the
  // whole-word and letter-case rules.
  const std::string docx = folder.File(
      "a.docx", test::ZipArchive(test::WordParts("<w:p><w:r><w:t>the Needle, needles</w:t></w:r></w:p>")));
  const std::string pdf = folder.File("a.pdf", test::PdfDocument({"cover", "第二页的关键词42"}));
  struct Case {
    const char* name;
    std::string path;
    TextRules rules;
    std::string keyword;
    std::vector<std::string> hits;
  };
  // The "$" pattern hits only "needles" because it ends the paragraph. A pattern that fails to
  // compile gives no hits and answer 0, not -1.
  const Case cases[] = {
      {"no rule", docx, {}, "needle", {"¶1: the «Needle», needles", "¶1: the Needle, «needle»s"}},
      {"whole word", docx, {.wholeWord = true}, "needle", {"¶1: the «Needle», needles"}},
      {"letter case", docx, {.matchCase = true}, "needle", {"¶1: the Needle, «needle»s"}},
      {"a pattern", docx, {.regex = true}, "needles?$", {"¶1: the Needle, «needles»"}},
      {"a pattern that does not compile", docx, {.regex = true}, "(needle", {}},
      {"a Chinese pattern in a PDF", pdf, {.regex = true}, "关键词\\d+", {"p2: 第二页的«关键词42»"}},
      {"a Chinese word beside Chinese", pdf, {.wholeWord = true}, "关键词", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HitsRead read = HitsIn(c.path, c.keyword, c.rules);
    EXPECT_EQ(read.hits, c.hits);
    // Both entry points must answer 1 exactly when at least one hit was listed, and 0 otherwise.
    EXPECT_EQ(read.answer, c.hits.empty() ? 0 : 1);
    EXPECT_EQ(Holds(c.path, c.keyword, c.rules), c.hits.empty() ? 0 : 1);
  }
}

// A text far longer than the window: a paragraph of megabytes cut around
// its hit, then paragraph after paragraph, until the hits stop at the
// bound; the same whatever the pieces.
TEST(DocumentHits, ALongTextKeepsItsParagraphNumbersAndStopsAtTheBound) {
  std::string text(1 << 20, 'x');
  text += " needle ";
  text += std::string(1 << 20, 'y');
  text += "\n\n";
  for (int i = 2; i <= 700; ++i) text += "line " + std::to_string(i) + " needle\n" + (i % 3 == 0 ? "\n" : "");
  TextFinder finder("NEEDLE");
  // The whole text in one piece, an odd piece size and 64 KiB pieces must all give the same hits.
  for (std::size_t piece : {text.size(), std::size_t{7001}, std::size_t{65536}}) {
    SCOPED_TRACE(piece);
    HitsRead read;
    TextHitFinder hits(finder, false, TakeShown, &read);
    bool goesOn = true;
    // Reading stops once `Take` returns false, which it does when the hit bound is reached.
    for (std::size_t at = 0; at < text.size() && goesOn; at += piece) {
      goesOn = hits.Take(std::string_view(text).substr(at, piece));
    }
    // The last part taken may hold more than the bound: the rest waits for
    // the end.
    if (goesOn) hits.Finish();
    EXPECT_TRUE(read.cut);
    // The bound holds exactly: `HitsGiven` and the recorded hits both equal `kMaxDocumentHits`,
    // and the null hit sets `cut`.
    EXPECT_EQ(hits.HitsGiven(), kMaxDocumentHits);
    ASSERT_EQ(read.hits.size(), kMaxDocumentHits);
    const std::string first = read.hits[0];
    // Ten bytes: "¶" is 2 bytes, "1: " 3, "…" 3 and "xx" 2, so the excerpt of ¶1 starts trimmed
    // inside the run of x.
    EXPECT_EQ(first.substr(0, 10), "¶1: …xx");
    EXPECT_NE(first.find("x «needle» y"), std::string::npos);
    // "¶1: …", "…" and the marks around at most the bound of text.
    EXPECT_LE(first.size(), 5 + 3 + kMaxDocumentHitTextBytes + 4 + 3);
    // Being longer than the bound shows the excerpt around the hit is kept near the full window,
    // not cut short.
    EXPECT_GT(first.size(), kMaxDocumentHitTextBytes);
    // Paragraph numbers carry on after the huge paragraph, so the line text and its number stay in
    // step up to ¶500.
    EXPECT_EQ(read.hits[1], "¶2: line 2 «needle»");
    EXPECT_EQ(read.hits[499], "¶500: line 500 «needle»");
  }
}

// The first bound is inflated bytes and the second is entries. With 1 MiB the 2 MiB of filler is
// never passed, so reading ends as kRead without a find. With 4 MiB the keyword is reached and
// kStopped reports that the finder stopped the reading.
TEST(ZipBounds, ReadingEndsAtTheInflatedBytesAndEntriesBounds) {
  // The keyword lies behind 2 MiB of markup that holds no text.
  std::string filler;
  while (filler.size() < (2u << 20)) filler += "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:p>";
  const std::string docx = Docx(filler + Para(WordRun("needle")));
  const auto read = [&](const std::string& bytes, const ZipBounds& bounds) {
    TextFinder finder("needle");
    const ReadOutcome outcome =
        ReadZipDocumentBytes(bytes.data(), bytes.size(), DocumentFormat::kWordprocessing, finder, bounds);
    return std::make_pair(outcome, finder.Found());
  };
  EXPECT_EQ(read(docx, {1u << 20, 10000}), std::make_pair(ReadOutcome::kRead, false));
  EXPECT_EQ(read(docx, {4u << 20, 10000}), std::make_pair(ReadOutcome::kStopped, true));

  // The main part as entry 10 001: past the bound of entries.
  Parts parts;
  // Ten thousand empty media entries come first, so the main part is entry 10 001. The default
  // bounds turn the archive down, and raising the entry bound to 10 001 lets it be read.
  for (int i = 0; i < 10000; ++i) parts.push_back({"media/" + std::to_string(i), ""});
  parts.push_back({"word/document.xml", test::WordPart("w:document", Para(WordRun("needle")))});
  const std::string crowded = ZipArchive(parts);
  EXPECT_EQ(read(crowded, ZipBounds()), std::make_pair(ReadOutcome::kUnreadable, false));
  EXPECT_EQ(read(crowded, {256u << 20, 10001}), std::make_pair(ReadOutcome::kStopped, true));
}

TEST(ZipBounds, EndRecordsBeyondTheBoundsAreTurnedDownBeforeTheDirectoryIsRead) {
  // Every case holds the same main part; only the count of empty entries, the zip64 record and the
  // comment change.
  const Parts document = {{"word/document.xml",
                           test::WordPart("w:document", "<w:body>" + Para(WordRun("needle")) + "</w:body>")}};
  const std::string plain = StoredArchive(document, Shape(0));
  // A second end record in the archive comment that declares the same
  // central directory with more entries.
  std::string laterRecord = plain.substr(plain.size() - 22);
  laterRecord.replace(8, 4, "\x11\x27\x11\x27");  // 10 001 entries
  // The third value bounds the central directory. With 1000 it holds ten empty entries but not
  // twenty.
  const ZipBounds smallDirectory{256u << 20, 10000, 1000};
  const auto found = std::make_pair(ReadOutcome::kStopped, true);
  const auto unreadable = std::make_pair(ReadOutcome::kUnreadable, false);
  struct Case {
    const char* name;
    std::string bytes;
    ZipBounds bounds;
    std::pair<ReadOutcome, bool> expected;
  };
  // 9999 empty entries plus the main part make 10 000, which passes the default entry bound; one
  // more is turned down. With 65 536 + 99 entries the 16-bit count shows only 99, yet the archive
  // is still turned down.
  const Case cases[] = {
      {"as many entries as the bound", StoredArchive(document, Shape(9999)), ZipBounds(), found},
      {"one entry more", StoredArchive(document, Shape(10000)), ZipBounds(), unreadable},
      {"zip64 end record within the bounds", StoredArchive(document, Shape(100, true)), ZipBounds(), found},
      {"zip64 end record, one entry more", StoredArchive(document, Shape(10000, true)), ZipBounds(),
       unreadable},
      {"count kept modulo 65 536, a directory within its bound", StoredArchive(document, Shape(65536 + 99)),
       ZipBounds(), unreadable},
      {"central directory within its bound", StoredArchive(document, Shape(10)), smallDirectory, found},
      {"central directory past its bound", StoredArchive(document, Shape(20)), smallDirectory, unreadable},
      {"a later end record declares more", StoredArchive(document, Shape(0, false, laterRecord)), ZipBounds(),
       unreadable},
  };
  // Each case reads in memory and checks the outcome and the find together, so a refusal can never
  // count as a find.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFinder finder("needle");
    const ReadOutcome outcome = ReadZipDocumentBytes(c.bytes.data(), c.bytes.size(),
                                                     DocumentFormat::kWordprocessing, finder, c.bounds);
    EXPECT_EQ(std::make_pair(outcome, finder.Found()), c.expected);
  }
}

TEST(ZipBounds, ArchiveOfAMillionEntriesIsTurnedDownInLittleMemory) {
  // The main part first, where reading the first entries would find it.
  const Parts document = {{"word/document.xml",
                           test::WordPart("w:document", "<w:body>" + Para(WordRun("needle")) + "</w:body>")}};
  struct Case {
    const char* name;
    std::uint64_t emptyEntries;
    bool zip64;
  };
  // 999 999 empty entries plus the main part make a million. 15 × 65 536 + 1 000 = 984 040 is 984
  // 039 empty entries plus the main part, and its 16-bit count reads 1 000.
  const Case cases[] = {{"zip64 end record", 999999, true},
                        // 15 * 65 536 + 1 000 entries, and the end record says 1 000.
                        {"count kept modulo 65 536", 984039, false}};
  TempTree folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `File` creates the path empty; the stream below then writes the archive over it.
    const std::string path = folder.File("crowded.docx", "");
    {
      std::ofstream out(path, std::ios::binary);
      test::WriteStoredArchive(out, document, Shape(c.emptyEntries, c.zip64));
      ASSERT_TRUE(out.good());
    }
    // Above 80 MB, the file is far larger than the 32 MiB memory limit checked below.
    ASSERT_GT(std::filesystem::file_size(path), 80000000u);
    // Exit status 0: Holds gave -1, cannot be read.
    const test::ChildRun run = test::RunInChild([&] { return Holds(path, "needle") + 1; });
    EXPECT_EQ(run.status, 0);
    EXPECT_GE(run.peakGrowthBytes, 0);
    // The archive is turned down before its directory entries are taken into memory, so growth
    // stays under 32 MiB.
    EXPECT_LT(run.peakGrowthBytes, 32 << 20);
  }
}

TEST(ZipBounds, ZipBombStopsAtTheDefaultBound) {
  // 300 MiB of markup without text in a small archive, the keyword after it.
  const std::string part = test::WordPart(
      "w:document", "<w:body>" + std::string(300u << 20, ' ') + Para(WordRun("needle")) + "</w:body>");
  // The archive stays under 4 MiB while its one part inflates to over 300 MiB. The default
  // inflated-bytes bound ends the reading before the keyword, as kRead without a find.
  const std::string bomb = ZipArchive({{"word/document.xml", part}}, {false, 1});
  ASSERT_LT(bomb.size(), 4u << 20);
  TextFinder finder("needle");
  EXPECT_EQ(ReadZipDocumentBytes(bomb.data(), bomb.size(), DocumentFormat::kWordprocessing, finder),
            ReadOutcome::kRead);
  EXPECT_FALSE(finder.Found());
}

TEST(XmlText, NestingDeeperThanTheBoundIsRefused) {
  std::string xml;
  // One level deeper than `kMaxXmlDepth` is enough for `Feed` to refuse the part as unreadable
  // before the text inside is reached.
  for (int i = 0; i < kMaxXmlDepth + 1; ++i) xml += "<p>";
  xml += "<t>needle</t>";
  TextFinder finder("needle");
  XmlTextReader reader(XmlVocabulary::kPresentation, finder);
  // The third argument false says more input may follow, yet the depth refusal comes at once.
  EXPECT_FALSE(reader.Feed(xml.data(), xml.size(), false));
  EXPECT_EQ(reader.Outcome(), ReadOutcome::kUnreadable);
  EXPECT_FALSE(finder.Found());
}

// What XmlTextReader makes of `xml` fed in 64 KiB pieces, as the zip reader
// feeds it: the outcome and whether "needle" was found.
std::pair<ReadOutcome, bool> ReadXmlInPieces(const std::string& xml) {
  TextFinder finder("needle");
  XmlTextReader reader(XmlVocabulary::kWordprocessing, finder);
  constexpr std::size_t kPiece = 64 * 1024;
  // The loop runs while `at` equals the size too, so an empty document still gets one `Feed`
  // marked as last. Reading ends early once `Feed` returns false, on a find or a refusal.
  for (std::size_t at = 0; at <= xml.size(); at += kPiece) {
    const std::size_t piece = std::min(kPiece, xml.size() - at);
    if (!reader.Feed(xml.data() + at, piece, at + piece == xml.size())) break;
  }
  return {reader.Outcome(), finder.Found()};
}

// `under` and `over` sit 1 KiB either side of `kMaxXmlTokenBytes`. A whole start tag counts as one
// token, so many attributes of 1000 bytes each together pass the bound and are refused. Comments,
// processing instructions and element names are bound as well.
TEST(XmlText, OneTokenLongerThanTheBoundMakesThePartUnreadable) {
  const auto document = [](const std::string& inner) {
    return "<w:document xmlns:w=\"x\"><w:body>" + inner + "<w:p><w:r><w:t>needle</w:t></w:r></w:p></w:body>";
  };
  const std::size_t under = kMaxXmlTokenBytes - 1024;
  const std::size_t over = kMaxXmlTokenBytes + 1024;
  const auto found = std::make_pair(ReadOutcome::kStopped, true);
  const auto unreadable = std::make_pair(ReadOutcome::kUnreadable, false);
  struct Case {
    const char* name;
    std::string xml;
    std::pair<ReadOutcome, bool> expected;
  };
  const Case cases[] = {
      {"attribute within the bound", document("<w:p w:rsidR=\"" + std::string(under, '7') + "\"/>"), found},
      {"attribute past the bound", document("<w:p w:rsidR=\"" + std::string(over, '7') + "\"/>"), unreadable},
      {"many attributes past the bound together",
       document("<w:p " + [&] {
         std::string attributes;
         for (int i = 0; attributes.size() < over; ++i) {
           attributes += "w:a" + std::to_string(i) + "=\"" + std::string(1000, '7') + "\" ";
         }
         return attributes;
       }() + "/>"),
       unreadable},
      {"element name past the bound", document("<w:" + std::string(over, 'n') + "/>"), unreadable},
      {"comment past the bound", document("<!--" + std::string(over, ' ') + "-->"), unreadable},
      {"processing instruction past the bound", document("<?pi " + std::string(over, ' ') + "?>"), unreadable},
      // Character data is delivered as it comes: no bound on a run of it.
      {"text far beyond the bound",
       document("<w:p><w:r><w:t>" + std::string(3 * kMaxXmlTokenBytes, 'x') + "</w:t></w:r></w:p>"), found},
      {"white space between elements beyond the bound", document(std::string(3 * kMaxXmlTokenBytes, ' ')),
       found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadXmlInPieces(c.xml), c.expected);
  }
}

TEST(XmlText, DocumentWithAFiftyMegabyteAttributeIsUnreadable) {
  // A 50 MiB attribute compresses into an archive under 64 KiB, yet it makes the part unreadable,
  // and the text after it is never found.
  const std::string docx = test::WordDocumentWithLongAttribute(50u << 20);
  ASSERT_LT(docx.size(), 64u << 10);
  TextFinder finder("after the attribute");
  EXPECT_EQ(ReadZipDocumentBytes(docx.data(), docx.size(), DocumentFormat::kWordprocessing, finder),
            ReadOutcome::kUnreadable);
  EXPECT_FALSE(finder.Found());
}

}  // namespace
}  // namespace kop
