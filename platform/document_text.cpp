#include "platform/document_text.h"

#include <dlfcn.h>

#include "platform/places.h"

namespace kop {
namespace {

const DocumentReaders* installedReaders = nullptr;

const DocumentReaders* LoadModule() {
  const std::string module = ModulePath("kopsou_documents.so");
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  using Entry = const DocumentReaders* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "KopsouDocumentReaders"));
  // The module stays loaded for the run: its finders may outlive any one
  // search.
  return entry != nullptr ? entry() : nullptr;
}

}  // namespace

DocumentFormat DocumentFormatOfName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) {
    return DocumentFormat::kNone;
  }
  std::string extension;
  for (std::size_t i = dot; i < name.size() && extension.size() < 6; ++i) {
    const char c = name[i];
    extension.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
  }
  if (dot + extension.size() != name.size()) return DocumentFormat::kNone;
  if (extension == ".docx") return DocumentFormat::kWordprocessing;
  if (extension == ".xlsx") return DocumentFormat::kSpreadsheet;
  if (extension == ".pptx") return DocumentFormat::kPresentation;
  if (extension == ".odt" || extension == ".ods" || extension == ".odp") {
    return DocumentFormat::kOpenDocument;
  }
  if (extension == ".pdf") return DocumentFormat::kPdf;
  return DocumentFormat::kNone;
}

const DocumentReaders* CurrentDocumentReaders() {
  if (installedReaders != nullptr) return installedReaders;
  static const DocumentReaders* const loaded = LoadModule();
  return loaded;
}

ScopedDocumentReaders::ScopedDocumentReaders(const DocumentReaders* readers) : previous_(installedReaders) {
  installedReaders = readers;
}

ScopedDocumentReaders::~ScopedDocumentReaders() { installedReaders = previous_; }

DocumentTextSearch::~DocumentTextSearch() { FreeFinder(); }

void DocumentTextSearch::FreeFinder() {
  if (finder_ != nullptr) readers_->freeFinder(finder_);
  finder_ = nullptr;
  readers_ = nullptr;
}

void DocumentTextSearch::SetKeyword(const std::string& utf8Keyword) {
  if (utf8Keyword == keyword_) return;
  FreeFinder();
  keyword_ = utf8Keyword;
}

bool DocumentTextSearch::DocumentHolds(const std::string& path) {
  const DocumentFormat format = DocumentFormatOfName(path);
  if (format == DocumentFormat::kNone || keyword_.empty()) return false;
  const DocumentReaders* readers = CurrentDocumentReaders();
  if (readers == nullptr) return false;
  if (readers != readers_) {
    FreeFinder();
    finder_ = readers->newFinder(keyword_.data(), keyword_.size());
    if (finder_ == nullptr) return false;
    readers_ = readers;
  }
  return readers_->documentHolds(finder_, path.c_str(), static_cast<int>(format)) == 1;
}

}  // namespace kop
