// The searcher: walks a folder tree (or the folders a full walk recorded),
// keeps the files of the requested type that hold the keyword, and reports
// each folder, each hit and the end of a full walk through a callback. It
// shows nothing and pumps no events; the caller decides what a report does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/document_text.h"
#include "platform/file_facts.h"
#include "platform/file_system.h"
#include "search/entry_filter.h"
#include "search/heartbeat.h"
#include "search/keyword_matcher.h"
#include "search/look_ahead.h"
#include "search/search_criteria.h"

// Report codes (there is no code 2).
constexpr std::int32_t scFound = 0;
constexpr std::int32_t scFolder = 1;
constexpr std::int32_t scFinished = 3;

// How the searcher reports. `stop` is false on entry; the callee sets it to
// true to ask the searcher to stop the walk or loop that made the report.
using TSearchCallback = void (*)(const std::string& path, std::int32_t code, bool& stop);

namespace kop {

// What a SearchError says went wrong, for an edge that words it in its own
// language.
enum class SearchFailure {
  Other,       // what() alone tells it
  CannotOpen,  // File() cannot be opened
  CannotCreate,
  CannotRead,
};

// The searcher's one failure: the folder cache file cannot be written or read,
// or a file that the keyword test must read cannot be opened or read. what()
// is the window's text for the user (Chinese), in the searcher's code page;
// Failure() and File() tell the same for an edge that words it otherwise
// (the command line, in English).
class SearchError : public std::runtime_error {
 public:
  explicit SearchError(const std::string& text, std::string reason = std::string())
      : std::runtime_error(text), reason_(std::move(reason)) {}
  // "不能打开文件 FILE", "不能创建文件 FILE" or "不能读取文件 FILE".
  SearchError(SearchFailure failure, const std::string& file, std::string reason, kop::CodePage codePage);
  // The system's reason for the failure (its errno text), or "" when none
  // is known.
  const std::string& Reason() const { return reason_; }
  SearchFailure Failure() const { return failure_; }
  // The file it concerns, as the searcher names it (bytes of the code page).
  const std::string& File() const { return file_; }

 private:
  std::string reason_;
  SearchFailure failure_ = SearchFailure::Other;
  std::string file_;
};

// The search location cannot be listed as a folder (missing, unreadable, not
// a folder). what() names the folder in the searcher's code page; nothing has
// been reported or written.
class LocationError : public SearchError {
 public:
  LocationError(const std::string& text, std::string reason, std::string location)
      : SearchError(text, std::move(reason)), location_(std::move(location)) {}
  // The location as the caller passed it.
  const std::string& Location() const { return location_; }

 private:
  std::string location_;
};

// A member of an archive is found as the archive's path, this separator
// and the member's path as the archive stores it. No walk puts it into a
// path below its location: every name it joins is separated by one "/"
// and is never empty.
constexpr char kMemberSeparator[] = "//";

// The archives a request read are told apart by their names (and the
// reader by their content): the extensions, dot included, lower case.
bool IsArchiveName(const std::string& name);

// The member a scFound report names, where it names one.
struct FoundMember {
  bool active = false;  // the report names a member
  std::string archive;  // the archive's path, as the walk names it
  // The member's path as stored; a member of an archive inside the archive
  // is the path of that member, kNestedMemberSeparator and its own path
  // (to the third level).
  std::string member;
  ArchiveMember facts;
};

// An archive that a request could not read to its end, or whose members'
// content was passed over for being encrypted.
struct ArchiveNote {
  std::string path;
  ArchiveEnd end = ArchiveEnd::kRead;  // kRead when it was read to its end
  std::uint64_t encryptedMembers = 0;
  bool operator==(const ArchiveNote&) const = default;
};

// A folder that a request meant to list and could not.
struct UnlistedFolder {
  std::string path;  // as its folder report named it
  int error = 0;     // the system's reason (errno); 0 when none is known
  bool operator==(const UnlistedFolder&) const = default;
};

}  // namespace kop

class Tkopkuisou {
 public:
  // `dataDir` is the folder of the folder cache files; "/" is appended when
  // missing. Conversions and case rules follow `codePage`; `forms` says which
  // byte forms of the keyword the keyword test looks for.
  explicit Tkopkuisou(const std::string& dataDir, kop::CodePage codePage = kop::ProcessCodePage(),
                      kop::KeywordForms forms = kop::KeywordForms::AllThree);
  Tkopkuisou(const Tkopkuisou&) = delete;
  Tkopkuisou& operator=(const Tkopkuisou&) = delete;

