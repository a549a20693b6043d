#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "search/keyword_matcher.h"
#include "search/keyword_scanner.h"
#include "search/kopkuisou.h"
#include "platform/test_tree.h"
#include "search/test_scripted_file_system.h"

namespace kop {
namespace {
using namespace std::string_literals;

const char* Name(CodePage codePage) { return codePage == CodePage::Utf8 ? "UTF-8" : "936"; }

// UTF-16LE bytes of UTF-8 test text.
std::string Wide(const std::string& utf8) { return ToUtf16LeBytes(utf8, CodePage::Utf8); }

// Runs `test` once under each scan variant this processor has, the fastest
// last so that the tests after it scan as the machine would; each run is
// traced with the variant's name. Fails when none runs.
template <typename Test>
void UnderEveryScanVariant(Test test) {
  const std::pair<ScanVariant, const char*> variants[] = {
      {ScanVariant::Plain, "plain"}, {ScanVariant::Sse2, "SSE2"}, {ScanVariant::Avx2, "AVX2"}};
  int variantsRun = 0;
  for (const auto& [variant, name] : variants) {
    if (!ForceScanVariant(variant)) continue;
    ++variantsRun;
    SCOPED_TRACE(std::string("scan variant ") + name);
    test();
  }
  EXPECT_GE(variantsRun, 1);
}

struct MatchCase {
  const char* name;
  std::string fileName;  // in UTF-8 when `text`, else raw bytes
  std::string content;   // raw bytes
  std::string keyword;   // in UTF-8 when `text`, else raw bytes
  bool text;             // convert fileName and keyword into the code page
  bool underUtf8;
  bool under936;
};

// One table, each row run under both code pages.
const MatchCase kCases[] = {
    {"name in another letter case", "REPORT.TXT", "", "report", true, true, true},
    {"name holds keyword of Greek letters, case ignored", "ΑΒΓ.txt", "", "αβγ", true, true, true},
    {"full-width letters: name ignores case", "Ａ.txt", "", "ａ", true, true, true},
    {"full-width letters: content compares exactly", "x.txt", Wide("Ａ"), "ａ", true, false, false},
    {"content is exactly the keyword", "x.txt", "kw", "kw", true, true, true},
    {"content begins with the keyword", "x.txt", "kw and more", "kw", true, true, true},
    {"content ends with the keyword", "x.txt", "more and kw", "kw", true, true, true},
    {"content shorter than the keyword", "x.txt", "k", "kw", true, false, false},
    {"empty content", "x.txt", "", "kw", true, false, false},
    {"ASCII in any letter case", "x.txt", "..abC..", "Abc", true, true, true},
    {"ASCII as UTF-16LE in any case", "x.txt", "a\0B\0c\0"s, "Abc", true, true, true},
    {"wide form cut by the end of file", "x.txt", "a\0b\0c"s, "abc", true, false, false},
    {"one letter as second byte of a double-byte character", "x.txt", "\xB0\x61", "a", true, true, true},
    {"wide form of U+4E2D: a high byte like a letter compares exactly", "x.txt", "\x2D\x6E", "中", true,
     false, false},
    {"UTF-16LE file holding nothing but a Chinese keyword", "x.txt", Wide("中文"), "中文", true, true, true},
    {"UTF-16LE file ending with a Chinese keyword", "x.txt", "\xFF\xFE"s + Wide("一些中文"), "中文", true,
     true, true},
    {"second byte of a double-byte name is no start",
     "\xB0\x41"
     "B.txt",
     "", "AB", false, true, false},
    {"a letter after a stray byte folds, the second byte of a character does not", "x.txt", "\x81\x41",
     "\x81\x61", false, true, false},
    {"keyword in a folder name only", "x.txt", "", "sub", true, false, false},
};

class KeywordMatcher : public testing::TestWithParam<CodePage> {
 protected:
  std::string InCodePage(const std::string& utf8, bool text) const {
    return text ? FromUtf8(utf8, GetParam()) : utf8;
  }
  TempTree tree;
};

TEST_P(KeywordMatcher, TableOfNamesContentsAndKeywords) {
  const CodePage codePage = GetParam();
  Tkopkuisou searcher(tree.Path("data"), codePage);
  tree.Folder("sub");
  for (const MatchCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " under " + Name(codePage));
    const std::string path = tree.Path("sub/") + InCodePage(c.fileName, c.text);
    { std::ofstream(path, std::ios::binary) << c.content; }
    const bool expected = codePage == CodePage::Utf8 ? c.underUtf8 : c.under936;
    EXPECT_EQ(searcher.FileHoldsKeyword(path, InCodePage(c.keyword, c.text)), expected);
    std::filesystem::remove(path);
  }
}

// Where a row's text goes: the file's content or its name, in the code
// page's own 8-bit encoding, in the other one (GBK under UTF-8, UTF-8 under
// 936) or as UTF-16LE.
enum class Placed { OwnContent, OtherContent, WideContent, OwnName, OtherName };

struct FoldCase {
  const char* name;
  std::string keyword;  // UTF-8, converted into the code page
  std::string text;     // UTF-8, placed as the row says
  Placed placed;
  bool underUtf8;
  bool under936;
};

// Only the keyword's letters a-z and A-Z match in either case, in every form
// and in names; a byte of any other character compares exactly, however much
// it looks like a letter. 全 is U+5168 and 先 U+5148: their UTF-16LE low
// bytes are "h" and "H"; in UTF-8 they differ in bit 0x20 of a byte that is
// no letter. 丄 and 乤 are GBK 81 41 and 81 61: their second bytes are "A"
// and "a".
const FoldCase kFoldCases[] = {
    {"全 in UTF-16LE", "全", "全", Placed::WideContent, true, true},
    {"全 against 先 in UTF-16LE", "全", "先", Placed::WideContent, false, false},
    {"先 against 全 in UTF-16LE", "先", "全", Placed::WideContent, false, false},
    {"全 against 先 in its own bytes", "全", "先", Placed::OwnContent, false, false},
    {"全 against 先 in the other form", "全", "先", Placed::OtherContent, false, false},
    {"丄 in its own bytes", "丄", "丄", Placed::OwnContent, true, true},
    {"丄 against 乤 in its own bytes", "丄", "乤", Placed::OwnContent, false, false},
    {"乤 against 丄 in its own bytes", "乤", "丄", Placed::OwnContent, false, false},
    {"丄 in the other form", "丄", "丄", Placed::OtherContent, true, true},
    {"丄 against 乤 in the other form", "丄", "乤", Placed::OtherContent, false, false},
    {"ASCII letters in their own bytes", "aBc", "AbC", Placed::OwnContent, true, true},
    {"ASCII letters in UTF-16LE", "aBc", "AbC", Placed::WideContent, true, true},
    {"ASCII letters in a name", "aBc", "AbC.txt", Placed::OwnName, true, true},
    {"mixed keyword in its own bytes", "a全B", "A全b", Placed::OwnContent, true, true},
    {"mixed keyword in the other form", "a全B", "A全b", Placed::OtherContent, true, true},
    {"mixed keyword in UTF-16LE", "a全B", "A全b", Placed::WideContent, true, true},
    {"mixed keyword against 先 in UTF-16LE", "a全B", "A先b", Placed::WideContent, false, false},
    {"mixed keyword with a GBK second byte A", "a丄B", "A丄b", Placed::OwnContent, true, true},
    {"mixed keyword against 乤 in its own bytes", "a丄B", "A乤b", Placed::OwnContent, false, false},
    {"mixed keyword against 乤 in the other form", "a丄B", "A乤b", Placed::OtherContent, false, false},
    {"mixed keyword in a name in the other form", "a丄B", "A丄b.txt", Placed::OtherName, true, true},
    {"mixed keyword against 乤 in a name in the other form", "a丄B", "A乤b.txt", Placed::OtherName, false,
     false},
};

// The table runs under every scan variant, and the content sits amid
// filler long enough that the vector loops meet it, not only their tails.
TEST_P(KeywordMatcher, OnlyTheKeywordsLettersFoldInContentAndNames) {
  const CodePage codePage = GetParam();
  const CodePage other = OtherEightBitCodePage(codePage);
  const std::string filler(70, '.');
  Tkopkuisou searcher(tree.Path("data"), codePage);
  tree.Folder("sub");
  UnderEveryScanVariant([&] {
    for (const FoldCase& c : kFoldCases) {
      SCOPED_TRACE(std::string(c.name) + " under " + Name(codePage));
      std::string fileName = "x.txt";
      std::string content = filler + filler;
      switch (c.placed) {
        case Placed::OwnContent:
          content = filler + FromUtf8(c.text, codePage) + filler;
          break;
        case Placed::OtherContent:
          content = filler + FromUtf8(c.text, other) + filler;
          break;
        case Placed::WideContent:
          content = filler + Wide(c.text) + filler;
          break;
        case Placed::OwnName:
          fileName = FromUtf8(c.text, codePage);
          break;
        case Placed::OtherName:
          fileName = FromUtf8(c.text, other);
          break;
      }
      const std::string path = tree.Path("sub/") + fileName;
      { std::ofstream(path, std::ios::binary) << content; }
      const bool expected = codePage == CodePage::Utf8 ? c.underUtf8 : c.under936;
      EXPECT_EQ(searcher.FileHoldsKeyword(path, FromUtf8(c.keyword, codePage)), expected);
      std::filesystem::remove(path);
    }
  });
}

TEST_P(KeywordMatcher, NameMatchNeedsNoReadingAndAFailedReadIsAFailure) {
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted(fileSystem);
  Tkopkuisou searcher(tree.Path("data"), GetParam());
  tree.File("MyReport.txt", "report");
  fileSystem.unreadable.insert(tree.Path("MyReport.txt"));

  EXPECT_TRUE(searcher.FileHoldsKeyword(tree.Path("MyReport.txt"), "report"));
  EXPECT_EQ(fileSystem.filesOpened, 0);
  EXPECT_THROW(searcher.FileHoldsKeyword(tree.Path("MyReport.txt"), "zzz"), SearchError);
  tree.File("fifo-holder");
  tree.Fifo("pipe.txt");
  EXPECT_THROW(searcher.FileHoldsKeyword(tree.Path("pipe.txt"), "zzz"), SearchError);
  EXPECT_THROW(searcher.FileHoldsKeyword(tree.Path("gone.txt"), "zzz"), SearchError);
}

// UTF-8 test text in one of the encodings a file may use.
enum class Encoding { Utf8, Gbk, Utf16, Utf16Bom };

std::string Encode(const std::string& utf8, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return utf8;
    case Encoding::Gbk:
      return *ConvertText(utf8, CodePage::Utf8, CodePage::Gbk936);
    case Encoding::Utf16:
      return Wide(utf8);
    case Encoding::Utf16Bom:
      return "\xFF\xFE" + Wide(utf8);
  }
  return "";
}

