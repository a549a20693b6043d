// The window's start and end, run for real (offscreen) several times in one
// process: the remembered save target is loaded before the window exists and
// stored after it has closed; and once in a process of its own, with a
// FIFO in the store file's place.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSettings>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "helpers/kopDialogs.h"
#include "platform/save_dialog.h"
#include "platform/test_child_process.h"
#include "platform/test_dialogs.h"
#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"

extern "C" int KopsouRunWindow(int argc, char** argv);
extern char** environ;

namespace kop {
namespace {

namespace fs = std::filesystem;

// What runs once the event loop of the next run has started.
std::function<void()> duringRun;

void AtApplicationStart() {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { duringRun(); }, Qt::QueuedConnection);
}

int RunWindowOnce(std::function<void()> action) {
  duringRun = std::move(action);
  char name[] = "kopsou";
  char* argv[] = {name, nullptr};
  return KopsouRunWindow(1, argv);
}

std::string StoredTarget(const std::string& configHome) {
  const QSettings store(QString::fromStdString(configHome + "/kopsou/HKEY_CURRENT_USER.ini"),
                        QSettings::IniFormat);
  return store.value("Software/corvane/DialogSelectfile", QStringLiteral("(none)"))
      .toByteArray()
      .toStdString();
}

TEST(WindowRun, RememberedTargetIsStoredAtEveryEndAndLoadedAtTheNextStart) {
  const TempTree tree;
  const std::string& root = tree.Root();
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qAddPreRoutine(AtApplicationStart);
  const std::string source = root + "/report.txt";
  std::ofstream(source) << "report";
  RecordingDialogs dialogs;
  ScopedDialogs useDialogs(dialogs);
  ScriptedSaveDialog saveDialog;
  ScopedSaveDialog useSaveDialog(saveDialog);
  saveDialog.answer = {true, root + "/copy \xff", 1, root};

  // A first run that confirms no dialog stores an empty value.
  EXPECT_EQ(RunWindowOnce([] { Form1->close(); }), 0);
  EXPECT_EQ(StoredTarget(root + "/config"), "");

  // A run whose copy confirms a target stores it at the end.
  std::string loaded = "(not run)";
  EXPECT_EQ(RunWindowOnce([&] {
              loaded = LastSavePath;
              Form1->ResultList()->Append(source);
              Form1->ResultList()->Publish();
              Form1->ListBox1->selectionModel()->select(Form1->ResultList()->index(0),
                                                        QItemSelectionModel::ClearAndSelect);
              Form1->BitBtn4Click();
              Form1->close();
            }),
            0);
  EXPECT_EQ(loaded, "");
  EXPECT_EQ(dialogs.notices, std::vector<QString>{QStringLiteral("成功复制")});
  EXPECT_EQ(StoredTarget(root + "/config"), root + "/copy \xff.txt");
  EXPECT_EQ(LastSavePath, "");

  // The next run starts with it and, confirming nothing, stores it again.
  EXPECT_EQ(RunWindowOnce([&] {
              loaded = LastSavePath;
              Form1->close();
            }),
            0);
  EXPECT_EQ(loaded, root + "/copy \xff.txt");
  EXPECT_EQ(StoredTarget(root + "/config"), root + "/copy \xff.txt");
}

// Set in the child process that runs the window on its own.
constexpr char kChildVariable[] = "KOPSOU_WINDOW_RUN_CHILD";

// Starts this test binary again to run only the current test, in `folder`
// (an earlier test may leave this process in a folder since removed), with
// kChildVariable and `variables` (NAME=VALUE) set; its exit status, -1 as
// WaitWithGuard.
int RunThisTestInChild(const std::string& folder, const std::vector<std::string>& variables) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string program = "/proc/self/exe";
  std::vector<char*> argv = {program.data(), filter.data(), nullptr};
  std::vector<std::string> environment = variables;
  environment.push_back(std::string(kChildVariable) + "=1");
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(environment.begin(), environment.end(),
                     [&](const std::string& given) { return given.rfind(name, 0) == 0; })) {
      environment.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? test::WaitWithGuard(pid) : -1;
}

TEST(WindowRun, StartsAndEndsWithAFifoInTheStoreFilesPlace) {
  if (std::getenv(kChildVariable) != nullptr) {
    // The child: one run that closes the window as soon as it shows.
    qAddPreRoutine(AtApplicationStart);
    std::exit(RunWindowOnce([] { Form1->close(); }));
  }
  const TempTree tree;
  const std::string& root = tree.Root();
  const std::string store = root + "/config/kopsou/HKEY_CURRENT_USER.ini";
  fs::create_directories(root + "/config/kopsou");
  ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
  EXPECT_EQ(RunThisTestInChild(root, {"XDG_CONFIG_HOME=" + root + "/config",
                                      "XDG_CACHE_HOME=" + root + "/cache", "QT_QPA_PLATFORM=offscreen"}),
            0);
  // Nothing was written in its place.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(store)));
  EXPECT_EQ(std::distance(fs::directory_iterator(root + "/config/kopsou"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kop
