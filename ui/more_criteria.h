// The window's further search criteria (更多条件): what they hold, what the
// searcher is handed of them at a search's start, and their group in the
// settings store. The dialog that edits them is more_criteria_dialog.h; the
// rules of their texts are in helpers/more_criteria_text.h.
#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/code_page.h"
#include "search/search_criteria.h"

namespace kop {

struct MoreCriteria {
  // 排除: the line as typed (UTF-8); its patterns are the pieces between
  // ";" (SplitExcludePatterns).
  std::string excludeLine;
  // 文件大小: at least and at most this many bytes, both bounds inclusive;
  // none when not given.
  std::optional<std::int64_t> minSizeBytes;
  std::optional<std::int64_t> maxSizeBytes;
  // 修改日期之前: while ticked, a file is listed only when it was modified
  // strictly before the day began (00:00 local time). The day stays while
  // the box is off.
  bool modifiedBeforeOn = false;
  QDate modifiedBeforeDay;
  // 全字匹配, 区分大小写, 正则表达式 and 拼音.
  KeywordRules keyword;
  // 不含隐藏文件.
  bool noHidden = false;
  // 搜索压缩包内的文件: the members of archives are searched as files. The
  // one criterion that is on until it is cleared.
  bool insideArchives = true;

  bool operator==(const MoreCriteria&) const = default;

  // True when any criterion is on (a day kept behind an unticked
  // 修改日期之前 is not), or 搜索压缩包内的文件 is off: the search's summary
  // says so.
  bool AnyOn() const;
  // What the searcher is handed: the exclusion patterns encoded in
  // `codePage`, as the names they are tried on; the day bound stays with
  // the window, and insideArchives is the searcher's SearchInsideArchives.
  SearchCriteria ForSearcher(CodePage codePage) const;
};

// What stands in the way of searching with criteria that each hold on
// their own: where it lies and what to tell the user.
struct CriteriaProblem {
  enum class Where { SizeRange, DayRange, RegularExpression };
  Where where;
  QString text;
};

// Why a search cannot run with `criteria` beside the search window's
// `keyword` (its bytes in `codePage`) and the day of 指定时间 (`listedAfterDay`,
// none while that box is off); nullopt when it can. In this order:
// - 文件大小 at least above at most: no file can pass both;
// - 修改日期之前 ticked on a day not later than 指定时间's: a file must be
//   modified after the one day began and before the other began, so no
//   moment lies between them (the command line refuses --before not later
//   than --after alike); the text names both days as the pickers show them;
// - 正则表达式 with a keyword that is no regular expression as the searcher
//   takes it (RegexKeywordProblem); the text names the keyword, decoded as
//   the searcher reads it, and RE2's reason.
std::optional<CriteriaProblem> SearchProblemOf(const MoreCriteria& criteria, const std::string& keyword,
                                               CodePage codePage, const std::optional<QDate>& listedAfterDay);

// The store file and group that remember them.
inline constexpr char kMoreCriteriaStore[] = "window";
inline constexpr char kMoreCriteriaGroup[] = "MoreCriteria";

// The criteria remembered in the settings store. A value that is missing or
// malformed is the default (off, no bound, no pattern; 搜索压缩包内的文件
// on); the day of 修改日期之前 is then `today`.
MoreCriteria LoadMoreCriteria(const QDate& today);

// Remembers `criteria` in the settings store, all values in one write;
// false when they could not be written (nothing is then changed there), and
// *whyNot (when given) tells why, as WriteStoreStrings tells it.
bool StoreMoreCriteria(const MoreCriteria& criteria, std::string* whyNot = nullptr);

}  // namespace kop
