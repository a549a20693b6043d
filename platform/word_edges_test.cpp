/*
 * Checks the word rule on texts built as the part before a match, the match and the part after,
 * each read in one of the four readings. It also checks bytes held from the middle of a text,
 * where the caller's fields say what lies outside them. Last, it checks that lead-run counts taken
 * through a LeadRunMemo agree, position by position, with counts from the start.
 */
#include "platform/word_edges.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"

namespace kop {
namespace {

using namespace std::string_literals;

// Lets 936 cases be written as UTF-8 literals; the converter's result is dereferenced as it comes,
// so every literal given here must convert.
std::string Gbk(const std::string& utf8) { return *ConvertText(utf8, CodePage::Utf8, CodePage::Gbk936); }
// UTF-16LE cases are built as byte strings, so the match's offset and length below are counted in
// bytes, as MatchInText wants them.
std::string Wide(const std::string& utf8) { return ToUtf16LeBytes(utf8, CodePage::Utf8); }

// Labels each case's trace with its reading, since one table mixes all four readings.
const char* Name(WordReading reading) {
  switch (reading) {
    case WordReading::kUtf8:
      return "UTF-8";
    case WordReading::kGbk936:
      return "936";
    case WordReading::kUtf16Le:
      return "UTF-16LE";
    case WordReading::kEitherEightBit:
      return "either 8-bit";
  }
  // Reached only for a value outside the four enumerators the switch names.
  return "?";
}

TEST(WordEdges, ANeighbourIsALetterOrDigitOfAnyScriptReadInTheTextsEncoding) {
  // Splitting each text into three parts gives the match's offset as before.size() and its length
  // as match.size(), so no position is counted by hand.
  struct Case {
    const char* name;
    std::string before;  // the text before the match
    std::string match;
    std::string after;
    WordReading reading;
    bool whole;
  };
  // The table covers ASCII neighbours, letters and digits of other scripts, punctuation that is no
  // letter, bytes that do not decode, 936 second bytes that look like ASCII letters, surrogate
  // pairs and a lone surrogate; the "s" literal keeps the embedded zero byte, which a plain C
  // string would end at.
  const Case cases[] = {
      {"spaces around", "x ", "abc", " y", WordReading::kUtf8, true},
      {"the text's start and end", "", "abc", "", WordReading::kUtf8, true},
      {"a letter after", "", "abc", "d", WordReading::kUtf8, false},
      {"a digit before", "1", "abc", "", WordReading::kUtf8, false},
      {"an underscore is no letter", "_", "abc", "_", WordReading::kUtf8, true},
      {"a Chinese character before", "中", "abc", "", WordReading::kUtf8, false},
      {"a Cyrillic letter after", "", "abc", "Ж", WordReading::kUtf8, false},
      {"an Arabic-Indic digit after", "", "abc", "٣", WordReading::kUtf8, false},
      {"Chinese quotes", "“", "abc", "”", WordReading::kUtf8, true},
      {"full-width comma and full stop", "，", "abc", "。", WordReading::kUtf8, true},
      {"a byte that does not decode is part of a word", "\xFF", "abc", " ", WordReading::kUtf8, false},
      {"an overlong form of a space does not decode", "x\xC0\xA0", "abc", "", WordReading::kUtf8, false},
      {"an overlong form of a comma does not decode", "", "abc", "\xC0\xAC", WordReading::kUtf8, false},
      {"a Latin-1 letter after it", "", "caf", "\xE9", WordReading::kUtf8, false},
      {"a lead byte that ends the text", "", "abc", "\xD6", WordReading::kGbk936, false},
      {"a Chinese keyword beside Chinese", "", "中文", "字", WordReading::kUtf8, false},
      {"936: a Chinese character before", Gbk("中"), "abc", "", WordReading::kGbk936, false},
      {"936: a Chinese character after", "", "abc", Gbk("中"), WordReading::kGbk936, false},
      // ℅ is A8 47, ═ A8 54: their second bytes read "G" and "T".
      {"936: a symbol whose second byte is G", "\xA8\x47", "abc", "", WordReading::kGbk936, true},
      {"936: a symbol whose second byte is T, after", "", "abc", "\xA8\x54", WordReading::kGbk936, true},
      {"936: 丄, whose second byte is A", "\x81\x41", "abc", "", WordReading::kGbk936, false},
      {"936: the ideographic space A1 A1", "\xA1\xA1", "abc", "", WordReading::kGbk936, true},
      {"936: after two characters, a full-width comma", Gbk("中，"), "abc", "", WordReading::kGbk936, true},
      {"936: the match begins on a second byte", "\xA1", "abc", "", WordReading::kGbk936, false},
      {"936: three lead bytes: the match begins on a second byte", "\xA1\xA1\xA1", "abc", "",
       WordReading::kGbk936, false},
      {"either: UTF-8 text, a Chinese character before", "中", "abc", "", WordReading::kEitherEightBit,
       false},
      {"either: UTF-8 text, an em dash before", "—", "abc", "", WordReading::kEitherEightBit, true},
      {"either: 936 text, a Chinese character before", Gbk("中"), "abc", "", WordReading::kEitherEightBit,
       false},
      {"either: 936 text, a symbol whose second byte is G", "\xA8\x47", "abc", "",
       WordReading::kEitherEightBit, true},
      {"either: 936 text, the ideographic space", "\xA1\xA1", "abc", " ", WordReading::kEitherEightBit, true},
      {"UTF-16LE: spaces around", Wide(" "), Wide("abc"), Wide(" "), WordReading::kUtf16Le, true},
      {"UTF-16LE: a Chinese character before", Wide("中"), Wide("abc"), "", WordReading::kUtf16Le, false},
      {"UTF-16LE: a letter beyond the BMP before", Wide("𠀀"), Wide("abc"), "", WordReading::kUtf16Le, false},
      {"UTF-16LE: an emoji after", "", Wide("abc"), Wide("😀"), WordReading::kUtf16Le, true},
      {"UTF-16LE: a digit after", "", Wide("abc"), Wide("7"), WordReading::kUtf16Le, false},
      {"UTF-16LE: a lone surrogate after", "", Wide("abc"), "\x00\xD8"s, WordReading::kUtf16Le, false},
      {"UTF-16LE: one byte before, as at an odd offset", "x", Wide("abc"), "", WordReading::kUtf16Le, true},
  };
  // startsText and endsText keep their true defaults here, so the held bytes are the whole text
  // and its start and end are real edges.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " read as " + Name(c.reading));
    const std::string text = c.before + c.match + c.after;
    MatchInText match;
    match.bytes = text.data();
    match.sizeBytes = text.size();
    match.at = c.before.size();
    match.length = c.match.size();
    // No memo is given, so each case counts its lead run from bytes[0].
    EXPECT_EQ(IsWholeWord(match, c.reading), c.whole);
  }
}

// Bytes held from the middle of a text: what lies outside them is told by
// the caller, not guessed; a character that begins before them is no
// neighbour anyone knows.
TEST(WordEdges, WhatTheHeldBytesDoNotShowIsAnEdgeAndTheLeadRunGoesOn) {
  // One MatchInText is reused; each step changes only the fields it sets, so length 3 and endsText
  // true carry through every expectation below.
  MatchInText match;
  // The last two bytes of 中 in UTF-8, then the match.
  const std::string utf8 =
      "\xB8\xAD"
      "abc ";
  match.bytes = utf8.data();
  match.sizeBytes = utf8.size();
  match.at = 2;
  match.length = 3;
  match.startsText = false;
  // The same bytes give opposite answers by startsText alone: the two leading bytes count as
  // undecodable only when nothing before them can complete a character.
  EXPECT_TRUE(IsWholeWord(match, WordReading::kUtf8));
  match.startsText = true;
  EXPECT_FALSE(IsWholeWord(match, WordReading::kUtf8)) << "at the text's start the bytes do not decode";
  // The second byte of 中 in 936, then the match: its first byte lies
  // before the held bytes, as the odd run before them tells.
  const std::string gbk =
      "\xD0"
      "abc ";
  match.bytes = gbk.data();
  match.sizeBytes = gbk.size();
  match.at = 1;
  // oddLeadRunBefore true makes bytes[0] the second byte of a pair begun before the held bytes, so
  // the match at 1 starts on a character boundary.
  match.startsText = false;
  match.oddLeadRunBefore = true;
  EXPECT_TRUE(IsWholeWord(match, WordReading::kGbk936));
  match.oddLeadRunBefore = false;
  // With no odd run before, 0xD0 is a lead byte paired with the match's first byte, so the match
  // begins inside a character.
  EXPECT_FALSE(IsWholeWord(match, WordReading::kGbk936)) << "the match begins on a second byte";
  // With the first byte dropped, the match is bytes[0] itself, and the odd run before the held
  // bytes makes its first byte a second byte.
  match.at = 0;
  match.bytes = gbk.data() + 1;
  match.sizeBytes = gbk.size() - 1;
  match.oddLeadRunBefore = true;
  EXPECT_FALSE(IsWholeWord(match, WordReading::kGbk936)) << "the match begins on a second byte";
}

// The run of lead bytes counted on from a remembered place gives what a
// count from the start gives, place after place, however long the run.
TEST(WordEdges, LeadRunsCountedFromAMemoAgreeWithACountFromTheStart) {
  std::string text;
  // 300 pieces mixing "x" on every 97th step, a lone 0xA1 on other multiples of 5, and 936
  // characters elsewhere, so runs of many lengths and both parities occur.
  for (int i = 0; i < 300; ++i) text += i % 97 == 0 ? "x" : (i % 5 == 0 ? "\xA1" : Gbk("中"));
  // Both values of oddBefore are tried, since it counts only while the run reaches back to
  // bytes[0].
  for (bool oddBefore : {false, true}) {
    // Each pass starts a fresh memo and moves end only forward, the order the memo is meant to
    // speed.
    LeadRunMemo memo;
    // The steps alternate 1 and 2 (0, 1, 3, 4, 6, 7, ...), so the memo is asked both at the next
    // byte and one byte beyond its last place.
    for (std::size_t end = 0; end <= text.size(); end += 1 + end % 3) {
      SCOPED_TRACE(std::to_string(end) + (oddBefore ? " after an odd run" : ""));
      // The count from the start, without a memo, is the reference answer.
      const bool counted = OddLeadRunBefore(text.data(), end, oddBefore);
      EXPECT_EQ(OddLeadRunBefore(text.data(), end, oddBefore, &memo), counted);
    }
  }
  // Three lead bytes and nothing before them: a run of 3, odd.
  EXPECT_TRUE(OddLeadRunBefore("\xA1\xA1\xA1", 3, false));
  // One more lead byte before bytes[0] makes the run 4, even.
  EXPECT_FALSE(OddLeadRunBefore("\xA1\xA1\xA1", 3, true));
  // The "x" ends the run, so only the two lead bytes after it count and oddBefore is never
  // reached: even.
  EXPECT_FALSE(OddLeadRunBefore("\xA1x\xA1\xA1", 4, true));
}

}  // namespace
}  // namespace kop
