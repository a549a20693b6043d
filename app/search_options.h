// The arguments of `kopsou search`, read into what the run needs. Reading
// them starts nothing and touches no file, so every option and every usage
// error is tested as a table (app/search_options_test.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "search/keyword_matcher.h"
#include "search/look_ahead.h"
#include "search/search_criteria.h"

namespace kop {

struct SearchOptions {
  // --help (or -h) came before anything wrong: show the usage and stop.
  bool help = false;
  bool quick = false;
  KeywordForms forms = KeywordForms::AllThree;
  bool insideDocuments = true;
  bool insideArchives = true;
  std::string pattern = "*.*";
  std::string keyword;
  // Empty: the default folder of the cache files.
  std::string dataDir;
  std::string location;
  // --after and --before as local date-time values of their days' start.
  std::optional<double> afterDays;
  std::optional<double> beforeDays;
  // Exclusions, sizes, hidden names and the keyword's rules.
  SearchCriteria criteria;
  std::size_t threads = DefaultSearchThreads();
  bool lines = false;
  bool events = false;
  char terminator = '\n';
};

struct ParsedSearchOptions {
  SearchOptions options;
  // What is wrong with the arguments, as the usage error says it; empty
  // when they are sound.
  std::string usageError;
};

// Reads the arguments that follow "search". A keyword given with --regex is
// checked as the search would compile it under `codePage`.
ParsedSearchOptions ParseSearchOptions(const std::vector<std::string>& args, CodePage codePage);

}  // namespace kop
