// The shell helpers against a desktop of the test's own: a recording default
// application registered through XDG files, and a file manager on a private
// session bus.
#include "helpers/kopwindows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/places.h"
#include "platform/shell.h"
#include "platform/test_desktop.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

// The bytes a file: URI stands for; "" for anything but an ASCII file: URI.
std::string PathOfUri(const QString& uri) {
  const std::string text = uri.toStdString();
  if (text.rfind("file://", 0) != 0) return {};
  std::string path;
  for (std::size_t i = 7; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || c <= 0x20) return {};
    if (c == '%' && i + 2 < text.size()) {
      path += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += static_cast<char>(c);
    }
  }
  return path;
}

// lstat reads a link's own mode, not its target's. The mask keeps the permission, setuid, setgid
// and sticky bits and drops the file type, and the result is 0 when nothing is there.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class ShellTest : public testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& content = "some text\n") {
    return tree_.File(name, content);
  }
  TempTree tree_;
  const std::string root_ = tree_.Root();
};

// Each row gets its own LaunchWatch, and the recorded entry kind, path and starting folder are
// compared byte for byte with the name made here. run-me would create it-ran if it were executed,
// so it-ran still being missing at the end shows that the script was opened as a document.
TEST_F(ShellTest, ShellOpenStartsTheTypesApplicationWithThePathByteForByte) {
  struct Case {
    const char* name;
    std::string file;
    const char* entry;
  };
  const std::string script = File("run-me", "#!/bin/sh\ntouch \"" + root_ + "/it-ran\"\n");
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(root_ + "/a folder");
  // The names carry blanks, quotes, shell characters, a newline and bytes that are not UTF-8, so
  // any quoting step or shell in between would change the bytes that arrive.
  const Case cases[] = {
      {"plain", File("plain.txt"), "text"},
      {"blanks", File("with  two blanks.txt"), "text"},
      {"quotes", File("it's \"quoted\".txt"), "text"},
      {"dollar and backquote", File("$HOME `id` $(id).txt"), "text"},
      {"newline", File("first\nsecond.txt"), "text"},
      {"not UTF-8", File("bad\xff\xfe name.txt"), "text"},
      {"Chinese", File("中文 文件.txt"), "text"},
      {"in a folder of odd bytes", File("b\xff d/50% \"x\".txt"), "text"},
      {"an executable script opens as a document", script, "text"},
      {"a folder", root_ + "/a folder", "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchWatch watch;
    ASSERT_TRUE(ShellOpen(c.file));
    const std::optional<Launch> launch = watch.Next();
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->entry, c.entry);
    EXPECT_EQ(launch->path, c.file);
    // The application starts in the folder that holds the entry.
    EXPECT_EQ(launch->folder, fs::canonical(fs::path(c.file).parent_path()).string());
  }
  EXPECT_FALSE(fs::exists(root_ + "/it-ran"));
}

// Each call here must return false and leave no launch record: a missing file, binary data, a PNG,
// a GIF with an empty PATH, and the empty path.
TEST_F(ShellTest, ShellOpenFailsForAMissingFileATypeWithoutApplicationAndAnApplicationThatCannotStart) {
  LaunchWatch watch;
  EXPECT_FALSE(ShellOpen(root_ + "/missing.txt"));
  EXPECT_FALSE(ShellOpen(File("data.bin", std::string("\0\1\2\3\x80\xff", 6))));
  EXPECT_FALSE(ShellOpen(File("picture.png")));
  {
    // GIF animations open in a terminal, and there is none to be found.
    ScopedEmptyPath noTerminal;
    EXPECT_FALSE(ShellOpen(File("animation.gif")));
  }
  EXPECT_FALSE(ShellOpen(""));
  EXPECT_TRUE(watch.RecordNames().empty());
}

