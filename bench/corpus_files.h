// What the corpus makers share around the making: "--scale F" in front of
// their arguments, the stamp that tells a corpus made alike is there, and
// writing a whole file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kop::bench {

// Takes "--scale F" off the front of `args`: F, 1 without it, or 0 when F is
// no positive number.
inline double TakeScale(std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] != "--scale") return 1.0;
  const double scale = std::atof(args[1].c_str());
  args.erase(args.begin(), args.begin() + 2);
  return scale > 0 ? scale : 0.0;
}

// True when DIR/stamp holds `stamp`: the corpus of these settings is made.
inline bool IsMadeAlready(const std::filesystem::path& dir, const std::string& stamp) {
  std::ifstream in(dir / "stamp", std::ios::binary);
  return in && std::string(std::istreambuf_iterator<char>(in), {}) == stamp;
}

// Writes `bytes` as the whole file at `path`; throws when it cannot.
inline void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace kop::bench
