#include "app/command_line.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/search_options.h"
#include "helpers/kopFile.h"
#include "helpers/search_text.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/member_folder.h"
#include "platform/new_file.h"
#include "platform/places.h"
#include "search/archive_member.h"
#include "search/keyword_hits.h"
#include "search/kopkuisou.h"

namespace kop {
namespace {

volatile sig_atomic_t interrupted = 0;

// The errno of the first write to standard output that failed; 0 while
// every write went through. Once set, every report is answered with stop:
// results that cannot be delivered are not worth searching for.
int outputError = 0;

// What the callback needs; it is a plain routine, so this is the one place
// that holds it.
struct Output {
  bool events = false;
  char terminator = '\n';
  bool showProgress = false;
  // --after: only files modified strictly later than this local date-time
  // value count; --before: only those modified strictly earlier.
  std::optional<double> afterDays;
  std::optional<double> beforeDays;
  long foundReports = 0;
  std::chrono::steady_clock::time_point lastProgress;
  CodePage codePage = CodePage::Utf8;
  // --lines with a keyword: the hits of each file found, and the keyword
  // with its rules.
  std::unique_ptr<KeywordHitFinder> hits;
  std::string keyword;
  KeywordRules rules;
  bool insideDocuments = true;
  // The searcher whose reports these are: it tells a member found.
  const Tkopkuisou* searcher = nullptr;
  // --lines on members: the reader of a member's content (its own reader
  // process: the search's is in the middle of the archive), and the
  // private folder where a document among members is put to be read as a
  // document.
  std::unique_ptr<DocumentTextSearch> members;
  std::unique_ptr<MemberFolder> memberCopies;
} output;

// The name of a document member's copy: its own name, the last part of
// its path.
std::string DocumentCopyName(const std::string& member) {
  const std::string name = member.substr(member.rfind('/') + 1);
  return name.empty() || name == "." || name == ".." ? "member" : name;
}

// The most of a member's content --lines reads (into memory) for its hits.
constexpr std::uint64_t kMaxMemberLinesBytes = 64u << 20;

void OnInterrupt(int) { interrupted = 1; }

// Notes a failed write to standard output (stdio keeps the error flag and
// errno tells why).
void CheckOutput() {
  if (outputError == 0 && std::ferror(stdout) != 0) outputError = errno != 0 ? errno : EIO;
}

// Writes what is buffered for standard output; false when that failed now
// or before.
bool FlushOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    if (outputError == 0) outputError = errno != 0 ? errno : EIO;
  }
  return outputError == 0;
}

// A member found: with --events, "member", the archive's path and the
// member's path as fields of their own; else the path the search reports
// (the archive's path, the separator and the member's path).
void WriteMemberRecord(const FoundMember& member, const std::string& path) {
  if (outputError != 0) return;
  errno = 0;
  if (output.events) {
    std::fputs("member\t", stdout);
    std::fwrite(member.archive.data(), 1, member.archive.size(), stdout);
    std::fputc('\t', stdout);
    std::fwrite(member.member.data(), 1, member.member.size(), stdout);
  } else {
    std::fwrite(path.data(), 1, path.size(), stdout);
  }
  std::fputc(output.terminator, stdout);
  CheckOutput();
}

// The date tests on a member's own time, as on a file's.
bool MemberPassesDates(const FoundMember& member) {
  if (!output.afterDays && !output.beforeDays) return true;
  double modified = 0;
  try {
    modified = FileTimeToLocalDateTime(FileTime{member.facts.modifiedSeconds, 0});
  } catch (const std::exception&) {
    // A time outside the years that can be told is left out, as a file's.
    return false;
  }
  return (!output.afterDays || modified > *output.afterDays) &&
         (!output.beforeDays || modified < *output.beforeDays);
}

void WriteRecord(const char* name, const std::string& path) {
  if (outputError != 0) return;
  errno = 0;
  if (output.events) {
    std::fputs(name, stdout);
    std::fputc('\t', stdout);
  }
  std::fwrite(path.data(), 1, path.size(), stdout);
  std::fputc(output.terminator, stdout);
  CheckOutput();
}