  // Runs one request and returns the number of files found (reports not
  // answered with stop). Quick with an existing cache file that its
  // coverage record shows to cover this request (see CoverageFileName), or
  // that has no coverage record at all, visits only the cached folders at
  // or below `location` (on a "/" boundary, each reached from the location
  // through no link, "." or ".."); otherwise walks the whole tree, reports
  // scFinished and, unless that report was answered with stop, writes the
  // coverage record and then the cache file. A trailing "/" on `location`
  // names the same folder. Throws LocationError when `location` cannot be
  // listed as a folder (both files are then left as they were), SearchError
  // when the cache file cannot be read or either file cannot be written;
  // an exception thrown by the callback for the location's own folder
  // report or the scFinished report passes through. Not re-entrant: the
  // caller must not start a second request, or destroy the searcher, from
  // inside a report.
  std::int32_t Search(const std::string& keyword, const std::string& location, const std::string& pattern,
                      bool quick, TSearchCallback callback);

  // One folder and everything below it; the number of files found there.
  // Failures within one entry are caught and skip that entry.
  std::int32_t ScanTree(const std::string& keyword, const std::string& folder, const std::string& pattern,
                        TSearchCallback callback);

  // One folder without descending; never fails, a missing folder yields 0.
  std::int32_t ScanFolder(const std::string& keyword, const std::string& folder, const std::string& pattern,
                          TSearchCallback callback);

  // True when the file's name holds the keyword (letter case ignored as the
  // code page defines) or its form in the other 8-bit encoding, or its bytes
  // hold the keyword's own bytes, its UTF-16LE form or its form in the other
  // 8-bit encoding (only a-z folded to A-Z; the last form only with
  // KeywordForms::AllThree), or, when those fail and SearchInsideDocuments is
  // set, the file is a document (.docx, .xlsx, .pptx, .odt, .ods, .odp, .pdf)
  // whose text holds the keyword as UTF-8, letter case ignored as by the name
  // test; a document that cannot be read as its format does not hold it.
  // Under Criteria.keyword (taken here, as at a request's start), as
  // KeywordMatcher and the document readers apply them: a whole word only,
  // letter case significant everywhere, the keyword a regular expression
  // tried on the name and on each line of the content and of a document's
  // text, the pinyin readings of the name.
  // `keyword` is not empty. Throws SearchError when the content has to be
  // read and cannot be.
  bool FileHoldsKeyword(const std::string& path, const std::string& keyword);

  // The keyword's UTF-16LE bytes, low byte first, no terminator.
  std::string ToWideBytes(const std::string& keyword) const;

  // True when the entry is a folder (carries the directory bit).
  static bool IsFolderEntry(const kop::FolderEntry& entry);

