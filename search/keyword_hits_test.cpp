// The hits of a keyword in a file and the text shown around them, against
// a table of files; and their agreement with the search's own verdict.
#include "search/keyword_hits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "documents/document_reader.h"
#include "documents/test_documents.h"
#include "platform/test_tree.h"
#include "search/kopkuisou.h"

namespace kop {
namespace {

std::string Wide(const std::string& utf8) { return ToUtf16LeBytes(utf8, CodePage::Utf8); }
std::string Gbk(const std::string& utf8) { return *ConvertText(utf8, CodePage::Utf8, CodePage::Gbk936); }

// Control characters as \xHH, so that a table row shows them.
std::string Escaped(const std::string& text) {
  // Each control byte becomes backslash, x and two hex digits taken from its high and low nibble:
  // CR (0x0D) turns into \x0d, as the table rows spell it.
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (unsigned char byte : text) {
    // DEL is escaped too. Bytes from 0x80 up pass through untouched, so the multi-byte UTF-8
    // characters in expected rows stay readable.
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

// Gives the short form names Rendered writes. The trailing "?" only answers a value outside the
// three enumerators.
const char* FormName(HitForm form) {
  switch (form) {
    case HitForm::Own:
      return "own";
    case HitForm::Wide:
      return "wide";
    case HitForm::Other:
      return "other";
  }
  return "?";
}

const char* EncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return "UTF-8";
    case TextEncoding::Gbk936:
      return "GBK";
    case TextEncoding::Utf16Le:
      return "UTF-16LE";
  }
  return "?";
}

// One hit as a line: "LABEL FORM/ENCODING: {N:line before} text with the
// «keyword» marked {N:line after}", "…" where the text is cut.
std::string Rendered(const KeywordHit& hit) {
  // The label comes first. Form and encoding are added only for raw-file hits: a document's hit
  // has a zeroed place and UTF-8 text, so its row shows just "¶N:" or "pN:".
  std::string shown = HitLabel(hit);
  if (hit.location == HitLocation::Line || hit.location == HitLocation::Offset) {
    shown += std::string(" ") + FormName(hit.place.form) + "/" + EncodingName(hit.encoding);
  }
  shown += ":";
  // Context lines render as {number:text}. A binary file's hit has none, so its row shows only the
  // printable run.
  for (const ShownLine& line : hit.before)
    shown += " {" + std::to_string(line.number) + ":" + Escaped(line.text) + "}";
  const std::string& text = hit.line.text;
  shown += " ";
  // The ellipsis marks text cut before or after, as a long line is around its hit.
  if (hit.line.cutBefore) shown += "…";
  // spanBegin and spanEnd are UTF-8 byte offsets into line.text, so the text splits into three
  // pieces escaped apart and the markers are never escaped. For example "the Needle is here" with
  // span 4..10 gives "the «Needle» is here".
  shown += Escaped(text.substr(0, hit.spanBegin)) + "«" +
           Escaped(text.substr(hit.spanBegin, hit.spanEnd - hit.spanBegin)) + "»" +
           Escaped(text.substr(hit.spanEnd));
  if (hit.line.cutAfter) shown += "…";
  for (const ShownLine& line : hit.after)
    shown += " {" + std::to_string(line.number) + ":" + Escaped(line.text) + "}";
  return shown;
}

// Every hit of `keyword` in the file, rendered, with a line of context on
// either side.
std::vector<std::string> HitsOf(KeywordHitFinder& finder, const std::string& path, const std::string& keyword,
                                HitStep* last = nullptr, const KeywordRules& rules = KeywordRules()) {
  // Collects the rendered hits in file order, one context line on each side, until Next stops
  // finding.
  std::vector<std::string> hits;
  HitOptions options;
  options.linesBefore = 1;
  options.linesAfter = 1;
  // EXPECT rather than ASSERT, so a row whose file fails to open still reports its empty hit list.
  EXPECT_TRUE(finder.Open(path, keyword, rules)) << path;
  KeywordHit hit;
  HitStep step;
  while ((step = finder.Next(options, &hit)) == HitStep::Found) hits.push_back(Rendered(hit));
  // The final step tells End apart from CannotRead or Stopped, which the table test checks for
  // every row.
  if (last != nullptr) *last = step;
  return hits;
}

// One table row. `hits` are Rendered strings in file order, and `rules` default to the plain
// keyword rules.
struct FileCase {
  const char* name;
  std::string fileName;
  std::string content;
  std::string keyword;  // in the code page of the row
  CodePage codePage;
  std::vector<std::string> hits;
  KeywordRules rules = KeywordRules();
};

std::vector<FileCase> FileCases() {
  // Shared by the code page 936 rows, under both code pages and as a pattern.
  const std::string gbkLines = Gbk("第一行\n含有关键词的行\n");
  // Worked numbers. In "aaaa" the keyword "aa" hits at offsets 0 and 2, not at 1, since the scan
  // resumes after a hit's last byte. The first binary row splits "\x7F" from "ELF" because E would
  // extend the hex escape, and it states its length, 49, because of the NULs. The offsets follow:
  // 8 header bytes plus "some text with " (15) give @23, then 23+6+7+1+1+5 give @43. The wide
  // binary row is 4 bytes plus Wide("wide ") (10 bytes), which gives @14.
  return {
      {"8-bit text, LF lines",
       "a.txt",
       "first line\nthe Needle is here\nlast\n",
       "needle",
       CodePage::Utf8,
       {"2 own/UTF-8: {1:first line} the «Needle» is here {3:last}"}},
      {"CR LF lines: the CR is part of the line end",
       "a.txt",
       "a\r\nb needle\r\nc\r\n",
       "NEEDLE",
       CodePage::Utf8,
       {"2 own/UTF-8: {1:a} b «needle» {3:c}"}},
      {"a lone CR ends no line",
       "a.txt",
       "a\rb needle\nc",
       "needle",
       CodePage::Utf8,
       {"1 own/UTF-8: a\\x0db «needle» {2:c}"}},
      {"a hit on the first byte and one on the last",
       "a.txt",
       "needle first\nmiddle\nlast needle",
       "needle",
       CodePage::Utf8,
       {"1 own/UTF-8: «needle» first {2:middle}", "3 own/UTF-8: {2:middle} last «needle»"}},
      {"hits that would overlap are one",
       "a.txt",
       "aaaa\n",
       "aa",
       CodePage::Utf8,
       {"1 own/UTF-8: «aa»aa", "1 own/UTF-8: aa«aa»"}},
      {"a keyword across a line end shows both lines as one",
       "a.txt",
       "the end\r\nnext line\r\n",
       "end\r\nnext",
       CodePage::Utf8,
       {"1 own/UTF-8: the «end\\x0d\\x0anext» line"}},
      {"code page 936 text under UTF-8",
       "a.txt",
       gbkLines,
       "关键词",
       CodePage::Utf8,
       {"2 other/GBK: {1:第一行} 含有«关键词»的行"}},
      {"code page 936 text under 936",
       "a.txt",
       gbkLines,
       Gbk("关键词"),
       CodePage::Gbk936,
       {"2 own/GBK: {1:第一行} 含有«关键词»的行"}},
      {"UTF-8 text under 936",
       "a.txt",
       "第一行\n含有关键词的行\n",
       Gbk("关键词"),
       CodePage::Gbk936,
       {"2 other/UTF-8: {1:第一行} 含有«关键词»的行"}},
      {"an ASCII keyword in a line of 936 text",
       "a.txt",
       Gbk("中文 needle 文字\n"),
       "needle",
       CodePage::Utf8,
       {"1 own/GBK: 中文 «needle» 文字"}},
      {"an ASCII keyword in a line of UTF-8 text under 936",
       "a.txt",
       "中文 needle 文字\n",
       "needle",
       CodePage::Gbk936,
       {"1 own/UTF-8: 中文 «needle» 文字"}},
      {"UTF-8 with a byte order mark",
       "a.txt",
       "\xEF\xBB\xBFneedle first\n",
       "needle",
       CodePage::Utf8,
       {"1 own/UTF-8: «needle» first"}},
      {"UTF-16LE with a byte order mark, CR LF lines",
       "a.txt",
       "\xFF\xFE" + Wide("line one\r\nthe NEEDLE\r\nline three\r\n"),
       "needle",
       CodePage::Utf8,
       {"2 wide/UTF-16LE: {1:line one} the «NEEDLE» {3:line three}"}},
      {"UTF-16LE without a byte order mark",
       "a.txt",
       Wide("中文\n关键词在这里"),
       "关键词",
       CodePage::Utf8,
       {"2 wide/UTF-16LE: {1:中文} «关键词»在这里"}},
      {"UTF-16LE under 936",
       "a.txt",
       Wide("中文\n关键词在这里"),
       Gbk("关键词"),
       CodePage::Gbk936,
       {"2 wide/UTF-16LE: {1:中文} «关键词»在这里"}},
      {"a binary file: offsets and the printable text around",
       "a.bin",
       std::string("\x7F"
                   "ELF\0\0\0\x01some text with needle inside\0\x02more needle",
                   49),
       "needle",
       CodePage::Utf8,
       {"@23 own/UTF-8: some text with «needle» inside", "@43 own/UTF-8: more «needle»"}},
      {"a binary file, the keyword as UTF-16LE",
       "a.bin",
       std::string("\0\0\x01\0", 4) + Wide("wide needle!") + std::string("\0\0", 2),
       "needle",
       CodePage::Utf8,
       {"@14 wide/UTF-16LE: wide «needle»!"}},
      {"two forms in one file, in file order",
       "a.txt",
       "utf-8 关键词\n\n" + Gbk("gbk 关键词\n"),
       "关键词",
       CodePage::Utf8,
       {"1 own/UTF-8: utf-8 «关键词» {2:}", "3 other/GBK: {2:} gbk «关键词»"}},
      {"name alone: no hit", "needle.txt", "hay\n", "needle", CodePage::Utf8, {}},
      {"an empty file", "a.txt", "", "needle", CodePage::Utf8, {}},
      {"whole words: the one that stands alone",
       "a.txt",
       "needles\na needle.\n",
       "needle",
       CodePage::Utf8,
       {"2 own/UTF-8: {1:needles} a «needle»."},
       {.wholeWord = true}},
      {"whole words beside Chinese, in 936 text",
       "a.txt",
       Gbk("中needle\n“needle”\n"),
       "needle",
       CodePage::Utf8,
       {"2 own/GBK: {1:中needle} “«needle»”"},
       {.wholeWord = true}},
      {"letter case: only the same case",
       "a.txt",
       "Needle\nneedle\n",
       "needle",
       CodePage::Utf8,
       {"2 own/UTF-8: {1:Needle} «needle»"},
       {.matchCase = true}},
      {"a regular expression: each match highlighted whole",
       "a.txt",
       "first line\nneedle 12 and NEEDLE 345\n",
       "needle \\d+",
       CodePage::Utf8,
       {"2 own/UTF-8: {1:first line} «needle 12» and NEEDLE 345",
        "2 own/UTF-8: {1:first line} needle 12 and «NEEDLE 345»"},
       {.regex = true}},
      {"a regular expression in 936 text",
       "a.txt",
       gbkLines,
       "关.词",
       CodePage::Utf8,
       {"2 other/GBK: {1:第一行} 含有«关键词»的行"},
       {.regex = true}},
      {"a regular expression in UTF-16LE text",
       "a.txt",
       Wide("中文\n关键词在这里"),
       "键词在",
       CodePage::Utf8,
       {"2 wide/UTF-16LE: {1:中文} 关«键词在»这里"},
       {.regex = true}},
      {"a regular expression under 936",
       "a.txt",
       "第一行\n含有关键词的行\n",
       Gbk("关.词"),
       CodePage::Gbk936,
       {"2 other/UTF-8: {1:第一行} 含有«关键词»的行"},
       {.regex = true}},
  };
}

// Every row gets its own numbered directory, so rows sharing a file name such as a.txt do not
// overwrite each other.
TEST(KeywordHits, EachFileGivesItsHitsWithTheLinesAroundThem) {
  TempTree tree;
  int row = 0;
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.name);
    // The root and its separator are stripped, because tree.File takes a path relative to the
    // root.
    const std::string path = tree.Path(std::to_string(row++) + "/" + c.fileName);
    tree.File(path.substr(tree.Root().size() + 1), c.content);
    // A fresh finder per row, since the code page differs from row to row.
    KeywordHitFinder finder(c.codePage, KeywordForms::AllThree);
    HitStep last;
    EXPECT_EQ(HitsOf(finder, path, c.keyword, &last, c.rules), c.hits);
    // Every row must end in End: no read failure and no stop.
    EXPECT_EQ(last, HitStep::End);
  }
}