const char* Name(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Gbk:
      return "GBK";
    case Encoding::Utf16:
      return "UTF-16LE";
    case Encoding::Utf16Bom:
      return "UTF-16LE with BOM";
  }
  return "?";
}

// A Chinese keyword in files of every encoding, at the start, at the end and
// across the boundary of the 256 KiB read pieces, under both code pages, with
// all three forms and with the strict two.
TEST_P(KeywordMatcher, AChineseKeywordIsFoundInEveryEncodingInOnePass) {
  const CodePage codePage = GetParam();
  // The 8-bit encoding that is not the code page's own.
  const Encoding otherEightBit = codePage == CodePage::Utf8 ? Encoding::Gbk : Encoding::Utf8;
  const std::string keyword = FromUtf8("中文", codePage);
  Tkopkuisou searcher(tree.Path("data"), codePage);
  Tkopkuisou strict(tree.Path("data"), codePage, KeywordForms::OwnAndWide);
  const std::size_t piece = 256 * 1024;
  for (Encoding encoding : {Encoding::Utf8, Encoding::Gbk, Encoding::Utf16, Encoding::Utf16Bom}) {
    const std::size_t unit = encoding == Encoding::Utf16 || encoding == Encoding::Utf16Bom ? 2 : 1;
    const std::size_t header = encoding == Encoding::Utf16Bom ? 2 : 0;
    const std::string ending = Encode("more and 中文", encoding);
    struct Place {
      const char* name;
      std::string content;
      bool holds;
    };
    const Place places[] = {
        {"at the start", Encode("中文 and more", encoding), true},
        {"at the end", ending, true},
        // One unit of the form lies before the boundary, the rest after it.
        {"across a piece boundary",
         Encode(std::string((piece - header - unit) / unit, 'x') + "中文" + std::string(99, 'y'), encoding),
         true},
        {"cut by the end of the file", ending.substr(0, ending.size() - 1), false},
    };
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(Name(encoding)) + " " + place.name + " under " + Name(codePage));
      tree.File("sub/x.txt", place.content);
      EXPECT_EQ(searcher.FileHoldsKeyword(tree.Path("sub/x.txt"), keyword), place.holds);
      EXPECT_EQ(strict.FileHoldsKeyword(tree.Path("sub/x.txt"), keyword),
                place.holds && encoding != otherEightBit);
    }
  }
}

// Legacy archives unpacked here leave names in the other 8-bit encoding: such
// a name matches by name alone (the file cannot even be read here), with only
// a-z folded, and not with the strict two forms.
TEST_P(KeywordMatcher, ANameInTheOtherEightBitEncodingMatchesByName) {
  const CodePage codePage = GetParam();
  const Encoding otherEightBit = codePage == CodePage::Utf8 ? Encoding::Gbk : Encoding::Utf8;
  ScriptedFileSystem fileSystem;
  ScopedFileSystem useScripted(fileSystem);
  Tkopkuisou searcher(tree.Path("data"), codePage);
  Tkopkuisou strict(tree.Path("data"), codePage, KeywordForms::OwnAndWide);
  const std::string name = Encode("旧报告ABC-ＸＹＺ.txt", otherEightBit);
  tree.File(name);
  const std::string path = tree.Path(name);
  fileSystem.unreadable.insert(path);

  EXPECT_TRUE(searcher.FileHoldsKeyword(path, FromUtf8("报告abc", codePage)));
  EXPECT_EQ(fileSystem.filesOpened, 0);
  EXPECT_THROW(strict.FileHoldsKeyword(path, FromUtf8("报告abc", codePage)), SearchError);
  // Letters other than a-z compare exactly in this form.
  EXPECT_THROW(searcher.FileHoldsKeyword(path, FromUtf8("ｘｙｚ", codePage)), SearchError);
}

// The file a row of a rule table makes: UTF-8 test text placed in a name
// or in the content, in the code page's 8-bit encoding, the other one or
// UTF-16LE.
struct PlacedFile {
  std::string name = "x.txt";
  std::string content;
};

PlacedFile Place(const std::string& text, Placed placed, CodePage codePage) {
  const CodePage other = OtherEightBitCodePage(codePage);
  PlacedFile file;
  switch (placed) {
    case Placed::OwnContent:
      file.content = FromUtf8(text, codePage);
      break;
    case Placed::OtherContent:
      file.content = FromUtf8(text, other);
      break;
    case Placed::WideContent:
      file.content = Wide(text);
      break;
    case Placed::OwnName:
      file.name = FromUtf8(text, codePage);
      break;
    case Placed::OtherName:
      file.name = FromUtf8(text, other);
      break;
  }
  return file;
}

struct RuleCase {
  const char* name;
  std::string keyword;  // UTF-8, converted into the code page
  std::string text;     // UTF-8, placed as the row says
  Placed placed;
  bool holds;
};

