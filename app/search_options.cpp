/*
 * Turns the arguments after "search" into SearchOptions in two passes. ParseSearchOptions walks
 * the arguments once: dash-led ones go to TakeOption, which sets flags directly and keeps the
 * date, size and thread texts in ValueTexts; any other argument is the single LOCATION. After the
 * walk, TakeValues converts and cross-checks those texts, and only then are a missing or blank
 * location rejected. Every usage error is thrown as UsageProblem and caught in ParseSearchOptions,
 * which stores its message in usageError instead of letting it escape.
 */
#include "app/search_options.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "helpers/kopFile.h"
#include "helpers/search_text.h"

namespace kop {
namespace {

// Ends the reading with a usage error.
struct UsageProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool TakeValue(const char* option, const std::vector<std::string>& args, std::size_t* i, std::string* value) {
  // Returns false when args[*i] is not this option, so callers can try several options in turn; on
  // the separate-value form it advances *i past the value, and the caller's loop then skips it.
  const std::string& arg = args[*i];
  const std::size_t length = std::char_traits<char>::length(option);
  if (arg.compare(0, length, option) != 0) return false;
  if (arg.size() > length && arg[length] == '=') {
    *value = arg.substr(length + 1);
    return true;
  }
  // Rejects a longer argument that merely starts with the option, e.g. "--typeX" for "--type";
  // "--type=" is accepted with an empty value.
  if (arg.size() != length) return false;
  if (*i + 1 >= args.size()) throw UsageProblem(std::string(option) + " needs a value");
  *value = args[++*i];
  return true;
}

// The local date-time value of "YYYY-MM-DD" at 00:00; nullopt unless the
// text is exactly that form and names a real calendar day.
std::optional<double> ParseDay(const std::string& text) {
  // Each 'd' stands for one digit and every other character must appear as written, so the text
  // must be exactly ten characters.
  static constexpr char kForm[] = "dddd-dd-dd";
  if (text.size() != sizeof kForm - 1) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return std::nullopt;
  }
  LocalTimeFields day;
  // stoi cannot fail here because every field was already checked to be digits.
  day.year = std::stoi(text.substr(0, 4));
  day.month = std::stoi(text.substr(5, 2));
  day.day = std::stoi(text.substr(8, 2));
  try {
    // A text of the right shape that is not a real day makes EncodeLocalDateTime throw
    // DateEncodingError, which becomes nullopt.
    return EncodeLocalDateTime(day);
  } catch (const DateEncodingError&) {
    return std::nullopt;
  }
}

// The bytes of "--min-size" and "--max-size": digits, then K, M or G (either
// case) for 1024, 1024^2 or 1024^3 bytes; nullopt for anything else, or
// for a size beyond what a file's size can be.
std::optional<std::int64_t> ParseSize(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Rejects texts with no leading digits (such as "" or "K") and texts with more than one
  // character after the digits (such as "10KB").
  if (digits == 0 || text.size() > digits + 1) return std::nullopt;
  std::int64_t unitBytes = 1;
  if (text.size() == digits + 1) {
    switch (text[digits]) {
      case 'K':
      case 'k':
        unitBytes = std::int64_t{1} << 10;
        break;
      case 'M':
      case 'm':
        unitBytes = std::int64_t{1} << 20;
        break;
      case 'G':
      case 'g':
        unitBytes = std::int64_t{1} << 30;
        break;
      default:
        return std::nullopt;
    }
  }
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  std::int64_t count = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = text[i] - '0';
    // count * 10 + digit stays within the int64 range exactly when count <= (max - digit) / 10, so
    // overflow is caught before it happens.
    if (count > (kLargest - digit) / 10) return std::nullopt;
    count = count * 10 + digit;
  }
  if (count > kLargest / unitBytes) return std::nullopt;
  // For "3M": digits = 1, unitBytes = 1 << 20, count = 3, giving 3145728.
  return count * unitBytes;
}

// The count of "--threads": digits only, 1 to kMaxThreads; "auto" lets the
// work choose.
std::optional<std::size_t> ParseThreadCount(const std::string& text) {
  constexpr std::size_t kMaxThreads = 256;
  if (text == "auto") return kThreadsByTheWork;
  // Allowing at most three characters keeps the count small enough that it cannot overflow; a
  // padded "007" still reads as 7.
  if (text.empty() || text.size() > 3) return std::nullopt;
  std::size_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  // "0" and "000" reach this point with a count of 0 and are refused.
  if (count < 1 || count > kMaxThreads) return std::nullopt;
  return count;
}

// The texts of the options whose values are read once every argument is in,
// so that a usage error names the first wrong argument before a wrong value.
struct ValueTexts {
  // A repeated option overwrites the earlier text, so the last one given wins.
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<std::string> minSize;
  std::optional<std::string> maxSize;
  std::optional<std::string> threads;
};

