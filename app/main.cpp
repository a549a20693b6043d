// kopsou: the search window, or `kopsou search` for the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>

#include "app/command_line.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/places.h"

namespace {

// Counts a display as present when any of these three variables is set to a non-empty value, so an
// empty DISPLAY is treated as unset.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  kop::RaiseOpenFileLimit();
  std::string warning;
  // A problem with the environment's code page is only reported as a warning; the run goes on with
  // whatever page CodePageFromEnvironment returned.
  kop::SetProcessCodePage(kop::CodePageFromEnvironment(&warning));
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());

  // Checked before the display test, so command-line searches work without a display; the search
  // sees only the arguments after "search".
  if (argc >= 2 && std::strcmp(argv[1], "search") == 0) return kop::RunCommandLineSearch(argc - 2, argv + 2);
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kop::UsageText(), stdout);
    return 0;
  }
  if (!HasDisplay()) {
    std::fputs(
        "kopsou: no display to open the window on (DISPLAY is not set).\n"
        "Start it under a virtual display with: xvfb-run -a kopsou\n"
        "or search from the command line: kopsou search --help\n",
        stderr);
    return 1;
  }

  // The window lives in a module of its own: loading the toolkit only here
  // keeps the command line's start-up short.
  const std::string module = kop::ModulePath("kopsou_window.so");
  // RTLD_NOW resolves every symbol at load time, so a broken module fails here rather than partway
  // through the window's run.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  using RunWindow = int (*)(int, char**);
  auto run = handle != nullptr ? reinterpret_cast<RunWindow>(dlsym(handle, "KopsouRunWindow")) : nullptr;
  if (run == nullptr) {
    // dlerror describes whichever step failed: opening the module or finding KopsouRunWindow in
    // it.
    std::fprintf(stderr, "kopsou: cannot load the window: %s\n", dlerror());
    return 1;
  }
  return run(argc, argv);
}
