// File facts as the window shows and filters them (modification time as a
// local date-time value), and the modal folder chooser. The length is in
// kopFindFile.h. The system calls and the dialog itself live in platform/.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/file_facts.h"

namespace kop {

// A local time that cannot be encoded as a local date-time value. what() is
// "日期编码参数无效" in the process's code page.
class DateEncodingError : public std::runtime_error {
 public:
  DateEncodingError();
};

// The local date-time value of the fields: days since 1899-12-30 in the
// proleptic Gregorian calendar, the time of day as the fraction (subtracted
// from the day number before 1899-12-30). Throws DateEncodingError when the
// year lies outside 1 to 9999 or a field is out of its range.
double EncodeLocalDateTime(const LocalTimeFields& fields);

// The fields of a local date-time value, the inverse of EncodeLocalDateTime:
// the whole days give the date, the fraction (taken without its sign) the
// time of day, rounded to the millisecond.
LocalTimeFields DecodeLocalDateTime(double localDays);

// `fileTime` as a local date-time value, converted under the time-zone rules
// of its own date; the part below a millisecond is dropped. Throws
// DateEncodingError when the local year lies outside 1 to 9999.
double FileTimeToLocalDateTime(FileTime fileTime);

// The modification time of the entry `path` names (a link answers for what
// it points to) as a local date-time value; 0 when there is no such entry.
// The path is taken literally, relative to the current folder when it is
// not absolute. Throws DateEncodingError as FileTimeToLocalDateTime does.
double GetFileModifiedTime(const std::string& path);

// The date test: true when the entry `path` names was modified strictly
// later than `localDays` (a local date-time value); false when there is no
// such entry, whatever `localDays`. Throws DateEncodingError as GetFileModifiedTime does.
bool IsModifiedAfter(const std::string& path, double localDays);

// The other end of a date range: true when the entry `path` names was
// modified strictly earlier than `localDays`; false when there is no such
// entry. Throws DateEncodingError as GetFileModifiedTime does.
bool IsModifiedBefore(const std::string& path, double localDays);

// Runs the modal folder chooser, titled "选择目录". A non-empty `folder`,
// made absolute against the current folder, is where it opens when that
// folder can be opened; otherwise it opens at the current folder. The folder
// open when the chooser closes becomes the current folder, on OK and on
// Cancel alike. With `allowCreate` false only an existing folder can be
// picked; with it true a path may be typed, and a folder that does not exist
// is confirmed with the user (never created).
// True on OK, with `folder` set to the chosen folder as an absolute path
// without a trailing "/" (the root stays "/"); false on Cancel, `folder`
// unchanged.
bool ChooseFolder(bool allowCreate, std::string& folder);

}  // namespace kop
