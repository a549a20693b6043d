// What a request passes over besides the type filter: folders and files
// below the location whose own names an exclusion pattern or the hidden rule
// rules out, and files whose size lies outside the bounds. Made from the
// request's SearchCriteria at its start; the walk and its look-ahead workers
// only read it. Finding the sizes is left to the caller.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "search/search_criteria.h"

namespace kop {

// A glob tried on the whole of a name, byte by byte, no locale: "*" matches
// any run of bytes (none included, a leading "." included), "?" any one
// byte, "[...]" one byte of the set ("[!...]" or "[^...]" one byte not in
// it; "a-z" a range of byte values; a "]" right after the opening is one
// of the set), "\" makes the byte after it plain. A "[" without its closing
// "]" and a "\" at the end stand for themselves. Letter case counts.
class NamePattern {
 public:
  explicit NamePattern(const std::string& pattern);

  // True when the whole of `name` matches.
  bool Matches(std::string_view name) const;

  // The pattern as given.
  const std::string& Text() const { return text_; }

 private:
  enum class Kind : std::uint8_t { Byte, AnyByte, AnyRun, Set };
  struct Token {
    Kind kind;
    unsigned char byte;  // Kind::Byte
    std::size_t set;     // Kind::Set: an index into sets_
  };
  // True when `token` takes the byte `c`; never called for Kind::AnyRun.
  bool Takes(const Token& token, unsigned char c) const;

  std::string text_;
  // Without "*", "?" or a set the pattern matches one name only: this one.
  std::optional<std::string> only_;
  std::vector<Token> tokens_;
  std::vector<std::bitset<256>> sets_;
};

class EntryFilter {
 public:
  // Rules out nothing: the plain search.
  EntryFilter() = default;
  // The rules of `criteria`. A pattern that holds a NUL byte matches no
  // name and is left out; so is an empty one.
  explicit EntryFilter(const SearchCriteria& criteria);

  // True when some names are ruled out.
  bool RulesOutNames() const { return noHidden_ || !patterns_.empty(); }

  // True when the folder or file named `name`, met below the location, is
  // passed over: a name beginning with "." under the hidden rule, or one
  // that an exclusion pattern matches.
  bool RulesOutName(std::string_view name) const;

  // True when a component of `relative` (names joined by "/"; "" for the
  // location itself, which no rule touches) is ruled out: the folder lies
  // in or below one that the walk does not enter.
  bool RulesOutPath(std::string_view relative) const;

  // True when a file's size decides whether it passes.
  bool HasSizeBounds() const { return minSize_.has_value() || maxSize_.has_value(); }

  // True when `sizeBytes` lies within the bounds, both ends included;
  // nullopt (the file's facts cannot be read) passes only without bounds.
  bool PassesSize(std::optional<std::int64_t> sizeBytes) const;

  // Whether names beginning with "." are passed over.
  bool NoHidden() const { return noHidden_; }

  // The exclusion patterns in byte order, each once.
  const std::vector<std::string>& Patterns() const { return patternTexts_; }

  // The folder `folder`, whose own entry is named `name`, is passed over
  // wherever it is met: none of its entries is listed. It rules out no
  // name, so it plays no part in RulesOutNames or RulesOutAllOf.
  void PassOverFolder(const EntryIdentity& folder, const std::string& name) {
    passedOverFolder_ = folder;
    passedOverName_ = name;
  }

  // True when `listing`, which lists the folder `base`, lists the folder
  // passed over, told by its device and inode. A walk meets a folder below
  // its top through no link, so under the folder's own name: only there,
  // and at a `top` (the location, a cached folder), is the listing asked,
  // which costs a system call.
  bool RulesOutFolder(FolderListing& listing, std::string_view base, bool top) const;

  // True when every name that the rules `noHidden` and `patterns` rule out,
  // this filter rules out too: the same pattern, or, under this filter's
  // hidden rule, a pattern whose matches all begin with ".". Conservative:
  // a pattern that is merely equivalent to one of this filter's does not
  // count.
  bool RulesOutAllOf(bool noHidden, const std::vector<std::string>& patterns) const;

 private:
  bool noHidden_ = false;
  std::vector<NamePattern> patterns_;
  std::vector<std::string> patternTexts_;
  std::optional<std::int64_t> minSize_;
  std::optional<std::int64_t> maxSize_;
  std::optional<EntryIdentity> passedOverFolder_;
  std::string passedOverName_;
};

}  // namespace kop
