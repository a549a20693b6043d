// The content test of documents: after the raw bytes fail, the text of a
// document holds the keyword converted to UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "documents/document_reader.h"
#include "documents/test_documents.h"
#include "search/kopkuisou.h"
#include "search/test_reports.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

// Wraps `text` in a one-paragraph, one-run Word body and zips it with the other Word parts. The
// text is spliced into the XML as it stands, so callers pass no "<" or "&".
std::string Docx(const std::string& text) {
  return test::ZipArchive(test::WordParts("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"));
}

// Reads the shared `reports`, keeps only scFound ones and cuts off `root` plus the "/" after it.
// For example, root "/t/docs" and path "/t/docs/report.docx" give "report.docx". The names are
// sorted so tests compare them without regard to walk order.
std::vector<std::string> FoundNames(const std::string& root) {
  std::vector<std::string> names;
  for (const Report& report : reports) {
    if (report.code == scFound) names.push_back(report.path.substr(root.size() + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs each test under both code pages. `readers` is built from LinkedDocumentReaders() and lives
// exactly as long as the fixture.
class DocumentKeyword : public testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override {
    // `reports` and `answer` are shared across tests, so each test starts with no earlier finds;
    // the "data" folder is what every searcher here is given.
    reports.clear();
    answer = nullptr;
    tree.Folder("data");
  }
  TempTree tree;
  ScopedDocumentReaders readers{LinkedDocumentReaders()};
};

TEST_P(DocumentKeyword, AChineseKeywordIsFoundInTheTextOfDocumentsUnderEitherCodePage) {
  const CodePage codePage = GetParam();
  tree.File("docs/report.docx", Docx("二〇二六年度报告"));
  tree.File("docs/Slides.PDF", test::PdfDocument({"封面", "年度报告的第二页"}));
  // Holds only half the keyword, so it stays out of the expected list.
  tree.File("docs/other.docx", Docx("年度计划"));
  // Starts with the zip signature but is no archive, so its text cannot be read. It is found only
  // by its raw bytes.
  tree.File("docs/broken.docx", "PK\x03\x04 年度报告 as plain bytes of no archive");
  // The archive is a Word document, but under ".zip" it is not read as one, and it is not expected
  // to be found.
  tree.File("docs/copy.zip", Docx("年度报告"));  // no document extension
  // The keyword is split over two runs of one shared string. Finding the file shows the runs are
  // joined before the keyword is tried.
  tree.File("docs/sheet.xlsx",
            test::ZipArchive(test::SpreadsheetParts("<si><r><t>年度</t></r><r><t>报告</t></r></si>", "")));
  Tkopkuisou searcher(tree.Path("data"), codePage);
  // Under Gbk936 these bytes differ from the UTF-8 inside the documents, so a find in a document's
  // text means the keyword was converted first.
  const std::string keyword = FromUtf8("年度报告", codePage);

  // The raw bytes of the broken one hold the UTF-8 keyword: its own form
  // under UTF-8, its form in the other 8-bit encoding under 936.
  const std::vector<std::string> expected = {"Slides.PDF", "broken.docx", "report.docx", "sheet.xlsx"};
  // Search returns the number of files found, here four.
  EXPECT_EQ(searcher.Search(keyword, tree.Path("docs"), "*.*", false, Record),
            static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(FoundNames(tree.Path("docs")), expected);
}

TEST_P(DocumentKeyword, WithoutDocumentsOnlyNamesAndRawBytesCount) {
  tree.File("docs/report.docx", Docx("Quarterly figures"));
  tree.File("docs/old.doc", "Quarterly figures in a legacy document");
  // Empty, so only its name can hold "figures". It is found in both searches.
  tree.File("docs/figures.odt", "");
  Tkopkuisou searcher(tree.Path("data"), GetParam());

  searcher.SearchInsideDocuments = false;
  EXPECT_EQ(searcher.Search("FIGURES", tree.Path("docs"), "*.*", false, Record), 2);
  EXPECT_EQ(FoundNames(tree.Path("docs")), (std::vector<std::string>{"figures.odt", "old.doc"}));

  // FoundNames reads every report so far, so the first search's finds are dropped here.
  reports.clear();
  searcher.SearchInsideDocuments = true;
  // The count goes from 2 to 3: report.docx is found only through its text.
  EXPECT_EQ(searcher.Search("FIGURES", tree.Path("docs"), "*.*", false, Record), 3);
  EXPECT_EQ(FoundNames(tree.Path("docs")),
            (std::vector<std::string>{"figures.odt", "old.doc", "report.docx"}));
}

// The keyword rules hold in the text of documents as in files: a whole word,
// letter case, a regular expression tried on each line (a paragraph, a
// line of a PDF's page).
TEST_P(DocumentKeyword, TheKeywordRulesHoldInTheTextOfDocuments) {
  const CodePage codePage = GetParam();
  tree.File("docs/a.docx", Docx("The Needle is here"));
  tree.File("docs/b.docx", Docx("needles only"));
  tree.File("docs/c.pdf", test::PdfDocument({"cover", "第二页的关键词42"}));
  tree.File("docs/d.xlsx", test::ZipArchive(test::SpreadsheetParts(
                               "<si><t>first cell</t></si><si><t>NEEDLE 7</t></si>", "")));
  struct Case {
    const char* name;
    KeywordRules rules;
    std::string keyword;  // UTF-8
    std::vector<std::string> found;
  };
  // "^needles" finds only b.docx because the anchor holds at the start of a paragraph. The Chinese
  // whole-word case expects nothing, because the keyword touches characters on both sides in
  // "第二页的关键词42".
  const Case cases[] = {
      {"no rule", {}, "needle", {"a.docx", "b.docx", "d.xlsx"}},
      {"letter case", {.matchCase = true}, "needle", {"b.docx"}},
      {"letter case, another keyword", {.matchCase = true}, "Needle", {"a.docx"}},
      {"whole word", {.wholeWord = true}, "needle", {"a.docx", "d.xlsx"}},
      {"whole word and letter case", {.wholeWord = true, .matchCase = true}, "NEEDLE", {"d.xlsx"}},
      {"a word beside Chinese characters", {.wholeWord = true}, "关键词", {}},
      {"a regular expression", {.regex = true}, "needles?\\s+\\d", {"d.xlsx"}},
      {"a regular expression on each line", {.regex = true}, "^needles", {"b.docx"}},
      {"a regular expression in Chinese", {.regex = true}, "关键词\\d+", {"c.pdf"}},
      {"a regular expression as a whole word",
       {.wholeWord = true, .regex = true},
       "ne+dle",
       {"a.docx", "d.xlsx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    // A fresh searcher for each case, so no case's rules carry over to the next.
    Tkopkuisou searcher(tree.Path("data"), codePage);
    searcher.Criteria.keyword = c.rules;
    searcher.Search(FromUtf8(c.keyword, codePage), tree.Path("docs"), "*.*", false, Record);
    EXPECT_EQ(FoundNames(tree.Path("docs")), c.found);
  }
}

// The name generator gives each instance a readable suffix, "Utf8" or "Cp936".
INSTANTIATE_TEST_SUITE_P(CodePages, DocumentKeyword, testing::Values(CodePage::Utf8, CodePage::Gbk936),
                         [](const testing::TestParamInfo<CodePage>& info) {
                           return info.param == CodePage::Utf8 ? "Utf8" : "Cp936";
                         });

}  // namespace
}  // namespace kop