// A hit's text as --lines prints it: control characters as \xHH, cut to
// kMaxHitTextBytes around the keyword.
std::string LineText(const KeywordHit& hit) {
  constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  const std::string& text = hit.line.text;
  std::string shown = TerminalSafeText(text.substr(0, hit.spanBegin), CodePage::Utf8, kWhole);
  std::size_t spanBegin = shown.size();
  shown += TerminalSafeText(text.substr(hit.spanBegin, hit.spanEnd - hit.spanBegin), CodePage::Utf8, kWhole);
  std::size_t spanEnd = shown.size();
  shown += TerminalSafeText(text.substr(hit.spanEnd), CodePage::Utf8, kWhole);
  CutUtf8AroundSpan(&shown, &spanBegin, &spanEnd, kMaxHitTextBytes);
  return shown;
}

// PATH:N:TEXT for each line of the file found at `path` that holds the
// keyword: one record a line, the text around its first hit, however many
// hits it holds.
void WriteHitLines(const std::string& path) {
  KeywordHitFinder& finder = *output.hits;
  if (!finder.Open(path, output.keyword, output.rules)) return;
  KeywordHit hit;
  while (outputError == 0 && finder.NextLine(HitOptions(), &hit) == HitStep::Found) {
    WriteRecord("line", path + ":" + HitLabel(hit) + ":" + LineText(hit));
  }
}

// The hits in `content`, the content of a member found at `path`
// (ARCHIVE//MEMBER), as WriteHitLines writes a file's: PATH:N:TEXT, or with
// --events the line record naming the archive and the member as two fields,
// as the member record does. A document among the members is read as a
// document, from a copy in the private folder removed after.
void WriteMemberHitLines(const FoundMember& member, const std::string& path, std::string content) {
  KeywordHitFinder& finder = *output.hits;
  std::string copy;
  bool open = false;
  if (output.insideDocuments && DocumentFormatOfName(member.member) != DocumentFormat::kNone) {
    if (!output.memberCopies) {
      // Folders left by programs that ended without removing theirs go first.
      RemoveStaleMemberFolders();
      output.memberCopies = std::make_unique<MemberFolder>();
    }
    const std::string place = output.memberCopies->NewPlace();
    int error = 0;
    std::unique_ptr<NewFile> file =
        place.empty() ? nullptr : NewFile::Create(place + DocumentCopyName(member.member), &error);
    if (file && file->Write(content) && file->Finish(member.facts.modifiedSeconds)) {
      copy = place + DocumentCopyName(member.member);
      open = finder.Open(copy, output.keyword, output.rules);
    }
  } else {
    open = finder.OpenContent(member.member, std::move(content), output.keyword, output.rules);
  }
  KeywordHit hit;
  while (open && outputError == 0 && finder.NextLine(HitOptions(), &hit) == HitStep::Found) {
    const std::string rest = ":" + HitLabel(hit) + ":" + LineText(hit);
    if (output.events) {
      WriteRecord("line", member.archive + "\t" + member.member + rest);
    } else {
      WriteRecord("line", path + rest);
    }
  }
  if (!copy.empty()) output.memberCopies->RemovePlaceOf(copy);
}

// --lines: the members found in the archive being read, each with its
// path, to be written with their lines once the archive's members end (the
// search's reader is in the middle of it until then).
struct PendingMember {
  FoundMember member;
  std::string path;
};
std::vector<PendingMember> pendingMembers;

// Writes the pending members, in order, each followed by its lines: their
// content read in one more pass of their archive, by a reader of its own,
// at most kMaxMemberLinesBytes of each. A member that could not be read
// again is written without lines.
void WritePendingMembers() {
  if (pendingMembers.empty()) return;
  const std::vector<PendingMember> pending = std::move(pendingMembers);
  pendingMembers.clear();
  if (!output.members) {
    output.members = std::make_unique<DocumentTextSearch>();
    output.members->SetHeartbeat([] { return interrupted == 0 && outputError == 0; });
  }
  std::set<std::string> wanted;
  for (const PendingMember& one : pending) wanted.insert(one.member.member);
  std::size_t next = 0;
  ReadArchiveMembers(
      *output.members, pending.front().member.archive,
      [&wanted](const std::string& member) { return wanted.count(member) != 0; },
      [&](const std::string& member, std::string content, MemberRead read) {
        // In the archive's order, as they were found.
        while (next < pending.size() && pending[next].member.member != member) {
          WriteMemberRecord(pending[next].member, pending[next].path);
          ++next;
        }
        if (next == pending.size()) return false;
        WriteMemberRecord(pending[next].member, pending[next].path);
        if (read == MemberRead::kWhole || read == MemberRead::kCut) {
          WriteMemberHitLines(pending[next].member, pending[next].path, std::move(content));
        }
        ++next;
        return next < pending.size() && outputError == 0;
      },
      kMaxMemberLinesBytes);
  for (; next < pending.size(); ++next) WriteMemberRecord(pending[next].member, pending[next].path);
}