// What the search lists has a hit or a name that holds the keyword; what it
// does not list has neither: over the table, under both code pages and
// both sets of forms, so that a keyword also meets files of the other
// encoding, and under each of the keyword rules.
TEST(KeywordHits, AgreeWithTheSearchsVerdict) {
  TempTree tree;
  std::vector<std::pair<std::string, std::string>> files;  // path, keyword as UTF-8
  int row = 0;
  for (const FileCase& c : FileCases()) {
    const std::string relative = std::to_string(row++) + "/" + c.fileName;
    tree.File(relative, c.content);
    // Keywords are kept as UTF-8 so that each pass can re-encode them for its own code page with
    // FromUtf8.
    const std::string keyword = c.codePage == CodePage::Utf8 ? c.keyword : ToUtf8(c.keyword, c.codePage);
    files.emplace_back(tree.Path(relative), keyword);
  }
  // Two documents and a file that holds its keyword only in its name join the table files, so the
  // document path and the name test are checked as well.
  tree.File("docs/a.docx", test::ZipArchive(test::WordParts("<w:p><w:r><w:t>a needle</w:t></w:r></w:p>")));
  files.emplace_back(tree.Path("docs/a.docx"), "needle");
  tree.File("docs/b.pdf", test::PdfDocument({"cover", "a Needles page, 关键词"}));
  files.emplace_back(tree.Path("docs/b.pdf"), "关键词");
  tree.File("names/文件needle.txt", "hay");
  files.emplace_back(tree.Path("names/文件needle.txt"), "wjneedle");
  // The document readers run inside the test's process for the length of this test.
  const ScopedDocumentReaders readers(LinkedDocumentReaders());
  // Six rule sets: each rule alone, three combined, and the pinyin rule with whole words.
  const KeywordRules ruleSets[] = {{},
                                   {.wholeWord = true},
                                   {.matchCase = true},
                                   {.regex = true},
                                   {.wholeWord = true, .matchCase = true, .regex = true},
                                   {.wholeWord = true, .pinyin = true}};
  // Counts of files the search lists and does not list. There are 3600 checks in all: 30 files, 5
  // keywords each, 2 code pages, 2 sets of forms and 6 rule sets.
  int listed = 0;
  int unlisted = 0;
  for (CodePage codePage : {CodePage::Utf8, CodePage::Gbk936}) {
    for (KeywordForms forms : {KeywordForms::AllThree, KeywordForms::OwnAndWide}) {
      for (const KeywordRules& rules : ruleSets) {
        // A new searcher per combination takes the same code page, forms and rules as the finder
        // beside it.
        Tkopkuisou searcher(tree.Path("data"), codePage, forms);
        searcher.Criteria.keyword = rules;
        KeywordHitFinder finder(codePage, forms);
        for (const auto& [path, utf8Keyword] : files) {
          // Each file meets its own keyword and four fixed ones, so most files are tried with
          // keywords they hold and with keywords they do not.
          for (const std::string& keyword : {utf8Keyword, std::string("needle"), std::string("Needle"),
                                             std::string("文"), std::string("ne+dle")}) {
            const std::string inCodePage = FromUtf8(keyword, codePage);
            SCOPED_TRACE(path + " " + keyword + (codePage == CodePage::Utf8 ? " UTF-8" : " 936") +
                         (forms == KeywordForms::AllThree ? " all forms" : " strict") + " rules " +
                         std::to_string(TextRulesOf(rules).Bits()) + (rules.pinyin ? " pinyin" : ""));
            // The search's own verdict, which the finder has to agree with.
            const bool holds = searcher.FileHoldsKeyword(path, inCodePage);
            ASSERT_TRUE(finder.Open(path, inCodePage, rules));
            KeywordHit hit;
            // Only whether any hit exists matters here, so no text is read beyond the scan.
            const HitStep step = finder.Next(HitOptions{.withText = false}, &hit);
            EXPECT_NE(step, HitStep::CannotRead);
            // A file is listed exactly when its name holds the keyword or the finder finds at
            // least one hit.
            EXPECT_EQ(holds, finder.NameHolds() || step == HitStep::Found);
            (holds ? listed : unlisted)++;
          }
        }
      }
    }
  }
  // Both sides must be well exercised, or the agreement would prove little.
  EXPECT_GT(listed, 300);
  EXPECT_GT(unlisted, 300);
}