// Runs each row under `rules`, in the code page of the test, and checks the
// verdict of the searcher.
void ExpectVerdicts(const TempTree& tree, CodePage codePage, const KeywordRules& rules,
                    const std::vector<RuleCase>& cases) {
  Tkopkuisou searcher(tree.Path("data"), codePage);
  searcher.Criteria.keyword = rules;
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " under " + Name(codePage));
    const PlacedFile file = Place(c.text, c.placed, codePage);
    tree.File("rule/" + file.name, file.content);
    EXPECT_EQ(searcher.FileHoldsKeyword(tree.Path("rule/" + file.name), FromUtf8(c.keyword, codePage)),
              c.holds);
    std::filesystem::remove(tree.Path("rule/" + file.name));
  }
}

// With the letter-case rule nothing folds: not in names (where the code
// page upper-cases), not in any content form (where a-z and A-Z fold).
// Each row holds without the rule.
TEST_P(KeywordMatcher, TheLetterCaseRuleComparesNamesAndEveryFormExactly) {
  const std::vector<RuleCase> cases = {
      {"a name in another letter case", "report", "REPORT.txt", Placed::OwnName, false},
      {"a name in the same letter case", "Report", "Report.txt", Placed::OwnName, true},
      {"a Greek name in another letter case", "αβγ", "ΑΒΓ.txt", Placed::OwnName, false},
      {"own bytes in another letter case", "Needle", "a needle here", Placed::OwnContent, false},
      {"own bytes in the same letter case", "Needle", "a Needle here", Placed::OwnContent, true},
      {"UTF-16LE in another letter case", "Needle", "a NEEDLE here", Placed::WideContent, false},
      {"UTF-16LE in the same letter case", "Needle", "a Needle here", Placed::WideContent, true},
      {"a mixed keyword in the other encoding, another case", "a全B", "A全b", Placed::OtherContent, false},
      {"a mixed keyword in the other encoding, the same case", "a全B", "xa全B", Placed::OtherContent, true},
      {"a Chinese character among letters, another case", "丄aB", "丄Ab", Placed::OwnContent, false},
      {"a name in the other encoding, another case", "a丄B", "A丄b.txt", Placed::OtherName, false},
      {"a name in the other encoding, the same case", "a丄B", "a丄B.txt", Placed::OtherName, true},
  };
  std::vector<RuleCase> withoutRule = cases;
  for (RuleCase& c : withoutRule) c.holds = true;
  ExpectVerdicts(tree, GetParam(), KeywordRules{}, withoutRule);
  ExpectVerdicts(tree, GetParam(), KeywordRules{.matchCase = true}, cases);
}

// With the word rule a keyword counts only where no letter or digit of any
// script stands right before or after it, in names and in every form, each
// read in its own encoding; the ends of a name or a file are edges, and an
// occurrence inside a word hides no whole one after it.
TEST_P(KeywordMatcher, TheWordRuleWantsNoLetterOrDigitBesideTheKeyword) {
  const std::vector<RuleCase> cases = {
      {"alone in the file", "abc", "abc", Placed::OwnContent, true},
      {"at the start of the file", "abc", "abc, then more", Placed::OwnContent, true},
      {"at the end of the file", "abc", "more, then abc", Placed::OwnContent, true},
      {"a letter after it", "abc", "abcd", Placed::OwnContent, false},
      {"a digit before it", "abc", "1abc", Placed::OwnContent, false},
      {"an underscore is no letter", "abc", "_abc_", Placed::OwnContent, true},
      {"beside a Chinese character", "abc", "中abc", Placed::OwnContent, false},
      {"beside a Chinese character in the other encoding", "abc", "中abc", Placed::OtherContent, false},
      {"beside a Chinese character in UTF-16LE", "abc", "中abc", Placed::WideContent, false},
      {"between Chinese quotes", "abc", "“abc”", Placed::OwnContent, true},
      {"between Chinese quotes in the other encoding", "abc", "“abc”", Placed::OtherContent, true},
      {"between Chinese quotes in UTF-16LE", "abc", "“abc”", Placed::WideContent, true},
      {"inside a word first, then whole", "abc", "abcd abc", Placed::OwnContent, true},
      {"inside a word first, then whole, in UTF-16LE", "abc", "abcd abc", Placed::WideContent, true},
      {"inside a word every time", "abc", "xabc abcx", Placed::OwnContent, false},
      {"a Chinese keyword beside Chinese", "中文", "中文字", Placed::OwnContent, false},
      {"a Chinese keyword beside Chinese in the other encoding", "中文", "中文字", Placed::OtherContent,
       false},
      {"a Chinese keyword beside Chinese in UTF-16LE", "中文", "中文字", Placed::WideContent, false},
      {"a Chinese keyword between spaces", "中文", "说 中文 字", Placed::OwnContent, true},
      {"a Chinese keyword between spaces in the other encoding", "中文", "说 中文 字", Placed::OtherContent,
       true},
      {"a Chinese keyword between spaces in UTF-16LE", "中文", "说 中文 字", Placed::WideContent, true},
      {"a name: a whole word", "abc", "x-abc.txt", Placed::OwnName, true},
      {"a name: inside a word", "abc", "xabc.txt", Placed::OwnName, false},
      {"a name: beside a Chinese character", "abc", "中abc.txt", Placed::OwnName, false},
      {"a name in the other encoding: beside Chinese", "中文", "中文字.txt", Placed::OtherName, false},
      {"a name in the other encoding: a whole word", "中文", "中文-1.txt", Placed::OtherName, true},
  };
  ExpectVerdicts(tree, GetParam(), KeywordRules{.wholeWord = true}, cases);
}

// An ASCII keyword is the same bytes in either 8-bit encoding; the text
// around it tells which one reads it. In 936 text the byte before it may be
// the second byte of a character, and may look like a letter; the runs of
// lead bytes that decide that reach back across the pieces a file is read
// in. The same under both code pages.
TEST_P(KeywordMatcher, TheWordRuleReadsDoubleByteNeighboursWholeAcrossPieces) {
  const std::size_t piece = 256 * 1024;
  std::string chinese;  // 中 in 936, more than a piece of it
  for (std::size_t i = 0; i < piece / 2 + 100; ++i) chinese += "\xD6\xD0";
  struct Case {
    const char* name;
    std::string content;
    bool holds;
  };
  const Case cases[] = {
      // ℅ is A8 47, 丄 81 41, the ideographic space A1 A1.
      {"beside ℅, whose second byte is G",
       "\xA8\x47"
       "abc",
       true},
      {"beside 丄, whose second byte is A",
       "\x81\x41"
       "abc",
       false},
      {"after the ideographic space",
       "\xA1\xA1"
       "abc",
       true},
      {"on the second byte of a character",
       "x\xA1"
       "abc",
       false},
      {"after an em dash of UTF-8 text",
       "\xE2\x80\x94"
       "abc",
       true},
      {"inside a word that ends a piece, then whole", std::string(piece - 3, ' ') + "abcd abc", true},
      {"a letter before it in a piece's last byte", std::string(piece - 1, ' ') + "xabc ", false},
      {"a whole word across the boundary", std::string(piece - 2, ' ') + "abc ", true},
      {"after Chinese longer than a piece", chinese + "abc", false},
      {"after Chinese longer than a piece and a space",
       chinese + "\xA1\xA1"
                 "abc",
       true},
      {"after a lone lead byte that shifts all the characters after it",
       "\xA1" + chinese +
           "\xA1\xA1"
           "abc",
       false},
  };
  Tkopkuisou searcher(tree.Path("data"), GetParam());
  searcher.Criteria.keyword.wholeWord = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " under " + Name(GetParam()));
    tree.File("rule/x.txt", c.content);
    EXPECT_EQ(searcher.FileHoldsKeyword(tree.Path("rule/x.txt"), "abc"), c.holds);
  }
}

