// Times how soon 停止 ends a search in the real window while the searcher is
// deep in work that makes no report (a long read): TForm1 shown, the
// criteria typed, the full-search button clicked, and a timer set to press
// 停止 DELAY_MS later. The timer can fire only when the window lets events
// through, so the time from the moment it was due to the moment the search
// command returns is what a person waits for after pressing the button.
//
//   kopsou_stop_bench [--keyword TEXT] LOCATION PATTERN DELAY_MS [RUNS]
//
// Writes one line per run on stderr and, on stdout, the median and the
// largest of the latencies in milliseconds. Exits 1 when a search ended
// before its stop was due (the work was too short to measure), 2 on wrong
// arguments.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ui/Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Usage() {
  std::fprintf(stderr, "usage: kopsou_stop_bench [--keyword TEXT] LOCATION PATTERN DELAY_MS [RUNS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QString keyword;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keyword") == 0 && i + 1 < argc) {
      keyword = QString::fromUtf8(argv[++i]);
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() < 3 || args.size() > 4) return Usage();
  const int delayMs = std::atoi(args[2]);
  const int runs = args.size() == 4 ? std::atoi(args[3]) : 5;
  if (delayMs < 1 || runs < 1) return Usage();

  QTemporaryDir dataFolder;
  if (!dataFolder.isValid()) return 2;
  TForm1 form(dataFolder.path().toStdString() + "/");
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "kopsou_stop_bench: the window was not shown\n");
    return 2;
  }
  form.Edit1->setText(QString::fromUtf8(args[0]));
  form.ComboBox1->setEditText(QString::fromUtf8(args[1]));
  form.Edit2->setText(keyword);
  QApplication::processEvents();

  std::vector<double> latencies;
  for (int run = 1; run <= runs; ++run) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point due = start + std::chrono::milliseconds(delayMs);
    std::optional<Clock::time_point> pressed;
    QTimer::singleShot(delayMs, &form, [&] {
      pressed = Clock::now();
      form.BitBtn2->click();
    });
    form.BitBtn7->click();
    const Clock::time_point returned = Clock::now();
    if (!pressed) {
      std::fprintf(stderr, "kopsou_stop_bench: the search ended after %.1f ms, before its stop was due\n",
                   Milliseconds(returned - start));
      return 1;
    }
    const double latency = Milliseconds(returned - due);
    std::fprintf(stderr, "run %d: stop due at %d ms, pressed %.1f ms late, search ended %.1f ms after it was due\n",
                 run, delayMs, Milliseconds(*pressed - due), latency);
    latencies.push_back(latency);
    QApplication::processEvents();
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf("%.1f %.1f\n", latencies[latencies.size() / 2], latencies.back());
  return 0;
}
