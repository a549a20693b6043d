#include "search/kopkuisou.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/places.h"
#include "search/archive_member.h"

namespace kop {
namespace {

// The folder part of a walk: the folder less one trailing "/".
std::string BaseOf(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder.substr(0, folder.size() - 1);
  return folder;
}

// The walk's first folder cannot be listed: its errno (0 when unknown).
struct TopUnlistable {
  int error;
};

// The longest cache line that can name a folder; a longer one is passed over
// unread.
constexpr std::size_t kMaxLineBytes = kMaxPathBytes;

// How far a quick search reads its cache lines ahead of itself while
// look-ahead workers run: as many folders as they hold listed ahead, and
// little memory.
constexpr std::size_t kLinesAhead = 1024;
constexpr std::size_t kLineBytesAhead = 1 << 20;

// Reads the cache file a line at a time: CR LF, a lone CR and a lone LF each
// end a line, a NUL ends the text, a last line without an end is still a
// line and empty lines are kept. Nothing is trimmed. Memory stays within one
// piece and one line, however large the file.
class CacheLineReader {
 public:
  explicit CacheLineReader(ReadableFile& file) : file_(file) {}

  // The next line of at most kMaxLineBytes bytes; longer lines are skipped.
  // False at the end of the text; throws SearchError (without text) when a
  // read fails.
  bool Next(std::string* line) {
    line->clear();
    bool begun = false;  // something of this line was read
    bool tooLong = false;
    for (;;) {
      if (position_ >= filled_) {
        if (ended_) return begun && !tooLong;
        const std::int64_t got = file_.Read(piece_, sizeof piece_);
        if (got < 0) throw SearchError("");
        if (got == 0) {
          ended_ = true;
          return begun && !tooLong;
        }
        filled_ = static_cast<std::size_t>(got);
        position_ = 0;
        if (afterCr_ && piece_[0] == '\n') ++position_;
        afterCr_ = false;
        continue;
      }
      const char* start = piece_ + position_;
      const char* end = piece_ + filled_;
      const char* stop = start;
      while (stop < end && *stop != '\r' && *stop != '\n' && *stop != '\0') ++stop;
      if (!tooLong) {
        if (line->size() + static_cast<std::size_t>(stop - start) > kMaxLineBytes) {
          tooLong = true;
          line->clear();
        } else {
          line->append(start, stop);
        }
      }
      position_ += static_cast<std::size_t>(stop - start);
      if (stop > start) begun = true;
      if (stop == end) continue;
      if (*stop == '\0') {
        ended_ = true;
        filled_ = position_;
        return begun && !tooLong;
      }
      ++position_;
      if (*stop == '\r') {
        if (position_ < filled_) {
          if (piece_[position_] == '\n') ++position_;
        } else {
          afterCr_ = true;
        }
      }
      if (!tooLong) return true;
      // The line that was too long ends here; the next one starts afresh.
      line->clear();
      begun = false;
      tooLong = false;
    }
  }

