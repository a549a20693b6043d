// Fuzz target: the type filter against a plain reference, for random names
// and patterns: a file fits when the lower-cased pattern holds "*.*", or
// when its extension (from its last ".", dot included), lower-cased A-Z
// only, occurs in the lower-cased pattern.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "search/kopkuisou.h"

namespace {

std::string ReferenceLower(const std::string& text) {
  std::string lower;
  for (char c : text) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

bool ReferencePasses(const std::string& name, const std::string& pattern) {
  const std::string lowerPattern = ReferenceLower(pattern);
  if (lowerPattern.find("*.*") != std::string::npos) return true;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  return lowerPattern.find(ReferenceLower(name.substr(dot))) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string name = in.ConsumeRandomLengthString(1000);
  const std::string pattern = in.ConsumeRemainingBytesAsString();
  if (kop::LowerCaseBytes(pattern) != ReferenceLower(pattern)) std::abort();
  if (kop::PassesTypeFilter(name, kop::LowerCaseBytes(pattern)) != ReferencePasses(name, pattern)) {
    std::abort();
  }
  return 0;
}
