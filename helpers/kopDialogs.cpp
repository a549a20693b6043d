/*
 * Turns a pattern into the save dialog's "|"-separated filter text, shows it through the current
 * platform save dialog, and completes a confirmed name with the selected filter's extension.
 * DialogFilterPairs and CompleteFileExt read the same filter text through Segments. LastSavePath
 * is the state shared with the kopreg string store: confirmed choices set it, LoadLastSavePath
 * reads it and StoreLastSavePath writes and empties it.
 */
#include "helpers/kopDialogs.h"

#include "helpers/kopreg.h"
#include "platform/save_dialog.h"

namespace kop {
namespace {

constexpr const char* kRoot = "HKEY_CURRENT_USER";
constexpr const char* kKeyPath = "Software\\corvane";
constexpr const char* kValueName = "DialogSelectfile";

// Splits at every "|" and keeps empty segments: "a||" gives "a", "", "". A text without "|" is one
// segment, so the result is never empty, which segments.back() in CompleteFileExt relies on.
std::vector<std::string> Segments(const std::string& filter) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', start);
    segments.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return segments;
    start = bar + 1;
  }
}

}  // namespace

std::string LastSavePath;

std::string MakeDialogFilter(const std::string& pattern) {
  if (pattern.find('|') != std::string::npos) return pattern;
  return pattern + "|" + pattern;
}

std::vector<std::pair<std::string, std::string>> DialogFilterPairs(const std::string& filter) {
  const std::vector<std::string> segments = Segments(filter);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < segments.size(); i += 2) {
    pairs.emplace_back(segments[i], i + 1 < segments.size() ? segments[i + 1] : segments[i]);
  }
  return pairs;
}

std::string CompleteFileExt(const std::string& fileName, const std::string& filter, int filterIndex) {
  // No byte of a double-byte character of code page 936 equals "." or "/".
  const std::size_t last = fileName.find_last_of("./");
  if (last != std::string::npos && fileName[last] == '.') return fileName;
  if (filterIndex <= 0) return fileName;
  const std::vector<std::string> segments = Segments(filter);
  const std::size_t wanted = 2 * static_cast<std::size_t>(filterIndex);
  // Pair k's pattern is segment 2k-1: k=2 in "Text|*.txt|Web|*.htm" gives segment 3, "*.htm". With
  // "*.txt" alone, k=1 wants segment 2 of 1 and takes the last.
  const std::string& pattern = wanted <= segments.size() ? segments[wanted - 1] : segments.back();
  const std::size_t dot = pattern.find('.');
  if (dot == std::string::npos) return fileName;
  return fileName + pattern.substr(dot);
}

std::string ChooseSaveTarget(const std::string& startFolder, const std::string& pattern, bool askBeforeReplacing) {
  const std::string filter = MakeDialogFilter(pattern);
  std::vector<SaveDialogFilter> filters;
  for (const auto& [display, patterns] : DialogFilterPairs(filter)) filters.push_back({display, patterns});
  // The folder browsed to is not made current: the folder chooser starts
  // where it was left, whatever was saved meanwhile.
  const SaveDialogAnswer answer = CurrentSaveDialog().Choose(startFolder, filters, askBeforeReplacing);
  if (!answer.confirmed) return {};
  LastSavePath = CompleteFileExt(answer.fileName, filter, answer.filterIndex);
  return LastSavePath;
}

// The read's result is not checked; a failed read leaves LastSavePath empty, as the store checks
// show.
void LoadLastSavePath() { ReadRegString(kRoot, kKeyPath, kValueName, LastSavePath); }

void StoreLastSavePath() {
  WriteRegString(kRoot, kKeyPath, kValueName, LastSavePath);
  LastSavePath.clear();
}

}  // namespace kop
