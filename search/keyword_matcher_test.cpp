#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "search/kopkuisou.h"
#include "search/keyword_scanner.h"
#include "platform/test_tree.h"
#include "search/scripted_file_system.h"

namespace {

using kop::CodePage;
using namespace std::string_literals;

const char* Name(CodePage codePage) { return codePage == CodePage::Utf8 ? "UTF-8" : "936"; }

// UTF-16LE bytes of UTF-8 test text.
std::string Wide(const std::string& utf8) { return kop::ToUtf16LeBytes(utf8, CodePage::Utf8); }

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
    {"wide form of U+4E2D folds its high byte", "x.txt", "\x2D\x6E", "中", true, true, true},
    {"UTF-16LE file holding nothing but a Chinese keyword", "x.txt", Wide("中文"), "中文", true, true, true},
    {"UTF-16LE file ending with a Chinese keyword", "x.txt", "\xFF\xFE"s + Wide("一些中文"), "中文", true,
     true, true},
    {"second byte of a double-byte name is no start",
     "\xB0\x41"
     "B.txt",
     "", "AB", false, true, false},
    {"folding reaches the second byte of double-byte content", "x.txt", "\x81\x41", "\x81\x61", false, true,
     true},
    {"keyword in a folder name only", "x.txt", "", "sub", true, false, false},
};

class KeywordMatcher : public testing::TestWithParam<CodePage> {
 protected:
  std::string InCodePage(const std::string& utf8, bool text) const {
    return text ? kop::FromUtf8(utf8, GetParam()) : utf8;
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

TEST_P(KeywordMatcher, NameMatchNeedsNoReadingAndAFailedReadIsAFailure) {
  ScriptedFileSystem fileSystem;
  kop::ScopedFileSystem useScripted(fileSystem);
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
      return *kop::ConvertText(utf8, CodePage::Utf8, CodePage::Gbk936);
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
  const std::string keyword = kop::FromUtf8("中文", codePage);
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
  kop::ScopedFileSystem useScripted(fileSystem);
  Tkopkuisou searcher(tree.Path("data"), codePage);
  Tkopkuisou strict(tree.Path("data"), codePage, KeywordForms::OwnAndWide);
  const std::string name = Encode("旧报告ABC-ＸＹＺ.txt", otherEightBit);
  tree.File(name);
  const std::string path = tree.Path(name);
  fileSystem.unreadable.insert(path);

  EXPECT_TRUE(searcher.FileHoldsKeyword(path, kop::FromUtf8("报告abc", codePage)));
  EXPECT_EQ(fileSystem.filesOpened, 0);
  EXPECT_THROW(strict.FileHoldsKeyword(path, kop::FromUtf8("报告abc", codePage)), SearchError);
  // Letters other than a-z compare exactly in this form.
  EXPECT_THROW(searcher.FileHoldsKeyword(path, kop::FromUtf8("ｘｙｚ", codePage)), SearchError);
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
    ::KeywordMatcher matcher(c.codePage, c.forms);
    matcher.Prepare(c.keyword);
    EXPECT_EQ(matcher.OtherForm(), c.otherForm);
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
class ScriptedFile : public kop::ReadableFile {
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
      {"right after the boundary", piece, false},
      {"across the second boundary", 2 * piece - 1, true},
      {"at the very end", 3 * piece - 6, false},
      {"wide at the very end", 3 * piece - 12, true},
  };
  KeywordScanner scanner;
  scanner.SetForms(keyword, kop::ToUtf16LeBytes(keyword, CodePage::Utf8));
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

TEST(KeywordScanner, AFileThatShrinksOrFailsWhileReadIsAFailure) {
  KeywordScanner scanner;
  scanner.SetForms("kw", Wide("kw"));
  const std::string content(1000, 'x');
  ScriptedFile shrunk(content, 5000, 1 << 20, false);
  EXPECT_EQ(scanner.ScanFile(shrunk), KeywordResult::CannotRead);
  ScriptedFile failing(std::string(600000, 'x'), 600000, 1000, true);
  EXPECT_EQ(scanner.ScanFile(failing), KeywordResult::CannotRead);
}

// The searcher turns the scanner's read failure into its one failure type,
// as it does when the file cannot be opened.
TEST(KeywordScanner, AReadFailureReachesTheSearcherAsSearchError) {
  struct FailingReads : ScriptedFileSystem {
    std::unique_ptr<kop::ReadableFile> OpenRegularFile(const std::string&) override {
      return std::make_unique<ScriptedFile>(std::string(600000, 'x'), 600000, 1000, true);
    }
  } fileSystem;
  kop::ScopedFileSystem useFailing(fileSystem);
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
  scanner.SetForms(keyword, Wide(keyword));
  std::string content(600000, 'q');
  content.replace(256 * 1024 - 5000, keyword.size(), keyword);
  ScriptedFile file(content, content.size(), 1 << 20, false);
  EXPECT_EQ(scanner.ScanFile(file), KeywordResult::Held);
}

// The vector scan against a plain reference on random bytes from a small
// alphabet, so that probes, case folding and tails all get exercised.
TEST(KeywordScanner, AgreesWithAPlainScanOnRandomData) {
  std::mt19937 random(12345);
  const std::string alphabet = "aAbB\0\x80zZ"s;
  auto pick = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; };
  auto plainFind = [&](const std::string& data, const std::string& form) {
    if (form.empty() || form.size() > data.size()) return false;
    for (std::size_t p = 0; p + form.size() <= data.size(); ++p) {
      std::size_t i = 0;
      while (i < form.size() && fold(data[p + i]) == fold(form[i])) ++i;
      if (i == form.size()) return true;
    }
    return false;
  };
  KeywordScanner scanner;
  int hits = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string a = pick(1 + random() % 4);
    const std::string b = pick(1 + random() % 7);
    // A third form in two rounds of three; empty or equal forms leave fewer.
    const std::string c = pick(random() % 3 == 0 ? 0 : 1 + random() % 5);
    const std::string data = pick(random() % 300);
    scanner.SetForms(a, b, c);
    const bool expected = plainFind(data, a) || plainFind(data, b) || plainFind(data, c);
    hits += expected;
    ASSERT_EQ(scanner.BytesHold(data.data(), data.size()), expected) << "round " << round;
  }
  EXPECT_GT(hits, 300);
  EXPECT_LT(hits, 2700);
}

}  // namespace
