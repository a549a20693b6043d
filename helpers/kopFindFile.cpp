#include "helpers/kopFindFile.h"

#include <optional>

#include "platform/file_facts.h"

namespace kop {

std::int64_t GetFileLength(const std::string& path) {
  const std::optional<FileFacts> facts = ReadFileFacts(path);
  if (!facts) return -1;
  // A folder has no content of its own; what the system records for it
  // differs from one file system to the next.
  return facts->isFolder ? 0 : facts->sizeBytes;
}

}  // namespace kop
