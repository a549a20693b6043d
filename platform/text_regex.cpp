#include "platform/text_regex.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/code_page.h"
#include "platform/word_edges.h"

namespace kop {
namespace {

// The characters IsPartOfWord counts, as the ranges of an RE2 character
// class, so that a pattern's word edges and the literal keyword's agree to
// the character. Made once a process (a few milliseconds).
const std::string& WordCharacterRanges() {
  static const std::string ranges = [] {
    std::string text;
    char range[40];
    char32_t first = 0;
    bool inRange = false;
    for (char32_t c = 0; c <= 0x110000; ++c) {
      const bool word = c < 0x110000 && (c < 0xD800 || c > 0xDFFF) && IsPartOfWord(c);
      if (word && !inRange) {
        first = c;
        inRange = true;
      } else if (!word && inRange) {
        std::snprintf(range, sizeof range, "\\x{%X}-\\x{%X}", static_cast<unsigned>(first),
                      static_cast<unsigned>(c - 1));
        text += range;
        inRange = false;
      }
    }
    return text;
  }();
  return ranges;
}

RE2::Options OptionsFor(bool matchCase) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(matchCase);
  return options;
}

// A character a byte scan finds in either letter case exactly where a
// case-ignoring pattern can meet it: one without letter case, or an ASCII
// letter that Unicode folds with no other character (K folds with the
// Kelvin sign, S with the long s).
bool ScansSafely(char32_t character) {
  if (character == '\n' || character == 0xFFFD || character == kNoCharacter) return false;
  if (character < 0x80) return character != 'k' && character != 's';
  return !IsCasedLetter(character);
}

// The runs of safely scanned characters in an atom.
void AddSafeRuns(const std::string& atom, std::vector<std::string>* runs) {
  std::size_t runStart = 0;
  for (std::size_t pos = 0; pos < atom.size();) {
    const DecodedCharacter decoded = DecodeUtf8At(atom, pos);
    if (!ScansSafely(decoded.character)) {
      if (pos > runStart) runs->push_back(atom.substr(runStart, pos - runStart));
      runStart = pos + decoded.lengthBytes;
    }
    pos += decoded.lengthBytes;
  }
  if (atom.size() > runStart) runs->push_back(atom.substr(runStart));
}

// The longest run of safely scanned characters that every match holds: RE2's
// prefilter names the atoms (lower-cased strings) a match must hold some
// combination of; a run is required when the pattern cannot match with
// every atom that holds the run missing. The atoms of one literal that
// folds several ways ("kopsou", "kopſou") share their safe runs.
std::string RequiredTextOf(const std::string& utf8Pattern, const RE2::Options& options) {
  re2::FilteredRE2 filter(1);
  int id = 0;
  if (filter.Add(utf8Pattern, options, &id) != RE2::NoError) return std::string();
  std::vector<std::string> atoms;
  filter.Compile(&atoms);
  std::vector<std::string> runs;
  for (const std::string& atom : atoms) AddSafeRuns(atom, &runs);
  std::stable_sort(runs.begin(), runs.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::vector<int> without;
  std::vector<int> potential;
  for (const std::string& run : runs) {
    without.clear();
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (atoms[i].find(run) == std::string::npos) without.push_back(static_cast<int>(i));
    }
    filter.AllPotentials(without, &potential);
    if (potential.empty()) return run;
  }
  return std::string();
}

}  // namespace

std::unique_ptr<TextRegex> TextRegex::Compile(const std::string& utf8Pattern, Rules rules,
                                              std::string* error) {
  std::unique_ptr<TextRegex> regex(new TextRegex);
  regex->rules_ = rules;
  const RE2::Options options = OptionsFor(rules.matchCase);
  regex->plain_ = std::make_unique<re2::RE2>(utf8Pattern, options);
  if (!regex->plain_->ok()) {
    *error = regex->plain_->error();
    return nullptr;
  }
  if (rules.wholeWord) {
    // The edges are classes of the case-sensitive outer pattern, so that
    // case folding adds nothing to them; the pattern keeps its own case
    // rule inside.
    const std::string& ranges = WordCharacterRanges();
    const std::string inner = std::string(rules.matchCase ? "(?:" : "(?i:") + utf8Pattern + ")";
    const std::string after = "(?:[^" + ranges + "]|$)";
    const RE2::Options outer = OptionsFor(true);
    regex->firstWord_ = std::make_unique<re2::RE2>("(?:^|[^" + ranges + "])(" + inner + ")" + after, outer);
    regex->nextWord_ = std::make_unique<re2::RE2>("[^" + ranges + "](" + inner + ")" + after, outer);
    for (const re2::RE2* word : {regex->firstWord_.get(), regex->nextWord_.get()}) {
      if (!word->ok()) {
        *error = word->error();
        return nullptr;
      }
    }
  }
  regex->requiredText_ = RequiredTextOf(utf8Pattern, options);
  return regex;
}

TextRegex::~TextRegex() = default;

bool TextRegex::Matches(std::string_view text) const {
  const re2::StringPiece input(text.empty() ? "" : text.data(), text.size());
  const re2::RE2& regex = rules_.wholeWord ? *firstWord_ : *plain_;
  return regex.Match(input, 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

bool TextRegex::Find(std::string_view text, std::size_t from, std::size_t* begin, std::size_t* end) const {
  if (from > text.size()) return false;
  const char* const base = text.empty() ? "" : text.data();
  const re2::StringPiece input(base, text.size());
  re2::StringPiece groups[2];
  if (!rules_.wholeWord) {
    if (!plain_->Match(input, from, text.size(), re2::RE2::UNANCHORED, groups, 1)) return false;
    *begin = static_cast<std::size_t>(groups[0].data() - base);
    *end = *begin + groups[0].size();
    return true;
  }
  // After the start, the edge before a match is a character of the text:
  // the search begins on the character before `from`, which may be it.
  std::size_t start = from;
  const re2::RE2* word = firstWord_.get();
  if (from > 0) {
    start = from - 1;
    while (start > 0 && IsUtf8Continuation(text[start])) --start;
    word = nextWord_.get();
  }
  if (!word->Match(input, start, text.size(), re2::RE2::UNANCHORED, groups, 2)) return false;
  *begin = static_cast<std::size_t>(groups[1].data() - base);
  *end = *begin + groups[1].size();
  return true;
}

std::string RegexProblem(const std::string& utf8Pattern) {
  const re2::RE2 regex(utf8Pattern, OptionsFor(false));
  return regex.ok() ? std::string() : regex.error();
}

}  // namespace kop
