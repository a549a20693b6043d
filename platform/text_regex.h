// Regular expressions over UTF-8 text in RE2's syntax (libre2), whose
// matching time is linear in the text, so that no pattern can hang a
// search; with the search's letter-case and word rules. What text a
// pattern meets (a line, a name) is the caller's to choose.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}  // namespace re2

namespace kop {

// The longest line a pattern is tried on, in bytes: a longer line (a file
// without line ends, a document's paragraph of megabytes) is tried in parts
// of at most this many bytes, each part as a line of its own, so that the
// memory a line takes stays bounded; a match across a cut is not found.
constexpr std::size_t kMaxRegexLineBytes = 64 * 1024;

class TextRegex {
 public:
  // `matchCase`: letter case is significant (else ignored, by Unicode's
  // case folding); `wholeWord`: a match counts only with no part of a word
  // (a letter or digit, or U+FFFD where bytes did not decode: IsPartOfWord)
  // right before and right after it, the text's start and end counting as
  // edges.
  struct Rules {
    bool matchCase = false;
    bool wholeWord = false;
  };

  // The compiled pattern; nullptr when it does not compile, *error then
  // holding RE2's reason ("missing ): (abc").
  static std::unique_ptr<TextRegex> Compile(const std::string& utf8Pattern, Rules rules, std::string* error);
  ~TextRegex();
  TextRegex(const TextRegex&) = delete;
  TextRegex& operator=(const TextRegex&) = delete;

  // True when `text` holds a match.
  bool Matches(std::string_view text) const;

  // The leftmost match that begins at or after `from` (a character
  // boundary), with RE2's preference among the matches that begin there:
  // true and its bytes [*begin, *end); false when there is none. `^`, `$`
  // and the word rule see the whole of `text`, not only what follows
  // `from`. A match may be empty.
  bool Find(std::string_view text, std::size_t from, std::size_t* begin, std::size_t* end) const;

  // A piece of text that every match holds, found among RE2's required
  // atoms: UTF-8, its ASCII letters lower-case and none of them a letter
  // that Unicode folds with a character outside ASCII (k, s), no other
  // character with a letter case, no U+FFFD and no line end. Text without
  // it, its ASCII letters compared in either case, holds no match. Empty
  // when the pattern has none.
  const std::string& RequiredText() const { return requiredText_; }

 private:
  TextRegex() = default;

  Rules rules_;
  std::unique_ptr<re2::RE2> plain_;  // the pattern itself
  // With the word rule: the pattern between word edges, the edge before it
  // a character or the text's start (first) or a character only (next).
  std::unique_ptr<re2::RE2> firstWord_;
  std::unique_ptr<re2::RE2> nextWord_;
  std::string requiredText_;
};

// "" when `utf8Pattern` compiles as a regular expression, else RE2's reason,
// for the user.
std::string RegexProblem(const std::string& utf8Pattern);

}  // namespace kop
