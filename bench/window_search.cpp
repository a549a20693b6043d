// Times a full search in the real window: TForm1 shown, the location and the
// pattern typed into its controls, the full-search button clicked, the clock
// stopped when the click handler returns. One untimed search first, so the
// page cache and the window are warm.
//
//   kopsou_window_bench LOCATION PATTERN EXPECTED_ROWS [RUNS]
//
// Writes one line per run on stderr and the median seconds on stdout. Exits 1
// when a search leaves other than EXPECTED_ROWS rows in the list, 2 on wrong
// arguments.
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
#include <string>
#include <vector>

#include "ui/Unit1.h"
#include "ui/result_list_view.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: kopsou_window_bench LOCATION PATTERN EXPECTED_ROWS [RUNS]\n");
    return 2;
  }
  const QString location = QString::fromUtf8(argv[1]);
  const QString pattern = QString::fromUtf8(argv[2]);
  const long expectedRows = std::atol(argv[3]);
  const int runs = argc == 5 ? std::atoi(argv[4]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "kopsou_window_bench: RUNS must be at least 1\n");
    return 2;
  }

  QTemporaryDir dataFolder;
  if (!dataFolder.isValid()) {
    std::fprintf(stderr, "kopsou_window_bench: cannot make a temporary data folder\n");
    return 2;
  }
  TForm1 form(dataFolder.path().toStdString());
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "kopsou_window_bench: the window was not shown\n");
    return 2;
  }
  form.Edit1->setText(location);
  form.ComboBox1->setEditText(pattern);
  form.Edit2->clear();
  QApplication::processEvents();

  int status = 0;
  std::vector<double> handlerSeconds;
  for (int run = 0; run <= runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    form.BitBtn7->click();
    const double handler = SecondsSince(start);
    // Whatever the handler left for the event loop (layout, painting) is not
    // part of the handler's time, but is reported beside it.
    QApplication::processEvents();
    const double settled = SecondsSince(start);
    const long rows = form.ListBox1->model()->rowCount();
    std::fprintf(stderr, "%s %d: handler %.4f s, settled %.4f s, %ld rows\n",
                 run == 0 ? "warm-up" : "run", run, handler, settled, rows);
    if (rows != expectedRows) {
      std::fprintf(stderr, "kopsou_window_bench: %ld rows listed, %ld expected\n", rows, expectedRows);
      status = 1;
      break;
    }
    if (run > 0) handlerSeconds.push_back(handler);
  }

  if (status != 0) return status;
  std::printf("%.6f\n", Median(handlerSeconds));
  return 0;
}