// With the pinyin rule an ASCII keyword also finds a name by the pinyin of
// its Chinese characters, in full or by initials, the other characters as
// they are, letter case ignored; under the word and regular-expression
// rules alike. The content plays no part.
TEST_P(KeywordMatcher, ThePinyinRuleFindsANameByItsPinyin) {
  struct Case {
    const char* name;
    std::string fileName;  // UTF-8
    std::string keyword;
    KeywordRules rules;
    bool holds;
  };
  const KeywordRules pinyin{.pinyin = true};
  const Case cases[] = {
      {"initials", "文件搜索.txt", "wjss", pinyin, true},
      {"initials in another letter case", "文件搜索.txt", "WJSS", pinyin, true},
      {"full", "文件搜索.txt", "wenjiansousuo", pinyin, true},
      {"part of the full reading", "文件搜索.txt", "jiansou", pinyin, true},
      {"a mixed name by initials", "文件2024.txt", "wj2024", pinyin, true},
      {"a mixed name in full", "文件2024.txt", "wenjian2024", pinyin, true},
      {"full and initials mixed are neither reading", "文件搜索.txt", "wenjss", pinyin, false},
      {"without the rule", "文件搜索.txt", "wjss", KeywordRules{}, false},
      {"a keyword outside ASCII ignores the rule", "文件搜索.txt", "wj搜", pinyin, false},
      {"a name without Chinese characters", "wjss-notes.bak", "wjss", pinyin, true},
      {"no reading of a name without Chinese characters", "wenjian.bak", "wj", pinyin, false},
      {"a whole word of the initials", "文件搜索.txt", "wjss", {.wholeWord = true, .pinyin = true}, true},
      {"initials inside a word", "文件搜索.txt", "wj", {.wholeWord = true, .pinyin = true}, false},
      {"a pattern on the initials", "文件2024.txt", "^wj\\d+\\.", {.regex = true, .pinyin = true}, true},
      {"a pattern the readings do not match",
       "文件2024.txt",
       "^wj\\d+$",
       {.regex = true, .pinyin = true},
       false},
      {"letter case ignored in the readings under the letter-case rule",
       "文件搜索.txt",
       "WJSS",
       {.matchCase = true, .pinyin = true},
       true},
  };
  const CodePage codePage = GetParam();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " under " + Name(codePage));
    Tkopkuisou searcher(tree.Path("data"), codePage);
    searcher.Criteria.keyword = c.rules;
    const std::string path = tree.Path("names/") + FromUtf8(c.fileName, codePage);
    tree.File("names/" + FromUtf8(c.fileName, codePage), "");
    EXPECT_EQ(searcher.FileHoldsKeyword(path, FromUtf8(c.keyword, codePage)), c.holds);
  }
}

// A name left in the other 8-bit encoding (an old archive unpacked here) is
// read in that encoding too, by the pinyin rule and by a pattern, as a plain
// keyword finds it there; with the strict forms it is not. A name that is
// UTF-8 is never read as code page 936 besides.
TEST_P(KeywordMatcher, PinyinAndPatternsReadANameInTheOtherEncodingToo) {
  const CodePage codePage = GetParam();
  const CodePage other = OtherEightBitCodePage(codePage);
  struct Case {
    const char* name;
    std::string keyword;  // UTF-8
    KeywordRules rules;
  };
  const Case cases[] = {
      {"a plain keyword", "件搜", {}},
      {"pinyin initials", "wjss", {.pinyin = true}},
      {"pinyin in full", "wenjiansousuo", {.pinyin = true}},
      {"a pattern", "^文件\\p{Han}+\\.txt$", {.regex = true}},
      {"a pattern on the readings", "^wj(ss)?\\.", {.regex = true, .pinyin = true}},
  };
  const std::string name = FromUtf8("文件搜索.txt", other);
  tree.File("others/" + name, "");
  const std::string path = tree.Path("others/") + name;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " under " + Name(codePage));
    for (const KeywordForms forms : {KeywordForms::AllThree, KeywordForms::OwnAndWide}) {
      Tkopkuisou searcher(tree.Path("data"), codePage, forms);
      searcher.Criteria.keyword = c.rules;
      EXPECT_EQ(searcher.FileHoldsKeyword(path, FromUtf8(c.keyword, codePage)), forms == KeywordForms::AllThree);
    }
  }
  if (codePage == CodePage::Utf8) {
    // 文件 in UTF-8 reads as 鏂囦欢 in code page 936.
    tree.File("others/文件.txt", "");
    Tkopkuisou searcher(tree.Path("data"), codePage);
    searcher.Criteria.keyword = {.regex = true};
    EXPECT_FALSE(searcher.FileHoldsKeyword(tree.Path("others/文件.txt"), "鏂囦"));
    EXPECT_TRUE(searcher.FileHoldsKeyword(tree.Path("others/文件.txt"), "文件"));
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, KeywordMatcher, testing::Values(CodePage::Utf8, CodePage::Gbk936),
                         [](const testing::TestParamInfo<CodePage>& info) {
                           return info.param == CodePage::Utf8 ? "Utf8" : "Cp936";
                         });

