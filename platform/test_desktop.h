// For tests: a desktop of the test process's own, so that opening a file and
// showing a folder run the real mechanisms (GIO's registry of default
// applications, the session bus) without reaching the user's desktop.
//
// TestDesktop::Install builds, in a temporary folder, an XDG data and config
// home whose default application for text/plain and for inode/directory is
// a small recording script, and starts a private session bus. The default
// application for image/gif is the recording script run in a terminal, which
// cannot start while no terminal program is on PATH (ScopedEmptyPath). For
// text/csv it is a script that records its start and exits with status 3,
// for application/json one that exits with status 1 once released through
// ReleaseFifo; no other type has one. Both GIO and
// the toolkit read these places once per process, so a test program calls
// Install in main, before anything else. LaunchWatch sees each start of the
// recording script; FakeFileManager owns org.freedesktop.FileManager1 on the
// private bus while it lives.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_tree.h"

namespace kop {

class TestDesktop {
 public:
  // Builds the desktop and points XDG_DATA_HOME, XDG_CONFIG_HOME,
  // XDG_DATA_DIRS (the system's MIME database only, no system applications)
  // and DBUS_SESSION_BUS_ADDRESS at it. Aborts when the bus cannot start.
  static TestDesktop& Install() {
    static TestDesktop desktop;
    return desktop;
  }

  const std::string& Root() const { return root_; }
  const std::string& RecordsFolder() const { return records_; }
  const std::string& BusAddress() const { return busAddress_; }
  // The FIFO the application for application/json reads a line from before
  // it exits; the test makes it (mkfifo) and writes the line.
  std::string ReleaseFifo() const { return root_ + "/release"; }

  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

 private:
  TestDesktop() {
    records_ = root_ + "/records";
    namespace fs = std::filesystem;
    for (const char* folder : {"/records", "/data/applications", "/config", "/system"}) {
      fs::create_directories(root_ + folder);
    }
    fs::create_symlink("/usr/share/mime", root_ + "/system/mime");

    // Records the entry that started it, the folder it started in and the
    // path it was given, then puts the record in place with one rename, so a
    // watcher never reads a part of it.
    const std::string recorder = root_ + "/record";
    std::ofstream(recorder) << "#!/bin/sh\n"
                            << "part=\"" << records_ << "/.part.$$\"\n"
                            << "printf '%s\\n%s\\n%s' \"$1\" \"$(pwd -P)\" \"$2\" > \"$part\" && mv \"$part\" \""
                            << records_ << "/launch.$$\"\n";
    fs::permissions(recorder, fs::perms::owner_all);
    WriteEntry("kopsou-test-text.desktop", recorder + " text %f", "text/plain;");
    WriteEntry("kopsou-test-folder.desktop", recorder + " folder %f", "inode/directory;");
    WriteEntry("kopsou-test-terminal.desktop", recorder + " terminal %f", "image/gif;", "Terminal=true\n");
    // One that records its start and exits with status 3 at once, and one
    // that exits with status 1 once a line can be read from ReleaseFifo.
    const std::string failing = root_ + "/failing";
    std::ofstream(failing) << "#!/bin/sh\n\"" << recorder << "\" failing \"$1\"\nexit 3\n";
    fs::permissions(failing, fs::perms::owner_all);
    WriteEntry("kopsou-test-failing.desktop", failing + " %f", "text/csv;");
    const std::string late = root_ + "/late";
    std::ofstream(late) << "#!/bin/sh\nread line < \"" << ReleaseFifo() << "\"\nexit 1\n";
    fs::permissions(late, fs::perms::owner_all);
    WriteEntry("kopsou-test-late.desktop", late + " %f", "application/json;");
    std::ofstream(root_ + "/config/mimeapps.list")
        << "[Default Applications]\ntext/plain=kopsou-test-text.desktop\n"
        << "inode/directory=kopsou-test-folder.desktop\nimage/gif=kopsou-test-terminal.desktop\n"
        << "text/csv=kopsou-test-failing.desktop\napplication/json=kopsou-test-late.desktop\n";

    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ + "/system").c_str(), 1);
    // No file-system daemon of the user's session takes part.
    setenv("GIO_USE_VFS", "local", 1);
    setenv("GIO_USE_VOLUME_MONITOR", "unix", 1);
    StartBus();
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  }

  ~TestDesktop() {
    if (busPid_ > 0) {
      kill(busPid_, SIGTERM);
      waitpid(busPid_, nullptr, 0);
    }
  }

  void WriteEntry(const std::string& name, const std::string& exec, const std::string& types,
                  const std::string& moreKeys = "") {
    std::ofstream(root_ + "/data/applications/" + name)
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\nMimeType=" << types
        << "\n"
        << moreKeys;
  }

  // A bus with no activatable services: only what a test registers is there.
  void StartBus() {
    const std::string config = root_ + "/bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        << " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        << "<busconfig><type>session</type><listen>unix:path=" << root_ << "/bus</listen>"
        << "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
        << "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    int address[2];
    if (pipe(address) != 0) std::abort();
    busPid_ = fork();
    if (busPid_ == 0) {
      // The bus ends with the test process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(address[0]);
      // Its notes (such as a refused raise of the file limit) go to a log of
      // its own rather than into the tests' output.
      const int log = open((root_ + "/bus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) dup2(log, 2);
      const std::string configOption = "--config-file=" + config;
      const std::string printOption = "--print-address=" + std::to_string(address[1]);
      execlp("dbus-daemon", "dbus-daemon", configOption.c_str(), "--nofork", "--nopidfile",
             printOption.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(address[1]);
    // The bus prints its address once it listens.
    char c;
    while (read(address[0], &c, 1) == 1 && c != '\n') busAddress_ += c;
    close(address[0]);
    if (busAddress_.empty()) {
      std::fprintf(stderr, "cannot start dbus-daemon for the test desktop\n");
      std::abort();
    }
  }

  TempTree tree_;
  const std::string root_ = tree_.Root();
  std::string records_;
  std::string busAddress_;
  pid_t busPid_ = -1;
};

// One start of the recording application.
struct Launch {
  std::string entry;   // "text", "folder" or "terminal": the desktop entry that started it
  std::string folder;  // the folder it started in, links resolved
  std::string path;    // the argument it was given, byte for byte
};

// Watches the records from its construction on; construct it before the
// action that should start the recording application.
class LaunchWatch {
 public:
  LaunchWatch() : records_(TestDesktop::Install().RecordsFolder()) {
    for (const std::string& name : RecordNames()) std::remove((records_ + "/" + name).c_str());
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(fd_, records_.c_str(), IN_MOVED_TO);
  }
  ~LaunchWatch() { close(fd_); }
  LaunchWatch(const LaunchWatch&) = delete;
  LaunchWatch& operator=(const LaunchWatch&) = delete;

  // The next start, waiting for it up to a minute; nullopt when none came.
  std::optional<Launch> Next() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      const std::vector<std::string> names = RecordNames();
      if (!names.empty()) {
        const std::string file = records_ + "/" + names.front();
        std::ifstream in(file, std::ios::binary);
        const std::string record(std::istreambuf_iterator<char>(in), {});
        std::remove(file.c_str());
        // The path comes last: it may hold line ends of its own.
        const std::size_t first = record.find('\n');
        const std::size_t second = record.find('\n', first + 1);
        return Launch{record.substr(0, first), record.substr(first + 1, second - first - 1),
                      record.substr(second + 1)};
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd watched = {fd_, POLLIN, 0};
      poll(&watched, 1, static_cast<int>(left.count()));
      char events[4096];
      while (read(fd_, events, sizeof events) > 0) {
      }
    }
  }

  // The records that have arrived and not been taken.
  std::vector<std::string> RecordNames() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(records_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (std::string(entry->d_name).rfind("launch.", 0) == 0) names.push_back(entry->d_name);
      }
      closedir(dir);
    }
    return names;
  }

 private:
  std::string records_;
  int fd_ = -1;
};

