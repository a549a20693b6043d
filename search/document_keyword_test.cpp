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

namespace {

using kop::CodePage;

std::string Docx(const std::string& text) {
  return kop::test::ZipArchive(kop::test::WordParts("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"));
}

std::vector<std::string> FoundNames(const std::string& root) {
  std::vector<std::string> names;
  for (const Report& report : reports) {
    if (report.code == scFound) names.push_back(report.path.substr(root.size() + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class DocumentKeyword : public testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override {
    reports.clear();
    answer = nullptr;
    tree.Folder("data");
  }
  TempTree tree;
  kop::ScopedDocumentReaders readers{kop::LinkedDocumentReaders()};
};

TEST_P(DocumentKeyword, AChineseKeywordIsFoundInTheTextOfDocumentsUnderEitherCodePage) {
  const CodePage codePage = GetParam();
  tree.File("docs/report.docx", Docx("二〇二六年度报告"));
  tree.File("docs/Slides.PDF", kop::test::PdfDocument({"封面", "年度报告的第二页"}));
  tree.File("docs/other.docx", Docx("年度计划"));
  tree.File("docs/broken.docx", "PK\x03\x04 年度报告 as plain bytes of no archive");
  tree.File("docs/copy.zip", Docx("年度报告"));  // no document extension
  tree.File("docs/sheet.xlsx", kop::test::ZipArchive(kop::test::SpreadsheetParts(
                                   "<si><r><t>年度</t></r><r><t>报告</t></r></si>", "")));
  Tkopkuisou searcher(tree.Path("data"), codePage);
  const std::string keyword = kop::FromUtf8("年度报告", codePage);

  // The raw bytes of the broken one hold the UTF-8 keyword: its own form
  // under UTF-8, its form in the other 8-bit encoding under 936.
  const std::vector<std::string> expected = {"Slides.PDF", "broken.docx", "report.docx", "sheet.xlsx"};
  EXPECT_EQ(searcher.Search(keyword, tree.Path("docs"), "*.*", false, Record),
            static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(FoundNames(tree.Path("docs")), expected);
}

TEST_P(DocumentKeyword, WithoutDocumentsOnlyNamesAndRawBytesCount) {
  tree.File("docs/report.docx", Docx("Quarterly figures"));
  tree.File("docs/old.doc", "Quarterly figures in a legacy document");
  tree.File("docs/figures.odt", "");
  Tkopkuisou searcher(tree.Path("data"), GetParam());

  searcher.SearchInsideDocuments = false;
  EXPECT_EQ(searcher.Search("FIGURES", tree.Path("docs"), "*.*", false, Record), 2);
  EXPECT_EQ(FoundNames(tree.Path("docs")), (std::vector<std::string>{"figures.odt", "old.doc"}));

  reports.clear();
  searcher.SearchInsideDocuments = true;
  EXPECT_EQ(searcher.Search("FIGURES", tree.Path("docs"), "*.*", false, Record), 3);
  EXPECT_EQ(FoundNames(tree.Path("docs")),
            (std::vector<std::string>{"figures.odt", "old.doc", "report.docx"}));
}

INSTANTIATE_TEST_SUITE_P(CodePages, DocumentKeyword, testing::Values(CodePage::Utf8, CodePage::Gbk936),
                         [](const testing::TestParamInfo<CodePage>& info) {
                           return info.param == CodePage::Utf8 ? "Utf8" : "Cp936";
                         });

}  // namespace
