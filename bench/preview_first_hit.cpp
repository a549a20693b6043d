// Times the preview on a 4 GiB file: how soon its first hit shows, and how
// much memory the preview takes beyond the window's own while it shows and
// counts the hits, for a hit at the file's start, its middle and its end.
// The files are sparse (a 64 KiB island of text around each hit, holes
// elsewhere), made in WORK and removed afterwards; where the file system
// keeps no holes the program refuses. A fourth file, `dense`, is 64 MiB of
// lines that each hold the keyword: the count stops at the most places the
// preview keeps, which bounds its memory.
//
//   kopsou_preview_bench WORK [RUNS]
//
// The real PreviewWindow is shown and asked for the file as the search
// window asks when a line is selected; the clock runs from that request,
// through the rounds of the event loop in which the preview reads, until
// the hit is on the screen (its text set and the window painted). One
// untimed run first for each file. Prints, on stdout, one line per place:
// `first-hit PLACE SECONDS` (the median of RUNS) and `count PLACE SECONDS`
// (until every hit is counted), then `memory MIB`: the peak resident memory
// during all the previews less the resident memory before them. Exits 1
// when a preview shows no hit or the wrong one or counts wrong, 2 on wrong
// arguments or a file that cannot be made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ui/preview_window.h"

namespace {

constexpr std::uint64_t kFileBytes = 4ull << 30;
constexpr std::size_t kIslandBytes = 64 * 1024;
constexpr char kKeyword[] = "Zephyrquondamvault";

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A field of /proc/self/status in KiB.
long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

// Lines of text with the keyword in the middle one.
std::string Island() {
  std::string text;
  std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
  while (text.size() + line.size() < kIslandBytes / 2) text += line;
  text += std::string("here is the ") + kKeyword + " in its line\n";
  while (text.size() + line.size() < kIslandBytes) text += line;
  return text;
}

// A 4 GiB file of holes with the island at `offset`; false when it cannot
// be made or the file system stores the holes.
bool MakeSparseFile(const std::string& path, std::uint64_t offset) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string island = Island();
  bool made = ::ftruncate(fd, static_cast<off_t>(kFileBytes)) == 0 &&
              ::pwrite(fd, island.data(), island.size(), static_cast<off_t>(offset)) ==
                  static_cast<ssize_t>(island.size());
  struct stat facts{};
  made = made && ::fstat(fd, &facts) == 0 && static_cast<std::uint64_t>(facts.st_blocks) * 512 < (16u << 20);
  ::close(fd);
  if (!made) ::unlink(path.c_str());
  return made;
}

// 64 MiB of short lines, each holding the keyword.
bool MakeDenseFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string line = std::string("a ") + kKeyword + " b\n";
  std::string block;
  while (block.size() + line.size() <= (1u << 20)) block += line;
  for (int i = 0; i < 64; ++i) out << block;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kopsou_preview_bench WORK [RUNS]\n");
    return 2;
  }
  const std::string work = argv[1];
  const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "kopsou_preview_bench: RUNS must be at least 1\n");
    return 2;
  }
  struct Place {
    const char* name;
    std::uint64_t offset;
    bool dense;
  };
  const Place places[] = {
      {"start", 0, false},
      {"middle", kFileBytes / 2, false},
      {"end", kFileBytes - kIslandBytes, false},
      {"dense", 0, true},
  };
  std::vector<std::string> paths;
  for (const Place& place : places) {
    paths.push_back(work + "/preview-" + place.name + ".txt");
    if (place.dense ? !MakeDenseFile(paths.back()) : !MakeSparseFile(paths.back(), place.offset)) {
      std::fprintf(stderr, "kopsou_preview_bench: cannot make the file %s (no holes kept here?)\n",
                   paths.back().c_str());
      for (const std::string& path : paths) ::unlink(path.c_str());
      return 2;
    }
  }

  kop::PreviewWindow preview;
  preview.show();
  if (!QTest::qWaitForWindowExposed(&preview)) {
    std::fprintf(stderr, "kopsou_preview_bench: the preview was not shown\n");
    return 2;
  }
  kop::ListSearch search;
  search.keyword = kKeyword;
  search.codePage = kop::CodePage::Utf8;
  QApplication::processEvents();
  const long baseKib = StatusKib("VmRSS");
  // The peak from here on: writing 5 resets it to the present size.
  { std::ofstream("/proc/self/clear_refs") << "5"; }

  int status = 0;
  for (std::size_t i = 0; i < std::size(places); ++i) {
    std::vector<double> firstHit;
    std::vector<double> count;
    for (int run = 0; run <= runs; ++run) {
      preview.ShowNothing();
      QApplication::processEvents();
      const auto start = std::chrono::steady_clock::now();
      preview.ShowFile(paths[i], QString::fromStdString(paths[i]), search);
      while (preview.ShownHit() < 0 && preview.IsReading()) QApplication::processEvents();
      preview.TextView()->viewport()->repaint();
      const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      while (preview.IsReading()) QApplication::processEvents();
      const double counted = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const kop::PreviewText& text = preview.Shown();
      const std::size_t expected = places[i].dense ? kop::PreviewWindow::kMaxKeptHits : 1;
      if (preview.ShownHit() != 0 || preview.HitsCounted() != expected || preview.CountIsCut() != places[i].dense ||
          text.text.mid(text.highlightBegin, text.highlightEnd - text.highlightBegin) !=
              QLatin1String(kKeyword)) {
        std::fprintf(stderr, "kopsou_preview_bench: %s: no hit, the wrong one shown or a wrong count\n",
                     places[i].name);
        status = 1;
      }
      std::fprintf(stderr, "%s run %d: first hit %.4f s, counted %.4f s\n", places[i].name, run, shown, counted);
      if (run == 0) continue;
      firstHit.push_back(shown);
      count.push_back(counted);
    }
    std::printf("first-hit %s %.4f\n", places[i].name, Median(firstHit));
    std::printf("count %s %.4f\n", places[i].name, Median(count));
  }
  const long peakKib = StatusKib("VmHWM");
  std::printf("memory %.1f\n", static_cast<double>(peakKib - baseKib) / 1024.0);
  for (const std::string& path : paths) ::unlink(path.c_str());
  return status;
}