 private:
  ReadableFile& file_;
  char piece_[65536];
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
  bool afterCr_ = false;  // the last piece ended with CR
};

// The path of `line` below the folder `base` (no trailing "/"): "" for the
// folder itself; nullopt when the line is neither the folder nor below it on
// a "/" boundary, or holds an empty, "." or ".." component below it.
std::optional<std::string> RelativeBelow(const std::string& line, const std::string& base) {
  if (line.size() < base.size() || line.compare(0, base.size(), base) != 0) return std::nullopt;
  if (line.size() == base.size()) return std::string();
  if (line[base.size()] != '/') return std::nullopt;
  std::string relative = line.substr(base.size() + 1);
  // A "/" with nothing after it names no folder below.
  if (relative.empty() || !IsPlainRelativePath(relative)) return std::nullopt;
  return relative;
}

// The coverage record's name is the cache file's with this appended; no
// cache file name ends so, since every one ends with ".dat".
constexpr char kCoverageSuffix[] = ".location";

// A longer coverage record is not read: it covers nothing.
constexpr std::size_t kMaxCoverageBytes = 65536;

// A location as walked that is not absolute ("" is the root, walked from "/").
bool IsRelativeBase(const std::string& base) { return !base.empty() && base[0] != '/'; }

// The size and FNV-1a 64 hash of a cache file's bytes, as the coverage
// record holds them: a record then speaks only for the bytes it was written
// with, whoever replaced the cache file since.
class CacheFingerprint {
 public:
  void Add(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      hash_ ^= static_cast<unsigned char>(bytes[i]);
      hash_ *= 0x100000001b3ULL;
    }
    sizeBytes_ += count;
  }
  // "<size in decimal> <hash in 16 lower-case hex digits>".
  std::string Text() const {
    char text[48];
    std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(sizeBytes_),
                  static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
  std::uint64_t sizeBytes_ = 0;
};

// The fields of a coverage record (see CoverageFileName in the header).
struct Coverage {
  std::string base;
  std::string currentFolder;
  std::string pattern;
  std::string fingerprint;
  // The names the walk passed over.
  bool noHidden = false;
  std::vector<std::string> patterns;
};

// The fifth field of a record whose walk passed names over: whether those
// beginning with "." were among them.
constexpr char kNoHiddenField[] = "no-hidden";
constexpr char kHiddenField[] = "hidden";

// The fifth field of a record whose cache file leaves out a folder that
// holds files of the type: such a record covers nothing. No record before it
// had a fifth field other than the two above, so every reader of records,
// older ones included, finds that it covers nothing.
constexpr char kWalkField[] = "walk";

// True when the folder `folder` can be written as a line of the cache file
// that reads back as that folder: no line end (CR, LF) or NUL in it, and no
// longer than a line is read.
bool IsCacheLine(const std::string& folder) {
  return folder.size() <= kMaxLineBytes && folder.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// The coverage record of a full walk of `base` for `pattern`, passing over
// what `filter` rules out, whose cache file holds `cacheText`; `leftOut`
// when that file leaves a folder out.
std::string CoverageRecord(const std::string& base, const std::string& pattern, const EntryFilter& filter,
                           const std::string& cacheText, bool leftOut) {
  CacheFingerprint fingerprint;
  fingerprint.Add(cacheText.data(), cacheText.size());
  std::string record = base;
  record += '\0';
  // A relative location names another folder from another current folder.
  if (IsRelativeBase(base)) record += CurrentFolder();
  record += '\0';
  record += pattern;
  record += '\0';
  record += fingerprint.Text();
  record += '\0';
  if (leftOut) {
    record += kWalkField;
    record += '\0';
    return record;
  }
  // A walk that passed no name over keeps the four fields alone, as records
  // always had them.
  if (filter.RulesOutNames()) {
    record += filter.NoHidden() ? kNoHiddenField : kHiddenField;
    record += '\0';
    for (const std::string& excluded : filter.Patterns()) {
      record += excluded;
      record += '\0';
    }
  }
  return record;
}

// The fields of `record`; nullopt unless it is four fields, or more with a
// fifth that tells the hidden rule, each ended by a NUL.
std::optional<Coverage> ParseCoverage(const std::string& record) {
  if (record.empty() || record.back() != '\0') return std::nullopt;
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < record.size();) {
    const std::size_t end = record.find('\0', at);
    fields.push_back(record.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() < 4) return std::nullopt;
  Coverage coverage{fields[0], fields[1], fields[2], fields[3], false, {}};
  if (fields.size() > 4) {
    if (fields[4] == kWalkField) return std::nullopt;
    if (fields[4] == kNoHiddenField) {
      coverage.noHidden = true;
    } else if (fields[4] != kHiddenField) {
      return std::nullopt;
    }
    coverage.patterns.assign(fields.begin() + 5, fields.end());
  }
  return coverage;
}

// The content of the small file `path`; nullopt when it cannot be opened or
// read, or holds more than `maxBytes`.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  const std::unique_ptr<ReadableFile> file = CurrentFileSystem().OpenRegularFile(path);
  if (!file) return std::nullopt;
  return ReadRest(*file, maxBytes);
}

// The user's text for a location that cannot be listed for `error`.
std::string LocationErrorText(const std::string& location, int error, CodePage codePage) {
  switch (error) {
    case ENOENT:
      return FromUtf8("找不到文件夹 ", codePage) + location;
    case ENOTDIR:
      return FromUtf8("不是文件夹：", codePage) + location;
    case EACCES:
    case EPERM:
      return FromUtf8("没有权限读取文件夹 ", codePage) + location;
    default:
      return FromUtf8("不能打开文件夹 ", codePage) + location;
  }
}

const char* FailureText(SearchFailure failure) {
  switch (failure) {
    case SearchFailure::CannotOpen:
      return "不能打开文件 ";
    case SearchFailure::CannotCreate:
      return "不能创建文件 ";
    case SearchFailure::CannotRead:
      return "不能读取文件 ";
    case SearchFailure::Other:
      break;
  }
  return "";
}

std::string ErrnoText(int error) { return error != 0 ? std::strerror(error) : std::string(); }

// A member's content as the reader streams it, for the content test.
class MemberContent : public ReadableFile {
 public:
  MemberContent(DocumentTextSearch& reader, const ArchiveMember& member)
      : reader_(reader), sizeBytes_(member.sizeKnown ? member.sizeBytes : UINT64_MAX) {}
  // A size not stored (a compressed stream) reads to the content's end,
  // where the test ends as at a file cut short: after any place found.
  std::uint64_t SizeBytes() const override { return sizeBytes_; }
  std::int64_t Read(char* buffer, std::size_t count) override { return reader_.ReadMember(buffer, count); }