TEST(KeywordMatcherForms, TheThirdFormIsTheKeywordInTheOtherEightBitEncodingWhereItHasOne) {
  struct Case {
    const char* name;
    CodePage codePage;
    KeywordForms forms;
    std::string keyword;
    std::string otherForm;
  };
  const Case cases[] = {
      {"Chinese under UTF-8: its GBK bytes", CodePage::Utf8, KeywordForms::AllThree, "中文",
       "\xD6\xD0\xCE\xC4"},
      {"Chinese under 936: its UTF-8 bytes", CodePage::Gbk936, KeywordForms::AllThree, "\xD6\xD0\xCE\xC4",
       "中文"},
      {"euro sign of 936", CodePage::Gbk936, KeywordForms::AllThree, "\x80", "€"},
      {"ASCII under UTF-8: the same bytes, no third form", CodePage::Utf8, KeywordForms::AllThree, "Needle",
       ""},
      {"ASCII under 936", CodePage::Gbk936, KeywordForms::AllThree, "Needle", ""},
      {"a character GBK lacks", CodePage::Utf8, KeywordForms::AllThree, "中😀", ""},
      {"bytes that are no UTF-8", CodePage::Utf8, KeywordForms::AllThree, "\xD6\xD0", ""},
      {"a lone lead byte in 936", CodePage::Gbk936, KeywordForms::AllThree, "\xD6\xD0\xCE", ""},
      {"strict forms", CodePage::Utf8, KeywordForms::OwnAndWide, "中文", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kop::KeywordMatcher matcher(c.codePage, c.forms);
    matcher.Prepare(c.keyword);
    EXPECT_EQ(matcher.OtherForm(), c.otherForm);
  }
}

// Which bytes of a form match in either case: "1" in `folds` where one does.
TEST(KeywordMatcherForms, OnlyTheBytesOfLettersFold) {
  struct Case {
    const char* name;
    ScanForm form;
    std::string folds;
  };
  const Case cases[] = {
      {"ASCII text", EightBitScanForm("a1Z.[", CodePage::Utf8), "10100"},
      {"UTF-8 text with a Chinese character", EightBitScanForm("a全B", CodePage::Utf8), "10001"},
      {"UTF-8: a letter after a stray byte", EightBitScanForm("\x81\x61", CodePage::Utf8), "01"},
      {"936: second bytes A and a", EightBitScanForm("a\x81\x41\x42\x81\x61", CodePage::Gbk936), "100100"},
      {"936: a lead byte at the end", EightBitScanForm("a\x81", CodePage::Gbk936), "10"},
      {"UTF-16LE: the low bytes of letters", WideScanForm(Wide("a全B1")), "10001000"},
      {"UTF-16LE: a unit above ASCII with a letter low byte", WideScanForm("A\x01"s), "00"},
      {"UTF-16LE: a byte without its pair", WideScanForm("a\0b"s), "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folds;
    for (bool folding : c.form.folds) folds += folding ? '1' : '0';
    EXPECT_EQ(folds, c.folds);
  }
}

TEST(KeywordMatcherForms, AKeywordWithoutAThirdFormStillHasTwo) {
  TempTree tree;
  Tkopkuisou searcher(tree.Path("data"), CodePage::Utf8);
  tree.File("utf8.txt", "x中😀x");
  tree.File("wide.txt", Wide("x中😀x"));
  tree.File("gbk.txt", "x\xD6\xD0?x");
  EXPECT_TRUE(searcher.FileHoldsKeyword(tree.Path("utf8.txt"), "中😀"));
  EXPECT_TRUE(searcher.FileHoldsKeyword(tree.Path("wide.txt"), "中😀"));
  EXPECT_FALSE(searcher.FileHoldsKeyword(tree.Path("gbk.txt"), "中😀"));
}

TEST(KeywordMatcherLongKeyword, KeywordsOfAnyLengthAreConvertedInFull) {
  TempTree tree;
  Tkopkuisou searcher(tree.Path("data"), CodePage::Gbk936);
  // 600 two-byte characters: more than a fixed conversion area would hold.
  std::string keyword;
  for (int i = 0; i < 600; ++i) keyword += "\xD6\xD0";
  EXPECT_EQ(searcher.ToWideBytes(keyword).size(), 1200u);
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\x2D\x4E";
  tree.File("w.txt", "\xFF\xFE" + wide);
  tree.File("half.txt", "\xFF\xFE" + wide.substr(0, 1198));
  EXPECT_TRUE(searcher.FileHoldsKeyword(tree.Path("w.txt"), keyword));
  EXPECT_FALSE(searcher.FileHoldsKeyword(tree.Path("half.txt"), keyword));
}

// A file whose reads are scripted: it may shrink, fail, or hand out short
// pieces.
class ScriptedFile : public ReadableFile {
 public:
  ScriptedFile(std::string content, std::uint64_t claimedSize, std::size_t maxPiece, bool fail)
      : content_(std::move(content)), claimedSize_(claimedSize), maxPiece_(maxPiece), fail_(fail) {}
  std::uint64_t SizeBytes() const override { return claimedSize_; }
  std::int64_t Read(char* buffer, std::size_t count) override {
    if (fail_ && position_ > 0) return -1;
    const std::size_t n = std::min({count, maxPiece_, content_.size() - position_});
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  std::string content_;
  std::uint64_t claimedSize_;
  std::size_t maxPiece_;
  bool fail_;
  std::size_t position_ = 0;
};

TEST(KeywordScanner, FindsFormsAcrossPieceBoundariesAndNearTheEnd) {
  const std::string keyword = "Needle";
  const std::string wide = Wide("needle");
  const std::size_t piece = 256 * 1024;
  struct Case {
    const char* name;
    std::size_t offset;
    bool wideForm;
  };
  const Case cases[] = {
      {"at the start", 0, false},
      {"across the first boundary", piece - 3, false},
      {"wide across the first boundary", piece - 5, true},
      // The carry is the longest form less one byte: this start needs all of it.
      {"wide from as far back as the carry reaches", piece - (wide.size() - 1), true},
      {"right after the boundary", piece, false},
      {"across the second boundary", 2 * piece - 1, true},
      {"at the very end", 3 * piece - 6, false},
      {"wide at the very end", 3 * piece - 12, true},
  };
  KeywordScanner scanner;
  scanner.SetForms(EightBitScanForm(keyword, CodePage::Utf8), WideScanForm(Wide(keyword)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content(3 * piece, 'x');
    const std::string form = c.wideForm ? wide : "NEEDLE";
    content.replace(c.offset, form.size(), form);
    content.resize(std::max(content.size(), c.offset + form.size()));
    ScriptedFile file(content, content.size(), piece, false);
    EXPECT_EQ(scanner.ScanFile(file), KeywordResult::Held);
    // The same through short reads that cut the form anywhere.
    ScriptedFile shortReads(content, content.size(), 4093, false);
    EXPECT_EQ(scanner.ScanFile(shortReads), KeywordResult::Held);
  }
  std::string plain(3 * piece + 17, 'x');
  ScriptedFile without(plain, plain.size(), piece, false);
  EXPECT_EQ(scanner.ScanFile(without), KeywordResult::NotHeld);
}

// A keyword of letters and Chinese characters in its three forms under
// UTF-8, each cut by a piece boundary at every byte: its letters match in
// either case wherever the cut falls, and a near miss (先 for 全, 乤 for 丄,
// one differing in a bit 0x20 that is no letter's) stays a miss.
TEST(KeywordScanner, FormsWithLettersAndOtherCharactersAcrossPieceBoundaries) {
  const std::string keyword = "a全丄B";
  const std::string gbk = *ConvertText(keyword, CodePage::Utf8, CodePage::Gbk936);
  const std::size_t piece = 256 * 1024;
  struct Case {
    const char* name;
    std::string placed;
    KeywordResult result;
  };
  const Case cases[] = {
      {"own bytes, other letter case", "A全丄b", KeywordResult::Held},
      {"own bytes with 先", "A先丄b", KeywordResult::NotHeld},
      {"UTF-16LE, other letter case", Wide("A全丄b"), KeywordResult::Held},
      {"UTF-16LE with 先", Wide("A先丄b"), KeywordResult::NotHeld},
      {"GBK, other letter case", *ConvertText("A全丄b", CodePage::Utf8, CodePage::Gbk936),
       KeywordResult::Held},
      {"GBK with 乤", *ConvertText("A全乤b", CodePage::Utf8, CodePage::Gbk936), KeywordResult::NotHeld},
  };
  KeywordScanner scanner;
  scanner.SetForms(EightBitScanForm(keyword, CodePage::Utf8), WideScanForm(Wide(keyword)),
                   EightBitScanForm(gbk, CodePage::Gbk936));
  UnderEveryScanVariant([&] {
    for (const Case& c : cases) {
      for (std::size_t before = 1; before < c.placed.size(); ++before) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before) + " bytes before the boundary");
        std::string content(2 * piece, 'x');
        content.replace(piece - before, c.placed.size(), c.placed);
        ScriptedFile file(content, content.size(), piece, false);
        EXPECT_EQ(scanner.ScanFile(file), c.result);
      }
    }
  });
}

TEST(KeywordScanner, AFileThatShrinksOrFailsWhileReadIsAFailure) {
  KeywordScanner scanner;
  scanner.SetForms(EightBitScanForm("kw", CodePage::Utf8), WideScanForm(Wide("kw")));
  const std::string content(1000, 'x');
  ScriptedFile shrunk(content, 5000, 1 << 20, false);
  EXPECT_EQ(scanner.ScanFile(shrunk), KeywordResult::CannotRead);
  ScriptedFile failing(std::string(600000, 'x'), 600000, 1000, true);
  EXPECT_EQ(scanner.ScanFile(failing), KeywordResult::CannotRead);
}

// A form in the last bytes a file gave before it failed or ended early
// counts, as it would have in a whole file; a scan of every place gives it,
// then the failure.
TEST(KeywordScanner, AFormInTheLastBytesReadBeforeAFailureStillCounts) {
  KeywordScanner scanner;
  scanner.SetForms(EightBitScanForm("kw", CodePage::Utf8), WideScanForm(Wide("needle")));
  const std::string content = std::string(1000, 'x') + "KW";
  ScriptedFile shrunk(content, 5000, 1 << 20, false);
  EXPECT_EQ(scanner.ScanFile(shrunk), KeywordResult::Held);
  ScriptedFile again(content, 5000, 1 << 20, false);
  FileScan scan(scanner, again);
  ScanHit hit;
  ASSERT_EQ(scan.Next(&hit), FileScan::Step::Hit);
  EXPECT_EQ(hit.offset, 1000u);
  EXPECT_EQ(scan.Next(&hit), FileScan::Step::CannotRead);
  EXPECT_EQ(scan.Next(&hit), FileScan::Step::CannotRead);
}

// The searcher turns the scanner's read failure into its one failure type,
// as it does when the file cannot be opened.
TEST(KeywordScanner, AReadFailureReachesTheSearcherAsSearchError) {
  struct FailingReads : ScriptedFileSystem {
    std::unique_ptr<ReadableFile> OpenRegularFile(const std::string&) override {
      return std::make_unique<ScriptedFile>(std::string(600000, 'x'), 600000, 1000, true);
    }
  } fileSystem;
  ScopedFileSystem useFailing(fileSystem);
  TempTree tree;
  Tkopkuisou searcher(tree.Path("data"), CodePage::Utf8);
  try {
    searcher.FileHoldsKeyword("/any/x.txt", "kw");
    ADD_FAILURE() << "no failure";
  } catch (const SearchError& failure) {
    EXPECT_EQ(std::string(failure.what()), "不能读取文件 /any/x.txt");
  }
}

TEST(KeywordScanner, LongFormsLongerThanAPageCarryOver) {
  std::string keyword(10000, 'q');
  keyword[0] = 'S';
  keyword.back() = 'E';
  KeywordScanner scanner;
  scanner.SetForms(EightBitScanForm(keyword, CodePage::Utf8), WideScanForm(Wide(keyword)));
  std::string content(600000, 'q');
  content.replace(256 * 1024 - 5000, keyword.size(), keyword);
  ScriptedFile file(content, content.size(), 1 << 20, false);
  EXPECT_EQ(scanner.ScanFile(file), KeywordResult::Held);
}

// Random input for the scans checked against a plain reference: bytes drawn
// from a small alphabet, and forms of them in which each byte folds unless
// its draw is a multiple of `unfoldedOneIn`.
class RandomScanInput {
 public:
  RandomScanInput(std::mt19937& random, std::string alphabet, std::uint32_t unfoldedOneIn)
      : random_(random), alphabet_(std::move(alphabet)), unfoldedOneIn_(unfoldedOneIn) {}
  std::string Bytes(std::size_t n) const {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += alphabet_[random_() % alphabet_.size()];
    return bytes;
  }
  ScanForm Form(std::size_t n) const {
    ScanForm form{Bytes(n), {}};
    for (std::size_t i = 0; i < n; ++i) form.folds.push_back(random_() % unfoldedOneIn_ != 0);
    return form;
  }

 private:
  std::mt19937& random_;
  std::string alphabet_;
  std::uint32_t unfoldedOneIn_;
};

// True when `form` lies in `data` at `p`, compared byte by byte as written
// out plainly: a letter the form folds matches in either case.
bool PlainlyLiesAt(const std::string& data, std::size_t p, const ScanForm& form) {
  auto isLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; };
  if (form.bytes.empty() || form.bytes.size() > data.size() - p) return false;
  for (std::size_t i = 0; i < form.bytes.size(); ++i) {
    const auto own = static_cast<unsigned char>(form.bytes[i]);
    const auto byte = static_cast<unsigned char>(data[p + i]);
    if (form.folds[i] && isLetter(own) ? fold(byte) != fold(own) : byte != own) return false;
  }
  return true;
}