TEST(KeywordHits, DescribeLaterGivesWhatNextWithTextGives) {
  TempTree tree;
  std::string content;
  for (int i = 1; i <= 50; ++i)
    content += "line " + std::to_string(i) + (i % 7 == 0 ? " needle\r\n" : "\r\n");
  tree.File("a.txt", content);
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  const std::vector<std::string> withText = HitsOf(finder, tree.Path("a.txt"), "needle");
  ASSERT_EQ(withText.size(), 7u);
  EXPECT_EQ(withText[1], "14 own/UTF-8: {13:line 13} line 14 «needle» {15:line 15}");
  // Counted first, every hit kept without its text; then each described.
  ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "needle"));
  std::vector<KeywordHit> kept;
  KeywordHit hit;
  while (finder.Next(HitOptions{.withText = false}, &hit) == HitStep::Found) {
    // A hit scanned without text is not described, and its line text stays empty until Describe
    // fills it.
    EXPECT_FALSE(hit.described);
    EXPECT_EQ(hit.line.text, "");
    kept.push_back(hit);
  }
  ASSERT_EQ(kept.size(), withText.size());
  HitOptions options;
  options.linesBefore = 1;
  options.linesAfter = 1;
  // Describes in reverse order, so each result can be seen not to hang on where the scan stands.
  for (std::size_t i = kept.size(); i-- > 0;) {
    ASSERT_TRUE(finder.Describe(options, &kept[i]));
    EXPECT_EQ(Rendered(kept[i]), withText[i]);
  }
}