void ShowProgress(const std::string& folder) {
  // A terminal redraws slowly; one line now and then tells as much.
  const auto now = std::chrono::steady_clock::now();
  if (now - output.lastProgress < std::chrono::milliseconds(50)) return;
  output.lastProgress = now;
  // A folder's name is anybody's bytes: shown raw, an escape sequence in it
  // would drive the user's terminal.
  std::string line = "\r\033[K" + TerminalSafeText(folder, output.codePage, 100);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void CommandLineCallback(const std::string& path, std::int32_t code, bool& stop) {
  // Once Ctrl-C was pressed, or standard output failed, every report is
  // answered with stop, so the walk winds down as the window's stop button
  // makes it.
  stop = interrupted != 0 || outputError != 0;
  switch (code) {
    case scFound:
      if (output.searcher != nullptr && output.searcher->FoundMember.active) {
        const FoundMember& member = output.searcher->FoundMember;
        if (!MemberPassesDates(member)) break;
        ++output.foundReports;
        if (output.hits) {
          if (!pendingMembers.empty() && pendingMembers.back().member.archive != member.archive) {
            WritePendingMembers();
          }
          pendingMembers.push_back({member, path});
        } else {
          WriteMemberRecord(member, path);
        }
        break;
      }
      WritePendingMembers();
      // A time that cannot be encoded throws here; the walk skips the file.
      if (output.afterDays && !IsModifiedAfter(path, *output.afterDays)) break;
      if (output.beforeDays && !IsModifiedBefore(path, *output.beforeDays)) break;
      ++output.foundReports;
      WriteRecord("found", path);
      if (output.hits) WriteHitLines(path);
      break;
    case scFolder:
      WritePendingMembers();
      if (output.events) WriteRecord("folder", path);
      if (output.showProgress) ShowProgress(path);
      break;
    case scFinished:
      WritePendingMembers();
      if (output.events) WriteRecord("finished", path);
      // The cache file is written only once every result has gone out.
      if (!FlushOutput()) stop = true;
      break;
    default:
      break;
  }
}

// Between reports: a long read ends as soon as Ctrl-C is pressed or the
// output has failed.
void CommandLineHeartbeat(bool& stop) { stop = interrupted != 0 || outputError != 0; }

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kopsou search: %s\nTry 'kopsou --help'.\n", message.c_str());
  return 2;
}

// "kopsou: TEXT: REASON" on stderr, without the reason when there is none;
// the status of an error.
int Failure(const std::string& text, const std::string& reason) {
  std::string line = "kopsou: " + text;
  if (!reason.empty()) line += ": " + reason;
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 2;
}

// The searcher's failure in the command line's words (what() is the
// window's).
std::string SearchErrorText(const SearchError& error) {
  switch (error.Failure()) {
    case SearchFailure::CannotOpen:
      return "cannot open file " + error.File();
    case SearchFailure::CannotCreate:
      return "cannot create file " + error.File();
    case SearchFailure::CannotRead:
      return "cannot read file " + error.File();
    case SearchFailure::Other:
      break;
  }
  return error.what();
}

// Standard descriptors that are closed are opened on /dev/null, so that no
// file the search opens takes their place (results written into a cache
// file). False when standard output was closed: there is nowhere to write.
bool OpenStandardDescriptors() {
  bool outputOpen = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) outputOpen = false;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  return outputOpen;
}

}  // namespace

