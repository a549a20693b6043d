// The default-application half of shell.h, through GIO. Kept apart from the
// toolkit's headers, which define a macro that GIO's headers use as a name.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <utility>

#include "platform/shell.h"

namespace kop {
namespace {

// Releases a GObject reference on every way out.
template <typename T>
class Owned {
 public:
  explicit Owned(T* object) : object_(object) {}
  ~Owned() {
    if (object_ != nullptr) g_object_unref(object_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

// Runs in the started program's process, between its fork and its exec:
// async-signal-safe calls only.
void EnterFolder(gpointer folder) {
  // A folder that cannot be entered leaves the program in ours.
  if (chdir(static_cast<const char*>(folder)) != 0) {
  }
}

// True when the desktop entry of `application` names the folder its program
// starts in, which GIO enters itself.
bool NamesItsOwnFolder(GDesktopAppInfo* application) {
  gchar* folder = g_desktop_app_info_get_string(application, "Path");
  const bool named = folder != nullptr && folder[0] != '\0';
  g_free(folder);
  return named;
}

// Notes the process GIO started.
void NoteProcess(GDesktopAppInfo*, GPid pid, gpointer noted) { *static_cast<GPid*>(noted) = pid; }

// Starts `application` on `file` in `workingFolder` (empty: in ours); GIO
// starts the application's own command line without a shell, detached, and
// returns once the program has started. With `keepChild` the program it
// starts stays a child of ours, whose process lands in `pid`, for the caller
// to reap.
bool Launch(GAppInfo* application, GFile* file, const std::string& workingFolder, bool keepChild, GPid* pid) {
  GError* error = nullptr;
  gboolean started = FALSE;
  if (G_IS_DESKTOP_APP_INFO(application) && (keepChild || !workingFolder.empty())) {
    const bool enter = !workingFolder.empty() && !NamesItsOwnFolder(G_DESKTOP_APP_INFO(application));
    // The URI keeps the path's bytes; GIO turns it back into the same path.
    gchar* uri = g_file_get_uri(file);
    GList uris = {uri, nullptr, nullptr};
    const GSpawnFlags flags =
        keepChild ? static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD) : G_SPAWN_SEARCH_PATH;
    started = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(application), &uris, nullptr, flags, enter ? EnterFolder : nullptr,
        enter ? const_cast<char*>(workingFolder.c_str()) : nullptr, NoteProcess, pid, &error);
    g_free(uri);
  } else {
    GList files = {file, nullptr, nullptr};
    started = g_app_info_launch(application, &files, nullptr, &error);
  }
  if (error != nullptr) g_error_free(error);
  return started != FALSE;
}

OpenOutcome Open(const std::string& path, const std::string& workingFolder, ProgramEnded ended) {
  OpenOutcome outcome;
  if (path.empty() || path.find('\0') != std::string::npos) return outcome;
  // A GFile holds the path's bytes as they are; GIO hands them on the same way.
  Owned<GFile> file(g_file_new_for_path(path.c_str()));
  GError* error = nullptr;
  Owned<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                          G_FILE_QUERY_INFO_NONE, nullptr, &error));
  if (error != nullptr) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) outcome.failure = OpenFailure::kMissing;
    g_error_free(error);
  }
  if (!info) return outcome;
  const char* type = g_file_info_get_content_type(info.get());
  if (type == nullptr) return outcome;
  if (gchar* mimeType = g_content_type_get_mime_type(type)) {
    outcome.contentType = mimeType;
    g_free(mimeType);
  }
  // The type's application, never the entry itself: an executable file
  // opens as a document does.
  Owned<GAppInfo> application(g_app_info_get_default_for_type(type, FALSE));
  if (!application) {
    outcome.failure = OpenFailure::kNoApplication;
    return outcome;
  }
  if (const char* name = g_app_info_get_name(application.get())) outcome.applicationName = name;
  const bool keepChild = ended && CanWatchPrograms();
  GPid pid = 0;
  if (!Launch(application.get(), file.get(), workingFolder, keepChild, &pid)) {
    outcome.failure = OpenFailure::kNotStarted;
    return outcome;
  }
  outcome.failure = OpenFailure::kNone;
  // Started through the session bus, it is no process of ours.
  if (keepChild && pid > 0) outcome.watched = WatchProgram(pid, std::move(ended));
  return outcome;
}

}  // namespace

bool OpenWithDefaultApplication(const std::string& path, const std::string& workingFolder) {
  return Open(path, workingFolder, nullptr).failure == OpenFailure::kNone;
}

OpenOutcome OpenWithDefaultApplicationWatched(const std::string& path, const std::string& workingFolder,
                                              ProgramEnded ended) {
  return Open(path, workingFolder, std::move(ended));
}

std::string FileUriOfPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

}  // namespace kop