TEST(KeywordHits, ContextStopsAtTheFileEdgesAndKeepsItsLineNumbers) {
  TempTree tree;
  tree.File("a.txt", "one\ntwo needle\nthree\nfour\nfive\n");
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "needle"));
  HitOptions options;
  // More context is asked for than exists: 3 before where only 1 line precedes, 5 after where only
  // 3 follow.
  options.linesBefore = 3;
  options.linesAfter = 5;
  KeywordHit hit;
  ASSERT_EQ(finder.Next(options, &hit), HitStep::Found);
  EXPECT_EQ(Rendered(hit), "2 own/UTF-8: {1:one} two «needle» {3:three} {4:four} {5:five}");
  EXPECT_EQ(hit.line.startOffset, 4u);
  EXPECT_EQ(hit.line.endOffset, 14u);
  EXPECT_EQ(hit.place.offset, 8u);
  EXPECT_EQ(hit.place.sizeBytes, 6u);
  EXPECT_EQ(finder.Next(options, &hit), HitStep::End);
}

TEST(KeywordHits, AVeryLongLineIsCutAroundItsHit) {
  TempTree tree;
  // 300 000 bytes on one line, of 3-byte characters and letters, the
  // keyword in the middle; another hit near the line's end.
  std::string line;
  while (line.size() < 150000) line += "文字ab";
  const std::string middle = line;
  // An uppercase hit. The default rules ignore letter case, so "needle" finds it.
  line += "NEEDLE";
  while (line.size() < 299000) line += "文字ab";
  line += "needle tail";
  tree.File("a.txt", "first\n" + line + "\nlast\n");
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "needle"));
  HitOptions options;
  options.linesBefore = 1;
  options.linesAfter = 1;
  KeywordHit hit;
  ASSERT_EQ(finder.Next(options, &hit), HitStep::Found);
  EXPECT_EQ(hit.number, 2u);
  // The shown text comes close to the limit without passing it. The cut falls on character
  // boundaries, so up to a few bytes go unused.
  EXPECT_LE(hit.line.text.size(), kMaxHitTextBytes);
  EXPECT_GT(hit.line.text.size(), kMaxHitTextBytes - 8);
  EXPECT_TRUE(hit.line.cutBefore);
  EXPECT_TRUE(hit.line.cutAfter);
  EXPECT_EQ(hit.line.text.substr(hit.spanBegin, hit.spanEnd - hit.spanBegin), "NEEDLE");
  // Half on either side, on character boundaries.
  EXPECT_LT(hit.spanBegin, kMaxHitTextBytes / 2 + 4);
  EXPECT_GT(hit.spanBegin, kMaxHitTextBytes / 2 - 8);
  EXPECT_TRUE(IsValidText(hit.line.text, CodePage::Utf8));
  // The text before the span is exactly the file's bytes just before the hit.
  EXPECT_EQ(middle.substr(middle.size() - hit.spanBegin), hit.line.text.substr(0, hit.spanBegin));
  // The lines around lie beyond what is read around the hit.
  EXPECT_TRUE(hit.before.empty());
  EXPECT_TRUE(hit.after.empty());
  ASSERT_EQ(finder.Next(options, &hit), HitStep::Found);
  EXPECT_EQ(hit.line.text.substr(hit.spanBegin), "needle tail");
  EXPECT_TRUE(hit.line.cutBefore);
  EXPECT_FALSE(hit.line.cutAfter);
  ASSERT_EQ(hit.after.size(), 1u);
  EXPECT_EQ(hit.after[0].text, "last");
  EXPECT_EQ(hit.after[0].number, 3u);
  EXPECT_EQ(finder.Next(options, &hit), HitStep::End);
}