 private:
  DocumentTextSearch& reader_;
  std::uint64_t sizeBytes_;
};

[[noreturn]] void ThrowLocationError(const std::string& location, int error, CodePage codePage) {
  throw LocationError(LocationErrorText(location, error, codePage), ErrnoText(error), location);
}

}  // namespace

SearchError::SearchError(SearchFailure failure, const std::string& file, std::string reason, CodePage codePage)
    : std::runtime_error(FromUtf8(FailureText(failure), codePage) + file),
      reason_(std::move(reason)),
      failure_(failure),
      file_(file) {}

std::string LowerCaseBytes(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return lower;
}

bool IsArchiveName(const std::string& name) {
  static constexpr std::string_view kExtensions[] = {".zip",  ".7z",  ".rar",  ".tar",  ".tgz", ".tbz",
                                                     ".tbz2", ".txz", ".tzst", ".gz",   ".bz2", ".xz",
                                                     ".zst",  ".lz4", ".lzma", ".cpio", ".iso"};
  // Asked of every file of a walk: no allocation.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot > 6) return false;
  char lower[6];
  const std::size_t length = name.size() - dot;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[dot + i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
  }
  const std::string_view extension(lower, length);
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
}

bool PassesTypeFilter(const std::string& name, const std::string& lowerPattern) {
  if (lowerPattern.find("*.*") != std::string::npos) return true;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // Lower-case the extension into a small buffer: this runs for every file
  // of every walked folder. Names from the file system fit it; a longer
  // extension takes a string.
  const std::size_t length = name.size() - dot;
  if (length > lowerPattern.size()) return false;
  char buffer[256];
  std::string longExtension;
  char* extension = buffer;
  if (length > sizeof buffer) {
    longExtension.resize(length);
    extension = longExtension.data();
  }
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[dot + i];
    extension[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
  }
  return lowerPattern.find(extension, 0, length) != std::string::npos;
}

}  // namespace kop

// The searcher keeps the name its callers know it by, outside the house's
// namespace; its members use the house's names.
using namespace kop;

Tkopkuisou::Tkopkuisou(const std::string& dataDir, kop::CodePage codePage, KeywordForms forms)
    : DataDir(dataDir), codePage_(codePage), forms_(forms), matcher_(codePage, forms) {
  if (DataDir.empty() || DataDir.back() != '/') DataDir += '/';
  matcher_.SetKeepGoing([this] { return heartbeat_.KeepGoing(); });
  documents_.SetHeartbeat([this] { return heartbeat_.KeepGoing(); });
}

void Tkopkuisou::Report(TSearchCallback callback, const std::string& path, std::int32_t code, bool& stop) {
  callback(path, code, stop);
  heartbeat_.Reported();
}

bool Tkopkuisou::IsFolderEntry(const kop::FolderEntry& entry) {
  return (entry.attributes & kop::kAttrDirectory) != 0;
}

