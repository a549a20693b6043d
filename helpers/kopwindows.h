// The window's way to the desktop: opening a file with its application,
// showing its folder, and the file flags. The notices that
// tell an action's outcome are in Kopduihuakuang.h. The desktop calls live in
// platform/.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shell.h"

namespace kop {

// Opens `file` with the desktop's default application for its type, handing
// it the path byte for byte; the file is never run itself, not even an
// executable one, and no shell takes part. The application starts in the
// folder part of `file` (the current folder when it has none). Returns once
// the application has started, without waiting for it. False when `file`
// names nothing, no application is registered for its type or the
// application could not be started.
bool ShellOpen(const std::string& file);

// ShellOpen, telling why not, with the started program watched where it is
// a process of ours: `ended` is called from the event loop when it ends
// (platform/shell.h).
OpenOutcome OpenFileWatched(const std::string& file, ProgramEnded ended);

// Why an open failed, UTF-8, as the notice tells it under "打开失败：<name>":
// "文件不存在", "没有可打开此类文件（<type>）的应用程序" (without the
// parenthesis when the type is not known), "无法启动“<application>”"; ""
// when it started or no reason is known.
std::string OpenFailureReason(const OpenOutcome& outcome);

// A program that ends with an error within this time of its start counts
// as one that could not open the file.
constexpr std::int64_t kOpenedAtOnceMicroseconds = 5000000;

// Why the application `applicationName`, started on a file, did not open it,
// UTF-8: "“<application>”启动后随即出错退出（退出状态<n>）" when it exited
// with a status other than 0, "...（被信号<n>终止）" when a signal ended
// it, either within kOpenedAtOnceMicroseconds of its start; "" otherwise.
std::string EarlyEndReason(const std::string& applicationName, const ProgramEnd& end);

// 转到: shows the folder part of `path` (up to and including its last "/")
// in the desktop's file manager. Where a file manager offers the freedesktop
// FileManager1 interface it is asked to show the entry `path` names with the
// entry selected, or, when that entry is gone, its folder; otherwise the
// folder is opened as ShellOpen opens a document. A relative path is taken
// against the current folder. Reports nothing.
void ShowFolderOf(const std::string& path);

// Sets the read-only flag of the entry `path` names: read-only on removes
// the owner's write permission, off adds it; every other permission bit
// stays. Hidden and system have no stored counterpart and are left alone. A
// symbolic link keeps no permissions, so it (and its target) stays as it is
// with the answer false. False when `path` names nothing; true when the new
// mode was stored.
bool SetFileFlags(const std::string& path, bool readOnly, bool hidden, bool system);

}  // namespace kop