TEST(KeywordHits, AHitNearTheEndOfAFourGibibyteSparseFile) {
  TempTree tree;
  constexpr std::uint64_t kSize = 4ull << 30;
  // Text fills the first blocks: a hole among them would make it binary.
  std::string head;
  for (int i = 0; i < 1000; ++i) head += "head line\n";
  const std::string tail = "tail line\nthe needle here\nlast line";
  ASSERT_TRUE(tree.SparseFile("big.txt", kSize, {{0, head}, {kSize - tail.size(), tail}}));
  // Without a hole 1 MiB in, the file system wrote real zeros, and the test would not show that
  // holes are skipped.
  if (!tree.HoleAt("big.txt", 1 << 20)) GTEST_SKIP() << "the file system keeps no holes";
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  ASSERT_TRUE(finder.Open(tree.Path("big.txt"), "NEEDLE"));
  EXPECT_FALSE(finder.IsBinary());
  HitOptions options;
  options.linesBefore = 1;
  options.linesAfter = 1;
  KeywordHit hit;
  ASSERT_EQ(finder.Next(options, &hit), HitStep::Found);
  // The lines of the head and the tail; the zeros between are part of the
  // line the tail starts, shown cut before.
  EXPECT_EQ(hit.place.offset, kSize - tail.size() + 14);
  EXPECT_EQ(hit.number, 1002u);
  EXPECT_EQ(hit.line.text, "the needle here");
  ASSERT_EQ(hit.before.size(), 1u);
  EXPECT_EQ(hit.before[0].number, 1001u);
  EXPECT_TRUE(hit.before[0].cutBefore);
  EXPECT_EQ(hit.before[0].text.substr(hit.before[0].text.size() - 9), "tail line");
  ASSERT_EQ(hit.after.size(), 1u);
  EXPECT_EQ(hit.after[0].text, "last line");
  EXPECT_EQ(finder.Next(options, &hit), HitStep::End);
}

TEST(KeywordHits, AStopOrAFileThatShrinksEndsTheHits) {
  TempTree tree;
  // The second hit lies over 1 MiB in, beyond the first read, so reaching it needs further reads.
  std::string content = "needle\n" + std::string(1 << 20, 'x') + "\nneedle\n";
  tree.File("a.txt", content);
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  bool keepGoing = true;
  finder.SetKeepGoing([&keepGoing] { return keepGoing; });
  ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "needle"));
  KeywordHit hit;
  ASSERT_EQ(finder.Next(HitOptions(), &hit), HitStep::Found);
  keepGoing = false;
  // The hook is asked before the next read, so the next call stops.
  EXPECT_EQ(finder.Next(HitOptions(), &hit), HitStep::Stopped);
  keepGoing = true;
  // Opening again clears the stop, and the scan restarts from the start.
  ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "needle"));
  ASSERT_EQ(finder.Next(HitOptions(), &hit), HitStep::Found);
  // The file shrinks to 100 bytes under the open finder. The later hit now lies past its end, so
  // both the next scan and describing the kept hit fail.
  ASSERT_EQ(truncate(tree.Path("a.txt").c_str(), 100), 0);
  EXPECT_EQ(finder.Next(HitOptions(), &hit), HitStep::CannotRead);
  EXPECT_FALSE(finder.Describe(HitOptions(), &hit));
  // A missing file fails to open, and the finder then gives End rather than the old file's hits.
  EXPECT_FALSE(finder.Open(tree.Path("gone.txt"), "needle"));
  EXPECT_EQ(finder.Next(HitOptions(), &hit), HitStep::End);
}