std::int32_t Tkopkuisou::Search(const std::string& keyword, const std::string& location,
                                const std::string& pattern, bool quick, TSearchCallback callback) {
  kop::FileSystem& fileSystem = kop::CurrentFileSystem();
  CacheFileName = DataDir;
  CacheFileName.append(location, 0, 1);
  for (char c : pattern) {
    if (c != '*' && c != '.') CacheFileName += c;
  }
  CacheFileName += ".dat";
  CoverageFileName = CacheFileName + kCoverageSuffix;
  StartRequest(keyword);

  const bool cached = quick && fileSystem.IsExistingFile(CacheFileName);
  const std::string base = BaseOf(location);
  // Whatever the location is, it is listed as the folder it names now; a
  // location that cannot be listed ends the request before it writes. Every
  // cached folder is reached from it, never through a link, so a line names
  // nothing the full walk of this location could not have reached.
  const std::unique_ptr<kop::FolderAnchor> anchor = fileSystem.AnchorFolder(base + "/");
  if (!anchor) ThrowLocationError(location, kop::LastOpenErrno(), codePage_);
  if (cached) {
    const std::unique_ptr<kop::ReadableFile> cache = fileSystem.OpenRegularFile(CacheFileName);
    if (!cache) {
      throw SearchError(kop::SearchFailure::CannotOpen, CacheFileName, ErrnoText(kop::LastOpenErrno()), codePage_);
    }
    switch (CacheUseFor(base, pattern, *cache)) {
      case CacheUse::Visit:
        if (struct stat facts; cache->Facts(&facts)) {
          QuickRecordWritten = kop::FileTime{facts.st_mtim.tv_sec, static_cast<std::int32_t>(facts.st_mtim.tv_nsec)};
        }
        return QuickSearch(base, pattern, callback, *anchor, *cache);
      case CacheUse::Stopped:
        return 0;
      case CacheUse::Walk:
        break;
    }
  }

  FolderList.clear();
  std::int32_t count = 0;
  try {
    count = Walk(base, LowerCaseBytes(pattern), callback, anchor.get());
  } catch (const TopUnlistable& e) {
    ThrowLocationError(location, e.error, codePage_);
  }
  if (callback != nullptr) {
    bool stop = false;
    Report(callback, location, scFinished, stop);
    if (stop) return count;
  }
  std::string text;
  bool leftOut = false;
  for (const std::string& folder : FolderList) {
    // A folder that no line can name is left out, and the record then
    // covers nothing: a quick search of this location walks.
    if (!IsCacheLine(folder)) {
      leftOut = true;
      continue;
    }
    text += folder;
    text += "\r\n";
  }
  const auto replace = [&](const std::string& path, const std::string& content) {
    const kop::WriteResult written = fileSystem.ReplaceFile(path, content, kop::FileAccess::Private);
    // Named as the cache file whichever of the two failed: the record is
    // part of it, and the cache file is the one people know.
    if (!written.ok) throw SearchError(kop::SearchFailure::CannotCreate, CacheFileName, written.error, codePage_);
  };
  // The record goes first and names the new cache file's bytes: should the
  // cache file's write fail, or the program end before it, the record
  // describes bytes other than those in place and covers nothing. Neither
  // the old record nor no record ever stands beside the new cache file.
  replace(CoverageFileName, CoverageRecord(base, pattern, filter_, text, leftOut));
  replace(CacheFileName, text);
  return count;
}

Tkopkuisou::CacheUse Tkopkuisou::CacheUseFor(const std::string& base, const std::string& pattern,
                                             kop::ReadableFile& cache) {
  kop::FileSystem& fileSystem = kop::CurrentFileSystem();
  // A cache file without a record is trusted as it stands: it may come from
  // before records were kept.
  if (!fileSystem.IsExistingFile(CoverageFileName)) return CacheUse::Visit;
  const std::optional<std::string> record = ReadSmallFile(CoverageFileName, kMaxCoverageBytes);
  const std::optional<Coverage> coverage = record ? ParseCoverage(*record) : std::nullopt;
  // What the record cannot vouch for is walked: a quick search never answers
  // from the record of another tree or another pattern.
  if (!coverage || coverage->pattern != pattern || !RelativeBelow(base, coverage->base)) return CacheUse::Walk;
  // A walk that passed names over left their folders out: it answers only
  // a request that passes at least those over too.
  if (!filter_.RulesOutAllOf(coverage->noHidden, coverage->patterns)) return CacheUse::Walk;
  const std::string currentFolder = IsRelativeBase(coverage->base) ? kop::CurrentFolder() : std::string();
  if (coverage->currentFolder != currentFolder) return CacheUse::Walk;
  // The record speaks only for the bytes it was written with; the very file
  // open here is checked and then read again from its start, so that no
  // writer can slip other bytes in between.
  CacheFingerprint fingerprint;
  std::vector<char> piece(65536);
  for (;;) {
    if (!heartbeat_.KeepGoing()) return CacheUse::Stopped;
    const std::int64_t got = cache.Read(piece.data(), piece.size());
    if (got < 0) throw SearchError(kop::SearchFailure::CannotRead, CacheFileName, ErrnoText(EIO), codePage_);
    if (got == 0) break;
    fingerprint.Add(piece.data(), static_cast<std::size_t>(got));
  }
  if (fingerprint.Text() != coverage->fingerprint || !cache.Rewind()) return CacheUse::Walk;
  return CacheUse::Visit;
}

