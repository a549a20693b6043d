// libFuzzer target: one XML part read for its text. The first byte picks
// the vocabulary and where the part is cut into two pieces.
#include <cstddef>
#include <cstdint>

#include "documents/text_finder.h"
#include "documents/xml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  constexpr kop::XmlVocabulary kVocabularies[] = {
      kop::XmlVocabulary::kWordprocessing, kop::XmlVocabulary::kSpreadsheet,
      kop::XmlVocabulary::kPresentation, kop::XmlVocabulary::kOpenDocument};
  const kop::XmlVocabulary vocabulary = kVocabularies[data[0] % 4];
  const auto* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  const std::size_t cut = length * (data[0] >> 2) / 63;
  kop::TextFinder finder("Ärger 中文");
  kop::XmlTextReader reader(vocabulary, finder);
  if (reader.Feed(text, cut, false)) reader.Feed(text + cut, length - cut, true);
  reader.Outcome();
  return 0;
}