// A listing of lines takes the first hit of each line that holds one, with
// the text around that hit, and passes over the line's other hits however
// many and however far apart, for a keyword and for a pattern alike.
TEST(KeywordHits, NextLineGivesEachLineOnceAroundItsFirstHit) {
  TempTree tree;
  const std::string far = "needle" + std::string(20000, 'y') + "needle" + std::string(3000, 'y') + "Needle";
  tree.File("a.txt", far + "\nnone\nx needle needle\n" + std::string(300000, 'a') + "\n");
  struct Case {
    const char* name;
    std::string keyword;
    KeywordRules rules;
    std::vector<std::uint64_t> lines;
  };
  KeywordRules regex;
  regex.regex = true;
  const Case cases[] = {
      {"keyword", "needle", {}, {1, 3}},
      {"pattern", "ne+dle", regex, {1, 3}},
      {"a hit every byte", "a", {}, {4}},
      {"a match every byte", "a", regex, {4}},
      {"a pattern that matches empty text", "q*", regex, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
    ASSERT_TRUE(finder.Open(tree.Path("a.txt"), c.keyword, c.rules));
    std::vector<std::uint64_t> lines;
    KeywordHit hit;
    HitStep step;
    while ((step = finder.NextLine(HitOptions(), &hit)) == HitStep::Found) {
      lines.push_back(hit.number);
      EXPECT_TRUE(hit.described);
      EXPECT_LE(hit.line.text.size(), kMaxHitTextBytes);
      // A hit at offset 0 cannot be centred, so the whole width goes after it: "needle" plus 4090
      // 'y's.
      if (hit.number == 1 && c.keyword != "q*") {
        // The first of the far-apart hits, and what follows it.
        EXPECT_EQ(hit.place.offset, 0u);
        EXPECT_EQ(hit.line.text, "needle" + std::string(kMaxHitTextBytes - 6, 'y'));
        EXPECT_TRUE(hit.line.cutAfter);
      }
    }
    EXPECT_EQ(step, HitStep::End);
    EXPECT_EQ(lines, c.lines);
  }
}

// A binary file has no lines: a hit inside the text shown around the one
// before adds nothing, one beyond it gets a record of its own.
TEST(KeywordHits, NextLineInABinaryFileSkipsTheHitsOfTheTextShown) {
  TempTree tree;
  // Two NULs make the file binary, and the single 'a' run is 100000 bytes long. With a hit on
  // every byte, each record has to pass over the rest of its shown run.
  tree.File("a.bin", std::string("\0\0", 2) + std::string(100000, 'a') + std::string("\0", 1) + "tail a");
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  ASSERT_TRUE(finder.Open(tree.Path("a.bin"), "a"));
  ASSERT_TRUE(finder.IsBinary());
  std::vector<KeywordHit> records;
  KeywordHit hit;
  while (finder.NextLine(HitOptions(), &hit) == HitStep::Found) records.push_back(hit);
  ASSERT_GE(records.size(), 2u);
  // Each record after the first stands near the middle of its shown text, so it passes over at
  // least about kMaxHitTextBytes/2 bytes. That bounds the records to 100000/2048 + 2.
  EXPECT_LE(records.size(), 100000 / (kMaxHitTextBytes / 2) + 2);
  EXPECT_EQ(records.front().place.offset, 2u);
  EXPECT_EQ(records.back().line.text, "tail a");
  for (std::size_t i = 1; i < records.size(); ++i) {
    // Each record starts at or after the end of the text the previous one showed.
    EXPECT_GE(records[i].place.offset, records[i - 1].line.endOffset) << i;
  }
}

// Between reads the finder still asks whether to go on, by the hits it
// passes: a stop reaches it within a piece full of hits.
TEST(KeywordHits, AStopReachesAPieceFullOfHits) {
  TempTree tree;
  // One piece of the scan, a hit every byte; the second line holds none.
  tree.File("a.txt", std::string(200000, 'a') + "\nb\n");
  KeywordRules regex;
  regex.regex = true;
  for (const KeywordRules& rules : {KeywordRules(), regex}) {
    SCOPED_TRACE(rules.regex ? "pattern" : "keyword");
    KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
    bool keepGoing = true;
    std::size_t asked = 0;
    finder.SetKeepGoing([&] {
      ++asked;
      return keepGoing;
    });
    ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "a", rules));
    HitOptions noText;
    noText.withText = false;
    KeywordHit hit;
    ASSERT_EQ(finder.Next(noText, &hit), HitStep::Found);
    keepGoing = false;
    const std::size_t askedBefore = asked;
    std::size_t more = 0;
    HitStep step;
    while ((step = finder.Next(noText, &hit)) == HitStep::Found) ++more;
    EXPECT_EQ(step, HitStep::Stopped);
    // The hook is asked every kHitWorkBetweenAsks (4096) hits, so the stop lands well before 10000
    // more hits.
    EXPECT_LT(more, 10000u);
    EXPECT_GT(asked, askedBefore);
    // Passing over the rest of a line asks too.
    keepGoing = true;
    ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "a", rules));
    ASSERT_EQ(finder.NextLine(HitOptions(), &hit), HitStep::Found);
    keepGoing = false;
    EXPECT_EQ(finder.NextLine(HitOptions(), &hit), HitStep::Stopped);
  }
}

// A pattern that matches empty text gives one hit a line, its first match:
// not one at every character.
TEST(KeywordHits, APatternThatMatchesEmptyTextHitsOnceALine) {
  TempTree tree;
  // Four lines: "ab xx cd", an empty line, "xyz", and 1000 'b's.
  tree.File("a.txt", "ab xx cd\n\nxyz\n" + std::string(1000, 'b') + "\n");
  KeywordRules regex;
  regex.regex = true;
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "x*", regex));
  std::vector<std::string> hits;
  KeywordHit hit;
  while (finder.Next(HitOptions(), &hit) == HitStep::Found) {
    hits.push_back(HitLabel(hit) + ":" + hit.line.text.substr(hit.spanBegin, hit.spanEnd - hit.spanBegin));
  }
  EXPECT_EQ(hits, (std::vector<std::string>{"1:", "2:", "3:x", "4:"}));
  // A pattern that needs a character still gives every match.
  ASSERT_TRUE(finder.Open(tree.Path("a.txt"), "x+", regex));
  std::size_t count = 0;
  while (finder.Next(HitOptions(), &hit) == HitStep::Found) ++count;
  EXPECT_EQ(count, 2u);
}

