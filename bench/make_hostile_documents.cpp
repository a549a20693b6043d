// Makes the hostile documents of the reader benchmark (bench/hostile.sh):
// each small on disk and costly to read, none holding the benchmark's
// keyword. The first three cost the reader memory and time, the last time
// alone.
//
//   kopsou_make_hostile_documents DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "corpus_files.h"
#include "documents/test_documents.h"

namespace fs = std::filesystem;
using kop::bench::WriteWholeFile;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kopsou_make_hostile_documents DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  try {
    fs::create_directories(dir);
    const struct {
      const char* name;
      std::string bytes;
    } documents[] = {
        {"nested-states.pdf", kop::test::NestedStatesPdf(2000000)},
        {"repeated-contents.pdf", kop::test::RepeatedContentsPdf(kop::test::kDrawnText, 100000, 18000, 1)},
        {"long-attribute.docx", kop::test::WordDocumentWithLongAttribute(50u << 20)},
        // Busy for minutes in little memory: for the stop latency.
        {"repeated-paths.pdf", kop::test::RepeatedContentsPdf(kop::test::kDrawnPaths, 100000, 18000, 1)},
    };
    for (const auto& document : documents) {
      WriteWholeFile(dir / document.name, document.bytes);
      std::printf("%s\t%zu bytes\n", document.name, document.bytes.size());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kopsou_make_hostile_documents: %s\n", e.what());
    return 1;
  }
  return 0;
}