// Takes the option at args[*i] (and its value) into `options`; throws
// UsageProblem for one that is unknown or wrong in itself.
void TakeOption(const std::vector<std::string>& args, std::size_t* i, SearchOptions* options, ValueTexts* values) {
  const std::string& arg = args[*i];
  KeywordRules& rules = options->criteria.keyword;
  std::string value;
  // Flag options match only their exact text; "--quick=yes" ends up as an unknown option.
  if (arg == "--quick") {
    options->quick = true;
  } else if (arg == "--word") {
    rules.wholeWord = true;
  } else if (arg == "--case") {
    rules.matchCase = true;
  } else if (arg == "--regex") {
    rules.regex = true;
  } else if (arg == "--pinyin") {
    rules.pinyin = true;
  } else if (arg == "--strict-forms") {
    options->forms = KeywordForms::OwnAndWide;
  } else if (arg == "--no-documents") {
    options->insideDocuments = false;
  } else if (arg == "--no-archives") {
    options->insideArchives = false;
  } else if (arg == "--events") {
    options->events = true;
  } else if (arg == "--lines") {
    options->lines = true;
  } else if (arg == "-0") {
    options->terminator = '\0';
  } else if (arg == "--no-hidden") {
    options->criteria.noHidden = true;
  } else if (TakeValue("--before", args, i, &value)) {
    values->before = value;
  } else if (TakeValue("--min-size", args, i, &value)) {
    values->minSize = value;
  } else if (TakeValue("--max-size", args, i, &value)) {
    values->maxSize = value;
  } else if (TakeValue("--exclude", args, i, &value)) {
    if (value.empty()) throw UsageProblem("--exclude needs a pattern, not an empty text");
    if (value.find('/') != std::string::npos) {
      throw UsageProblem("--exclude takes a pattern of names, which hold no '/': '" + value + "'");
    }
    // Exclusions add up across repeats, unlike the other valued options.
    options->criteria.exclude.push_back(value);
  } else if (TakeValue("--after", args, i, &value)) {
    values->after = value;
  } else if (TakeValue("--threads", args, i, &value)) {
    values->threads = value;
  } else if (!TakeValue("--type", args, i, &options->pattern) &&
             !TakeValue("--keyword", args, i, &options->keyword) &&
             !TakeValue("--data-dir", args, i, &options->dataDir)) {
    throw UsageProblem("unknown option " + arg);
  }
}

double TakeDay(const char* option, const std::string& text) {
  const std::optional<double> days = ParseDay(text);
  if (!days) throw UsageProblem(std::string(option) + " needs a calendar day as YYYY-MM-DD, not '" + text + "'");
  return *days;
}

std::int64_t TakeSize(const char* option, const std::string& text) {
  const std::optional<std::int64_t> bytes = ParseSize(text);
  if (!bytes) {
    throw UsageProblem(std::string(option) + " needs a size as digits with K, M or G after them or none, not '" +
                       text + "'");
  }
  return *bytes;
}

// Reads the values of ValueTexts and checks the options against each other.
void TakeValues(const ValueTexts& values, CodePage codePage, SearchOptions* options) {
  // Values are checked in this order (dates, sizes, threads, then the regex), so when several are
  // wrong, the first of them in this order is the one reported.
  if (values.after) options->afterDays = TakeDay("--after", *values.after);
  if (values.before) {
    options->beforeDays = TakeDay("--before", *values.before);
    // A range that holds no moment is a mistake, not a search.
    if (options->afterDays && *options->beforeDays <= *options->afterDays) {
      throw UsageProblem("--before " + *values.before + " is not later than --after " + *values.after +
                         ": no file can lie between them");
    }
  }
  SearchCriteria& criteria = options->criteria;
  if (values.minSize) criteria.minSize = TakeSize("--min-size", *values.minSize);
  if (values.maxSize) criteria.maxSize = TakeSize("--max-size", *values.maxSize);
  // Equal minimum and maximum sizes are allowed: a file of exactly that size passes both.
  if (criteria.minSize && criteria.maxSize && *criteria.minSize > *criteria.maxSize) {
    throw UsageProblem("--min-size " + *values.minSize + " is larger than --max-size " + *values.maxSize +
                       ": no file can pass both");
  }
  if (values.threads) {
    const std::optional<std::size_t> threads = ParseThreadCount(*values.threads);
    if (!threads) {
      throw UsageProblem("--threads needs a number from 1 to 256 or auto, not '" + *values.threads + "'");
    }
    options->threads = *threads;
  }
  // An empty keyword is not compiled, even with --regex.
  if (criteria.keyword.regex && !options->keyword.empty()) {
    const std::string problem = RegexKeywordProblem(options->keyword, codePage);
    if (!problem.empty()) throw UsageProblem("--keyword is not a valid regular expression: " + problem);
  }
}

}  // namespace

ParsedSearchOptions ParseSearchOptions(const std::vector<std::string>& args, CodePage codePage) {
  ParsedSearchOptions parsed;
  SearchOptions& options = parsed.options;
  try {
    ValueTexts values;
    bool haveLocation = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      // The size check lets a lone "-" through as a location; after "--", even dash-led arguments
      // are taken as locations.
      if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
        if (arg == "--") {
          optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
          options.help = true;
          // Returns at once, so arguments after --help, even wrong ones, are never read and no
          // usage error is set.
          return parsed;
        } else {
          TakeOption(args, &i, &options, &values);
        }
        continue;
      }
      if (haveLocation) throw UsageProblem("more than one LOCATION: " + arg);
      options.location = arg;
      haveLocation = true;
    }
    // Runs before the location checks, so a bad option value is reported ahead of a missing
    // LOCATION.
    TakeValues(values, codePage, &options);
    if (!haveLocation) throw UsageProblem("LOCATION is missing");
    if (IsBlankText(options.location)) throw UsageProblem("LOCATION is blank");
  } catch (const UsageProblem& problem) {
    // Whatever options were already set stay in parsed; callers must check usageError before using
    // them.
    parsed.usageError = problem.what();
  }
  return parsed;
}

}  // namespace kop