  // Read by callers between requests; written only by the searcher.
  // The folders of the latest full walk (in the order they met their first
  // file of the type), or the cache lines that the latest quick search
  // visited (it reads the cache file a line at a time and keeps no other).
  std::vector<std::string> FolderList;
  // The folders below the location that the latest request (Search,
  // ScanTree) reported and could not list, in the order of their reports,
  // each with the system's reason: unreadable, gone since its parent was
  // listed, or a cached folder that is gone. A folder passed over because
  // the caller stopped is not one of them; nor is the location itself,
  // which fails the request instead.
  std::vector<kop::UnlistedFolder> UnlistedFolders;
  // After a quick request that visited the cached folders: when the full
  // walk that recorded them wrote the cache file (the file's modification
  // time, as the file read was when it was opened). nullopt after a request
  // that walked, and where the time cannot be told.
  std::optional<kop::FileTime> QuickRecordWritten;
  // The folder of the cache files, ending with "/". A request never lists
  // what this folder holds, whatever its location: the walk passes over
  // the folder wherever it meets it, known by its device and inode, so
  // that no link to it or other spelling of its path brings it in. Below
  // the location only folders of its own name are asked (a mount of it
  // under another name is not looked for).
  std::string DataDir;
  // The cache file of the latest request; empty before the first.
  std::string CacheFileName;
  // The coverage record beside it: CacheFileName + ".location", written
  // only by the full walk, just before the cache file, each replaced whole.
  // It holds four fields, each ended by a NUL byte and nothing after the
  // fourth: the location as walked (less one trailing "/"; "" for "/"), the
  // current folder when that location is relative (else ""), the pattern
  // as passed, and the cache file's size in decimal, a blank and the
  // FNV-1a 64 hash of its bytes in 16 lower-case hex digits. A walk that
  // passed names over (Criteria.exclude, Criteria.noHidden) left folders out
  // of the cache file; its record goes on after the fourth field: a fifth
  // field "no-hidden" when names beginning with "." were passed over, else
  // "hidden", then each exclusion pattern as a field of its own, in byte
  // order, no two alike (each field ended by a NUL byte, nothing after the
  // last). A walk that recorded a folder no cache line can name (its name
  // holds a CR or LF, or its path is longer than a line is read) leaves it
  // out of the cache file and writes "walk" as the fifth field, nothing
  // after it: such a record covers nothing. It covers a quick request whose location (less one trailing "/")
  // is the recorded one or lies below it on a "/" boundary through no
  // empty, "." or ".." component, with the same pattern, from the same
  // current folder when the location is relative, that rules out at least
  // the names the walk ruled out (EntryFilter::RulesOutAllOf), and only
  // when the cache file read is the one it describes. A record of any other
  // shape, or one that cannot be read, covers nothing: the quick request
  // then walks as without a cache file.
  std::string CoverageFileName;
  // Whether the content test reads the text inside documents; set by the
  // caller between requests.
  bool SearchInsideDocuments = true;
  // Whether the members of archives are searched as files: an archive
  // (IsArchiveName) is read through the document reader, whatever the type
  // pattern, and so is a file of another name (but a document's) whose
  // content the keyword test read and found to begin like an archive's
  // (HasArchiveSignature; a search without a keyword, or a file not of the
  // type, reads no content and goes by the name alone). Each member that is
  // a regular file is tested as a file is: the pattern, the exclusions and
  // the size bounds on the member's own name and size, the keyword on its
  // name and content. A member found is reported as scFound with the
  // archive's path, kMemberSeparator and the member's path, FoundMember
  // telling the two apart. Off unless set; set by the caller between
  // requests.
  bool SearchInsideArchives = false;
  // During an scFound report of a member: the archive and the member.
  kop::FoundMember FoundMember;
  // The archives of the latest request that were not read to their end,
  // or whose encrypted members' content was passed over, in the order met.
  std::vector<kop::ArchiveNote> ArchiveNotes;
  // What the files must be besides of the type and holding the keyword;
  // set by the caller between requests, taken at a request's start (of
  // Search, ScanTree and ScanFolder alike). A quick search visits only the
  // cached folders that no component below the location rules out, and
  // tests their files as a walk does.
  kop::SearchCriteria Criteria;
  // The threads of a request: 1 is the walk alone on the calling thread;
  // N adds N - 1 look-ahead workers from the start; kThreadsByTheWork (the
  // default) starts alone and brings workers in when they pay: when the
  // walk is about to read a file's content, and when its listings wait on
  // the disk. Workers change how soon the reports come, never what they
  // are. Set by the caller between requests.
  std::size_t SearchThreads = kop::DefaultSearchThreads();
  // Asked on the calling thread whenever HeartbeatIntervalMilliseconds of
  // work pass without a report: inside a long read, a document, a huge
  // folder or a wait for a look-ahead worker. A stop answer ends that work
  // at once (the file at hand does not hold the keyword, the folder at hand
  // yields what it yielded so far), and no file is read for the rest of the
  // request; the caller answers stop to the reports that follow, as after a
  // stop button. Reports, counts and the folder record are as without it.
  // Set by the caller between requests; may be absent.
  kop::HeartbeatHook Heartbeat = nullptr;
  std::int64_t HeartbeatIntervalMilliseconds = 20;
  // Whether each scFound report tells the identity of the file it names
  // (FoundIdentity): one look-up of the entry's facts per file found, which
  // a caller that acts on the files later wants and others are spared. Set
  // by the caller between requests.
  bool FindIdentities = false;
  // During an scFound report with FindIdentities: the device and inode of
  // the entry reported (a link as itself), looked up in its folder as it is
  // reported; unknown (all zeros) when its facts could not be read, and
  // without FindIdentities.
  kop::EntryIdentity FoundIdentity;

  // The reading of documents' text: its reader program and limits, set by
  // the caller between requests (the look-ahead workers read with the same),
  // and, after a request, what its readers met (Readings()).
  kop::DocumentTextSearch& Documents() { return documents_; }
  // Why a document reader could not be started during the latest request
  // (kind kNone when every one started, or none was needed): the documents
  // it was to read were taken as not holding the keyword.
  kop::ReaderStartFailure DocumentsUnread() const { return documents_.Readings().FirstStartFailure(); }

 private:
  // The walk of a request: the location's own report, then the walk of
  // its tree with a look-ahead of SearchThreads behind it, whose workers
  // are joined before this returns or fails. `anchor` holds `base`;
  // without one the walk makes its own. Throws TopUnlistable when `base`
  // itself cannot be listed.
  std::int32_t Walk(const std::string& base, const std::string& lowerPattern, TSearchCallback callback,
                    kop::FolderAnchor* anchor);

