// Fuzz target: the quick search's reading of a folder cache file (its line
// splitting) and its rule for which lines it visits, through the searcher's
// own request, with the cache file's bytes and the location drawn at random.
// The reference splits byte by byte: CR LF, a lone CR and a lone LF end a
// line, a NUL ends the text, a last line without an end is a line, a line
// longer than a path can be is passed over; a line is visited when it is the
// location (less one trailing "/") or lies below it on a "/" boundary with
// no empty, "." or ".." component below it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/kopkuisou.h"

namespace {

// A file system that holds one cache file and records the folders listed.
// Every folder lists as empty, so only the requests show.
class EmptyListing : public kop::FolderListing {
 public:
  bool Next(kop::FolderEntry*) override { return false; }
  std::unique_ptr<kop::FolderListing> ListSubfolder(const std::string&) override { std::abort(); }
};

// The cache file, read in small pieces so that line ends fall across them.
class MemoryFile : public kop::ReadableFile {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t SizeBytes() const override { return bytes_.size(); }
  std::int64_t Read(char* buffer, std::size_t count) override {
    const std::size_t n = std::min<std::size_t>({count, bytes_.size() - at_, 7});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

class CacheOnlyFileSystem : public kop::FileSystem {
 public:
  std::string cache;
  std::vector<std::string> listed;

  std::unique_ptr<kop::FolderListing> ListFolder(const std::string& folder) override {
    listed.push_back(folder);
    return std::make_unique<EmptyListing>();
  }
  std::unique_ptr<kop::ReadableFile> OpenRegularFile(const std::string&) override {
    return std::make_unique<MemoryFile>(cache);
  }
  // The cache file alone exists: without a coverage record beside it, it is
  // read as it stands.
  bool IsExistingFile(const std::string& path) override {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".dat") == 0;
  }
  std::optional<std::string> ReadWholeFile(const std::string&) override { std::abort(); }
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
  const auto end = [&] {
    if (line.size() <= kop::kMaxPathBytes) lines.push_back(line);
    line.clear();
    open = false;
  };
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      end();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) end();
  return lines;
}

// The folder that the line names below `base`, as listed ("base/relative/"),
// or "" when the line is not visited.
std::string ReferenceVisit(const std::string& line, const std::string& base) {
  if (line == base) return base + "/";
  if (line.size() <= base.size() || line.compare(0, base.size(), base) != 0 || line[base.size()] != '/') {
    return "";
  }
  const std::string relative = line.substr(base.size() + 1);
  std::string component;
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && relative[i] != '/') {
      component += relative[i];
      continue;
    }
    if (component.empty() || component == "." || component == "..") return "";
    component.clear();
  }
  return base + "/" + relative + "/";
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

  const std::string base = location.back() == '/' ? location.substr(0, location.size() - 1) : location;
  // The location is listed first, as the anchor of every visit. A line
  // below it that repeats an earlier one is passed over whole: its folder
  // was visited already. Every other line is reported.
  std::vector<std::string> reported;
  std::vector<std::string> listed = {base + "/"};
  std::vector<std::string> visitedLines;
  std::set<std::string> seen;
  for (const std::string& line : ReferenceLines(fileSystem.cache)) {
    const std::string folder = ReferenceVisit(line, base);
    if (folder.empty()) {
      reported.push_back(line);
      continue;
    }
    if (!seen.insert(line).second) continue;
    reported.push_back(line);
    listed.push_back(folder);
    visitedLines.push_back(line);
  }
  if (folderReports != reported) std::abort();
  if (fileSystem.listed != listed || searcher.FolderList != visitedLines) std::abort();
  return 0;
}
