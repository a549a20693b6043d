// Times documents through the reader process as the searcher reads them
// (platform/document_text.h), one DocumentTextSearch for all, and reports
// per document: the answer, the wall time, the readers started and how the
// last one ended, and the peak resident memory of this process and of the
// largest reader so far (the ended ones and the running one). With --stop-after-ms N the heartbeat answers false
// from N ms into each document on, as the searcher's does once Ctrl-C is
// pressed, and the time from that first false to the return is reported.
//
//   kopsou_reader_bench [--reader PATH] [--cpu-seconds S] [--stop-after-ms N]
//                       [--keyword K] FILE...
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/document_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakKiB(int who) {
  rusage usage;
  return getrusage(who, &usage) == 0 ? usage.ru_maxrss : -1;
}

// The peak resident memory of the running reader `pid`; 0 when none runs.
long RunningPeakKiB(pid_t pid) {
  if (pid == 0) return 0;
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(status);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  kop::DocumentTextSearch search;
  kop::ReaderLimits limits;
  std::string keyword = "Zephyrquondam";
  long stopAfterMs = -1;
  int first = 1;
  for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
    const std::string option = argv[first];
    if (option == "--reader") {
      search.SetReaderProgram(argv[first + 1]);
    } else if (option == "--cpu-seconds") {
      limits.cpuSecondsPerDocument = std::atof(argv[first + 1]);
    } else if (option == "--stop-after-ms") {
      stopAfterMs = std::atol(argv[first + 1]);
    } else if (option == "--keyword") {
      keyword = argv[first + 1];
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr,
                 "usage: kopsou_reader_bench [--reader PATH] [--cpu-seconds S] [--stop-after-ms N] "
                 "[--keyword K] FILE...\n");
    return 2;
  }
  search.SetReaderLimits(limits);
  search.SetKeyword(keyword);
  std::printf("document\tholds\tseconds\tstop_latency_ms\treaders\tend_signal\tsearch_peak_mib\treader_peak_mib\n");
  for (int i = first; i < argc; ++i) {
    const Clock::time_point start = Clock::now();
    Clock::time_point stopAsked{};
    search.SetHeartbeat([&] {
      if (stopAfterMs < 0 || Clock::now() - start < std::chrono::milliseconds(stopAfterMs)) return true;
      if (stopAsked == Clock::time_point{}) stopAsked = Clock::now();
      return false;
    });
    const bool holds = search.DocumentHolds(argv[i]);
    const Clock::time_point end = Clock::now();
    const double latencyMs = stopAsked == Clock::time_point{} ? -1 : Seconds(end - stopAsked) * 1000;
    std::printf("%s\t%d\t%.3f\t%.1f\t%d\t%d\t%.1f\t%.1f\n", argv[i], holds ? 1 : 0, Seconds(end - start),
                latencyMs, search.ReaderStarts(), search.LastReaderEndSignal(),
                static_cast<double>(PeakKiB(RUSAGE_SELF)) / 1024,
                static_cast<double>(std::max(PeakKiB(RUSAGE_CHILDREN), RunningPeakKiB(search.ReaderProcessId()))) /
                    1024);
    std::fflush(stdout);
  }
  return 0;
}
