// The module kopsou_documents.so: the readers of this unit behind one entry
// point that the program finds with dlsym.
#include "documents/document_reader.h"

extern "C" __attribute__((visibility("default"))) const kop::DocumentReaders* KopsouDocumentReaders() {
  return kop::LinkedDocumentReaders();
}
