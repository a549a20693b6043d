// The default-application half of shell.h, through GIO. Kept apart from the
// toolkit's headers, which define a macro that GIO's headers use as a name.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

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

// Starts `application` on `file` in `workingFolder` (empty: in ours); GIO
// starts the application's own command line without a shell, detached, and
// returns once the program has started.
bool Launch(GAppInfo* application, GFile* file, const std::string& workingFolder) {
  GError* error = nullptr;
  gboolean started = FALSE;
  if (!workingFolder.empty() && G_IS_DESKTOP_APP_INFO(application) &&
      !NamesItsOwnFolder(G_DESKTOP_APP_INFO(application))) {
    // The URI keeps the path's bytes; GIO turns it back into the same path.
    gchar* uri = g_file_get_uri(file);
    GList uris = {uri, nullptr, nullptr};
    started = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(application), &uris, nullptr, G_SPAWN_SEARCH_PATH, EnterFolder,
        const_cast<char*>(workingFolder.c_str()), nullptr, nullptr, &error);
    g_free(uri);
  } else {
    GList files = {file, nullptr, nullptr};
    started = g_app_info_launch(application, &files, nullptr, &error);
  }
  if (error != nullptr) g_error_free(error);
  return started != FALSE;
}

}  // namespace

bool OpenWithDefaultApplication(const std::string& path, const std::string& workingFolder) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // A GFile holds the path's bytes as they are; GIO hands them on the same way.
  Owned<GFile> file(g_file_new_for_path(path.c_str()));
  Owned<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                          G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (!info) return false;
  const char* type = g_file_info_get_content_type(info.get());
  if (type == nullptr) return false;
  // The type's application, never the entry itself: an executable file
  // opens as a document does.
  Owned<GAppInfo> application(g_app_info_get_default_for_type(type, FALSE));
  if (!application) return false;
  return Launch(application.get(), file.get(), workingFolder);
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
