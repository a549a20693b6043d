/*
 * Connects the window's file actions to the desktop through the platform calls. It opens a file
 * with its default application, either plainly or watched, and turns an open outcome or an early
 * program end into notice text. It also shows an entry in the file manager and maps the read-only
 * flag to the owner's write permission. Each open starts the application in the folder part of the
 * file.
 */
#include "helpers/kopwindows.h"

#include "helpers/result_details.h"
#include "platform/file_facts.h"
#include "platform/file_changes.h"
#include "platform/places.h"
#include "platform/shell.h"

#include <utility>

namespace kop {

bool ShellOpen(const std::string& file) { return OpenWithDefaultApplication(file, FolderPart(file)); }

OpenOutcome OpenFileWatched(const std::string& file, ProgramEnded ended) {
  return OpenWithDefaultApplicationWatched(file, FolderPart(file), std::move(ended));
}

std::string OpenFailureReason(const OpenOutcome& outcome) {
  switch (outcome.failure) {
    case OpenFailure::kMissing:
      return "文件不存在";
    case OpenFailure::kNoApplication:
      return outcome.contentType.empty() ? "没有可打开此类文件的应用程序"
                                         : "没有可打开此类文件（" + outcome.contentType + "）的应用程序";
    case OpenFailure::kNotStarted:
      return "无法启动“" + outcome.applicationName + "”";
    case OpenFailure::kNone:
    case OpenFailure::kOther:
      break;
  }
  return {};
}

std::string EarlyEndReason(const std::string& applicationName, const ProgramEnd& end) {
  // A clean exit, or an end later than 5,000,000 µs, gives "". An exit with status 2 at exactly
  // 5,000,000 µs still gives a reason. When exited is false, status holds the signal number.
  if ((end.exited && end.status == 0) || end.afterMicroseconds > kOpenedAtOnceMicroseconds) return {};
  return "“" + applicationName + "”启动后随即出错退出（" +
         (end.exited ? "退出状态" + std::to_string(end.status) : "被信号" + std::to_string(end.status) + "终止") +
         "）";
}

void ShowFolderOf(const std::string& path) {
  // Only a leading "/" marks an absolute path; anything else, "" included, is joined to
  // CurrentFolder() with a "/".
  const std::string full = !path.empty() && path[0] == '/' ? path : CurrentFolder() + "/" + path;
  const std::string folder = FolderPart(full);
  // ShowItems selects the entry in its folder; for an entry that is gone
  // the folder alone is what can still be shown.
  const bool entryExists = ReadFileFacts(full).has_value();
  // When no file manager takes the request, the folder is opened with its default application
  // instead, and a failure there is not reported.
  if (ShowInFileManager(entryExists ? full : folder, entryExists)) return;
  ShellOpen(folder);
}

bool SetFileFlags(const std::string& path, bool readOnly, bool /*hidden*/, bool /*system*/) {
  return SetOwnerWritable(path, !readOnly);
}

}  // namespace kop
