/*
 * Converts the window's further criteria between three forms: the MoreCriteria the dialog edits,
 * the SearchCriteria handed to the searcher, and text values in the MoreCriteria group of the
 * settings store. LoadMoreCriteria and StoreMoreCriteria use the same names and the same text
 * forms, so what one writes the other reads. SearchProblemOf checks criteria against the window's
 * keyword and 指定时间 day. It reports only the first problem it finds.
 */
#include "ui/more_criteria.h"

#include <QLocale>
#include <QString>
#include <map>
#include <utility>
#include <vector>

#include "helpers/more_criteria_text.h"
#include "platform/display_text.h"
#include "platform/settings_store.h"
#include "search/keyword_matcher.h"

namespace kop {
namespace {

// The names of the stored values. Sizes are decimal bytes ("" for no
// bound), switches "1" or "0", the day yyyy-MM-dd.
constexpr char kExclude[] = "Exclude";
constexpr char kMinSize[] = "MinSizeBytes";
constexpr char kMaxSize[] = "MaxSizeBytes";
constexpr char kModifiedBefore[] = "ModifiedBefore";
constexpr char kModifiedBeforeDay[] = "ModifiedBeforeDay";
constexpr char kWholeWord[] = "WholeWord";
constexpr char kMatchCase[] = "MatchCase";
constexpr char kRegex[] = "RegularExpression";
constexpr char kPinyin[] = "Pinyin";
constexpr char kNoHidden[] = "NoHidden";
constexpr char kInsideArchives[] = "InsideArchives";

// Fixed rather than taken from the locale, so a stored day reads back under any locale; the dialog
// shows days in the locale's short format instead.
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

std::string SwitchText(bool on) { return on ? "1" : "0"; }

std::string SizeText(const std::optional<std::int64_t>& sizeBytes) {
  return sizeBytes ? std::to_string(*sizeBytes) : std::string();
}

}  // namespace

bool MoreCriteria::AnyOn() const {
  // The two criteria that SearchCriteria does not carry are tested here. The day counts only while
  // its box is ticked, and archives count only when cleared, since on is their default. The rest
  // is asked of the searcher's view, built with UTF-8.
  return modifiedBeforeOn || !insideArchives || ForSearcher(CodePage::Utf8).Any();
}

SearchCriteria MoreCriteria::ForSearcher(CodePage codePage) const {
  SearchCriteria criteria;
  // Each pattern is converted from the typed UTF-8 into the search's code page, so it is compared
  // with names as the searcher holds them.
  for (const std::string& pattern : SplitExcludePatterns(excludeLine)) {
    criteria.exclude.push_back(EncodeFromDisplay(QString::fromStdString(pattern), codePage));
  }
  criteria.minSize = minSizeBytes;
  criteria.maxSize = maxSizeBytes;
  criteria.noHidden = noHidden;
  criteria.keyword = keyword;
  return criteria;
}

std::optional<CriteriaProblem> SearchProblemOf(const MoreCriteria& criteria, const std::string& keyword,
                                               CodePage codePage,
                                               const std::optional<QDate>& listedAfterDay) {
  using Where = CriteriaProblem::Where;
  // Checked first, so when both ranges are bad only the size range is reported. Equal bounds pass:
  // 100 to 100 bytes keeps files of exactly 100 bytes.
  if (criteria.minSizeBytes && criteria.maxSizeBytes && *criteria.minSizeBytes > *criteria.maxSizeBytes) {
    return CriteriaProblem{Where::SizeRange, QStringLiteral("文件大小“至少”大于“至多”")};
  }
  // Both days are start-of-day bounds, so equal days leave no moment between them. After the 5th
  // with before the 5th is refused; before the 6th passes.
  if (criteria.modifiedBeforeOn && listedAfterDay && criteria.modifiedBeforeDay <= *listedAfterDay) {
    // As the pickers show them, so that the user finds them there.
    const QLocale locale;
    return CriteriaProblem{Where::DayRange,
                           QStringLiteral("“修改日期之前”的%1不晚于“指定时间”的%2，两者之间没有任何文件")
                               .arg(locale.toString(criteria.modifiedBeforeDay, QLocale::ShortFormat),
                                    locale.toString(*listedAfterDay, QLocale::ShortFormat))};
  }
  // An empty keyword lists every file: there is nothing to compile.
  if (criteria.keyword.regex && !keyword.empty()) {
    // An empty reason means the keyword compiles as a regular expression.
    const std::string reason = RegexKeywordProblem(keyword, codePage);
    if (!reason.empty()) {
      return CriteriaProblem{Where::RegularExpression,
                             QStringLiteral("关键词“%1”不是有效的正则表达式：%2")
                                 .arg(DecodeForDisplay(keyword, codePage), QString::fromUtf8(reason))};
    }
  }
  return std::nullopt;
}

MoreCriteria LoadMoreCriteria(const QDate& today) {
  // A missing group or name reads as empty text through the lambda below.
  const std::map<std::string, std::string> stored = ReadStoreGroup(kMoreCriteriaStore, kMoreCriteriaGroup);
  const auto text = [&](const char* name) {
    const auto found = stored.find(name);
    return found == stored.end() ? std::string() : found->second;
  };
  const auto on = [&](const char* name) { return text(name) == "1"; };
  const auto size = [&](const char* name) { return SizeBytes(text(name), SizeUnit::Bytes); };

  MoreCriteria criteria;
  criteria.excludeLine = text(kExclude);
  criteria.minSizeBytes = size(kMinSize);
  criteria.maxSizeBytes = size(kMaxSize);
  criteria.modifiedBeforeOn = on(kModifiedBefore);
  const QDate day = QDate::fromString(QString::fromStdString(text(kModifiedBeforeDay)), kDayFormat);
  // A missing or unparseable day falls back to `today` instead of leaving an invalid QDate.
  criteria.modifiedBeforeDay = day.isValid() ? day : today;
  criteria.keyword.wholeWord = on(kWholeWord);
  criteria.keyword.matchCase = on(kMatchCase);
  criteria.keyword.regex = on(kRegex);
  criteria.keyword.pinyin = on(kPinyin);
  criteria.noHidden = on(kNoHidden);
  // On unless it was cleared.
  criteria.insideArchives = text(kInsideArchives) != "0";
  return criteria;
}

bool StoreMoreCriteria(const MoreCriteria& criteria, std::string* whyNot) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {kExclude, criteria.excludeLine},
      {kMinSize, SizeText(criteria.minSizeBytes)},
      {kMaxSize, SizeText(criteria.maxSizeBytes)},
      {kModifiedBefore, SwitchText(criteria.modifiedBeforeOn)},
      {kModifiedBeforeDay, criteria.modifiedBeforeDay.toString(kDayFormat).toStdString()},
      {kWholeWord, SwitchText(criteria.keyword.wholeWord)},
      {kMatchCase, SwitchText(criteria.keyword.matchCase)},
      {kRegex, SwitchText(criteria.keyword.regex)},
      {kPinyin, SwitchText(criteria.keyword.pinyin)},
      {kNoHidden, SwitchText(criteria.noHidden)},
      {kInsideArchives, SwitchText(criteria.insideArchives)},
  };
  // All values go in one call, including the day while its box is off, so the day is still there
  // when the box is ticked again.
  return WriteStoreStrings(kMoreCriteriaStore, kMoreCriteriaGroup, values, whyNot);
}

}  // namespace kop
