#include "search/entry_filter.h"

#include <algorithm>

namespace kop {

NamePattern::NamePattern(const std::string& pattern) : text_(pattern) {
  std::string plain;
  bool onlyPlain = true;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const unsigned char c = static_cast<unsigned char>(pattern[i]);
    if (c == '\\' && i + 1 < pattern.size()) {
      const auto next = static_cast<unsigned char>(pattern[i + 1]);
      tokens_.push_back({Kind::Byte, next, 0});
      plain += static_cast<char>(next);
      i += 2;
      continue;
    }
    if (c == '*') {
      // A run of stars is one star.
      if (tokens_.empty() || tokens_.back().kind != Kind::AnyRun) tokens_.push_back({Kind::AnyRun, 0, 0});
      onlyPlain = false;
      ++i;
      continue;
    }
    if (c == '?') {
      tokens_.push_back({Kind::AnyByte, 0, 0});
      onlyPlain = false;
      ++i;
      continue;
    }
    if (c == '[') {
      // The set runs to the first "]" that is not its first member.
      std::size_t at = i + 1;
      bool negated = false;
      if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negated = true;
        ++at;
      }
      std::bitset<256> set;
      bool first = true;
      bool closed = false;
      while (at < pattern.size()) {
        unsigned char low = static_cast<unsigned char>(pattern[at]);
        if (low == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (low == '\\' && at + 1 < pattern.size()) low = static_cast<unsigned char>(pattern[++at]);
        ++at;
        unsigned char high = low;
        // "a-z"; a "-" before the closing "]" is a member of its own.
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
          std::size_t end = at + 1;
          if (pattern[end] == '\\' && end + 1 < pattern.size()) ++end;
          high = static_cast<unsigned char>(pattern[end]);
          at = end + 1;
        }
        for (unsigned b = low; b <= high; ++b) set.set(b);
      }
      if (closed) {
        if (negated) set.flip();
        sets_.push_back(set);
        tokens_.push_back({Kind::Set, 0, sets_.size() - 1});
        onlyPlain = false;
        i = at + 1;
        continue;
      }
      // Unclosed: the "[" is a plain byte, and what follows is read afresh.
    }
    tokens_.push_back({Kind::Byte, c, 0});
    plain += static_cast<char>(c);
    ++i;
  }
  if (onlyPlain) only_ = std::move(plain);
}

bool NamePattern::Takes(const Token& token, unsigned char c) const {
  switch (token.kind) {
    case Kind::Byte:
      return token.byte == c;
    case Kind::AnyByte:
      return true;
    case Kind::Set:
      return sets_[token.set].test(c);
    case Kind::AnyRun:
      break;
  }
  return false;
}

bool NamePattern::Matches(std::string_view name) const {
  if (only_) return name == *only_;
  // The last star met and where its run ended: a mismatch after it lets the
  // run take one byte more. Each star's run only ever grows, and a later
  // star's choice never needs an earlier one's undone, so the time stays
  // within the name's length times the pattern's.
  std::size_t t = 0;
  std::size_t n = 0;
  std::size_t starToken = SIZE_MAX;
  std::size_t starName = 0;
  while (n < name.size()) {
    const auto c = static_cast<unsigned char>(name[n]);
    if (t < tokens_.size() && tokens_[t].kind == Kind::AnyRun) {
      starToken = t++;
      starName = n;
      continue;
    }
    if (t < tokens_.size() && Takes(tokens_[t], c)) {
      ++t;
      ++n;
      continue;
    }
    if (starToken == SIZE_MAX) return false;
    t = starToken + 1;
    n = ++starName;
  }
  while (t < tokens_.size() && tokens_[t].kind == Kind::AnyRun) ++t;
  return t == tokens_.size();
}

EntryFilter::EntryFilter(const SearchCriteria& criteria)
    : noHidden_(criteria.noHidden), minSize_(criteria.minSize), maxSize_(criteria.maxSize) {
  for (const std::string& pattern : criteria.exclude) {
    // No name is empty or holds a NUL: such a pattern rules nothing out.
    if (pattern.empty() || pattern.find('\0') != std::string::npos) continue;
    patternTexts_.push_back(pattern);
  }
  std::sort(patternTexts_.begin(), patternTexts_.end());
  patternTexts_.erase(std::unique(patternTexts_.begin(), patternTexts_.end()), patternTexts_.end());
  for (const std::string& text : patternTexts_) patterns_.emplace_back(text);
}

bool EntryFilter::RulesOutName(std::string_view name) const {
  if (noHidden_ && !name.empty() && name[0] == '.') return true;
  for (const NamePattern& pattern : patterns_) {
    if (pattern.Matches(name)) return true;
  }
  return false;
}

bool EntryFilter::RulesOutPath(std::string_view relative) const {
  if (!RulesOutNames() || relative.empty()) return false;
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', at);
    const std::string_view component =
        relative.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (RulesOutName(component)) return true;
    if (slash == std::string_view::npos) return false;
    at = slash + 1;
  }
}

bool EntryFilter::PassesSize(std::optional<std::int64_t> sizeBytes) const {
  if (!HasSizeBounds()) return true;
  if (!sizeBytes) return false;
  return (!minSize_ || *sizeBytes >= *minSize_) && (!maxSize_ || *sizeBytes <= *maxSize_);
}

bool EntryFilter::RulesOutFolder(FolderListing& listing, std::string_view base, bool top) const {
  if (!passedOverFolder_) return false;
  if (!top && base.substr(base.rfind('/') + 1) != passedOverName_) return false;
  return listing.OwnIdentity() == passedOverFolder_;
}

bool EntryFilter::RulesOutAllOf(bool noHidden, const std::vector<std::string>& patterns) const {
  if (noHidden && !noHidden_) return false;
  for (const std::string& pattern : patterns) {
    // A pattern that begins with a plain "." matches only dot-names.
    if (noHidden_ && !pattern.empty() && pattern[0] == '.') continue;
    if (!std::binary_search(patternTexts_.begin(), patternTexts_.end(), pattern)) return false;
  }
  return true;
}

}  // namespace kop