// The vector scan against a plain reference on random bytes from a small
// alphabet and random folding bytes, so that probes, case folding and tails
// all get exercised. "[" and "{" differ in bit 0x20 alone, as "a" and "A" do.
TEST(KeywordScanner, AgreesWithAPlainScanOnRandomData) {
  std::mt19937 random(12345);
  const RandomScanInput input(random, "aAbB\0\x80zZ[{"s, 3);
  auto pick = [&](std::size_t n) { return input.Bytes(n); };
  auto pickForm = [&](std::size_t n) { return input.Form(n); };
  auto plainFind = [](const std::string& data, const ScanForm& form) {
    for (std::size_t p = 0; p < data.size(); ++p) {
      if (PlainlyLiesAt(data, p, form)) return true;
    }
    return false;
  };
  KeywordScanner scanner;
  UnderEveryScanVariant([&] {
    int hits = 0;
    for (int round = 0; round < 3000; ++round) {
      const ScanForm a = pickForm(1 + random() % 4);
      const ScanForm b = pickForm(1 + random() % 7);
      // A third form in two rounds of three; empty or equal forms leave fewer.
      const ScanForm c = pickForm(random() % 3 == 0 ? 0 : 1 + random() % 5);
      const std::string data = pick(random() % 300);
      scanner.SetForms(a, b, c);
      const bool expected = plainFind(data, a) || plainFind(data, b) || plainFind(data, c);
      hits += expected;
      ASSERT_EQ(scanner.BytesHold(data.data(), data.size()), expected) << "round " << round;
    }
    EXPECT_GT(hits, 300);
    EXPECT_LT(hits, 2700);
  });
}

