// Times how soon the hit finder gives the first hit of a keyword, with
// three lines around it as a viewer shows it, when the hit lies at the
// start, in the middle or at the end of a large file, and the peak memory
// of the process that does it.
//
//   kopsou_hits_bench [--size BYTES] [--real] [--runs N] DIR
//
// Makes DIR/preview.txt of BYTES (4 GiB by default) unless it is there with
// that size: three pieces of 1 MiB of text, at the start, in the middle and
// at the end, each holding its own keyword once near its middle; the rest is
// a hole (sparse), or with --real more text of the same kind, written out.
// Then, for each keyword, N runs (5) after one untimed, each in a fresh
// process: the time from opening the file to the first hit's text, and the
// process's peak resident memory. Prints one line a place:
//   PLACE MEDIAN-MS MAX-PEAK-KIB OFFSET LINE
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "search/keyword_hits.h"

namespace {

constexpr std::uint64_t kPieceBytes = 1 << 20;

struct Place {
  const char* name;
  const char* keyword;
};
const Place kPlaces[] = {
    {"start", "Startquondamvault"}, {"middle", "Middlequondamvault"}, {"end", "Endquondamvault"}};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "kopsou_hits_bench: %s\n", what.c_str());
  std::exit(1);
}

// 1 MiB of lines of words, with `keyword` in the line at its middle.
std::string Piece(const char* keyword) {
  static const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
  std::string text;
  unsigned word = 0;
  bool placed = keyword[0] == '\0';
  while (text.size() < kPieceBytes) {
    if (!placed && text.size() >= kPieceBytes / 2) {
      text += keyword;
      text += ' ';
      placed = true;
    }
    text += kWords[word++ % 7];
    text += word % 12 == 0 ? '\n' : ' ';
  }
  text.resize(kPieceBytes - 1);
  text += '\n';
  return text;
}

void WriteAt(int fd, const std::string& bytes, std::uint64_t offset) {
  if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(bytes.size())) {
    Fail("cannot write the file: " + std::string(std::strerror(errno)));
  }
}

void MakeFile(const std::string& path, std::uint64_t sizeBytes, bool real) {
  struct stat facts;
  const std::string stamp = path + (real ? ".real" : ".sparse");
  if (stat(path.c_str(), &facts) == 0 && static_cast<std::uint64_t>(facts.st_size) == sizeBytes &&
      access(stamp.c_str(), F_OK) == 0) {
    return;
  }
  unlink(stamp.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create " + path);
  if (ftruncate(fd, static_cast<off_t>(sizeBytes)) != 0) Fail("cannot size " + path);
  if (real) {
    const std::string filler = Piece("");
    for (std::uint64_t at = 0; at + kPieceBytes <= sizeBytes; at += kPieceBytes) WriteAt(fd, filler, at);
  }
  const std::uint64_t middle = sizeBytes / 2 / kPieceBytes * kPieceBytes;
  WriteAt(fd, Piece(kPlaces[0].keyword), 0);
  WriteAt(fd, Piece(kPlaces[1].keyword), middle);
  WriteAt(fd, Piece(kPlaces[2].keyword), sizeBytes - kPieceBytes);
  if (close(fd) != 0) Fail("cannot close " + path);
  const int made = open(stamp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0) close(made);
}

// In a child: the first hit of `keyword`, timed; writes "MS OFFSET LINE" to
// `out`.
[[noreturn]] void FirstHit(const std::string& path, const char* keyword, int out) {
  const auto start = std::chrono::steady_clock::now();
  kop::KeywordHitFinder finder(kop::CodePage::Utf8, kop::KeywordForms::AllThree);
  kop::HitOptions options;
  options.linesBefore = 3;
  options.linesAfter = 3;
  kop::KeywordHit hit;
  if (!finder.Open(path, keyword) || finder.Next(options, &hit) != kop::HitStep::Found) _exit(2);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (hit.line.text.find(keyword) == std::string::npos || hit.before.size() != 3 || hit.after.size() != 3) {
    _exit(3);
  }
  const std::string line = std::to_string(took.count()) + " " + std::to_string(hit.place.offset) + " " +
                           std::to_string(hit.number);
  if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
  _exit(0);
}

struct Run {
  double milliseconds;
  long peakKiB;
  std::string offset;
  std::string line;
};

Run TimeOnce(const std::string& path, const char* keyword) {
  int ends[2];
  if (pipe(ends) != 0) Fail("no pipe");
  const pid_t child = fork();
  if (child < 0) Fail("cannot fork");
  if (child == 0) {
    close(ends[0]);
    FirstHit(path, keyword, ends[1]);
  }
  close(ends[1]);
  char buffer[256];
  std::string said;
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
  close(ends[0]);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(std::string("no first hit of ") + keyword + " (status " + std::to_string(status) + ")");
  }
  Run run;
  char offset[32], line[32];
  if (std::sscanf(said.c_str(), "%lf %31s %31s", &run.milliseconds, offset, line) != 3) Fail("bad report");
  run.offset = offset;
  run.line = line;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t sizeBytes = 4ull << 30;
  bool real = false;
  int runs = 5;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      sizeBytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--real") {
      real = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (dir.empty() && arg[0] != '-') {
      dir = arg;
    } else {
      Fail("usage: kopsou_hits_bench [--size BYTES] [--real] [--runs N] DIR");
    }
  }
  if (dir.empty()) Fail("usage: kopsou_hits_bench [--size BYTES] [--real] [--runs N] DIR");
  if (sizeBytes < 4 * kPieceBytes) Fail("--size is smaller than 4 MiB");
  sizeBytes = sizeBytes / kPieceBytes * kPieceBytes;
  const std::string path = dir + "/preview.txt";
  MakeFile(path, sizeBytes, real);
  for (const Place& place : kPlaces) {
    TimeOnce(path, place.keyword);  // warm
    std::vector<double> times;
    long peak = 0;
    Run run;
    for (int i = 0; i < runs; ++i) {
      run = TimeOnce(path, place.keyword);
      times.push_back(run.milliseconds);
      peak = std::max(peak, run.peakKiB);
    }
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 == 1 ? times[times.size() / 2]
                                                : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("%s %.2f %ld %s %s\n", place.name, median, peak, run.offset.c_str(), run.line.c_str());
  }
  return 0;
}
