// libFuzzer target: an archive read as an office document. The first byte
// picks the format, the rest is the archive.
#include <cstddef>
#include <cstdint>

#include "documents/text_finder.h"
#include "documents/zip_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  constexpr kop::DocumentFormat kFormats[] = {
      kop::DocumentFormat::kWordprocessing, kop::DocumentFormat::kSpreadsheet,
      kop::DocumentFormat::kPresentation, kop::DocumentFormat::kOpenDocument};
  const kop::DocumentFormat format = kFormats[data[0] % 4];
  kop::TextFinder finder("kopsou fuzz keyword");
  // Smaller bounds than a search uses keep each run short; the code that
  // enforces them is the same.
  kop::ZipBounds bounds;
  bounds.inflatedBytes = 8u << 20;
  kop::ReadZipDocumentBytes(data + 1, size - 1, format, finder, bounds);
  return 0;
}
