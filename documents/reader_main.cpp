// kopsou-reader: the document reader process (documents/reader_process.h).
#include <unistd.h>

#include "documents/document_reader.h"
#include "documents/reader_process.h"

int main(int argc, char** argv) {
  // Without the exit routines: nothing is left to flush, and the PDF
  // library's global settings are kept to the end on purpose.
  _exit(kop::RunReaderProcess(argc, argv, *kop::LinkedDocumentReaders()));
}
