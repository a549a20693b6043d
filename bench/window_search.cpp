// Times a full search in the real window: TForm1 shown, the criteria typed
// into its controls, the full-search button clicked, the clock stopped when
// the click handler returns. One untimed search first, so the page cache and
// the window are warm.
//
//   kopsou_window_bench [--keyword TEXT] [--folder-delay-us N] [--no-window] [--drop-caches]
//                       LOCATION PATTERN EXPECTED_ROWS [RUNS]
//
// --folder-delay-us makes hits arrive slowly: the walk waits N microseconds
// before it starts listing each folder, as a cold disk makes it wait, so that
// the CPU the process spends meanwhile, less what the same search costs
// with --no-window (the searcher called directly, its reports counted and
// dropped), is the window's own cost of showing the search. --drop-caches
// drops the page cache before every search (root only), so that each starts
// on a cold tree.
//
// Writes one line per run on stderr and, on stdout, the medians of the
// handler's wall seconds, of the process's CPU seconds during the handler,
// of the CPU share (CPU seconds / wall seconds) and of the share of the wall
// time the window spent in its event frames (showing the reports, painting,
// handling input). Exits 1 when a search
// leaves other than EXPECTED_ROWS rows in the list, 2 on wrong arguments.
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "search/kopkuisou.h"
#include "ui/Unit1.h"
#include "ui/result_list_view.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The real file system, with a wait before every folder it lists.
class SlowFileSystem : public kop::FileSystem {
 public:
  explicit SlowFileSystem(std::chrono::microseconds folderDelay) : folderDelay_(folderDelay) {}

  std::unique_ptr<kop::FolderListing> ListFolder(const std::string& folder) override {
    std::this_thread::sleep_for(folderDelay_);
    return Wrap(real_.ListFolder(folder));
  }
  std::unique_ptr<kop::ReadableFile> OpenRegularFile(const std::string& path) override {
    return real_.OpenRegularFile(path);
  }
  bool IsExistingFile(const std::string& path) override { return real_.IsExistingFile(path); }
  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    return real_.ReadWholeFile(path);
  }
  kop::WriteResult ReplaceFile(const std::string& path, const std::string& content, kop::FileAccess access) override {
    return real_.ReplaceFile(path, content, access);
  }

 private:
  class SlowListing : public kop::FolderListing {
   public:
    SlowListing(SlowFileSystem& owner, std::unique_ptr<kop::FolderListing> real)
        : owner_(owner), real_(std::move(real)) {}
    bool Next(kop::FolderEntry* entry) override { return real_->Next(entry); }
    std::unique_ptr<kop::FolderListing> ListSubfolder(const std::string& name) override {
      std::this_thread::sleep_for(owner_.folderDelay_);
      return owner_.Wrap(real_->ListSubfolder(name));
    }

   private:
    SlowFileSystem& owner_;
    std::unique_ptr<kop::FolderListing> real_;
  };

  std::unique_ptr<kop::FolderListing> Wrap(std::unique_ptr<kop::FolderListing> listing) {
    if (!listing) return nullptr;
    return std::make_unique<SlowListing>(*this, std::move(listing));
  }

  std::chrono::microseconds folderDelay_;
  kop::FileSystem& real_ = kop::RealFileSystem();
};

// Writes what is cached back and drops the page cache, as `sync; echo 3 >
// /proc/sys/vm/drop_caches` does; false when the system refuses.
bool DropCaches() {
  sync();
  std::FILE* control = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (control == nullptr) return false;
  const bool written = std::fputs("3\n", control) >= 0;
  return std::fclose(control) == 0 && written;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kopsou_window_bench [--keyword TEXT] [--folder-delay-us N] [--no-window] [--drop-caches] "
               "LOCATION PATTERN EXPECTED_ROWS [RUNS]\n");
  return 2;
}

long foundWithoutWindow = 0;