// A document's hits come from its text, read by the document readers (here
// in the test's own process): a paragraph, a table cell, a slide, a page.
TEST(KeywordHits, DocumentsGiveTheirTextsHitsWithParagraphOrPage) {
  TempTree tree;
  namespace t = test;
  // Wraps text in one Word paragraph. In the .docx, Title, the two cells and "after" become
  // paragraphs 1 to 4, so the hit is ¶3.
  const auto para = [](const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; };
  tree.File("a.docx", t::ZipArchive(t::WordParts(para("Title") + "<w:tbl><w:tr><w:tc>" + para("cell one") +
                                                 "</w:tc><w:tc>" + para("a Needle in a cell") +
                                                 "</w:tc></w:tr></w:tbl>" + para("after"))));
  tree.File("a.xlsx",
            t::ZipArchive(t::SpreadsheetParts("<si><t>name</t></si><si><t>the needle cell</t></si>", "")));
  tree.File("a.pptx",
            t::ZipArchive(t::PresentationParts({"<a:p><a:r><a:t>slide one</a:t></a:r></a:p>",
                                                "<a:p><a:r><a:t>needle on slide two</a:t></a:r></a:p>"},
                                               {})));
  tree.File("a.odt", t::ZipArchive(t::OpenDocumentParts(
                         "application/vnd.oasis.opendocument.text",
                         "<office:text><text:p>first</text:p><table:table><table:table-row><table:table-cell>"
                         "<text:p>cell needle</text:p></table:table-cell></table:table-row></table:table>"
                         "</office:text>")));
  tree.File("a.pdf", t::PdfDocument({"cover page", "the needle on page two"}));
  tree.File("raw.pdf", "%PDF-1.4 not a document, but the needle is in its bytes");
  const ScopedDocumentReaders readers(LinkedDocumentReaders());
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  const struct {
    const char* name;
    std::vector<std::string> hits;
  } cases[] = {
      {"a.docx", {"¶3: a «Needle» in a cell"}},
      {"a.xlsx", {"¶2: the «needle» cell"}},
      {"a.pptx", {"¶2: «needle» on slide two"}},
      {"a.odt", {"¶2: cell «needle»"}},
      {"a.pdf", {"p2: the «needle» on page two"}},
      {"raw.pdf", {"1 own/UTF-8: %PDF-1.4 not a document, but the «needle» is in its bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HitsOf(finder, tree.Path(c.name), "needle"), c.hits);
    // FromDocumentText is true exactly for the files whose hits came from a reader.
    EXPECT_EQ(finder.FromDocumentText(), std::string(c.name) != "raw.pdf");
  }
  // With documents taken as raw bytes alone, a.pdf yields no hit. Its ¶-less "p2" hit above
  // therefore came from the reader's text.
  KeywordHitFinder rawOnly(CodePage::Utf8, KeywordForms::AllThree, false);
  EXPECT_EQ(HitsOf(rawOnly, tree.Path("a.pdf"), "needle"), std::vector<std::string>());
}

TEST(FileHead, DecodesTheStartOfAFileByTheSameRules) {
  TempTree tree;
  struct Case {
    const char* name;
    std::string content;
    TextEncoding encoding;
    bool binary;
    std::vector<std::string> lines;  // "N:text", or "@offset:text" for a binary file
  };
  // Binary case: 4 bytes, then "text run" at offset 4, a NUL, "ab", a NUL, \x03, and "more text"
  // at 17, 26 bytes in all. "ab" is shorter than four characters, so it is not shown as a run.
  const Case cases[] = {
      {"UTF-8", "one\r\n二\n", TextEncoding::Utf8, false, {"1:one", "2:二"}},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBFone\ntwo", TextEncoding::Utf8, false, {"1:one", "2:two"}},
      {"code page 936", Gbk("第一\n第二\n"), TextEncoding::Gbk936, false, {"1:第一", "2:第二"}},
      {"UTF-16LE with a byte order mark",
       "\xFF\xFE" + Wide("a\r\nb"),
       TextEncoding::Utf16Le,
       false,
       {"1:a", "2:b"}},
      {"UTF-16LE without one", Wide("中\n文\n"), TextEncoding::Utf16Le, false, {"1:中", "2:文"}},
      {"binary",
       std::string("\x01\x02\0\0text run\0ab\0\x03more text", 26),
       TextEncoding::Utf8,
       true,
       {"@4:text run", "@17:more text"}},
      {"empty", "", TextEncoding::Utf8, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.File("a", c.content);
    const std::optional<FileHead> head = ReadFileHead(tree.Path("a"), CodePage::Utf8);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->encoding, c.encoding);
    EXPECT_EQ(head->binary, c.binary);
    // Every case fits within kFileHeadBytes, so none is cut.
    EXPECT_FALSE(head->cut);
    std::vector<std::string> lines;
    for (const ShownLine& line : head->lines) {
      lines.push_back((c.binary ? "@" + std::to_string(line.startOffset) : std::to_string(line.number)) +
                      ":" + line.text);
    }
    EXPECT_EQ(lines, c.lines);
  }
  // Only the first bytes, cut before a character they do not hold whole.
  std::string long8;
  while (long8.size() < 70000) long8 += "文字文\n";
  tree.File("long", long8);
  // 6553 lines of 10 bytes, then 6 bytes of two characters and one byte of
  // the third.
  const std::optional<FileHead> head = ReadFileHead(tree.Path("long"), CodePage::Utf8, 65537);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->cut);
  ASSERT_EQ(head->lines.size(), 6554u);
  EXPECT_EQ(head->lines[6552].text, "文字文");
  EXPECT_FALSE(head->lines[6552].cutAfter);
  EXPECT_TRUE(head->lines.back().cutAfter);
  EXPECT_EQ(head->lines.back().text, "文字");
  // A missing file gives nullopt.
  EXPECT_FALSE(ReadFileHead(tree.Path("missing"), CodePage::Utf8));
}

TEST(BinaryStart, NulBytesOutsideAUtf16LeReading) {
  const struct {
    const char* name;
    std::string start;
    bool binary;
  } cases[] = {
      {"plain text", "hello", false},
      {"a NUL byte", std::string("he\0\0llo", 7), true},
      {"UTF-16LE text", Wide("hello 中文"), false},
      {"UTF-16LE with a byte order mark and a NUL unit", "\xFF\xFE" + std::string("a\0\0\0", 4), false},
      {"a zero unit", Wide("ab") + std::string("\0\0", 2) + Wide("cd"), true},
      {"an unpaired surrogate", std::string("a\0\x00\xDC", 4) + Wide("x"), true},
      {"a surrogate pair cut by the end", Wide("ab") + "\x3D\xD8", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsBinaryStart(c.start), c.binary);
  }
}

TEST(HitLabels, NameTheLineTheOffsetThePageOrTheParagraph) {
  // A default hit has location Line, so the first label is the bare number.
  KeywordHit hit;
  hit.number = 12;
  EXPECT_EQ(HitLabel(hit), "12");
  hit.location = HitLocation::Offset;
  EXPECT_EQ(HitLabel(hit), "@12");
  hit.location = HitLocation::Page;
  EXPECT_EQ(HitLabel(hit), "p12");
  hit.location = HitLocation::Paragraph;
  EXPECT_EQ(HitLabel(hit), "¶12");
}

}  // namespace
}  // namespace kop

