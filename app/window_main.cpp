// The window half of kopsou, loaded by the program only when it opens the
// window, so that `kopsou search` starts without the toolkit.
#include <string>

#include <QApplication>

#include "helpers/kopDialogs.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/places.h"
#include "platform/save_dialog.h"
#include "ui/Unit1.h"

extern "C" __attribute__((visibility("default"))) int KopsouRunWindow(int argc, char** argv) {
  // This module keeps its own copy of the platform state; the program has
  // already warned about a code page it does not know.
  std::string ignoredWarning;
  kop::SetProcessCodePage(kop::CodePageFromEnvironment(&ignoredWarning));
  // The remembered save target, before the application object exists.
  kop::LoadLastSavePath();

  int status = 0;
  {
    QApplication application(argc, argv);
    // Ties the window to its menu entry, whose icon the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("kopsou"));
    kop::LoadToolkitTranslation();
    const std::string dataFolder = kop::DefaultDataFolder();
    // The cache files name the user's folders: no one else is to read them.
    kop::MakePrivateFolder(dataFolder);
    Form1 = new TForm1(dataFolder);
    Form1->show();
    status = application.exec();
    delete Form1;
    Form1 = nullptr;
  }
  // After the window has closed and the event loop has ended, always.
  kop::StoreLastSavePath();
  return status;
}