std::int32_t Tkopkuisou::QuickSearch(const std::string& base, const std::string& pattern,
                                     TSearchCallback callback, kop::FolderAnchor& anchor,
                                     kop::ReadableFile& cache) {
  const std::string lowerPattern = LowerCaseBytes(pattern);
  FolderList.clear();
  LookAhead source(base, anchor, lowerPattern, filter_, matcher_.Keyword(), matcher_.Rules(), codePage_, forms_,
                   false, SearchThreads, [this] { return heartbeat_.KeepGoing(); }, DocumentsAhead());
  // The lines read and not yet visited. While workers run, the walk reads
  // ahead of itself, so that they list the folders it is coming to; a
  // failed read counts where the walk reaches it.
  struct Line {
    std::string text;
    std::optional<std::string> relative;  // below the location, when it is
  };
  std::deque<Line> ahead;
  std::size_t aheadBytes = 0;
  CacheLineReader lines(cache);
  std::unordered_set<std::string> visited;
  bool ended = false;
  bool readFailed = false;
  const auto readLine = [&] {
    std::string text;
    std::optional<std::string> relative;
    // Lines of folders that the criteria rule out are passed over
    // unreported, as a walk passes over what it does not enter; the caller
    // keeps its chances over a long run of them.
    for (bool passedOver = false;; passedOver = true) {
      if (ended || (passedOver && !heartbeat_.KeepGoing())) return false;
      try {
        ended = !lines.Next(&text);
      } catch (const SearchError&) {
        ended = readFailed = true;
      }
      if (ended) return false;
      relative = RelativeBelow(text, base);
      if (!relative) break;
      // A line that repeats one before it names a folder visited already.
      if (!filter_.RulesOutPath(*relative) && visited.insert(text).second) break;
    }
    if (relative) source.Expect(text);
    aheadBytes += text.size();
    ahead.push_back({std::move(text), std::move(relative)});
    return true;
  };
  std::int32_t count = 0;
  while (heartbeat_.KeepGoing()) {
    if (ahead.empty() && !readLine()) {
      if (readFailed) {
        throw SearchError(kop::SearchFailure::CannotRead, CacheFileName, ErrnoText(EIO), codePage_);
      }
      break;
    }
    while (source.Running() && ahead.size() < kLinesAhead && aheadBytes < kLineBytesAhead && readLine()) {
    }
    const Line line = std::move(ahead.front());
    ahead.pop_front();
    aheadBytes -= line.text.size();
    if (callback != nullptr) {
      bool stop = false;
      Report(callback, line.text, scFolder, stop);
      if (stop) break;
    }
    if (!line.relative) continue;
    FolderList.push_back(line.text);
    WalkFolder folder;
    if (source.Enter(folder, line.text, nullptr, "")) {
      count += WalkEntries(source, folder, lowerPattern, callback, false);
    } else if (folder.Unlistable()) {
      UnlistedFolders.push_back({line.text, folder.ListError()});
    }
  }
  return count;
}

std::int32_t Tkopkuisou::ScanTree(const std::string& keyword, const std::string& folder,
                                  const std::string& pattern, TSearchCallback callback) {
  StartRequest(keyword);
  try {
    return Walk(BaseOf(folder), LowerCaseBytes(pattern), callback, nullptr);
  } catch (const TopUnlistable&) {
    return 0;
  }
}