namespace kop {
namespace {

// A member's content held in memory yields what the same bytes in a file
// yield: the same places, lines, texts and forms.
TEST(KeywordHitsOfContent, AreThoseOfTheSameBytesInAFile) {
  TempTree tree;
  // Cases: a tab and CR LF in text, UTF-16LE with a mark, binary bytes, 936 bytes beside an ASCII
  // keyword, and a hit beyond 3 × 64 KiB of one line.
  const std::string cases[] = {
      "first\nthe Needle\there\r\nx needle needle\n",
      "\xFF\xFE" + Wide("one\r\nthe NEEDLE\r\n"),
      std::string("ab\0\0\x01", 5) + "bin needle" + std::string(1, '\0'),
      "before " + Gbk("关键词") + " needle after",
      std::string(3 * 65536, 'y') + "\nfar needle\n",
  };
  KeywordHitFinder fromFile(CodePage::Utf8, KeywordForms::AllThree);
  KeywordHitFinder fromContent(CodePage::Utf8, KeywordForms::AllThree);
  HitOptions options;
  options.linesBefore = 1;
  for (const std::string& content : cases) {
    SCOPED_TRACE(Escaped(content.substr(0, 40)));
    // Each case overwrites the same file and returns its path.
    const std::string path = tree.File("case.txt", content);
    ASSERT_TRUE(fromFile.Open(path, "needle"));
    ASSERT_TRUE(fromContent.OpenContent("docs/case.txt", content, "needle"));
    EXPECT_EQ(fromContent.IsBinary(), fromFile.IsBinary());
    EXPECT_EQ(fromContent.SizeBytes(), content.size());
    std::size_t hits = 0;
    for (;;) {
      KeywordHit expected, got;
      const HitStep step = fromFile.Next(options, &expected);
      // Both finders must agree on every step, End included, so neither yields an extra hit.
      ASSERT_EQ(fromContent.Next(options, &got), step);
      if (step != HitStep::Found) break;
      ++hits;
      EXPECT_EQ(got.number, expected.number);
      EXPECT_EQ(got.place.offset, expected.place.offset);
      // Forms are compared by name so that a failure prints readably.
      EXPECT_EQ(FormName(got.place.form), FormName(expected.place.form));
      EXPECT_EQ(Escaped(got.line.text), Escaped(expected.line.text));
      EXPECT_EQ(got.before.size(), expected.before.size());
      EXPECT_EQ(HitLabel(got), HitLabel(expected));
    }
    EXPECT_GT(hits, 0u);
  }
  // The name test takes the member's own name.
  EXPECT_TRUE(fromContent.OpenContent("dir/needle.txt", "hay", "needle"));
  EXPECT_TRUE(fromContent.NameHolds());
  EXPECT_TRUE(fromContent.OpenContent("needle/hay.txt", "hay", "needle"));
  EXPECT_FALSE(fromContent.NameHolds());
  KeywordHit none;
  // "hay" holds no hit, and its name no longer holds, so the finder gives End.
  EXPECT_EQ(fromContent.Next(options, &none), HitStep::End);
}

}  // namespace
}  // namespace kop