// A file read in the piece sizes it is told, whose runs of at least
// `holeRunBytes` zeros (none when 0) are holes that SkipToData skips.
class PiecewiseFile : public ReadableFile {
 public:
  PiecewiseFile(const std::string& content, std::vector<std::size_t> pieces, std::size_t holeRunBytes)
      : content_(content), pieces_(std::move(pieces)) {
    for (std::size_t i = 0; holeRunBytes > 0 && i < content.size();) {
      std::size_t end = i;
      while (end < content.size() && content[end] == '\0') ++end;
      if (end - i >= holeRunBytes) holes_.emplace_back(i, end);
      i = std::max(end, i + 1);
    }
  }
  std::uint64_t SizeBytes() const override { return content_.size(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    const std::size_t n = std::min({count, content_.size() - position_, pieces_[next_++ % pieces_.size()]});
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }
  DataRun SkipToData() override {
    DataRun run;
    for (const auto& [from, to] : holes_) {
      if (from <= position_ && position_ < to) {
        run.holeBytes = to - position_;
        position_ = to;
      }
    }
    if (position_ == content_.size()) run.dataBytes = 0;
    return run;
  }

 private:
  const std::string& content_;
  std::vector<std::size_t> pieces_;
  std::vector<std::pair<std::size_t, std::size_t>> holes_;
  std::size_t position_ = 0;
  std::size_t next_ = 0;
};

// Every place of a file scan against a plain reference: from each offset on,
// the first form that lies there, the scan going on after it; with the line
// ends before it (LF bytes; for the wide form 0A 00 aligned as the place),
// on random bytes read in random pieces, runs of zeros skipped as holes.
TEST(FileScan, GivesEveryPlaceInOrderWithItsLineEndsAsAPlainReference) {
  std::mt19937 random(4242);
  const RandomScanInput input(random, "aAb\n\0\0zZ\r"s, 2);
  auto pick = [&](std::size_t n) { return input.Bytes(n); };
  auto pickForm = [&](std::size_t n) {
    ScanForm form = input.Form(n);
    // A form of zeros alone would lie anywhere in a hole.
    if (n > 0 && form.bytes.find_first_not_of('\0') == std::string::npos) form.bytes[0] = 'b';
    return form;
  };
  auto reference = [&](const std::string& data, const std::vector<ScanForm>& forms) {
    std::vector<std::string> places;
    for (std::size_t p = 0; p < data.size();) {
      std::size_t form = 0;
      while (form < forms.size() && !PlainlyLiesAt(data, p, forms[form])) ++form;
      if (form == forms.size()) {
        ++p;
        continue;
      }
      std::size_t lineEnds = 0;
      for (std::size_t q = 0; q < p; ++q) {
        if (data[q] != '\n') continue;
        if (form != 1) {
          ++lineEnds;
        } else if (q % 2 == p % 2 && q + 1 < data.size() && data[q + 1] == '\0') {
          ++lineEnds;
        }
      }
      places.push_back(std::to_string(p) + "/" + std::to_string(form) + "/" + std::to_string(lineEnds));
      p += forms[form].bytes.size();
    }
    return places;
  };
  KeywordScanner scanner;
  UnderEveryScanVariant([&] {
    std::size_t placesSeen = 0;
    for (int round = 0; round < 1500; ++round) {
      const std::vector<ScanForm> forms = {pickForm(1 + random() % 3), pickForm(2 + random() % 5),
                                           pickForm(random() % 3 == 0 ? 0 : 1 + random() % 4)};
      const std::string data = pick(random() % 700);
      std::vector<std::size_t> pieces(1 + random() % 3);
      for (std::size_t& piece : pieces) piece = 1 + random() % 200;
      PiecewiseFile file(data, pieces, random() % 2 == 0 ? 0 : 2 + random() % 8);
      scanner.SetForms(forms[0], forms[1], forms[2]);
      FileScan scan(scanner, file, true);
      std::vector<std::string> places;
      ScanHit hit;
      FileScan::Step step;
      while ((step = scan.Next(&hit)) == FileScan::Step::Hit) {
        places.push_back(std::to_string(hit.offset) + "/" + std::to_string(hit.form) + "/" +
                         std::to_string(hit.lineEnds));
        ASSERT_EQ(hit.sizeBytes, forms[hit.form].bytes.size());
      }
      ASSERT_EQ(step, FileScan::Step::End) << "round " << round;
      ASSERT_EQ(places, reference(data, forms)) << "round " << round;
      placesSeen += places.size();
    }
    EXPECT_GT(placesSeen, 3000u);
  });
}

// Under the word rule, every place of a file scan against a reference that
// judges each place on the whole file at once: the pieces a file is read
// in, the holes skipped and the runs of 936 lead bytes that reach back past
// any carry change nothing. The forms are read as UTF-8, 936, either 8-bit
// encoding or UTF-16LE, the bytes mix letters, lead and second bytes of
// 936, UTF-8 characters, line ends and zeros.
TEST(FileScan, UnderTheWordRuleGivesThePlacesAWholeFileReferenceGives) {
  std::mt19937 random(2323);
  const std::string pieces[] = {
      "a",        "A",      "b",    "G",        " ",     "\n",           "\0"s,
      "\xD6\xD0", "\xD6",   "\xA1", "\xA1\xA1", "\xA8G", "\xE4\xB8\xAD", "\xE2\x80\x94",
      "ab",       "a\0b\0"s};
  auto pickText = [&](std::size_t n) {
    std::string text;
    while (text.size() < n) {
      // Now and then a long run of lead bytes, longer than a piece.
      if (random() % 40 == 0) {
        text += std::string(200 + random() % 300, random() % 2 == 0 ? '\xD6' : '\xA1');
        continue;
      }
      text += pieces[random() % std::size(pieces)];
    }
    return text;
  };
  const WordReading eightBit[] = {WordReading::kUtf8, WordReading::kGbk936, WordReading::kEitherEightBit};
  auto pickForm = [&](const std::string& alphabet, std::size_t n, WordReading reading) {
    ScanForm form{"", {}, reading};
    for (std::size_t i = 0; i < n; ++i) form.bytes += alphabet[random() % alphabet.size()];
    form.folds.assign(n, true);
    return form;
  };
  auto liesAt = [](const std::string& data, std::size_t p, const ScanForm& form) {
    if (form.bytes.empty() || form.bytes.size() > data.size() - p) return false;
    for (std::size_t i = 0; i < form.bytes.size(); ++i) {
      const auto own = static_cast<unsigned char>(form.bytes[i]);
      const auto byte = static_cast<unsigned char>(data[p + i]);
      const bool letter = (own | 0x20) >= 'a' && (own | 0x20) <= 'z';
      if (letter ? (byte | 0x20) != (own | 0x20) : byte != own) return false;
    }
    return true;
  };
  // From each offset on, the first form that lies there; a place that is
  // no whole word lets the search go on at the next offset.
  auto reference = [&](const std::string& data, const std::vector<ScanForm>& forms) {
    std::vector<std::string> places;
    for (std::size_t p = 0; p < data.size();) {
      std::size_t form = 0;
      while (form < forms.size() && !liesAt(data, p, forms[form])) ++form;
      if (form == forms.size()) {
        ++p;
        continue;
      }
      MatchInText match;
      match.bytes = data.data();
      match.sizeBytes = data.size();
      match.at = p;
      match.length = forms[form].bytes.size();
      if (!IsWholeWord(match, forms[form].reading)) {
        ++p;
        continue;
      }
      places.push_back(std::to_string(p) + "/" + std::to_string(form));
      p += forms[form].bytes.size();
    }
    return places;
  };
  KeywordScanner scanner;
  scanner.SetWholeWord(true);
  std::size_t placesSeen = 0;
  std::size_t refused = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::vector<ScanForm> forms = {
        pickForm("aAbG", 1 + random() % 2, eightBit[random() % 3]),
        random() % 2 == 0 ? WideScanForm(random() % 2 == 0 ? "a\0"s : "a\0b\0"s) : ScanForm(),
        pickForm("\xD6\xD0\xA1\xE4\xB8\xAD", 1 + random() % 3, eightBit[random() % 3])};
    const std::string data = pickText(random() % 1500);
    std::vector<std::size_t> reads(1 + random() % 3);
    for (std::size_t& piece : reads) piece = 1 + random() % 200;
    PiecewiseFile file(data, reads, random() % 2 == 0 ? 0 : 2 + random() % 8);
    scanner.SetForms(forms[0], forms[1], forms[2]);
    FileScan scan(scanner, file, true);
    std::vector<std::string> places;
    ScanHit hit;
    FileScan::Step step;
    while ((step = scan.Next(&hit)) == FileScan::Step::Hit) {
      places.push_back(std::to_string(hit.offset) + "/" + std::to_string(hit.form));
    }
    ASSERT_EQ(step, FileScan::Step::End) << "round " << round;
    const std::vector<std::string> expected = reference(data, forms);
    ASSERT_EQ(places, expected) << "round " << round;
    placesSeen += places.size();
    scanner.SetWholeWord(false);
    PiecewiseFile again(data, reads, 0);
    FileScan everyPlace(scanner, again, false);
    std::size_t all = 0;
    while (everyPlace.Next(&hit) == FileScan::Step::Hit) ++all;
    refused += all - std::min(all, places.size());
    scanner.SetWholeWord(true);
  }
  // Both kinds of place, whole words and not, are met often.
  EXPECT_GT(placesSeen, 3000u);
  EXPECT_GT(refused, 3000u);
}

// A block of a sparse file: 4 KiB, the unit in which ext4 and tmpfs keep
// holes, filled with "x" and holding `start` at its start and `end` at its
// end, so that a hole can begin or end right beside either.
std::string Block(const std::string& start, const std::string& end) {
  std::string block(4096, 'x');
  block.replace(0, start.size(), start);
  block.replace(block.size() - end.size(), end.size(), end);
  return block;
}

constexpr std::uint64_t kMiB = 1 << 20;

// Reads of the real file, counted; a change to the file made once, right
// after the first read.
class WatchedFile : public ReadableFile {
 public:
  WatchedFile(std::unique_ptr<ReadableFile> file, std::uint64_t& bytesRead, std::function<void()>& change)
      : file_(std::move(file)), bytesRead_(bytesRead), change_(change) {}
  std::uint64_t SizeBytes() const override { return file_->SizeBytes(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    const std::int64_t n = file_->Read(buffer, count);
    if (n > 0) bytesRead_ += static_cast<std::uint64_t>(n);
    if (change_) std::exchange(change_, nullptr)();
    return n;
  }
  DataRun SkipToData() override { return file_->SkipToData(); }

 private:
  std::unique_ptr<ReadableFile> file_;
  std::uint64_t& bytesRead_;
  std::function<void()>& change_;
};

struct WatchingFileSystem : ScriptedFileSystem {
  std::uint64_t bytesRead = 0;
  std::function<void()> changeAfterFirstRead;
  std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path) override {
    auto file = ScriptedFileSystem::OpenRegularFile(path);
    if (!file) return nullptr;
    return std::make_unique<WatchedFile>(std::move(file), bytesRead, changeAfterFirstRead);
  }
};

