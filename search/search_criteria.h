// What a request asks of files besides their type and keyword. Everything is
// off by default, and a request with the default criteria is the plain
// search: the same files, reports and folder record. The modification day
// bounds are tested by the caller on what is reported (kop::IsModifiedAfter,
// kop::IsModifiedBefore), as the window's date filter always was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kop {

// How the keyword is matched, in names, in content and in documents alike,
// so that the list, the preview and `--lines` agree (search/keyword_matcher.h
// applies them).
struct KeywordRules {
  // The keyword matches only as a whole word: no letter or digit (of any
  // script) right before or right after it, read in the encoding of each
  // form; bytes that do not decode count as part of a word
  // (platform/word_edges.h).
  bool wholeWord = false;
  // Letter case is significant: nothing is folded.
  bool matchCase = false;
  // The keyword is a regular expression (RE2's syntax, matched in linear
  // time), tried on names and on content lines decoded from each form
  // (search/regex_scan.h tells which lines and readings). One that does not
  // compile is held by nothing: RegexKeywordProblem checks it first.
  bool regex = false;
  // An ASCII keyword also matches a name whose Chinese characters' pinyin,
  // full or by initials, holds it: "wjss" finds 文件搜索.txt. Names only,
  // letter case ignored.
  bool pinyin = false;

  bool operator==(const KeywordRules&) const = default;
};

struct SearchCriteria {
  // Glob patterns ("*", "?", "[...]", "\", byte by byte, letter case
  // significant: NamePattern in search/entry_filter.h) each tried on the
  // whole of the own name of a folder or file below the location (never on
  // the location itself): a folder that matches is neither entered nor
  // recorded, a file that matches is passed over (not reported, and not a
  // file of the type for the folder record). An empty pattern, or one that
  // holds a NUL byte, matches nothing.
  std::vector<std::string> exclude;
  // Files smaller than minSize or larger than maxSize bytes are passed over
  // (a file of exactly either bound passes), as are files whose size cannot
  // be read while a bound is set. Sizes are tested before any content is
  // read; the folder record is as without them.
  std::optional<std::int64_t> minSize;
  std::optional<std::int64_t> maxSize;
  // Folders and files below the location whose names begin with "." are
  // passed over as excluded ones are.
  bool noHidden = false;
  KeywordRules keyword;

  bool operator==(const SearchCriteria&) const = default;
  // True when any criterion is on.
  bool Any() const { return *this != SearchCriteria{}; }
};

}  // namespace kop