  // ScanTree for the folder `base` (no trailing "/"): its folder report,
  // then its entries. `parent` is the folder holding `base` as `name`;
  // nullptr for the walk's first folder. A stop, and a failure of the
  // folder's own report, end the look-ahead; the walk goes on alone.
  std::int32_t WalkTree(kop::LookAhead& source, const std::string& base, const std::string& lowerPattern,
                        TSearchCallback callback, kop::WalkFolder* parent, const std::string& name);

  // The entries of `folder` (entered; left here) in their order: with
  // `tree`, subfolders are walked and the folder is recorded at its first
  // file of the type; without, as ScanFolder, both are passed over and
  // nothing of the folder's own fails.
  std::int32_t WalkEntries(kop::LookAhead& source, kop::WalkFolder& folder, const std::string& lowerPattern,
                           TSearchCallback callback, bool tree);

  // The quick branch of Search on the open cache file, positioned at its
  // start, with the location less one trailing "/" as `base`, held by
  // `anchor`.
  std::int32_t QuickSearch(const std::string& base, const std::string& pattern, TSearchCallback callback,
                           kop::FolderAnchor& anchor, kop::ReadableFile& cache);

  // How a quick request for `base` and `pattern` uses the open cache file,
  // after the coverage record: visit its lines (the file is then back at
  // its start), walk instead, or nothing because a heartbeat asked to stop.
  // Throws SearchError when the cache file cannot be read.
  enum class CacheUse { Visit, Walk, Stopped };
  CacheUse CacheUseFor(const std::string& base, const std::string& pattern, kop::ReadableFile& cache);

  // The keyword test (none for an empty keyword) and the report of one file
  // of the type, the entry at `index` of `folder`: true when the file
  // counts. A report answered with stop sets `stop`; that file does not
  // count. `*archiveStart` (when given) tells whether the content the test
  // read begins like an archive's.
  bool FileFound(kop::LookAhead& source, kop::WalkFolder& folder, std::size_t index, const std::string& name,
                 const std::string& path, TSearchCallback callback, bool& stop, bool* archiveStart = nullptr);

  // The members of the archive at `path`, reported as found where they
  // are; the number found. A report answered with stop sets `stop`.
  // `byFirstBytes`: the file was taken for an archive by its first bytes,
  // not by its name; one that then yields no member is not reported.
  // *heldType (when given) is set when a member is of the type and no
  // exclusion rules it out (whatever its size and the keyword), which makes
  // the archive's folder one that holds such files.
  std::int32_t SearchArchive(const std::string& path, const std::string& lowerPattern,
                             TSearchCallback callback, bool& stop, bool byFirstBytes = false,
                             bool* heldType = nullptr);

  // The start of every request: the heartbeat's clock, the filter of the
  // criteria and the keyword test, taken now (PrepareKeyword).
  void StartRequest(const std::string& keyword);
  // Prepares the keyword test of a request for `keyword`; every request
  // prepares it, so that an empty keyword leaves none of the last one.
  void PrepareKeyword(const std::string& keyword);

  // True when the request has a keyword to test files for.
  bool HasKeyword() const { return !matcher_.Keyword().empty(); }

  // Makes one report and notes the caller's chance in the heartbeat.
  void Report(TSearchCallback callback, const std::string& path, std::int32_t code, bool& stop);

  // FileHoldsKeyword for the keyword the matcher was last prepared with;
  // `known` is the matcher's result when a worker made it, `textRead` when
  // the worker read the document's text too.
  bool HoldsPreparedKeyword(const std::string& path,
                            const std::optional<kop::KeywordResult>& known = std::nullopt,
                            bool textRead = false);

  // The document search the look-ahead workers follow; none when the
  // request does not read documents' text.
  const kop::DocumentTextSearch* DocumentsAhead() const;

  kop::CodePage codePage_;
  kop::KeywordForms forms_;
  // Prepared with the keyword at the start of each request, so that its
  // forms are made once rather than once per file.
  kop::KeywordMatcher matcher_;
  // What the request passes over, made from Criteria at its start.
  kop::EntryFilter filter_;
  kop::DocumentTextSearch documents_;
  kop::SearchHeartbeat heartbeat_;
};

namespace kop {

// Type filter: true when the lower-cased extension of `name` (from its last
// ".", dot included) is not empty and occurs in `lowerPattern`, or when
// `lowerPattern` holds "*.*".
bool PassesTypeFilter(const std::string& name, const std::string& lowerPattern);

// A-Z to a-z, byte by byte; nothing else changes.
std::string LowerCaseBytes(const std::string& text);

}  // namespace kop
