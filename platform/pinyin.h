// The pinyin readings of text, for finding a name by the pinyin of its
// Chinese characters: each Han character read by ICU's Han-Latin
// transliteration ("Han-Latin; Latin-ASCII"), one character at a time.
// Each character is transliterated once a process and kept, so that a
// million names cost a table look-up a character.
#pragma once

#include <string>
#include <string_view>

namespace kop {

struct PinyinReadings {
  // Each Han character as its syllable: "wenjian2024.txt".
  std::string full;
  // Each Han character as the first letter of its syllable: "wj2024.txt".
  std::string initials;
};

// The readings of UTF-8 text: a Han character becomes its syllable, in
// lower-case ASCII without tone marks (the one reading ICU gives of a
// character that has several), in `full` and its first letter in
// `initials`; every other character stays as it is in both, its ASCII
// letters lower-cased, and bytes that do not decode stay as they are.
// False, and *readings left unspecified, when the text holds no Han
// character that has a reading (ICU's data missing included). Threads may
// call it at once.
bool ReadPinyin(std::string_view utf8, PinyinReadings* readings);

}  // namespace kop