void CountFound(const std::string&, std::int32_t code, bool& stop) {
  stop = false;
  if (code == scFound) ++foundWithoutWindow;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QString keyword;
  long folderDelayMicroseconds = 0;
  bool withWindow = true;
  bool cold = false;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keyword") == 0 && i + 1 < argc) {
      keyword = QString::fromUtf8(argv[++i]);
    } else if (std::strcmp(argv[i], "--no-window") == 0) {
      withWindow = false;
    } else if (std::strcmp(argv[i], "--drop-caches") == 0) {
      cold = true;
    } else if (std::strcmp(argv[i], "--folder-delay-us") == 0 && i + 1 < argc) {
      folderDelayMicroseconds = std::atol(argv[++i]);
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() < 3 || args.size() > 4 || folderDelayMicroseconds < 0) return Usage();
  const QString location = QString::fromUtf8(args[0]);
  const QString pattern = QString::fromUtf8(args[1]);
  const long expectedRows = std::atol(args[2]);
  const int runs = args.size() == 4 ? std::atoi(args[3]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "kopsou_window_bench: RUNS must be at least 1\n");
    return 2;
  }

  QTemporaryDir dataFolder;
  if (!dataFolder.isValid()) {
    std::fprintf(stderr, "kopsou_window_bench: cannot make a temporary data folder\n");
    return 2;
  }
  SlowFileSystem slow{std::chrono::microseconds(folderDelayMicroseconds)};
  std::unique_ptr<kop::ScopedFileSystem> useSlow;
  if (folderDelayMicroseconds > 0) useSlow = std::make_unique<kop::ScopedFileSystem>(slow);

  const std::string dataPath = dataFolder.path().toStdString() + "/";
  std::unique_ptr<Tkopkuisou> bare;
  std::unique_ptr<TForm1> window;
  if (withWindow) {
    window = std::make_unique<TForm1>(dataPath);
  } else {
    bare = std::make_unique<Tkopkuisou>(dataPath, kop::ProcessCodePage());
  }
  TForm1* form = window.get();
  if (form != nullptr) form->show();
  if (form != nullptr && !QTest::qWaitForWindowExposed(form)) {
    std::fprintf(stderr, "kopsou_window_bench: the window was not shown\n");
    return 2;
  }
  if (form != nullptr) {
    form->Edit1->setText(location);
    form->ComboBox1->setEditText(pattern);
    form->Edit2->setText(keyword);
    QApplication::processEvents();
  }

  int status = 0;
  std::vector<double> handlerSeconds;
  std::vector<double> handlerCpuSeconds;
  std::vector<double> cpuShares;
  std::vector<double> frameShares;
  for (int run = 0; run <= runs; ++run) {
    if (cold && !DropCaches()) {
      std::fprintf(stderr, "kopsou_window_bench: cannot drop the page cache\n");
      return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    const auto frameStart = form != nullptr ? form->FrameTime() : std::chrono::steady_clock::duration{};
    if (form != nullptr) {
      form->BitBtn7->click();
    } else {
      foundWithoutWindow = 0;
      bare->Search(keyword.toStdString(), location.toStdString(), pattern.toStdString(), false, CountFound);
    }
    const double handler = SecondsSince(start);
    const double handlerCpu = CpuSeconds() - cpuStart;
    const double frames =
        form != nullptr ? std::chrono::duration<double>(form->FrameTime() - frameStart).count() : 0.0;
    // Whatever the handler left for the event loop (layout, painting) is not
    // part of the handler's time, but is reported beside it.
    QApplication::processEvents();
    const double settled = SecondsSince(start);
    const long rows = form != nullptr ? form->ListBox1->model()->rowCount() : foundWithoutWindow;
    std::fprintf(
        stderr,
        "%s %d: handler %.4f s (CPU %.4f s, %.1f%% of a core; in frames %.4f s, %.1f%%), settled %.4f s, "
        "%ld rows\n",
        run == 0 ? "warm-up" : "run", run, handler, handlerCpu, 100 * handlerCpu / handler, frames,
        100 * frames / handler, settled, rows);
    if (rows != expectedRows) {
      std::fprintf(stderr, "kopsou_window_bench: %ld rows listed, %ld expected\n", rows, expectedRows);
      status = 1;
      break;
    }
    if (run > 0) {
      handlerSeconds.push_back(handler);
      handlerCpuSeconds.push_back(handlerCpu);
      cpuShares.push_back(handlerCpu / handler);
      frameShares.push_back(frames / handler);
    }
  }

  if (status != 0) return status;
  std::printf("%.6f %.6f %.6f %.6f\n", Median(handlerSeconds), Median(handlerCpuSeconds), Median(cpuShares),
              Median(frameShares));
  return 0;
}