// Exactly kOpenedAtOnceMicroseconds still counts as an early end, and one microsecond more does
// not. kOther and kNone both give "".
TEST(OpenFailureTexts, TellTheReasonAndAnEarlyEndWithAnErrorOnly) {
  struct Case {
    const char* name;
    ProgramEnd end;
    std::string reason;
  };
  const Case cases[] = {
      {"status 0", {true, 0, 0}, ""},
      {"status 1 at once", {true, 1, 0}, "“查看器”启动后随即出错退出（退出状态1）"},
      {"status 2 at the limit", {true, 2, kOpenedAtOnceMicroseconds}, "“查看器”启动后随即出错退出（退出状态2）"},
      {"status 1 after it", {true, 1, kOpenedAtOnceMicroseconds + 1}, ""},
      {"a signal", {false, 11, 1000}, "“查看器”启动后随即出错退出（被信号11终止）"},
      {"a signal later", {false, 9, kOpenedAtOnceMicroseconds + 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EarlyEndReason("查看器", c.end), c.reason);
  }
  OpenOutcome outcome;
  outcome.failure = OpenFailure::kNoApplication;
  EXPECT_EQ(OpenFailureReason(outcome), "没有可打开此类文件的应用程序");
  outcome.contentType = "image/png";
  EXPECT_EQ(OpenFailureReason(outcome), "没有可打开此类文件（image/png）的应用程序");
  outcome.failure = OpenFailure::kOther;
  EXPECT_EQ(OpenFailureReason(outcome), "");
  outcome.failure = OpenFailure::kNone;
  EXPECT_EQ(OpenFailureReason(outcome), "");
}

// The fake file manager on the private bus records each call. The current folder is switched to
// root for the relative row and set back at the end. Every call must carry an empty startup id,
// and a file that is gone is shown through ShowFolders with its folder, trailing "/" included.
TEST_F(ShellTest, GoToAsksTheFileManagerToShowTheFileSelected) {
  FakeFileManager fileManager;
  ASSERT_TRUE(fileManager.Registered());
  const std::string previousFolder = CurrentFolder();
  ASSERT_TRUE(SetCurrentFolder(root_));
  struct Case {
    const char* name;
    std::string path;
    const char* member;
    std::string shown;
  };
  // (File(...), "rel/r.txt") uses the comma operator: the file is created and the row keeps only
  // the relative name.
  const Case cases[] = {
      {"a file", File("sub/report.txt"), "ShowItems", root_ + "/sub/report.txt"},
      {"odd bytes", File("b\xff d/50% \"x\"#?.txt"), "ShowItems", root_ + "/b\xff d/50% \"x\"#?.txt"},
      {"relative to the current folder", (File("rel/r.txt"), "rel/r.txt"), "ShowItems", root_ + "/rel/r.txt"},
      {"a file that is gone shows its folder", root_ + "/sub/gone.txt", "ShowFolders", root_ + "/sub/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowFolderOf(c.path);
    const std::optional<FakeFileManager::Call> call = fileManager.NextCall();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->member, QString::fromLatin1(c.member));
    ASSERT_EQ(call->uris.size(), 1);
    EXPECT_EQ(PathOfUri(call->uris[0]), c.shown) << call->uris[0].toStdString();
    EXPECT_EQ(call->startupId, QString());
  }
  SetCurrentFolder(previousFolder);
}

// No FakeFileManager exists in this test, so nothing offers the interface and the folder goes to
// the folder application. The path it gets has no trailing "/".
TEST_F(ShellTest, GoToWithoutAFileManagerOnTheBusOpensTheFolderWithItsApplication) {
  ASSERT_FALSE(FileManagerOffered());
  const std::string file = File("b\xff d/report.txt");
  LaunchWatch watch;
  ShowFolderOf(file);
  const std::optional<Launch> launch = watch.Next();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->entry, "folder");
  EXPECT_EQ(launch->path, root_ + "/b\xff d");
}

// Each row runs first on a file and then on a folder, starting from its own chmod. 0664 with
// read-only on gives 0464, because only the owner's write bit 0200 changes. The setuid bit in
// 04755 survives as 04555.
TEST_F(ShellTest, SetFileFlagsTurnsTheOwnersWritePermissionAndNothingElse) {
  struct Case {
    const char* name;
    mode_t before;
    bool readOnly;
    bool hidden;
    bool system;
    mode_t after;
  };
  const Case cases[] = {
      {"read-only on", 0664, true, false, false, 0464},
      {"read-only off", 0444, false, false, false, 0644},
      {"hidden and system have no counterpart", 0640, false, true, true, 0640},
      {"all off on a read-only file", 0400, false, false, false, 0600},
      {"special bits stay", 04755, true, false, false, 04555},
  };
  const std::string file = File("f.txt");
  fs::create_directories(root_ + "/folder");
  for (const std::string& path : {file, root_ + "/folder"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(path + ": " + c.name);
      ASSERT_EQ(chmod(path.c_str(), c.before), 0);
      EXPECT_TRUE(SetFileFlags(path, c.readOnly, c.hidden, c.system));
      EXPECT_EQ(ModeOf(path), c.after);
    }
  }
  chmod((root_ + "/folder").c_str(), 0755);
}

// A missing path stays missing. A link to a 0444 target returns false, with the target's mode and
// the link itself left unchanged.
TEST_F(ShellTest, SetFileFlagsChangesNothingForAMissingPathOrALink) {
  EXPECT_FALSE(SetFileFlags(root_ + "/missing.txt", false, false, false));
  EXPECT_FALSE(fs::exists(root_ + "/missing.txt"));
  const std::string target = File("target.txt");
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  ASSERT_EQ(symlink(target.c_str(), (root_ + "/link.txt").c_str()), 0);
  EXPECT_FALSE(SetFileFlags(root_ + "/link.txt", false, false, false));
  EXPECT_EQ(ModeOf(target), 0444u);
  EXPECT_TRUE(fs::is_symlink(root_ + "/link.txt"));
}

}  // namespace
}  // namespace kop

int main(int argc, char** argv) {
  // Before anything asks GIO or the session bus where they are.
  kop::TestDesktop::Install();
  // The Qt application object lives for the whole run, around every test.
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
