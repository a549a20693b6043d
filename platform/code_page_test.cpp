/*
 * Checks the code-page rules against tables of cases run under both code pages. The tests cover
 * upper-casing, UTF-16LE and UTF-8 forms, display decoding of path names, and the choice of code
 * page from the environment. One test places a character at the very end of readable memory to
 * prove that decoding reads only that character's bytes.
 */
#include "platform/display_text.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kop {
namespace {

using namespace std::string_literals;

// In the case "\x81\x61", 0x81 is a 936 lead byte and the pair decodes as one character, so 0x61
// is not upper-cased as the ASCII 'a'. In "invalid bytes stay", 0xFF and the trailing lone 0xC3
// are copied as they are while a and b are upper-cased.
TEST(CodePage, UpperCasingFollowsTheCodePageAndKeepsWhatItCannotMap) {
  struct Case {
    const char* name;
    CodePage codePage;
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {"ASCII", CodePage::Utf8, "abc.Txt", "ABC.TXT"},
      {"Latin letters beyond ASCII", CodePage::Utf8, "bär", "BÄR"},
      {"dotless i maps into ASCII", CodePage::Utf8, "\xC4\xB1", "I"},
      {"invalid bytes stay", CodePage::Utf8,
       "a\xFF"
       "b\xC3",
       "A\xFF"
       "B\xC3"},
      {"Chinese is unchanged", CodePage::Utf8, "中文", "中文"},
      {"Greek in 936", CodePage::Gbk936, "\xA6\xC1", "\xA6\xA1"},
      {"full-width a in 936", CodePage::Gbk936, "\xA3\xE1", "\xA3\xC1"},
      {"second byte that looks like a letter stays", CodePage::Gbk936, "\x81\x61", "\x81\x61"},
      {"ASCII in 936", CodePage::Gbk936, "x\xD6\xD0y", "X\xD6\xD0Y"},
  };
  // SCOPED_TRACE labels each failure with its case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpperCaseText(c.text, c.codePage), c.upper);
  }
}

// Decoding one character reads no byte past it, whatever the text holds
// after it: the text's rest lies in memory that cannot be read, so a
// decoder that looks ahead ends the test. Texts of Han characters are
// decoded a character at a time (upper-casing, UTF-16LE forms): looking at
// the rest for each made a long keyword's set-up cost its length squared.
TEST(CodePage, DecodingACharacterReadsNoFurtherThanIt) {
  // Maps one readable page followed by 16 pages made unreadable. Any read past the readable page
  // faults and ends the test.
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t rest = 16 * static_cast<std::size_t>(page);
  char* const map = static_cast<char*>(
      mmap(nullptr, static_cast<std::size_t>(page) + rest, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(map + page, rest, PROT_NONE), 0);
  struct Case {
    CodePage codePage;
    std::string character;
    char32_t expected;
  };
  const Case cases[] = {
      {CodePage::Utf8, "中", U'中'},
      {CodePage::Utf8, "\xF0\x9F\x98\x80", U'\U0001F600'},
      {CodePage::Gbk936, "\xD6\xD0", U'中'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.character));
    // The character ends where the readable memory ends.
    char* const start = map + page - c.character.size();
    std::memcpy(start, c.character.data(), c.character.size());
    // The view's length reaches into the protected pages, so only the lead byte's claimed length
    // keeps the read within the readable page.
    const DecodedCharacter decoded =
        DecodeCharacterAt(std::string_view(start, c.character.size() + rest), 0, c.codePage);
    EXPECT_EQ(decoded.character, c.expected);
    EXPECT_EQ(decoded.lengthBytes, c.character.size());
  }
  munmap(map, static_cast<std::size_t>(page) + rest);
}

