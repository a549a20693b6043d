// Every scan variant the code has, each forced in turn, against a plain
// byte-by-byte search: a form placed at every offset of contents of every
// length up to a few vector blocks, so that the block loops, their ends and
// the byte-wise tails all meet it. The contents sit in blocks of their own
// size, so that a read past them shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "search/keyword_matcher.h"
#include "search/keyword_scanner.h"

namespace kop {
namespace {
using namespace std::string_literals;

ScanForm Own(const std::string& text, CodePage codePage = CodePage::Utf8) {
  return EightBitScanForm(text, codePage);
}

struct Variant {
  const char* name;
  ScanVariant variant;
};

// The fastest comes last, so that whatever runs after this test in the same
// process scans as the machine would.
constexpr Variant kVariants[] = {
    {"plain", ScanVariant::Plain}, {"SSE2", ScanVariant::Sse2}, {"AVX2", ScanVariant::Avx2}};

bool Holds(const KeywordScanner& scanner, const std::string& content) {
  const std::unique_ptr<char[]> exact(new char[content.size()]);
  std::memcpy(exact.get(), content.data(), content.size());
  return scanner.BytesHold(exact.get(), content.size());
}

TEST(ScanVariants, EachFindsAFormAtEveryOffsetAndNothingElse) {
  struct Case {
    const char* name;
    ScanForm ansi;
    ScanForm wide;
    std::string placed;
    bool found;
  };
  const ScanForm needle = Own("Needle");
  const ScanForm wideNeedle = WideScanForm("N\0e\0e\0d\0l\0e\0"s);
  const Case cases[] = {
      {"8-bit form, other case", needle, wideNeedle, "nEEDLE", true},
      {"wide form", needle, wideNeedle, "n\0E\0e\0D\0l\0e\0"s, true},
      {"last byte differs", needle, wideNeedle, "Needlf", false},
      {"first byte differs", needle, wideNeedle, "Oeedle", false},
      {"case bit on a non-letter", Own("a["), {}, "A{", false},
      {"one byte", Own("q"), WideScanForm("q\0"s), "Q", true},
      {"wide form only", {}, WideScanForm("\x2D\x4E\x87\x65"), "\x2D\x4E\x87\x65", true},
      // U+5168 against U+5148: low bytes "h" and "H".
      {"wide unit above ASCII with a letter low byte", {}, WideScanForm("\x68\x51"), "\x48\x51", false},
      {"wide letter with a high byte other than 0", {}, WideScanForm("h\0"s), "H\x01", false},
      {"GBK second byte A against a", Own("\x81\x41", CodePage::Gbk936), {}, "\x81\x61", false},
      {"GBK second byte a against A", Own("\x81\x61", CodePage::Gbk936), {}, "\x81\x41", false},
      {"letters around GBK, other case", Own("a\x81\x41z", CodePage::Gbk936), {}, "A\x81\x41Z", true},
      {"a form that folds nowhere", {"aB", {false, false}}, {}, "ab", false},
  };
  int variantsRun = 0;
  for (const Variant& v : kVariants) {
    if (!ForceScanVariant(v.variant)) continue;
    ++variantsRun;
    SCOPED_TRACE(v.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      KeywordScanner scanner;
      scanner.SetForms(c.ansi, c.wide);
      for (std::size_t size = c.placed.size(); size <= 100; ++size) {
        EXPECT_FALSE(Holds(scanner, std::string(size, 'x'))) << size;
        for (std::size_t at = 0; at + c.placed.size() <= size; ++at) {
          std::string content(size, 'x');
          content.replace(at, c.placed.size(), c.placed);
          ASSERT_EQ(Holds(scanner, content), c.found) << "size " << size << " at " << at;
        }
      }
      // A form cut off by the end of the contents is no match.
      EXPECT_FALSE(Holds(scanner, std::string(40, 'x') + c.placed.substr(0, c.placed.size() - 1)));
    }
  }
  EXPECT_GE(variantsRun, 1);
}

}  // namespace
}  // namespace kop