std::int32_t Tkopkuisou::Walk(const std::string& base, const std::string& lowerPattern, TSearchCallback callback,
                              kop::FolderAnchor* anchor) {
  std::unique_ptr<kop::FolderAnchor> own;
  if (anchor == nullptr) {
    own = kop::CurrentFileSystem().AnchorFolder(base + "/");
    if (!own) {
      // As a folder that cannot be listed: its report is made, it yields
      // nothing.
      if (callback != nullptr) {
        bool stop = false;
        Report(callback, base, scFolder, stop);
      }
      throw TopUnlistable{kop::LastOpenErrno()};
    }
    anchor = own.get();
  }
  LookAhead source(base, *anchor, lowerPattern, filter_, matcher_.Keyword(), matcher_.Rules(), codePage_, forms_,
                   true, SearchThreads, [this] { return heartbeat_.KeepGoing(); }, DocumentsAhead());
  return WalkTree(source, base, lowerPattern, callback, nullptr, "");
}

std::int32_t Tkopkuisou::WalkTree(LookAhead& source, const std::string& base, const std::string& lowerPattern,
                                  TSearchCallback callback, WalkFolder* parent, const std::string& name) {
  if (callback != nullptr) {
    bool stop = false;
    try {
      Report(callback, base, scFolder, stop);
    } catch (...) {
      // The folders listed ahead below this one are never entered now.
      source.Cancel();
      throw;
    }
    if (stop) {
      source.Cancel();
      return 0;
    }
  }
  WalkFolder folder;
  if (!source.Enter(folder, base, parent, name)) {
    if (parent == nullptr) throw TopUnlistable{kop::LastOpenErrno()};
    if (folder.Unlistable()) UnlistedFolders.push_back({base, folder.ListError()});
    return 0;
  }
  return WalkEntries(source, folder, lowerPattern, callback, true);
}

std::int32_t Tkopkuisou::WalkEntries(LookAhead& source, WalkFolder& folder, const std::string& lowerPattern,
                                     TSearchCallback callback, bool tree) {
  struct Leaving {
    LookAhead& source;
    WalkFolder& folder;
    ~Leaving() { source.Leave(folder); }
  } leaving{source, folder};
  std::int32_t count = 0;
  bool recorded = false;
  bool stop = false;
  kop::FolderEntry entry;
  std::size_t index = 0;
  std::string path;
  try {
    for (;;) {
      // A stop at a heartbeat ends this folder's walk as a stop answer does.
      if (!heartbeat_.KeepGoing()) {
        source.Cancel();
        break;
      }
      if (!folder.Next(&entry, &index)) break;
      try {
        if (IsFolderEntry(entry)) {
          // An excluded folder is never listed: that is what spares its tree.
          if (tree && entry.name != "." && entry.name != ".." && !filter_.RulesOutName(entry.name)) {
            count += WalkTree(source, folder.Base() + "/" + entry.name, lowerPattern, callback, &folder,
                              entry.name);
          }
          continue;
        }
        if (filter_.RulesOutName(entry.name)) continue;
        // An archive's members are searched whatever the archive's own type
        // and size, after the archive itself; an empty file holds none and
        // is never handed to the reader.
        bool archive = SearchInsideArchives && IsArchiveName(entry.name);
        if (archive) {
          path.assign(folder.Base()).append(1, '/').append(entry.name);
          archive = folder.EntrySizeBytes(entry.name, path) != std::optional<std::int64_t>(0);
        }
        if (!PassesTypeFilter(entry.name, lowerPattern)) {
          if (!archive) continue;
          path.assign(folder.Base()).append(1, '/').append(entry.name);
          bool heldType = false;
          count += SearchArchive(path, lowerPattern, callback, stop, false, &heldType);
          if (stop) {
            source.Cancel();
            return count;
          }
          // A member of the type makes the folder one a quick search visits.
          if (tree && !recorded && heldType) {
            recorded = true;
            FolderList.push_back(folder.Base());
          }
          continue;
        }
        // Recorded at the first file of the type, whatever the keyword test
        // and the size bounds say: the record lists where such files are,
        // not where hits were.
        if (tree && !recorded) {
          recorded = true;
          FolderList.push_back(folder.Base());
        }
        path.assign(folder.Base()).append(1, '/').append(entry.name);
        // The size before the content: a file out of bounds is never read.
        // A file of another name that the keyword test finds to begin like
        // an archive is read as one too (a document is read as a document).
        bool archiveStart = false;
        if (!filter_.HasSizeBounds() || filter_.PassesSize(folder.EntrySizeBytes(entry.name, path))) {
          if (FileFound(source, folder, index, entry.name, path, callback, stop,
                        SearchInsideArchives && !archive ? &archiveStart : nullptr)) {
            ++count;
          } else if (stop) {
            source.Cancel();
            return count;
          }
        }
        if (archive ||
            (archiveStart && kop::DocumentFormatOfName(entry.name) == kop::DocumentFormat::kNone)) {
          count += SearchArchive(path, lowerPattern, callback, stop, !archive);
          if (stop) {
            source.Cancel();
            return count;
          }
        }
      } catch (const std::exception&) {
        // One entry's failure skips that entry; the walk goes on.
      }
    }
  } catch (const std::exception&) {
    if (tree) throw;
    // A cached folder that cannot be walked yields what it yielded so far.
  }
  return count;
}

