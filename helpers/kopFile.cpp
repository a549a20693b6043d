#include "helpers/kopFile.h"

#include <cmath>

#include "platform/code_page.h"

namespace kop {
namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// Days from 0001-01-01 back to 1899-12-30, plus one for the day of the year
// counting from 1.
constexpr std::int64_t kDaysBefore18991230 = 693594;

bool IsLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

DateEncodingError::DateEncodingError()
    : std::runtime_error(FromUtf8("日期编码参数无效", ProcessCodePage())) {}

double EncodeLocalDateTime(const LocalTimeFields& fields) {
  if (fields.year < 1 || fields.year > 9999 || fields.month < 1 || fields.month > 12 || fields.day < 1 ||
      fields.day > DaysInMonth(fields.year, fields.month) || fields.hour < 0 || fields.hour > 23 ||
      fields.minute < 0 || fields.minute > 59 || fields.second < 0 || fields.second > 59 ||
      fields.millisecond < 0 || fields.millisecond > 999) {
    throw DateEncodingError();
  }
  std::int64_t dayOfYear = fields.day;
  for (int month = 1; month < fields.month; ++month) dayOfYear += DaysInMonth(fields.year, month);
  const std::int64_t y = fields.year - 1;
  const std::int64_t dateDays = y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - kDaysBefore18991230;
  const double timeOfDay =
      (fields.hour * 3600000.0 + fields.minute * 60000.0 + fields.second * 1000.0 + fields.millisecond) /
      kMillisecondsPerDay;
  // Before 1899-12-30 the value runs backwards through the day: 06:00 of the
  // day before is -1.25.
  return dateDays >= 0 ? static_cast<double>(dateDays) + timeOfDay
                       : static_cast<double>(dateDays) - timeOfDay;
}

LocalTimeFields DecodeLocalDateTime(double localDays) {
  const double wholeDays = std::trunc(localDays);
  // Days since 1970-01-01 (the value 25569), turned into a civil date by
  // counting 400-year eras from 0000-03-01.
  const std::int64_t days = static_cast<std::int64_t>(wholeDays) - 25569 + 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  LocalTimeFields fields;
  fields.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  fields.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  fields.year = yearOfEra + era * 400 + (fields.month <= 2 ? 1 : 0);
  std::int64_t milliseconds = std::llround(std::fabs(localDays - wholeDays) * kMillisecondsPerDay);
  // A fraction a hair below 1 stays in its own day.
  if (milliseconds >= static_cast<std::int64_t>(kMillisecondsPerDay)) {
    milliseconds = static_cast<std::int64_t>(kMillisecondsPerDay) - 1;
  }
  fields.hour = static_cast<int>(milliseconds / 3600000);
  fields.minute = static_cast<int>(milliseconds / 60000 % 60);
  fields.second = static_cast<int>(milliseconds / 1000 % 60);
  fields.millisecond = static_cast<int>(milliseconds % 1000);
  return fields;
}

double FileTimeToLocalDateTime(FileTime fileTime) {
  const std::optional<LocalTimeFields> fields = ToLocalTimeFields(fileTime);
  // The system cannot even hold the year: far outside what can be encoded.
  if (!fields) throw DateEncodingError();
  return EncodeLocalDateTime(*fields);
}

double GetFileModifiedTime(const std::string& path) {
  const std::optional<FileFacts> facts = ReadFileFacts(path);
  if (!facts) return 0.0;
  return FileTimeToLocalDateTime(facts->modified);
}

bool IsModifiedAfter(const std::string& path, double localDays) {
  // A file whose time cannot be read is never listed, even against a day
  // before 1899-12-30, whose value lies below the 0 of a missing time.
  const std::optional<FileFacts> facts = ReadFileFacts(path);
  return facts && FileTimeToLocalDateTime(facts->modified) > localDays;
}

bool IsModifiedBefore(const std::string& path, double localDays) {
  const std::optional<FileFacts> facts = ReadFileFacts(path);
  return facts && FileTimeToLocalDateTime(facts->modified) < localDays;
}

}  // namespace kop