const char* UsageText() {
  return "Usage:\n"
         "  kopsou                 open the search window\n"
         "  kopsou search [--quick] [--type PATTERN] [--keyword TEXT] [--data-dir DIR]\n"
         "                [--after YYYY-MM-DD] [--before YYYY-MM-DD] [--word] [--case]\n"
         "                [--regex] [--pinyin] [--exclude PATTERN]... [--no-hidden]\n"
         "                [--min-size N[K|M|G]] [--max-size N[K|M|G]]\n"
         "                [--strict-forms] [--no-documents] [--no-archives]\n"
         "                [--threads N|auto] [--lines] [--events] [-0] LOCATION\n"
         "\n"
         "Searches the folder tree below LOCATION for files of a type that hold a\n"
         "keyword, as the window does.\n"
         "\n"
         "  --type PATTERN    file types, free text such as \"*.txt;*.doc\": a file fits\n"
         "                    when its extension (dot included, letter case ignored)\n"
         "                    occurs in PATTERN, or PATTERN holds \"*.*\" (the default)\n"
         "  --keyword TEXT    keep only files whose name holds TEXT (letter case ignored),\n"
         "                    or whose bytes hold it as they are, as UTF-16LE or in the\n"
         "                    other 8-bit encoding (code page 936 under UTF-8, UTF-8 under\n"
         "                    936; only the letters a-z count equal to A-Z); a name that\n"
         "                    holds it in the other 8-bit encoding counts too; for .docx,\n"
         "                    .xlsx, .pptx, .odt, .ods, .odp and .pdf files, also whose\n"
         "                    text holds it (letter case ignored); empty (the default)\n"
         "                    keeps all\n"
         "  --word            the keyword counts only as a whole word: no letter or digit\n"
         "                    (of any script; a Chinese character is a letter) right\n"
         "                    before or after it, in names, in every byte form of the\n"
         "                    content (each read in its encoding) and in documents' text;\n"
         "                    the start and end of a name, a file, a line or a text count\n"
         "                    as edges\n"
         "  --case            letter case is significant: nothing is folded, in names,\n"
         "                    content or documents\n"
         "  --regex           the keyword is a regular expression (RE2's syntax; its\n"
         "                    matching time grows with the text alone, so no pattern can\n"
         "                    hang a search), letter case ignored unless --case, a whole\n"
         "                    word with --word; tried on the name (as UTF-8) and on each\n"
         "                    line of the content decoded to UTF-8 from the code page,\n"
         "                    from the other 8-bit encoding and, in a file that begins\n"
         "                    with FF FE or holds a NUL byte in its first 8 KiB, from\n"
         "                    UTF-16LE; a CR before a line's LF is no part of the line;\n"
         "                    a line longer than 64 KiB is tried in parts of that size;\n"
         "                    in documents, on each line of their text. A pattern that\n"
         "                    does not compile, or is not valid text of the code page,\n"
         "                    is an error\n"
         "  --pinyin          an ASCII keyword also finds a name whose Chinese characters'\n"
         "                    pinyin holds it, in full (wenjiansousuo) or by initials\n"
         "                    (wjss), other characters as they are (wj2024 finds\n"
         "                    文件2024), letter case ignored; names only\n"
         "  --strict-forms    look for the keyword only as it is and as UTF-16LE, not in\n"
         "                    the other 8-bit encoding\n"
         "  --no-documents    test only the raw bytes of documents, not their text\n"
         "  --no-archives     do not search the members of archives; by default each\n"
         "                    .zip, .7z, .rar, .tar, .tgz, .gz, .bz2, .xz, .zst, .cpio\n"
         "                    and .iso file (of any type PATTERN) is read, its format\n"
         "                    told by its content, and each member tested as a file:\n"
         "                    PATTERN, --exclude and the sizes on the member's own name\n"
         "                    and size, the dates on its time, the keyword on its name\n"
         "                    and content. A member found prints as ARCHIVE//MEMBER:\n"
         "                    the archive's path, \"//\" (which no path the search\n"
         "                    makes below LOCATION holds) and the member's path as\n"
         "                    stored. An archive past 100000 entries, 1024 MiB expanded,\n"
         "                    200 times its size expanded, or the reader's time, and one\n"
         "                    with encrypted members, is named at the end on stderr.\n"
         "                    Archives inside archives are read to the third level\n"
         "                    (ARCHIVE//INNER.zip//MEMBER), documents among members\n"
         "                    by their text, and a file of another name as an archive\n"
         "                    when the keyword test finds it begins as one\n"
         "  --quick           visit only the folders that the last full search of this\n"
         "                    type recorded in the folder cache file, when LOCATION is\n"
         "                    that search's location or a folder below it and PATTERN\n"
         "                    is the same (and it passed over no name that this search\n"
         "                    keeps); otherwise, and without such a file, a full search\n"
         "  --data-dir DIR    folder of the folder cache files (default\n"
         "                    $XDG_CACHE_HOME/kopsou, else ~/.cache/kopsou; created when\n"
         "                    missing)\n"
         "  --after DAY       keep only files last modified after DAY (YYYY-MM-DD) began,\n"
         "                    that is strictly later than 00:00:00.000 local time of DAY;\n"
         "                    a file's time is read as local time under the zone's rules\n"
         "                    for its own date; files whose time cannot be read, or lies\n"
         "                    outside the years 1 to 9999, are left out\n"
         "  --before DAY      keep only files last modified before DAY (YYYY-MM-DD) began,\n"
         "                    that is strictly earlier than 00:00:00.000 local time of\n"
         "                    DAY, times read as for --after; with --after, the files\n"
         "                    modified between the two (a later DAY than --after's)\n"
         "  --exclude PATTERN pass over each folder and file below LOCATION whose own name\n"
         "                    matches PATTERN, a glob of bytes (\"*\" any run, \"?\" any one,\n"
         "                    \"[...]\" one of a set, \"\\\" makes the next one plain; letter\n"
         "                    case counts): an excluded folder is neither entered nor\n"
         "                    recorded in the folder cache file; may be given more than\n"
         "                    once: --exclude .git --exclude node_modules --exclude '*~'\n"
         "  --no-hidden       pass over the folders and files below LOCATION whose names\n"
         "                    begin with \".\", as --exclude does\n"
         "  --min-size SIZE   keep only files of at least SIZE bytes: digits, then K, M or\n"
         "                    G for KiB, MiB or GiB (1K = 1024 bytes)\n"
         "  --max-size SIZE   keep only files of at most SIZE bytes; a file of exactly\n"
         "                    either size passes, one whose size cannot be read does not;\n"
         "                    the size is tested before any content is read\n"
         "  --threads N       search with N threads (1 to 256): the walk reports on one,\n"
         "                    the others list folders and test files ahead of it; 1 is\n"
         "                    the walk alone; the reports are the same either way\n"
         "  --threads auto    the default: the walk starts alone and brings the others\n"
         "                    in when they pay, as soon as it reads a file's content for\n"
         "                    the keyword and once its listings wait on the disk (a cold\n"
         "                    cache, a slow or network file system); a search of names\n"
         "                    from memory stays alone\n"
         "  --lines           after each path found, print each line that holds the\n"
         "                    keyword in the file's content (or a document's text; none\n"
         "                    for a file found by its name alone) once, as PATH:N:TEXT:\n"
         "                    N the line (@N the byte offset in a binary file, pN the\n"
         "                    page of a PDF, \xC2\xB6N the paragraph of another document),\n"
         "                    TEXT that line decoded to UTF-8 from the form the keyword\n"
         "                    matched in, control characters as \\xHH, at most 4096\n"
         "                    bytes around its first hit; a member's lines as\n"
         "                    ARCHIVE//MEMBER:N:TEXT, from its first 64 MiB\n"
         "  --events          print every report as NAME<TAB>PATH, NAME being found,\n"
         "                    folder or finished (and line<TAB>PATH:N:TEXT for --lines);\n"
         "                    a member found as member<TAB>ARCHIVE<TAB>MEMBER, and its\n"
         "                    lines as line<TAB>ARCHIVE<TAB>MEMBER:N:TEXT;\n"
         "                    without it only found paths are printed\n"
         "  -0                end each record with a NUL byte instead of a newline\n"
         "  --help            show this text\n"
         "\n"
         "Paths are printed as their exact bytes. A full search that is not interrupted\n"
         "writes the folder cache file and, beside it, the record of what it covers\n"
         "(FILE.location). Ctrl-C stops the search; neither file is then written.\n"
         "Output that cannot be written (a full disk, a reader that went away) stops\n"
         "the search too. While stderr is a terminal it shows the folder being\n"
         "scanned, control characters in its name as \\xHH, and a closing summary.\n"
         "Each folder below LOCATION that cannot be listed is named at the end on\n"
         "stderr, one line each: kopsou: FOLDER: REASON (the system's reason).\n"
         "\n"
         "Exit status: 0 when a file was found, 1 when none, 2 on an error (a LOCATION\n"
         "that cannot be listed as a folder, a folder cache file that cannot be read or\n"
         "written, standard output that cannot be written), 130 when Ctrl-C stopped the\n"
         "search.\n"
         "\n"
         "Environment: KOPSOU_CODEPAGE=936 treats names and keyword as code page 936\n"
         "(GBK) instead of UTF-8.\n";
}