std::int32_t Tkopkuisou::ScanFolder(const std::string& keyword, const std::string& folder,
                                    const std::string& pattern, TSearchCallback callback) {
  StartRequest(keyword);
  try {
    const std::string base = BaseOf(folder);
    const std::unique_ptr<kop::FolderAnchor> anchor = kop::CurrentFileSystem().AnchorFolder(base + "/");
    if (!anchor) return 0;
    const std::string lowerPattern = LowerCaseBytes(pattern);
    LookAhead source(base, *anchor, lowerPattern, filter_, matcher_.Keyword(), matcher_.Rules(), codePage_,
                     forms_, false, 1);
    WalkFolder listed;
    if (!source.Enter(listed, base, nullptr, "")) return 0;
    return WalkEntries(source, listed, lowerPattern, callback, false);
  } catch (const std::exception&) {
    return 0;
  }
}

bool Tkopkuisou::FileFound(LookAhead& source, WalkFolder& folder, std::size_t index, const std::string& name,
                           const std::string& path, TSearchCallback callback, bool& stop,
                           bool* archiveStart) {
  if (HasKeyword()) {
    bool textRead = false;
    std::optional<KeywordResult> known = source.TakeTest(folder, index, &textRead, archiveStart);
    if (!known) {
      // The walk reads this file unless its name holds the keyword: where
      // the work chooses the threads, workers come in to test the files
      // after it.
      if (source.WantsReadingNotice() && !heartbeat_.Stopped() && !matcher_.NameHolds(name)) {
        source.ReadingContent();
      }
      known = matcher_.FileHolds(path, nullptr, archiveStart);
      // Short of descriptors: the workers' go first (the walk alone would
      // have opened the file), then the walk's own levels', one at a time.
      while (*known == KeywordResult::CannotOpen && kop::LastOpenRanOutOfDescriptors() &&
             source.FreeDescriptor()) {
        known = matcher_.FileHolds(path, nullptr, archiveStart);
      }
    }
    if (!HoldsPreparedKeyword(path, known, textRead)) return false;
  }
  if (callback != nullptr) {
    FoundIdentity = FindIdentities ? folder.EntryIdentityOf(name, path).value_or(kop::EntryIdentity())
                                   : kop::EntryIdentity();
    Report(callback, path, scFound, stop);
    FoundIdentity = kop::EntryIdentity();
    if (stop) return false;
  }
  return true;
}