// Points PATH at an empty folder while it lives, so that no terminal program
// can be found; programs named by absolute paths still start.
class ScopedEmptyPath {
 public:
  ScopedEmptyPath() : folder_(TestDesktop::Install().Root() + "/empty-path") {
    if (const char* path = std::getenv("PATH")) saved_ = path;
    std::filesystem::create_directories(folder_);
    setenv("PATH", folder_.c_str(), 1);
  }
  ~ScopedEmptyPath() {
    if (saved_) {
      setenv("PATH", saved_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  ScopedEmptyPath(const ScopedEmptyPath&) = delete;
  ScopedEmptyPath& operator=(const ScopedEmptyPath&) = delete;

 private:
  std::string folder_;
  std::optional<std::string> saved_;
};

// Owns org.freedesktop.FileManager1 on a connection of its own to the test
// bus while it lives, and records every call made to it.
class FakeFileManager : public QDBusVirtualObject {
 public:
  struct Call {
    QString member;
    QStringList uris;
    QString startupId;
  };

  FakeFileManager() {
    QDBusConnection connection = QDBusConnection::connectToBus(
        QString::fromStdString(TestDesktop::Install().BusAddress()), kConnectionName);
    connection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this);
    registered_ = connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
  }
  ~FakeFileManager() override {
    {
      QDBusConnection connection(kConnectionName);
      connection.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
      connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
    // With no other reference left, this closes the connection.
    QDBusConnection::disconnectFromBus(kConnectionName);
  }

  bool Registered() const { return registered_; }

  // The next call, letting events through up to a minute; nullopt when none came.
  std::optional<Call> NextCall() {
    if (!QTest::qWaitFor([this] { return !calls_.empty(); }, 60000)) return std::nullopt;
    Call call = calls_.front();
    calls_.erase(calls_.begin());
    return call;
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QList<QVariant> arguments = message.arguments();
    Call call{message.member(), {}, {}};
    if (arguments.size() == 2) {
      call.uris = arguments[0].toStringList();
      call.startupId = arguments[1].toString();
    }
    calls_.push_back(call);
    if (message.isReplyRequired()) connection.send(message.createReply());
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  static inline const QString kConnectionName = QStringLiteral("kopsou-test-file-manager");
  bool registered_ = false;
  std::vector<Call> calls_;
};

}  // namespace kop
