// The window's start and end, run for real (offscreen) several times in one
// process: the remembered save target is loaded before the window exists and
// stored after it has closed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "helpers/kopDialogs.h"
#include "platform/save_dialog.h"
#include "platform/test_dialogs.h"
#include "ui/Unit1.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"

extern "C" int KopsouRunWindow(int argc, char** argv);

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
  std::string pattern = (fs::temp_directory_path() / "kopsou-run-XXXXXX").string();
  const std::string root = mkdtemp(pattern.data());
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qAddPreRoutine(AtApplicationStart);
  const std::string source = root + "/report.txt";
  std::ofstream(source) << "report";
  kop::RecordingDialogs dialogs;
  kop::ScopedDialogs useDialogs(dialogs);
  kop::ScriptedSaveDialog saveDialog;
  kop::ScopedSaveDialog useSaveDialog(saveDialog);
  saveDialog.answer = {true, root + "/copy \xff", 1, root};

  // A first run that confirms no dialog stores an empty value.
  EXPECT_EQ(RunWindowOnce([] { Form1->close(); }), 0);
  EXPECT_EQ(StoredTarget(root + "/config"), "");

  // A run whose copy confirms a target stores it at the end.
  std::string loaded = "(not run)";
  EXPECT_EQ(RunWindowOnce([&] {
              loaded = kop::LastSavePath;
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
  EXPECT_EQ(kop::LastSavePath, "");

  // The next run starts with it and, confirming nothing, stores it again.
  EXPECT_EQ(RunWindowOnce([&] {
              loaded = kop::LastSavePath;
              Form1->close();
            }),
            0);
  EXPECT_EQ(loaded, root + "/copy \xff.txt");
  EXPECT_EQ(StoredTarget(root + "/config"), root + "/copy \xff.txt");
  fs::remove_all(root);
}

}  // namespace