// Expected values that hold zero bytes use the s suffix; the const char* constructor of
// std::string would stop at the first zero.
TEST(CodePage, Utf16AndUtf8FormsOfBothCodePages) {
  struct Case {
    const char* name;
    CodePage codePage;
    std::string text;
    std::string wide;
    std::string utf8;
  };
  // The euro case shows that 0x80 under 936 claims one byte. The lone 0xD6 claims two but has only
  // one, so it becomes U+FFFD.
  const Case cases[] = {
      {"ASCII", CodePage::Utf8, "Ab", "A\0b\0"s, "Ab"},
      {"Chinese from UTF-8", CodePage::Utf8, "中", "\x2D\x4E", "中"},
      {"Chinese from 936", CodePage::Gbk936, "\xD6\xD0", "\x2D\x4E", "中"},
      {"euro sign at 0x80 in 936", CodePage::Gbk936, "\x80", "\xAC\x20", "€"},
      {"outside the BMP", CodePage::Utf8, "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {"invalid byte becomes U+FFFD", CodePage::Utf8, "a\xFF", "a\0\xFD\xFF"s, "a\uFFFD"},
      {"lone lead byte becomes U+FFFD", CodePage::Gbk936, "\xD6", "\xFD\xFF", "\uFFFD"},
      {"two-byte UTF-8 kept", CodePage::Utf8, "\xC3\xA4x", "\xE4\0x\0"s, "\xC3\xA4x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf16LeBytes(c.text, c.codePage), c.wide);
    EXPECT_EQ(ToUtf8(c.text, c.codePage), c.utf8);
  }
}

TEST(CodePage, DisplayDecodingAndEncoding) {
  // Under 936 the emoji has no encoding and becomes "?", while the euro sign encodes as 0x80.
  EXPECT_EQ(DecodeForDisplay("/tmp/中\xFF", CodePage::Utf8), QString::fromUtf8("/tmp/中\uFFFD"));
  EXPECT_EQ(DecodeForDisplay("/tmp/\xD6\xD0\xFF", CodePage::Gbk936), QString::fromUtf8("/tmp/中\uFFFD"));
  EXPECT_EQ(EncodeFromDisplay(QString::fromUtf8("中😀€"), CodePage::Gbk936), "\xD6\xD0?\x80");
  EXPECT_EQ(EncodeFromDisplay(QString::fromUtf8("中"), CodePage::Utf8), "中");
  EXPECT_EQ(FromUtf8("不能创建文件 ", CodePage::Gbk936), "\xB2\xBB\xC4\xDC\xB4\xB4\xBD\xA8\xCE\xC4\xBC\xFE ");
}

// Names that legacy archives leave in GBK show as GBK under UTF-8, part by
// part between "/", while UTF-8 parts stay UTF-8 even where their bytes
// would also be valid GBK.
TEST(CodePage, GbkNamesShowDecodedUnderUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* shown;
  };
  // In "a lone GBK lead byte is no GBK", the part D6 D0 CE decodes under neither encoding, so it
  // shows as one mark per byte rather than a decoded pair followed by a mark.
  const Case cases[] = {
      {"GBK name in a UTF-8 folder", "/home/用户/\xD6\xD0\xCE\xC4.txt", "/home/用户/中文.txt"},
      {"GBK folder and UTF-8 name", "/a/\xBE\xC9/你好.txt", "/a/旧/你好.txt"},
      {"UTF-8 that is also valid GBK stays UTF-8", "/a/你好", "/a/你好"},
      {"neither UTF-8 nor GBK shows marks",
       "/a/x\xFF"
       "y/\xD6",
       "/a/x\uFFFDy/\uFFFD"},
      {"a lone GBK lead byte is no GBK", "/\xD6\xD0\xCE", "/\uFFFD\uFFFD\uFFFD"},
      {"relative GBK name", "\xD6\xD0", "中"},
      {"empty parts", "//\xD6\xD0//", "//中//"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeForDisplay(c.bytes, CodePage::Utf8), QString::fromUtf8(c.shown));
  }
}

TEST(CodePage, EnvironmentChoosesTheCodePage) {
  struct Case {
    const char* value;
    CodePage codePage;
    bool warns;
  };
  const Case cases[] = {{nullptr, CodePage::Utf8, false},
                        {"utf-8", CodePage::Utf8, false},
                        {"936", CodePage::Gbk936, false},
                        {"1252", CodePage::Utf8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) {
      // The third argument, 1, overwrites any value set by an earlier case.
      setenv("KOPSOU_CODEPAGE", c.value, 1);
    } else {
      unsetenv("KOPSOU_CODEPAGE");
    }
    std::string warning;
    EXPECT_EQ(CodePageFromEnvironment(&warning), c.codePage);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
  }
  // Leaves the variable unset for any test that runs after this one.
  unsetenv("KOPSOU_CODEPAGE");
}

}  // namespace
}  // namespace kop
