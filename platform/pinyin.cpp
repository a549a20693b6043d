/*
 * Turns UTF-8 text into two pinyin readings by walking it one decoded character at a time: ASCII
 * is lower-cased, each Han character becomes its syllable or that syllable's first letter, and
 * everything else is copied byte for byte. Syllables are cached at two levels. Each thread keeps
 * its own map without a lock, and misses fall through to one process-wide SyllableTable, which
 * holds the shared map and a single ICU transliterator behind a mutex. The transliterator is
 * created on the first miss; if creation fails, every syllable is empty and Han characters are
 * copied unchanged.
 */
#include "platform/pinyin.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/code_page.h"

namespace kop {
namespace {

// Counts as Han only when the script lookup both succeeds and reports Han.
bool IsHan(char32_t character) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(character), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

// The syllables every thread has asked for, and the one transliterator
// that makes them (ICU's are not to be used by two threads at once).
class SyllableTable {
 public:
  // The syllable of a Han character; "" when it has none.
  std::string SyllableOf(char32_t character) {
    // One lock guards both the shared map and the lazy creation and use of the transliterator.
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = syllables_.find(character);
    if (known != syllables_.end()) return known->second;
    std::string syllable = Transliterate(character);
    // Empty results are cached too, so a character with no reading is transliterated only once.
    syllables_.emplace(character, syllable);
    return syllable;
  }

 private:
  std::string Transliterate(char32_t character) {
    // The flag makes creation a one-time attempt: after a failure the null transliterator is
    // remembered and never retried.
    if (!triedTransliterator_) {
      triedTransliterator_ = true;
      UErrorCode status = U_ZERO_ERROR;
      transliterator_.reset(icu::Transliterator::createInstance(
          icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
      if (U_FAILURE(status)) transliterator_.reset();
    }
    if (!transliterator_) return std::string();
    icu::UnicodeString text;
    text.append(static_cast<UChar32>(character));
    transliterator_->transliterate(text);
    std::string latin;
    text.toUTF8String(latin);
    std::string syllable;
    // Keeps only letters, lower-cased, so "Zhong" becomes "zhong" and any space, digit or
    // punctuation the transliteration leaves is dropped.
    for (char c : latin) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
      if (c >= 'a' && c <= 'z') syllable.push_back(c);
    }
    return syllable;
  }

  std::mutex mutex_;
  std::unordered_map<char32_t, std::string> syllables_;
  bool triedTransliterator_ = false;
  std::unique_ptr<icu::Transliterator> transliterator_;
};

SyllableTable& Syllables() {
  static SyllableTable table;
  return table;
}

// This thread's copy of what it asked for, so that the common case takes
// no lock.
const std::string& SyllableOf(char32_t character) {
  // References into this map stay valid across later insertions, because unordered_map never moves
  // its elements on rehash; the caller may therefore hold the returned reference.
  thread_local std::unordered_map<char32_t, std::string> known;
  const auto found = known.find(character);
  if (found != known.end()) return found->second;
  return known.emplace(character, Syllables().SyllableOf(character)).first->second;
}

}  // namespace

bool ReadPinyin(std::string_view utf8, PinyinReadings* readings) {
  // Both strings are cleared first, so readings from an earlier call never leak into this one.
  readings->full.clear();
  readings->initials.clear();
  bool read = false;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const DecodedCharacter decoded = DecodeUtf8At(utf8, pos);
    const std::string_view bytes = utf8.substr(pos, decoded.lengthBytes);
    pos += decoded.lengthBytes;
    if (decoded.character < 0x80) {
      const char c = decoded.character >= 'A' && decoded.character <= 'Z'
                         ? static_cast<char>(decoded.character + 0x20)
                         : static_cast<char>(decoded.character);
      readings->full.push_back(c);
      readings->initials.push_back(c);
      continue;
    }
    const std::string* syllable = nullptr;
    // kNoCharacter marks bytes that did not decode; these and non-Han characters fall through to
    // the byte copy below.
    if (decoded.character != kNoCharacter && IsHan(decoded.character)) {
      syllable = &SyllableOf(decoded.character);
      // An empty syllable counts as no reading, so the text is copied and `read` stays false for
      // this character.
      if (syllable->empty()) syllable = nullptr;
    }
    if (syllable == nullptr) {
      readings->full.append(bytes);
      readings->initials.append(bytes);
      continue;
    }
    // Becomes true only when at least one Han character got a syllable; a purely ASCII or non-Han
    // text returns false.
    read = true;
    readings->full += *syllable;
    // Safe to index because only non-empty syllables reach this point.
    readings->initials.push_back((*syllable)[0]);
  }
  return read;
}

}  // namespace kop
