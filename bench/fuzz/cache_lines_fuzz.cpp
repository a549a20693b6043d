// Fuzz target: the quick search's reading of a folder cache file (its line
// splitting) and its prefix rule, through the searcher's own request, with
// the cache file's bytes and the location drawn at random. The reference
// splits byte by byte: CR LF, a lone CR and a lone LF end a line, a NUL ends
// the text, a last line without an end is a line; a line is visited when it
// begins with the location's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/kopkuisou.h"

namespace {

// A file system that holds one cache file and records the folders listed.
class CacheOnlyFileSystem : public kop::FileSystem {
 public:
  std::string cache;
  std::vector<std::string> listed;

  std::unique_ptr<kop::FolderListing> ListFolder(const std::string& folder) override {
    listed.push_back(folder);
    return nullptr;
  }
  std::unique_ptr<kop::ReadableFile> OpenRegularFile(const std::string&) override { return nullptr; }
  bool IsExistingFile(const std::string&) override { return true; }
  std::optional<std::string> ReadWholeFile(const std::string&) override { return cache; }
  kop::WriteResult ReplaceFile(const std::string&, const std::string&, kop::FileAccess) override { std::abort(); }
};

std::vector<std::string> folderReports;

void RecordFolders(const std::string& path, std::int32_t code, bool& stop) {
  if (code != scFolder || stop) std::abort();
  folderReports.push_back(path);
}

std::vector<std::string> ReferenceLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a line has begun and not ended
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string location = in.ConsumeRandomLengthString(24);
  if (location.empty()) location = "/";
  CacheOnlyFileSystem fileSystem;
  fileSystem.cache = in.ConsumeRemainingBytesAsString();
  kop::ScopedFileSystem useIt(fileSystem);
  folderReports.clear();

  Tkopkuisou searcher("/data/", kop::CodePage::Utf8);
  if (searcher.Search("", location, "*.*", true, RecordFolders) != 0) std::abort();

  const std::vector<std::string> lines = ReferenceLines(fileSystem.cache);
  if (searcher.FolderList != lines || folderReports != lines) std::abort();
  std::vector<std::string> visited;
  for (const std::string& line : lines) {
    if (line.size() >= location.size() && line.compare(0, location.size(), location) == 0) {
      visited.push_back(!line.empty() && line.back() == '/' ? line : line + "/");
    }
  }
  if (fileSystem.listed != visited) std::abort();
  return 0;
}