std::int32_t Tkopkuisou::SearchArchive(const std::string& path, const std::string& lowerPattern,
                                       TSearchCallback callback, bool& stop, bool byFirstBytes,
                                       bool* heldType) {
  // With a keyword the content of nearly every member is read: small ones
  // come with it, without a reply each.
  if (heartbeat_.Stopped() || !documents_.BeginArchive(path, HasKeyword())) return 0;
  kop::ArchiveNote note;
  note.path = path;
  std::int32_t count = 0;
  kop::ArchiveMember member;
  bool memberMet = false;
  while (documents_.NextMember(&member)) {
    memberMet = true;
    if (heartbeat_.Stopped()) {
      // Asked to stop while reading: the rest of the archive, which the
      // reader may be sending on unasked, is worth nothing.
      documents_.AbandonArchive();
      break;
    }
    // The one file of a compressed file that keeps no name is named after
    // the file.
    const std::string memberPath = kop::MemberPathAsFound(path, member);
    const std::string name = memberPath.substr(memberPath.rfind('/') + 1);
    const bool typed = !name.empty() && PassesTypeFilter(name, lowerPattern) && !filter_.RulesOutName(name);
    // Of the type whatever its size: the archive's folder holds such files.
    if (typed && heldType != nullptr) *heldType = true;
    const bool ofType =
        typed &&
        (!filter_.HasSizeBounds() ||
         filter_.PassesSize(member.sizeKnown && member.sizeBytes <= static_cast<std::uint64_t>(INT64_MAX)
                                ? std::optional<std::int64_t>(static_cast<std::int64_t>(member.sizeBytes))
                                : std::nullopt));
    bool held = false;
    bool wanted = false;
    if (ofType) {
      if (!HasKeyword() || matcher_.NameHolds(name)) {
        held = true;
      } else if (member.encrypted) {
        ++note.encryptedMembers;
      } else {
        wanted = true;
      }
    }
    // A document among the members is searched by its text as well, as a
    // document on disk is, when its bytes do not show the keyword.
    const bool document =
        wanted && SearchInsideDocuments && kop::DocumentFormatOfName(name) != kop::DocumentFormat::kNone;
    if (!documents_.WantMember(wanted, document)) break;
    if (wanted) {
      MemberContent content(documents_, member);
      held = matcher_.ContentHolds(content) == KeywordResult::Held;
    }
    if (document) held = documents_.MemberDocumentHolds() || held;
    if (!held) continue;
    if (callback != nullptr) {
      FoundMember = {true, path, memberPath, member};
      try {
        Report(callback, path + kMemberSeparator + memberPath, scFound, stop);
      } catch (...) {
        // The reader is not left halfway through the archive.
        FoundMember = kop::FoundMember();
        documents_.AbandonArchive();
        throw;
      }
      FoundMember = kop::FoundMember();
      if (stop) {
        documents_.AbandonArchive();
        break;
      }
    }
    ++count;
  }
  note.end = documents_.ArchiveEnded();
  // A file told by two or four bytes alone that no reader could take is
  // the file it is, and nothing to report: plain text may begin so.
  if (byFirstBytes && !memberMet && note.end == kop::ArchiveEnd::kUnreadable) return count;
  if (kop::ArchiveCut(note.end) || note.encryptedMembers > 0) ArchiveNotes.push_back(note);
  return count;
}

bool Tkopkuisou::FileHoldsKeyword(const std::string& path, const std::string& keyword) {
  StartRequest(keyword);
  return HoldsPreparedKeyword(path);
}

void Tkopkuisou::StartRequest(const std::string& keyword) {
  heartbeat_.Start(Heartbeat, HeartbeatIntervalMilliseconds);
  // What the documents of the last request met is not held against them.
  documents_.Readings().Clear();
  documents_.Readings().SetReadersAtOnce(kop::DocumentReadersAtOnce());
  UnlistedFolders.clear();
  ArchiveNotes.clear();
  QuickRecordWritten.reset();
  filter_ = EntryFilter(Criteria);
  // The folder cache files hold the paths of the user's folders: they are
  // no result, wherever the location lies and however the data folder is
  // reached.
  if (const std::optional<EntryIdentity> data = kop::IdentityOfFolder(DataDir)) {
    filter_.PassOverFolder(*data, kop::OwnNameOf(DataDir));
  }
  PrepareKeyword(keyword);
}

void Tkopkuisou::PrepareKeyword(const std::string& keyword) {
  // The rules are taken with the keyword, at the request's start: a change
  // from within a report applies from the next request.
  matcher_.Prepare(keyword, Criteria.keyword);
  documents_.SetKeyword(kop::ToUtf8(keyword, codePage_), TextRulesOf(Criteria.keyword));
}

bool Tkopkuisou::HoldsPreparedKeyword(const std::string& path, const std::optional<KeywordResult>& known,
                                      bool textRead) {
  switch (known ? *known : matcher_.FileHolds(path)) {
    case KeywordResult::Held:
      return true;
    case KeywordResult::NotHeld:
      // Documents keep their text compressed: the raw bytes cannot show it.
      return SearchInsideDocuments && !textRead && !heartbeat_.Stopped() && documents_.DocumentHolds(path);
    case KeywordResult::CannotOpen:
      throw SearchError(kop::SearchFailure::CannotOpen, path, "", codePage_);
    case KeywordResult::CannotRead:
      break;
  }
  throw SearchError(kop::SearchFailure::CannotRead, path, "", codePage_);
}

const kop::DocumentTextSearch* Tkopkuisou::DocumentsAhead() const {
  return SearchInsideDocuments ? &documents_ : nullptr;
}

std::string Tkopkuisou::ToWideBytes(const std::string& keyword) const {
  return kop::ToUtf16LeBytes(keyword, codePage_);
}