// The scan skips the holes of a sparse file and takes their edges as the
// zeros they are: a form that ends or begins right beside a hole is found,
// a UTF-16LE form whose first or last zero is a hole's byte too, and a form
// cut by a hole is not. Each file is tested with and without a cancel flag
// (the look-ahead workers' way), under every scan variant.
TEST(KeywordScannerSparseFiles, FormsAtTheEdgesOfHolesAreFound) {
  const std::string wideNeedle = Wide("nEEdle");                // n 0 E 0 ... e 0
  const std::string wideNoLastZero = wideNeedle.substr(0, 11);  // ... e
  const std::string wideOne = Wide("一z").substr(1);            // 4E z 0: U+4E00 starts with a 0
  struct Case {
    const char* name;
    std::string keyword;
    std::uint64_t sizeBytes;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
    KeywordResult result;
  };
  const Case cases[] = {
      {"8-bit form where a hole at the start ends",
       "needle",
       2 * kMiB + 4096,
       {{2 * kMiB, Block("NEEDLE", "")}},
       KeywordResult::Held},
      {"UTF-16LE form where a hole at the start ends",
       "needle",
       2 * kMiB + 4096,
       {{2 * kMiB, Block(wideNeedle, "")}},
       KeywordResult::Held},
      {"UTF-16LE form whose first zero is the last byte of a hole at the start",
       "一z",
       2 * kMiB + 4096,
       {{2 * kMiB, Block(wideOne, "")}},
       KeywordResult::Held},
      {"8-bit form where a hole in the middle begins",
       "needle",
       4 * kMiB,
       {{kMiB - 4096, Block("", "neeDLE")}, {3 * kMiB, Block("", "")}},
       KeywordResult::Held},
      {"UTF-16LE form whose last zero is the first byte of a hole in the middle",
       "needle",
       4 * kMiB,
       {{kMiB - 4096, Block("", wideNoLastZero)}, {3 * kMiB, Block("", "")}},
       KeywordResult::Held},
      {"8-bit form where a hole in the middle ends",
       "needle",
       4 * kMiB,
       {{0, Block("", "")}, {2 * kMiB, Block("Needle", "")}, {4 * kMiB - 4096, Block("", "")}},
       KeywordResult::Held},
      {"UTF-16LE form whose first zero is the last byte of a hole in the middle",
       "一z",
       4 * kMiB,
       {{0, Block("", "")}, {2 * kMiB, Block(wideOne, "")}, {4 * kMiB - 4096, Block("", "")}},
       KeywordResult::Held},
      {"8-bit form where a hole at the end begins",
       "needle",
       3 * kMiB + 5,
       {{0, Block("", "NEEDLE")}},
       KeywordResult::Held},
      {"UTF-16LE form whose last zero is the first byte of a hole at the end",
       "needle",
       3 * kMiB,
       {{0, Block("", wideNoLastZero)}},
       KeywordResult::Held},
      {"in data after a long hole",
       "needle",
       64 * kMiB,
       {{60 * kMiB, Block("", "") + "..NeEdLe.." + Block("", "")}},
       KeywordResult::Held},
      {"UTF-16LE form in data after a long hole",
       "needle",
       66 * kMiB,
       {{64 * kMiB, Block("", "") + wideNeedle + Block("", "")}},
       KeywordResult::Held},
      {"UTF-16LE form cut by a hole: its last letter missing",
       "needle",
       4 * kMiB,
       {{kMiB - 4096, Block("", wideNoLastZero.substr(0, 9))}, {3 * kMiB, Block("", "")}},
       KeywordResult::NotHeld},
      {"UTF-16LE form cut by the end, with no hole after it",
       "needle",
       2 * kMiB,
       {{2 * kMiB - 4096, Block("", wideNoLastZero)}},
       KeywordResult::NotHeld},
      {"8-bit form split by a hole",
       "needle",
       4 * kMiB,
       {{kMiB - 4096, Block("", "nee")}, {2 * kMiB, Block("dle", "")}},
       KeywordResult::NotHeld},
      {"UTF-16LE form split by a hole",
       "needle",
       4 * kMiB,
       {{kMiB - 4096, Block("", wideNeedle.substr(0, 6))}, {2 * kMiB, Block(wideNeedle.substr(6), "")}},
       KeywordResult::NotHeld},
      {"nothing but a hole", "needle", 16 * kMiB, {}, KeywordResult::NotHeld},
  };
  TempTree tree;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(tree.SparseFile(std::to_string(i), cases[i].sizeBytes, cases[i].pieces)) << cases[i].name;
  }
  UnderEveryScanVariant([&] {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      kop::KeywordMatcher matcher(CodePage::Utf8, KeywordForms::AllThree);
      matcher.Prepare(c.keyword);
      const std::atomic<bool> notCancelled = false;
      EXPECT_EQ(matcher.FileHolds(tree.Path(std::to_string(i))), c.result);
      EXPECT_EQ(matcher.FileHolds(tree.Path(std::to_string(i)), &notCancelled), c.result);
    }
  });
}

// Where the file system keeps holes, the scan reads the stored bytes only:
// a keyword at the end of 5 GiB that hold one block of data, offsets past
// what 32 bits hold. Elsewhere every byte of a smaller file is read.
TEST(KeywordScannerSparseFiles, OnlyTheStoredBytesAreRead) {
  TempTree tree;
  ASSERT_TRUE(tree.SparseFile("probe.bin", kMiB, {}));
  const bool keepsHoles = tree.HoleAt("probe.bin", 0);
  const std::uint64_t sizeBytes = keepsHoles ? 5 * 1024 * kMiB : 64 * kMiB;
  ASSERT_TRUE(tree.SparseFile("big.bin", sizeBytes, {{sizeBytes - 4096, Block("", "needle")}}));
  WatchingFileSystem fileSystem;
  ScopedFileSystem useWatching(fileSystem);
  kop::KeywordMatcher matcher(CodePage::Utf8, KeywordForms::AllThree);
  matcher.Prepare("needle");
  const std::atomic<bool> notCancelled = false;
  EXPECT_EQ(matcher.FileHolds(tree.Path("big.bin"), &notCancelled), KeywordResult::Held);
  if (keepsHoles) {
    EXPECT_LE(fileSystem.bytesRead, 4096u);
  } else {
    EXPECT_EQ(fileSystem.bytesRead, sizeBytes);
  }
}

// A sparse file that shrinks while it is read cannot be read, wherever its
// new end falls; one that grows is scanned up to its size at open.
TEST(KeywordScannerSparseFiles, AFileThatShrinksWhileReadCannotBeRead) {
  const std::uint64_t sizeBytes = 8 * kMiB;
  struct Case {
    const char* name;
    std::uint64_t newSizeBytes;
    std::vector<std::pair<std::uint64_t, std::string>> added;
    KeywordResult result;
  };
  const Case cases[] = {
      {"to inside the data read", 100, {}, KeywordResult::CannotRead},
      {"to inside the hole that follows", 2 * kMiB, {}, KeywordResult::CannotRead},
      {"to inside the data after that hole", 4 * kMiB + 100, {}, KeywordResult::CannotRead},
      {"to inside the hole at the end", 6 * kMiB, {}, KeywordResult::CannotRead},
      {"by one byte", sizeBytes - 1, {}, KeywordResult::CannotRead},
      {"grows, the keyword past the size at open",
       16 * kMiB,
       {{12 * kMiB, "needle"}},
       KeywordResult::NotHeld},
      {"grows, the keyword written into a hole", 16 * kMiB, {{6 * kMiB, "needle"}}, KeywordResult::Held},
  };
  UnderEveryScanVariant([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TempTree tree;
      ASSERT_TRUE(tree.SparseFile("f.bin", sizeBytes, {{0, Block("", "")}, {4 * kMiB, Block("", "")}}));
      WatchingFileSystem fileSystem;
      ScopedFileSystem useWatching(fileSystem);
      fileSystem.changeAfterFirstRead = [&] {
        std::filesystem::resize_file(tree.Path("f.bin"), c.newSizeBytes);
        std::fstream file(tree.Path("f.bin"), std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& [offset, bytes] : c.added) file.seekp(offset).write(bytes.data(), bytes.size());
      };
      kop::KeywordMatcher matcher(CodePage::Utf8, KeywordForms::AllThree);
      matcher.Prepare("needle");
      EXPECT_EQ(matcher.FileHolds(tree.Path("f.bin")), c.result);
      EXPECT_FALSE(fileSystem.changeAfterFirstRead) << "never read, so never changed";
    }
  });
}

}  // namespace
}  // namespace kop
