// A keyword taken as a regular expression: its lines in every reading, the
// required text that lets most lines go untried, and the bounds that keep a
// scan linear and its memory small.
#include "search/regex_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_tree.h"
#include "platform/text_regex.h"
#include "search/keyword_hits.h"
#include "search/kopkuisou.h"

namespace kop {
namespace {

std::string Wide(const std::string& utf8) { return ToUtf16LeBytes(utf8, CodePage::Utf8); }
std::string Gbk(const std::string& utf8) { return *ConvertText(utf8, CodePage::Utf8, CodePage::Gbk936); }
const char* Name(CodePage codePage) { return codePage == CodePage::Utf8 ? "UTF-8" : "936"; }

class RegexKeyword : public testing::TestWithParam<CodePage> {
 protected:
  TempTree tree;
};

// The same pattern meets its text in UTF-8, 936 and UTF-16LE files (with a
// byte order mark or without), and in a name; not in the other 8-bit
// encoding with the strict forms.
TEST_P(RegexKeyword, OnePatternIsFoundInEveryEncodingAndInNames) {
  const CodePage codePage = GetParam();
  const std::string line = "含有关键词42的行\n";
  tree.File("f/utf8.txt", "第一行\n" + line);
  tree.File("f/gbk.txt", Gbk("第一行\n" + line));
  tree.File("f/wide.txt", Wide("第一行\n" + line));
  tree.File("f/wide-bom.txt", "\xFF\xFE" + Wide(line));
  tree.File("f/none.txt", "关键词 42\n");
  tree.File("f/" + FromUtf8("关键词7.txt", codePage), "");
  const std::string pattern = FromUtf8("关键词\\d+", codePage);
  const std::string otherEncoding = codePage == CodePage::Utf8 ? "gbk.txt" : "utf8.txt";
  for (KeywordForms forms : {KeywordForms::AllThree, KeywordForms::OwnAndWide}) {
    Tkopkuisou searcher(tree.Path("data"), codePage, forms);
    searcher.Criteria.keyword.regex = true;
    for (const std::string name : {"utf8.txt", "gbk.txt", "wide.txt", "wide-bom.txt", "none.txt"}) {
      SCOPED_TRACE(name + " under " + Name(codePage) + (forms == KeywordForms::AllThree ? "" : ", strict"));
      const bool expected = name != "none.txt" && (forms == KeywordForms::AllThree || name != otherEncoding);
      EXPECT_EQ(searcher.FileHoldsKeyword(tree.Path("f/" + name), pattern), expected);
    }
    EXPECT_TRUE(searcher.FileHoldsKeyword(tree.Path("f/") + FromUtf8("关键词7.txt", codePage), pattern));
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, RegexKeyword, testing::Values(CodePage::Utf8, CodePage::Gbk936),
                         [](const testing::TestParamInfo<CodePage>& info) {
                           return info.param == CodePage::Utf8 ? "Utf8" : "Cp936";
                         });

struct LineCase {
  const char* name;
  std::string pattern;
  KeywordRules rules;
  std::string content;
  bool holds;
};

std::vector<LineCase> LineCases() {
  const KeywordRules regex{.regex = true};
  const std::size_t bound = kMaxRegexLineBytes;
  return {
      {"a line's anchors", "^needle$", regex, "x\nneedle\r\ny", true},
      {"not the whole line", "^needle$", regex, "x needle\n", false},
      {"a lone CR ends no line", "^b", regex, "a\rb\n", false},
      {"the last line without a line end", "^last$", regex, "first\nlast", true},
      {"an empty line", "^$", regex, "a\n\nb", true},
      {"no empty line after the last line end", "^$", regex, "a\nb\n", false},
      {"a byte order mark is no part of the first line", "^needle", regex, "\xEF\xBB\xBFneedle", true},
      {"UTF-16LE lines with a byte order mark", "^needle$", regex, "\xFF\xFE" + Wide("x\r\nneedle\r\n"),
       true},
      {"UTF-16LE lines without a byte order mark", "^needle$", regex, Wide("x\r\nneedle\r\n"), true},
      {"ASCII text is not read as UTF-16LE", "\\p{Han}", regex, "ab", false},
      {"UTF-16LE text is read as such", "中文", regex, Wide("中文 "), true},
      {"UTF-16LE text without a NUL byte or a byte order mark is not", "中文", regex, Wide("中文"), false},
      {"letter case ignored", "NE+DLE", regex, "a needle", true},
      {"letter case significant", "NE+DLE", {.matchCase = true, .regex = true}, "a needle", false},
      {"a whole word only: inside a word", "ne+dle", {.wholeWord = true, .regex = true}, "needles", false},
      {"a whole word only: a word", "ne+dle", {.wholeWord = true, .regex = true}, "a needle.", true},
      {"a whole word only: beside a Chinese character",
       "abc",
       {.wholeWord = true, .regex = true},
       "中abc",
       false},
      {"a byte that does not decode reads as U+FFFD", "a\\x{FFFD}b", regex,
       "a\xFF"
       "b",
       true},
      {"936 text read as 936", "关键词", regex, Gbk("有关键词"), true},
      {"a match in the second part of a long line", "needle", regex, std::string(bound, ' ') + "needle",
       true},
      {"a match across the cut of a long line is not found", "needle", regex,
       std::string(bound - 3, ' ') + "needle", false},
      {"a line of the bound's length ends at its line end", "^needle", regex,
       std::string(bound - 1, ' ') + "\nneedle", true},
      {"a line of the bound's length is tried whole", "^$", regex, std::string(bound, ' ') + "\nx", false},
  };
}

TEST(RegexLines, EachLineIsTriedInItsReadings) {
  TempTree tree;
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.name);
    Tkopkuisou searcher(tree.Path("data"), CodePage::Utf8);
    searcher.Criteria.keyword = c.rules;
    tree.File("f/x.txt", c.content);
    EXPECT_EQ(searcher.FileHoldsKeyword(tree.Path("f/x.txt"), c.pattern), c.holds);
  }
}

// Every hit of a pattern, as the hit finder gives them: offset, length and
// form, with the line.
std::vector<std::string> HitsOf(KeywordHitFinder& finder, const std::string& path, const std::string& pattern,
                                const KeywordRules& rules) {
  std::vector<std::string> hits;
  if (!finder.Open(path, pattern, rules)) return hits;
  KeywordHit hit;
  while (finder.Next(HitOptions{.withText = false}, &hit) == HitStep::Found) {
    hits.push_back(std::to_string(hit.place.offset) + "+" + std::to_string(hit.place.sizeBytes) + "/" +
                   std::to_string(static_cast<int>(hit.place.form)) + "@" +
                   std::to_string(hit.place.lineNumber));
  }
  return hits;
}

// A pattern with a required text and the same pattern made to have none
// ("|\b\B" adds an alternative that never matches) give the same verdict
// and the same hits: passing lines by is never a difference.
TEST(RegexLines, TheRequiredTextChangesNoVerdictAndNoHit) {
  TempTree tree;
  const std::vector<std::string> patterns = {"ne+dle", "needle\\s*\\d+", "^needle", "关键词\\d*",
                                             "e$",     "needle|haystack"};
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  for (const LineCase& c : LineCases()) files.emplace_back(std::to_string(files.size()) + ".txt", c.content);
  files.emplace_back("mixed.txt", "needle 1\n" + Gbk("关键词2 needle\n") + "haystack\r\nneedle");
  files.emplace_back("wide.bin", Wide("a needle 3\nhaystack\n关键词") + std::string("\0\0needle 4", 10));
  for (const auto& [name, content] : files) tree.File("f/" + name, content);
  KeywordHitFinder finder(CodePage::Utf8, KeywordForms::AllThree);
  int held = 0;
  for (const std::string& pattern : patterns) {
    const std::string twin = "(?:" + pattern + ")|\\b\\B";
    std::string error;
    const std::unique_ptr<TextRegex> twinRegex = TextRegex::Compile(twin, {}, &error);
    ASSERT_TRUE(twinRegex) << error;
    ASSERT_EQ(twinRegex->RequiredText(), "");
    for (bool wholeWord : {false, true}) {
      const KeywordRules rules{.wholeWord = wholeWord, .regex = true};
      Tkopkuisou searcher(tree.Path("data"), CodePage::Utf8);
      searcher.Criteria.keyword = rules;
      for (const auto& [name, content] : files) {
        SCOPED_TRACE(pattern + (wholeWord ? " as a word in " : " in ") + name);
        const std::string path = tree.Path("f/" + name);
        const bool holds = searcher.FileHoldsKeyword(path, pattern);
        EXPECT_EQ(searcher.FileHoldsKeyword(path, twin), holds);
        const std::vector<std::string> hits = HitsOf(finder, path, pattern, rules);
        EXPECT_EQ(HitsOf(finder, path, twin, rules), hits);
        EXPECT_EQ(holds, !hits.empty());
        held += holds ? 1 : 0;
      }
    }
  }
  EXPECT_GT(held, 30);
}

// Patterns that take a backtracking engine exponential time end after one
// pass over the file, in one long line or in many.
TEST(RegexLines, APathologicalPatternOnALongRunEnds) {
  TempTree tree;
  tree.File("f/line.txt", std::string(4 << 20, 'a'));
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += std::string(200, 'a') + "\n";
  tree.File("f/lines.txt", lines);
  Tkopkuisou searcher(tree.Path("data"), CodePage::Utf8);
  for (bool wholeWord : {false, true}) {
    searcher.Criteria.keyword = {.wholeWord = wholeWord, .regex = true};
    // None has a required text: every line meets the engine.
    for (const char* pattern : {"(a*)*[bc]", "(a|aa)+[bc]$", "(a+a+)+[bc]"}) {
      SCOPED_TRACE(std::string(pattern) + (wholeWord ? " as a word" : ""));
      EXPECT_FALSE(searcher.FileHoldsKeyword(tree.Path("f/line.txt"), pattern));
      EXPECT_FALSE(searcher.FileHoldsKeyword(tree.Path("f/lines.txt"), pattern));
    }
  }
}

// A file read in pieces of a given size, which fails after `failAfter`
// bytes, or ends early.
class PieceFile : public ReadableFile {
 public:
  PieceFile(std::string content, std::uint64_t claimedSize, std::size_t piece, std::size_t failAfter)
      : content_(std::move(content)), claimedSize_(claimedSize), piece_(piece), failAfter_(failAfter) {}
  std::uint64_t SizeBytes() const override { return claimedSize_; }
  std::int64_t Read(char* buffer, std::size_t count) override {
    if (position_ >= failAfter_) return -1;
    const std::size_t n = std::min({count, piece_, content_.size() - position_});
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  std::string content_;
  std::uint64_t claimedSize_;
  std::size_t piece_;
  std::size_t failAfter_;
  std::size_t position_ = 0;
};

// The verdict and the hits do not depend on the sizes of the reads; a read
// that fails, or a file that ends early, ends the scan with CannotRead
// after the hits in what was read.
TEST(RegexScan, ReadsInAnyPiecesAndEndsAtAFailure) {
  std::string error;
  const std::unique_ptr<TextRegex> regex = TextRegex::Compile("ne+dle \\d", {}, &error);
  ASSERT_TRUE(regex);
  RegexContent content(*regex, CodePage::Utf8, true);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 700 == 0 ? "a Needle " + std::to_string(i % 10) + "\n" : "hay\n";
  text += Wide("needle 5");
  const auto places = [&](ReadableFile& file, FileScan::Step* last) {
    RegexFileScan scan(content, file, true);
    std::vector<std::string> found;
    ScanHit hit;
    while ((*last = scan.Next(&hit)) == FileScan::Step::Hit) {
      found.push_back(std::to_string(hit.offset) + "+" + std::to_string(hit.sizeBytes) + "@" +
                      std::to_string(hit.lineEnds));
    }
    return found;
  };
  FileScan::Step last;
  PieceFile whole(text, text.size(), text.size(), text.size());
  const std::vector<std::string> expected = places(whole, &last);
  EXPECT_EQ(last, FileScan::Step::End);
  EXPECT_EQ(expected.size(), 5u);
  for (std::size_t piece : {1, 7, 4096, 65536}) {
    SCOPED_TRACE(piece);
    PieceFile pieces(text, text.size(), piece, text.size());
    EXPECT_EQ(places(pieces, &last), expected);
    EXPECT_EQ(last, FileScan::Step::End);
  }
  PieceFile failing(text, text.size(), 4096, 8192);
  const std::vector<std::string> beforeFailure = places(failing, &last);
  EXPECT_EQ(last, FileScan::Step::CannotRead);
  EXPECT_EQ(beforeFailure, std::vector<std::string>(expected.begin(), expected.begin() + 3));
  PieceFile shrunk(text, text.size() + 10, 4096, text.size() + 10);
  EXPECT_EQ(content.ScanFile(shrunk), KeywordResult::Held);
  PieceFile shrunkWithout("hay\n", 100, 4096, 100);
  EXPECT_EQ(content.ScanFile(shrunkWithout), KeywordResult::CannotRead);
}

// Files are read 256 KiB at a time: the required text cut by the end of a
// piece, at each of its bytes, is still found in the next, in both
// readings, and the hit keeps its place in the file.
TEST(RegexScan, RequiredTextCutByTheEndOfAPieceIsFound) {
  constexpr std::size_t kPiece = 256 * 1024;
  std::string error;
  const std::unique_ptr<TextRegex> regex = TextRegex::Compile("needle7\\b", {}, &error);
  ASSERT_TRUE(regex) << error;
  ASSERT_EQ(regex->RequiredText(), "needle7");
  RegexContent content(*regex, CodePage::Utf8, true);
  const std::string match = "needle7";
  for (const bool wide : {false, true}) {
    const std::size_t unit = wide ? 2 : 1;
    // Cut after each unit of the required text.
    for (std::size_t cut = 1; cut < match.size(); ++cut) {
      SCOPED_TRACE(std::string(wide ? "UTF-16LE" : "8-bit") + ", cut after " + std::to_string(cut));
      // The required text begins `cut` units before the piece's end.
      const std::size_t at = kPiece / unit - cut;
      std::string text;
      while (text.size() + 4 <= at) text += "hay\n";
      text += std::string(at - text.size(), 'h') + match + "\n";
      for (int i = 0; i < 200; ++i) text += "hay\n";
      const std::string bytes = wide ? Wide(text) : text;
      PieceFile file(bytes, bytes.size(), bytes.size(), bytes.size());
      EXPECT_EQ(content.ScanFile(file), KeywordResult::Held);
      PieceFile again(bytes, bytes.size(), bytes.size(), bytes.size());
      RegexFileScan scan(content, again, true);
      ScanHit hit;
      ASSERT_EQ(scan.Next(&hit), FileScan::Step::Hit);
      EXPECT_EQ(hit.offset, at * unit);
      EXPECT_EQ(hit.sizeBytes, match.size() * unit);
      EXPECT_EQ(hit.lineEnds, at / 4);
      EXPECT_EQ(scan.Next(&hit), FileScan::Step::End);
    }
  }
}

}  // namespace
}  // namespace kop