namespace {

// Ctrl-C sets `interrupted`, which every report and heartbeat answers.
void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  // Ctrl-C must reach the walk even when the parent started us with SIGINT
  // blocked; a press that is already pending stops the search at once.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
}

// Runs the search that `options` asks for, writing its results to standard
// output; the exit status.
int RunSearch(const SearchOptions& options, CodePage codePage) {
  if (!OpenStandardDescriptors()) return Failure("standard output", std::strerror(EBADF));
  const std::string dataDir = options.dataDir.empty() ? DefaultDataFolder() : options.dataDir;
  // The cache files name the user's folders: no one else is to read them.
  MakePrivateFolder(dataDir);
  static char stdoutBuffer[1 << 16];
  std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
  output.showProgress = isatty(STDERR_FILENO) != 0;

  InstallInterruptHandler();

  output.codePage = codePage;
  output.events = options.events;
  output.terminator = options.terminator;
  output.afterDays = options.afterDays;
  output.beforeDays = options.beforeDays;
  if (options.lines && !options.keyword.empty()) {
    output.hits = std::make_unique<KeywordHitFinder>(codePage, options.forms, options.insideDocuments);
    output.hits->SetKeepGoing([] { return interrupted == 0 && outputError == 0; });
    output.keyword = options.keyword;
    output.rules = options.criteria.keyword;
    output.insideDocuments = options.insideDocuments;
  }
  Tkopkuisou searcher(dataDir, codePage, options.forms);
  searcher.SearchInsideDocuments = options.insideDocuments;
  searcher.SearchInsideArchives = options.insideArchives;
  output.searcher = &searcher;
  searcher.SearchThreads = options.threads;
  searcher.Criteria = options.criteria;
  searcher.Heartbeat = CommandLineHeartbeat;
  const double startDays = CurrentClock().LocalNowDays();
  // Documents whose text could not be read are said once, whatever else
  // the search says; the results and the exit status stay as they are.
  const auto endProgress = [&searcher] {
    if (output.showProgress) std::fputs("\r\033[K", stderr);
    ReaderStartFailure unread = searcher.DocumentsUnread();
    if (unread.kind == ReaderStartFailure::kNone && output.hits) {
      unread = output.hits->Documents().Readings().FirstStartFailure();
    }
    if (unread.kind != ReaderStartFailure::kNone) {
      Failure("documents could not be read", ReaderStartFailureText(unread));
    }
  };
  try {
    searcher.Search(options.keyword, options.location, options.pattern, options.quick, CommandLineCallback);
  } catch (const LocationError& e) {
    WritePendingMembers();
    FlushOutput();
    endProgress();
    return Failure(options.location, e.Reason().empty() ? "cannot be listed as a folder" : e.Reason());
  } catch (const SearchError& e) {
    WritePendingMembers();
    FlushOutput();
    endProgress();
    return Failure(SearchErrorText(e), e.Reason());
  } catch (const std::exception& e) {
    WritePendingMembers();
    FlushOutput();
    endProgress();
    return Failure(e.what(), "");
  }
  WritePendingMembers();
  if (!FlushOutput()) {
    endProgress();
    return Failure("standard output", std::strerror(outputError));
  }
  endProgress();
  // What could not be searched is said, and changes no exit status: that
  // tells the results alone.
  for (const UnlistedFolder& folder : searcher.UnlistedFolders) {
    std::string line = "kopsou: " + TerminalSafeText(folder.path, codePage, SIZE_MAX);
    if (folder.error != 0) line += std::string(": ") + std::strerror(folder.error);
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // Archives not read to their end, one line each with the bound met; and
  // those whose encrypted members' content was passed over.
  for (const ArchiveNote& note : searcher.ArchiveNotes) {
    std::string line = "kopsou: " + TerminalSafeText(note.path, codePage, SIZE_MAX) + ": ";
    if (ArchiveCut(note.end)) {
      line += "archive not read to its end: " + ArchiveEndText(note.end);
      if (note.encryptedMembers > 0) line += "; ";
    }
    if (note.encryptedMembers > 0) {
      line += std::to_string(note.encryptedMembers) + " encrypted member" +
              (note.encryptedMembers > 1 ? "s" : "") + " not read";
    }
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // Ctrl-C is told apart from "none found", as a shell tells a command that
  // SIGINT ended.
  const int status = interrupted != 0 ? 130 : output.foundReports > 0 ? 0 : 1;
  if (output.showProgress) {
    const double seconds = ElapsedSeconds(startDays, CurrentClock().LocalNowDays());
    std::fprintf(stderr, "\r\033[KSearch finished: %ld file%s found in %.2f s\n", output.foundReports,
                 output.foundReports == 1 ? "" : "s", seconds);
  }
  return status;
}

}  // namespace

int RunCommandLineSearch(int argc, char** argv) {
  const CodePage codePage = ProcessCodePage();
  const ParsedSearchOptions parsed = ParseSearchOptions({argv, argv + argc}, codePage);
  if (!parsed.usageError.empty()) return UsageError(parsed.usageError);
  if (parsed.options.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  return RunSearch(parsed.options, codePage);
}

}  // namespace kop
