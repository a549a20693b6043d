// The search's side of the reader process: real documents through the real
// reader, and failures (a busy, crashing, greedy or forbidden reader) through
// the probe, which is the real reader with its document readers replaced by
// commands (documents/test_reader_probe.cpp).
#include "platform/document_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "documents/test_documents.h"
#include "platform/reader_channel.h"
#include "platform/reader_confinement.h"
#include "platform/test_child_process.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

std::string Docx(const std::string& text) {
  return test::ZipArchive(test::WordParts("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"));
}

// True while a process `pid` exists (a zombie included).
bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

class ReaderProcess : public testing::Test {
 protected:
  // A search through the real reader, or the probe.
  void UseReader(const char* program) {
    search.SetReaderProgram(program);
    search.SetKeyword("needle");
  }
  // A probe document: a file whose content is the probe's command.
  std::string Probe(const std::string& name, const std::string& command) {
    tree.File(name, command);
    return tree.Path(name);
  }

  TempTree tree;
  DocumentTextSearch search;
};

TEST_F(ReaderProcess, OneReaderReadsDocumentAfterDocumentOfEveryFormat) {
  UseReader(KOPSOU_READER);
  const std::string odfNs = "application/vnd.oasis.opendocument.";
  struct Case {
    const char* name;
    std::string content;
    bool holds;
  };
  const Case cases[] = {
      {"a.docx", Docx("a Needle here"), true},
      {"b.docx", Docx("nothing"), false},
      {"c.xlsx", test::ZipArchive(test::SpreadsheetParts("<si><t>needle</t></si>", "")), true},
      {"d.pptx", test::ZipArchive(test::PresentationParts({"<a:p><a:r><a:t>NEEDLE</a:t></a:r></a:p>"}, {})),
       true},
      {"e.odt",
       test::ZipArchive(test::OpenDocumentParts(odfNs + "text", "<office:text><text:p>needle</text:p></office:text>")),
       true},
      {"f.pdf", test::PdfDocument({"first", "the needle on page two"}), true},
      {"g.pdf", test::PdfDocument({"年度报告"}), false},
      {"h.pdf", "%PDF-1.4 broken", false},
      {"i.docx", "no archive", false},
      {"j.txt", "needle", false},  // no document format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.File(c.name, c.content);
    EXPECT_EQ(search.DocumentHolds(tree.Path(c.name)), c.holds);
  }
  // A new keyword goes to the same reader, a long one in pieces.
  search.SetKeyword("年度");
  EXPECT_TRUE(search.DocumentHolds(tree.Path("g.pdf")));
  EXPECT_FALSE(search.DocumentHolds(tree.Path("a.docx")));
  const std::string longKeyword = std::string(70000, 'k') + " needle";
  tree.File("long.docx", Docx(std::string(70000, 'K') + " needle"));
  search.SetKeyword(longKeyword);
  EXPECT_TRUE(search.DocumentHolds(tree.Path("long.docx")));
  search.SetKeyword(longKeyword.substr(1) + "s");
  EXPECT_FALSE(search.DocumentHolds(tree.Path("long.docx")));
  // One that differs in its first piece alone.
  search.SetKeyword("q" + longKeyword);
  EXPECT_FALSE(search.DocumentHolds(tree.Path("long.docx")));
  EXPECT_EQ(search.ReaderStarts(), 1);
  EXPECT_NE(search.ReaderProcessId(), 0);
  EXPECT_EQ(search.LastReaderEndSignal(), 0);
}

TEST_F(ReaderProcess, HitsComeWithTheirPageOrParagraphAndStopAtTheBound) {
  UseReader(KOPSOU_READER);
  const auto para = [](const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; };
  tree.File("a.pdf", test::PdfDocument({"first", "the Needle on page two"}));
  tree.File("cells.docx",
            test::ZipArchive(test::WordParts("<w:tbl><w:tr><w:tc>" + para("cell one") + "</w:tc><w:tc>" +
                                             para("a needle cell") + "</w:tc></w:tr></w:tbl>")));
  std::string many;
  for (int i = 1; i <= 600; ++i) many += para("needle " + std::to_string(i));
  tree.File("many.docx", test::ZipArchive(test::WordParts(many)));
  tree.File("none.docx", Docx("nothing"));
  std::vector<DocumentHit> hits;
  bool cut = true;
  ASSERT_TRUE(search.DocumentHits(tree.Path("a.pdf"), &hits, &cut));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].page, 2);
  EXPECT_EQ(hits[0].text, "the Needle on page two");
  EXPECT_EQ(hits[0].text.substr(hits[0].spanBegin, hits[0].spanEnd - hits[0].spanBegin), "Needle");
  EXPECT_FALSE(cut);
  ASSERT_TRUE(search.DocumentHits(tree.Path("cells.docx"), &hits, &cut));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].page, 0);
  EXPECT_EQ(hits[0].paragraph, 2u);
  EXPECT_EQ(hits[0].text, "a needle cell");
  ASSERT_TRUE(search.DocumentHits(tree.Path("many.docx"), &hits, &cut));
  EXPECT_TRUE(cut);
  ASSERT_EQ(hits.size(), kMaxDocumentHits);
  EXPECT_EQ(hits.back().paragraph, kMaxDocumentHits);
  EXPECT_EQ(hits.back().text, "needle 500");
  EXPECT_FALSE(search.DocumentHits(tree.Path("none.docx"), &hits, &cut));
  EXPECT_TRUE(hits.empty());
  EXPECT_FALSE(search.DocumentHits(tree.Path("missing.docx"), &hits, &cut));
  // The same reader answers the search's test after hits.
  EXPECT_TRUE(search.DocumentHolds(tree.Path("cells.docx")));
  EXPECT_EQ(search.ReaderStarts(), 1);
}

// The reader gives up opening files before it reads a document: the
// Unicode tables of letter case and of word characters are loaded first.
TEST_F(ReaderProcess, LetterCaseBeyondAsciiIsIgnoredInTheReaderToo) {
  UseReader(KOPSOU_READER);
  tree.File("a.docx", Docx("Ärger über Ölpreise"));
  search.SetKeyword("ärger");
  EXPECT_TRUE(search.DocumentHolds(tree.Path("a.docx")));
  search.SetKeyword("ÖLPREISE");
  EXPECT_TRUE(search.DocumentHolds(tree.Path("a.docx")));
  // A letter of another script is part of a word.
  search.SetKeyword("ber", TextRules{.wholeWord = true});
  EXPECT_FALSE(search.DocumentHolds(tree.Path("a.docx")));
}

// The keyword's rules go to the reader with it; a change of rules alone
// reaches the same reader.
TEST_F(ReaderProcess, TheRulesGoToTheReaderWithTheKeyword) {
  UseReader(KOPSOU_READER);
  tree.File("a.docx", Docx("the Needle, needles"));
  tree.File("b.docx", Docx("NEEDLES ONLY"));
  struct Case {
    const char* name;
    std::string keyword;
    TextRules rules;
    bool a;
    bool b;
  };
  const Case cases[] = {
      {"no rule", "needle", {}, true, true},
      {"whole word", "needle", {.wholeWord = true}, true, false},
      {"letter case", "needle", {.matchCase = true}, true, false},
      {"letter case and whole word", "needle", {.wholeWord = true, .matchCase = true}, false, false},
      {"a pattern", "^needles", {.regex = true}, false, true},
      {"a pattern in its letter case", "N[a-z]+", {.matchCase = true, .regex = true}, true, false},
      {"a pattern that does not compile", "(needle", {.regex = true}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    search.SetKeyword(c.keyword, c.rules);
    EXPECT_EQ(search.DocumentHolds(tree.Path("a.docx")), c.a);
    EXPECT_EQ(search.DocumentHolds(tree.Path("b.docx")), c.b);
  }
  search.SetKeyword("need\\w+", TextRules{.wholeWord = true, .regex = true});
  std::vector<DocumentHit> hits;
  bool cut = true;
  ASSERT_TRUE(search.DocumentHits(tree.Path("a.docx"), &hits, &cut));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].text.substr(hits[0].spanBegin, hits[0].spanEnd - hits[0].spanBegin), "Needle");
  EXPECT_EQ(hits[1].text.substr(hits[1].spanBegin, hits[1].spanEnd - hits[1].spanBegin), "needles");
  EXPECT_EQ(search.ReaderStarts(), 1);
}

TEST_F(ReaderProcess, HitsOfAPdfThatKeepsTheReaderBusyAreCutOffByTheProcessorBudget) {
  UseReader(KOPSOU_READER);
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 0.5;
  search.SetReaderLimits(limits);
  tree.File("busy.pdf", test::RepeatedContentsPdf(test::kDrawnPaths, 100000, 18000, 1));
  std::vector<DocumentHit> hits;
  bool cut = false;
  EXPECT_FALSE(search.DocumentHits(tree.Path("busy.pdf"), &hits, &cut));
  EXPECT_EQ(search.LastReaderEndSignal(), SIGKILL);
  EXPECT_TRUE(hits.empty());
}

TEST_F(ReaderProcess, AReaderWithoutHitsAnswersNoneAndGoesOn) {
  UseReader(KOPSOU_READER_PROBE);
  std::vector<DocumentHit> hits;
  bool cut = false;
  EXPECT_FALSE(search.DocumentHits(Probe("a.docx", "holds"), &hits, &cut));
  EXPECT_TRUE(search.DocumentHolds(tree.Path("a.docx")));
  EXPECT_EQ(search.ReaderStarts(), 1);
}

TEST_F(ReaderProcess, NoReaderStartsWithoutADocumentToRead) {
  UseReader(KOPSOU_READER);
  tree.File("notes.txt", "needle");
  tree.File("empty.docx", "");
  EXPECT_FALSE(search.DocumentHolds(tree.Path("notes.txt")));
  EXPECT_FALSE(search.DocumentHolds(tree.Path("missing.docx")));
  search.SetKeyword("");
  EXPECT_FALSE(search.DocumentHolds(tree.Path("empty.docx")));
  EXPECT_EQ(search.ReaderStarts(), 0);
}

TEST_F(ReaderProcess, AFifoOrADeviceAtADocumentsNameIsNeverOpenedNorHandedOver) {
  UseReader(KOPSOU_READER);
  tree.Fifo("pipe.pdf");
  tree.Fifo("pipe.docx");
  tree.Link("zero.pdf", "/dev/zero");
  tree.Link("tty.docx", "/dev/tty");
  // A FIFO opened for reading would wait for a writer for good: in a child,
  // so that a wait ends the child and fails the test instead of hanging it.
  const test::ChildRun run = test::RunInChild([&] {
    int held = 0;
    for (const char* name : {"pipe.pdf", "pipe.docx", "zero.pdf", "tty.docx"}) {
      held += search.DocumentHolds(tree.Path(name)) ? 1 : 0;
    }
    return held * 10 + search.ReaderStarts();
  });
  EXPECT_EQ(run.status, 0);
}

TEST_F(ReaderProcess, AHeartbeatThatSaysStopKillsTheBusyReaderAtOnce) {
  UseReader(KOPSOU_READER_PROBE);
  const std::string busy = Probe("busy.pdf", "spin");
  const std::string found = Probe("found.docx", "holds");
  for (const int stopAt : {1, 3}) {
    SCOPED_TRACE(stopAt);
    search.SetHeartbeat(nullptr);
    ASSERT_TRUE(search.DocumentHolds(found));
    const pid_t reader = search.ReaderProcessId();
    int calls = 0;
    search.SetHeartbeat([&] { return ++calls < stopAt; });
    EXPECT_FALSE(search.DocumentHolds(busy));
    EXPECT_EQ(calls, stopAt);
    EXPECT_EQ(search.ReaderProcessId(), 0);
    EXPECT_FALSE(ProcessExists(reader));
    EXPECT_EQ(search.LastReaderEndSignal(), SIGKILL);
  }
  // The next document gets a fresh reader.
  search.SetHeartbeat(nullptr);
  EXPECT_TRUE(search.DocumentHolds(found));
  EXPECT_EQ(search.ReaderStarts(), 3);
}

TEST_F(ReaderProcess, ADocumentAskedForFromWithinTheHeartbeatIsNotRead) {
  UseReader(KOPSOU_READER_PROBE);
  const std::string found = Probe("found.docx", "holds");
  int calls = 0;
  bool nested = true;
  search.SetHeartbeat([&] {
    nested = search.DocumentHolds(found);
    return ++calls < 3;
  });
  EXPECT_FALSE(search.DocumentHolds(Probe("busy.docx", "spin")));
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(nested);
  search.SetHeartbeat(nullptr);
  EXPECT_TRUE(search.DocumentHolds(found));
}

TEST_F(ReaderProcess, AReaderOverItsProcessorBudgetIsKilledAndTheSearchGoesOn) {
  UseReader(KOPSOU_READER_PROBE);
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 0.2;
  search.SetReaderLimits(limits);
  int calls = 0;
  search.SetHeartbeat([&] { return ++calls > 0; });
  EXPECT_FALSE(search.DocumentHolds(Probe("busy.docx", "spin")));
  EXPECT_GT(calls, 0);
  EXPECT_EQ(search.LastReaderEndSignal(), SIGKILL);
  EXPECT_EQ(search.ReaderProcessId(), 0);
  EXPECT_TRUE(search.DocumentHolds(Probe("found.docx", "holds")));
  EXPECT_EQ(search.ReaderStarts(), 2);
}

// The budget is each document's own: a reader that has spent more than it
// on the documents before reads the next one all the same.
TEST_F(ReaderProcess, TheProcessorBudgetIsCountedForEachDocumentOfOneReaderAlone) {
  UseReader(KOPSOU_READER_PROBE);
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 0.4;
  search.SetReaderLimits(limits);
  const std::string burns = Probe("burns.docx", "burn 250");
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(search.DocumentHolds(burns));
  }
  EXPECT_EQ(search.ReaderStarts(), 1);
  EXPECT_EQ(search.LastReaderEndSignal(), 0);
  // And a document over its own budget is still cut off.
  EXPECT_FALSE(search.DocumentHolds(Probe("busy.docx", "spin")));
  EXPECT_EQ(search.LastReaderEndSignal(), SIGKILL);
  EXPECT_TRUE(search.DocumentHolds(burns));
  EXPECT_EQ(search.ReaderStarts(), 2);
}

TEST_F(ReaderProcess, AReaderThatDiesMidDocumentCostsThatDocumentAlone) {
  UseReader(KOPSOU_READER_PROBE);
  const std::string found = Probe("found.pdf", "holds");
  const std::string absent = Probe("absent.pdf", "absent");
  struct Case {
    const char* name;
    std::string command;
    int endSignal;
  };
  const Case cases[] = {
      {"aborts", "crash", SIGABRT},
      {"killed from outside", "spin", SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(search.DocumentHolds(absent));
    const int starts = search.ReaderStarts();
    // The heartbeat stands in for whoever kills the reader mid-document.
    search.SetHeartbeat([&] {
      kill(search.ReaderProcessId(), SIGKILL);
      return true;
    });
    EXPECT_FALSE(search.DocumentHolds(Probe("dies.pdf", c.command)));
    EXPECT_EQ(search.LastReaderEndSignal(), c.endSignal);
    EXPECT_EQ(search.ReaderProcessId(), 0);
    search.SetHeartbeat(nullptr);
    EXPECT_TRUE(search.DocumentHolds(found));
    EXPECT_EQ(search.ReaderStarts(), starts + 1);
  }
}

TEST_F(ReaderProcess, AReaderKilledWhileItWaitsIsReplacedForTheNextDocument) {
  UseReader(KOPSOU_READER_PROBE);
  const std::string found = Probe("found.docx", "holds");
  ASSERT_TRUE(search.DocumentHolds(found));
  const pid_t reader = search.ReaderProcessId();
  ASSERT_EQ(kill(reader, SIGKILL), 0);
  // Until it has ended (a zombie, its socket closed), which the search side
  // does not wait for.
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(reader) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    ASSERT_NE(nameEnd, std::string::npos);
    if (line.compare(nameEnd + 1, 3, " Z ") == 0) break;
    sched_yield();
  }
  EXPECT_TRUE(search.DocumentHolds(found));
  EXPECT_EQ(search.LastReaderEndSignal(), SIGKILL);
  EXPECT_EQ(search.ReaderStarts(), 2);
}

TEST_F(ReaderProcess, TheReaderCannotAllocatePastItsAddressSpace) {
#ifdef KOPSOU_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory rules out an address-space limit";
#endif
  UseReader(KOPSOU_READER_PROBE);
  ReaderLimits limits;
  limits.addressSpaceBytes = 256u << 20;
  search.SetReaderLimits(limits);
  EXPECT_TRUE(search.DocumentHolds(Probe("small.docx", "allocate 64")));
  EXPECT_FALSE(search.DocumentHolds(Probe("large.docx", "allocate 300")));
  // The allocation failed inside the reader, which answered and lives on.
  EXPECT_TRUE(search.DocumentHolds(Probe("small.docx", "allocate 64")));
  EXPECT_EQ(search.ReaderStarts(), 1);
}

// The limits the program runs with, as a search that sets none has them:
// half a gibibyte of address space; a document that takes over half a
// second of processor time is well within its budget.
TEST_F(ReaderProcess, TheShippedLimitsRefuseMoreThanHalfAGibibyteAndReadWellUnderIt) {
#ifdef KOPSOU_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory rules out an address-space limit";
#endif
  UseReader(KOPSOU_READER_PROBE);
  EXPECT_TRUE(search.DocumentHolds(Probe("under.docx", "allocate 256")));
  EXPECT_FALSE(search.DocumentHolds(Probe("over.docx", "allocate 520")));
  EXPECT_TRUE(search.DocumentHolds(Probe("burns.docx", "burn 600")));
  EXPECT_TRUE(search.DocumentHolds(tree.Path("under.docx")));
  // Refused inside the reader, which answered and lives on.
  EXPECT_EQ(search.ReaderStarts(), 1);
  EXPECT_EQ(search.LastReaderEndSignal(), 0);
}

TEST_F(ReaderProcess, APdfLargerThanTheAddressSpaceGetsAReaderWithRoomForIt) {
#ifdef KOPSOU_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory rules out an address-space limit";
#endif
  UseReader(KOPSOU_READER);
  ReaderLimits limits;
  limits.addressSpaceBytes = 64u << 20;
  search.SetReaderLimits(limits);
  tree.File("small.docx", Docx("needle"));
  // 100 MB of comment after the end: Poppler maps it all and finds the
  // objects by scanning.
  tree.File("large.pdf", test::PdfDocument({"needle"}) + "%" + std::string(100u << 20, ' ') + "\n");
  EXPECT_TRUE(search.DocumentHolds(tree.Path("small.docx")));
  EXPECT_TRUE(search.DocumentHolds(tree.Path("large.pdf")));
  EXPECT_EQ(search.ReaderStarts(), 2);
  // And back to a reader of the limit.
  EXPECT_TRUE(search.DocumentHolds(tree.Path("small.docx")));
  EXPECT_EQ(search.ReaderStarts(), 3);
}

TEST_F(ReaderProcess, AReaderLeftHoldingMemoryAfterADocumentIsReplaced) {
  UseReader(KOPSOU_READER_PROBE);
  const std::string found = Probe("found.docx", "holds");
  ASSERT_TRUE(search.DocumentHolds(found));
  const pid_t reader = search.ReaderProcessId();
  // The answer still counts; the reader ends after it.
  EXPECT_TRUE(search.DocumentHolds(Probe("leaks.docx", "keep 200")));
  EXPECT_EQ(search.ReaderProcessId(), 0);
  EXPECT_FALSE(ProcessExists(reader));
  EXPECT_TRUE(search.DocumentHolds(found));
  EXPECT_EQ(search.ReaderStarts(), 2);
}

TEST_F(ReaderProcess, TheFilterKillsTheReaderForAForbiddenCallAndRefusesEveryPath) {
  UseReader(KOPSOU_READER_PROBE);
  tree.File("readable.txt", "anyone may read this");
  const std::string found = Probe("found.docx", "holds");
  // Paths cannot be opened, though the file is readable.
  ASSERT_TRUE(search.DocumentHolds(found));
  EXPECT_FALSE(search.DocumentHolds(Probe("open.docx", "open " + tree.Path("readable.txt"))));
  EXPECT_EQ(search.ReaderStarts(), 1);
  int starts = 1;
  for (const char* command : {"socket", "fork", "exec"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(search.DocumentHolds(Probe(std::string("forbidden-") + command + ".docx", command)));
    EXPECT_EQ(search.LastReaderEndSignal(), SIGSYS);
    EXPECT_TRUE(search.DocumentHolds(found));
    EXPECT_EQ(search.ReaderStarts(), ++starts);
  }
}

// Descriptors the search holds without close-on-exec (as a shell hands on
// `7>>log 9<>file`) never reach the reader: seen from outside, it holds its
// channel and the null device alone.
TEST_F(ReaderProcess, TheReaderHoldsItsChannelAndTheNullDeviceAlone) {
  UseReader(KOPSOU_READER_PROBE);
  // Above the channel's number, which the reader gets anew.
  const int opened = open(tree.File("inherited.log").c_str(), O_RDWR | O_APPEND);
  ASSERT_GE(opened, 0);
  const int inherited = fcntl(opened, F_DUPFD, 9);
  const int high = fcntl(opened, F_DUPFD, 40);
  close(opened);
  ASSERT_GE(inherited, 9);
  ASSERT_GE(high, 40);
  ASSERT_TRUE(search.DocumentHolds(Probe("found.docx", "holds")));
  std::map<int, std::string> held;
  const std::string folder = "/proc/" + std::to_string(search.ReaderProcessId()) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    held[std::stoi(entry.path().filename().string())] = std::filesystem::read_symlink(entry.path()).string();
  }
  ASSERT_EQ(held.size(), 5u);
  EXPECT_EQ(held[0], "/dev/null");
  EXPECT_EQ(held[1], "/dev/null");
  EXPECT_TRUE(held.count(2));  // the null device, or a sanitized build's findings
  EXPECT_EQ(held[3].rfind("socket:", 0), 0u) << held[3];
  // Its own file in memory, for the documents among an archive's members.
  EXPECT_EQ(held[4].rfind("/memfd:kopsou-member", 0), 0u) << held[4];
  // From inside: the numbers are not open there.
  for (const int fd : {inherited, high}) {
    SCOPED_TRACE(fd);
    EXPECT_FALSE(search.DocumentHolds(Probe("held.docx", "held " + std::to_string(fd))));
    EXPECT_FALSE(search.DocumentHolds(Probe("write.docx", "write " + std::to_string(fd))));
  }
  // The file in memory is resized and written through a mapping alone.
  EXPECT_FALSE(search.DocumentHolds(Probe("memory.docx", "write 4")));
  close(high);
  close(inherited);
  EXPECT_EQ(std::filesystem::file_size(tree.Path("inherited.log")), 0u);
}

// A reader taken over by a hostile document writes and sends on its channel
// alone, and learns nothing of any path: not by opening it, nor by asking
// for its owner, size and times. The refusals leave the reader running.
TEST_F(ReaderProcess, TheReaderWritesOnlyToItsChannelAndLooksUpNoPath) {
  UseReader(KOPSOU_READER_PROBE);
  const std::string readable = tree.File("readable.txt", "anyone may read this");
  struct Case {
    std::string command;
    bool holds;
  };
  const Case cases[] = {
      {"size", true},     // the document's own facts
      {"held 1", true},   // standard output, on the null device
      {"write 1", false},
      {"open " + readable, false},
      {"stat " + readable, false},
      {"stat " + tree.Root(), false},
      {"stat /", false},
      {"stat-at-document " + readable, false},
      {"stat-at-document /", false},
      {"size", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(search.DocumentHolds(Probe("probe.docx", c.command)), c.holds);
  }
  EXPECT_EQ(search.ReaderStarts(), 1);
  EXPECT_EQ(search.LastReaderEndSignal(), 0);
}

// The file-system lockout on its own, where the kernel offers it: nothing
// below the root can be opened, listed or made, though the files are
// readable and the folders writable.
TEST(ReaderConfinement, TheFileSystemLockoutRefusesEveryFileAndFolder) {
  TempTree tree;
  const std::string readable = tree.File("readable.txt", "anyone may read this");
  const test::ChildRun run = test::RunInChild([&] {
    const FileLockout lockout = LockOutOfFiles();
    if (lockout == FileLockout::kNotOffered) return 77;
    if (lockout != FileLockout::kLocked) return 1;
    const auto refused = [](int fd) {
      if (fd >= 0) close(fd);
      return fd < 0 && errno == EACCES;
    };
    if (!refused(open(readable.c_str(), O_RDONLY | O_CLOEXEC))) return 2;
    if (!refused(open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) return 3;
    if (!refused(open(tree.Path("made.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644))) return 4;
    if (!refused(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) return 5;
    if (mkdir(tree.Path("made").c_str(), 0755) == 0 || errno != EACCES) return 6;
    return 0;
  });
  if (run.status == 77) GTEST_SKIP() << "the kernel offers no Landlock";
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(std::filesystem::exists(tree.Path("made.txt")));
}

// What the reader did when started by hand, as the search starts it, with
// standard error to a pipe.
struct ReaderByHand {
  int answer = -2;  // to the one document; -2 when none came
  std::string said;  // on standard error
  int status = -1;   // its exit status; -1 when a signal ended it
};

// Starts the probe reader with its channel at kReaderChannelFd and this
// process as the search, hands it `document` (a probe command in a .docx),
// closes the channel and collects it. `hideLandlock`: as on a kernel
// without Landlock, whose calls fail with ENOSYS.
ReaderByHand RunProbeReaderByHand(const std::string& document, bool hideLandlock) {
  ReaderByHand run;
  int ends[2];
  int errors[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return run;
  if (pipe2(errors, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(ends[1], kReaderChannelFd) < 0 || fcntl(kReaderChannelFd, F_SETFD, 0) != 0) _exit(126);
    if (dup2(errors[1], STDERR_FILENO) < 0) _exit(126);
    if (hideLandlock) {
      scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
      if (filter == nullptr ||
          seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SYS_landlock_create_ruleset, 0) != 0 ||
          seccomp_load(filter) != 0) {
        _exit(126);
      }
    }
    const std::string search = std::to_string(getppid());
    execl(KOPSOU_READER_PROBE, KOPSOU_READER_PROBE, search.c_str(), "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  close(errors[1]);
  const auto await = [&](ReaderMessage::Kind kind) {
    ReaderMessage message;
    for (;;) {
      if (!ReceiveReaderMessage(ends[0], &message)) return false;
      if (message.kind == kind) {
        if (kind == ReaderMessage::kAnswer) run.answer = message.answer;
        return true;
      }
      pollfd channel = {ends[0], POLLIN, 0};
      if (poll(&channel, 1, test::kChildGuardSeconds * 1000) <= 0) return false;
    }
  };
  if (pid > 0 && await(ReaderMessage::kReady) && SendKeyword(ends[0], "needle")) {
    const int fd = open(document.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && SendDocument(ends[0], fd, static_cast<int>(DocumentFormat::kWordprocessing))) {
      await(ReaderMessage::kAnswer);
    }
    if (fd >= 0) close(fd);
  }
  close(ends[0]);
  char buffer[512];
  for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) run.said.append(buffer, got);
  close(errors[0]);
  if (pid > 0) run.status = test::WaitWithGuard(pid);
  return run;
}

// Where the kernel has no Landlock the reader says so once, and reads under
// its filter alone, which still keeps every path out of reach.
TEST(ReaderConfinement, WithoutLandlockTheReaderSaysSoOnceAndReadsUnderItsFilter) {
  TempTree tree;
  const std::string readable = tree.File("readable.txt", "anyone may read this");
  const std::string holds = tree.File("holds.docx", "holds");
  const std::string open = tree.File("open.docx", "open " + readable);
  const bool offered =
      test::RunInChild([] { return LockOutOfFiles() == FileLockout::kNotOffered ? 1 : 0; }).status == 0;
  const std::string notice =
      "kopsou-reader: this kernel offers no Landlock; only the system-call filter keeps files out of reach\n";
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "without Landlock" : "as the kernel is");
    const ReaderByHand found = RunProbeReaderByHand(holds, hidden);
    EXPECT_EQ(found.answer, kAnswerHolds);
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.said, hidden || !offered ? notice : "");
    EXPECT_EQ(RunProbeReaderByHand(open, hidden).answer, kAnswerNotHeld);
  }
}

TEST_F(ReaderProcess, AReaderThatCannotStartIsTriedForEachDocumentAndTheFirstReasonIsKept) {
  tree.File("a.docx", Docx("needle"));
  tree.File("b.docx", Docx("needle"));
  tree.File("c.pdf", test::PdfDocument({"needle"}));
  tree.File("d.docx", Docx("needle"));
  const std::string plain = tree.File("bin/plain-file", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string program;
    ReaderStartFailure::Kind kind;
    int error;
    int exitStatus;
    int starts;  // processes started for the four documents
    std::string text;
  };
  const Case cases[] = {
      // Each document tries anew: the next one may well start.
      {"ends at once", "/bin/false", ReaderStartFailure::kEnded, 0, 1, 4,
       "the document reader ended before it was ready (exit status 1)"},
      // A program that cannot be run is tried once.
      {"missing", "/no/such/reader", ReaderStartFailure::kProgram, ENOENT, 0, 0,
       "/no/such/reader: No such file or directory"},
      {"not executable", plain, ReaderStartFailure::kProgram, EACCES, 0, 0, plain + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentTextSearch failing;
    failing.SetReaderProgram(c.program);
    failing.SetKeyword("needle");
    EXPECT_EQ(failing.Readings().FirstStartFailure().kind, ReaderStartFailure::kNone);
    for (const char* name : {"a.docx", "b.docx", "c.pdf", "d.docx"}) {
      EXPECT_FALSE(failing.DocumentHolds(tree.Path(name)));
    }
    EXPECT_EQ(failing.ReaderStarts(), c.starts);
    const ReaderStartFailure failure = failing.Readings().FirstStartFailure();
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.error, c.error);
    EXPECT_EQ(failure.exitStatus, c.exitStatus);
    EXPECT_EQ(failure.signal, 0);
    EXPECT_EQ(failure.program, c.program);
    EXPECT_EQ(ReaderStartFailureText(failure), c.text);
    EXPECT_EQ(failing.Readings().DocumentsRead(), 0u);
    // A reader that starts reads the next document; the first failure is
    // kept until the readings are cleared, when a program is tried anew.
    failing.SetReaderProgram(KOPSOU_READER);
    EXPECT_TRUE(failing.DocumentHolds(tree.Path("a.docx")));
    EXPECT_EQ(failing.Readings().FirstStartFailure().kind, c.kind);
    failing.Readings().Clear();
    EXPECT_EQ(failing.Readings().FirstStartFailure().kind, ReaderStartFailure::kNone);
    failing.SetReaderProgram(c.program);
    EXPECT_FALSE(failing.DocumentHolds(tree.Path("b.docx")));
    EXPECT_EQ(failing.Readings().FirstStartFailure().kind, c.kind);
  }
}

// The search's own hard limit on its address space is lower than the
// reader's: the reader reads within it.
TEST_F(ReaderProcess, AHardAddressSpaceLimitBelowTheReadersIsKeptNotFatal) {
#ifdef KOPSOU_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory rules out an address-space limit";
#endif
  UseReader(KOPSOU_READER_PROBE);
  const std::string small = Probe("small.docx", "allocate 64");
  const std::string large = Probe("large.docx", "allocate 300");
  const test::ChildRun run = test::RunInChild([&] {
    const rlimit space = {256u << 20, 256u << 20};
    if (setrlimit(RLIMIT_AS, &space) != 0) return 100;
    int result = 0;
    if (!search.DocumentHolds(small)) result |= 1;
    // More than the hard limit leaves: the reader's allocation fails.
    if (search.DocumentHolds(large)) result |= 2;
    if (search.Readings().FirstStartFailure().kind != ReaderStartFailure::kNone) result |= 4;
    if (search.ReaderStarts() != 1) result |= 8;
    return result;
  });
  EXPECT_EQ(run.status, 0);
}

TEST_F(ReaderProcess, ADocumentThatMetALimitIsNotReadAgainByAnotherNameNorAsACopy) {
  UseReader(KOPSOU_READER_PROBE);
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 0.2;
  search.SetReaderLimits(limits);
  const std::string busy = Probe("busy.docx", "spin");
  ASSERT_EQ(link(busy.c_str(), tree.Path("link.docx").c_str()), 0);
  Probe("copy.pdf", "spin");
  Probe("other.docx", "spin\n");  // the same command in other bytes
  const std::string crash = Probe("crash.docx", "crash");
  ASSERT_EQ(link(crash.c_str(), tree.Path("crash-link.docx").c_str()), 0);
  const std::string absent = Probe("absent.docx", "absent");
  ASSERT_EQ(link(absent.c_str(), tree.Path("absent-link.docx").c_str()), 0);
  struct Step {
    const char* name;
    // Documents handed to a reader so far, for its test and for its hits.
    std::uint64_t read;
  };
  const Step steps[] = {
      {"busy.docx", 1},  {"link.docx", 1},       {"busy.docx", 1}, {"copy.pdf", 1}, {"other.docx", 2},
      {"crash.docx", 3}, {"crash-link.docx", 3},
      // A document that met no limit is read as often as it is asked for.
      {"absent.docx", 5}, {"absent-link.docx", 7},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_FALSE(search.DocumentHolds(tree.Path(step.name)));
    std::vector<DocumentHit> hits;
    bool cut = false;
    EXPECT_FALSE(search.DocumentHits(tree.Path(step.name), &hits, &cut));
    EXPECT_EQ(search.Readings().DocumentsRead(), step.read);
  }
  // Rewritten, it is another document.
  Probe("busy.docx", "absent");
  EXPECT_FALSE(search.DocumentHolds(busy));
  EXPECT_EQ(search.Readings().DocumentsRead(), 8u);
  // A new search forgets.
  search.Readings().Clear();
  EXPECT_FALSE(search.DocumentHolds(tree.Path("copy.pdf")));
  EXPECT_EQ(search.Readings().DocumentsRead(), 1u);
  EXPECT_EQ(search.LastReaderEndSignal(), SIGKILL);
}

TEST_F(ReaderProcess, SiblingsOnTwoThreadsReadADocumentThatMetALimitOnce) {
  UseReader(KOPSOU_READER_PROBE);
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 0.2;
  search.SetReaderLimits(limits);
  search.Readings().SetReadersAtOnce(2);
  const std::string busy = Probe("busy.docx", "spin");
  ASSERT_EQ(link(busy.c_str(), tree.Path("link.docx").c_str()), 0);
  const std::unique_ptr<DocumentTextSearch> sibling = search.Sibling();
  // Whichever comes first reads it; the other waits for its end and passes
  // it by, or finds it passed by already.
  bool siblingHolds = true;
  std::thread other([&] { siblingHolds = sibling->DocumentHolds(tree.Path("link.docx")); });
  EXPECT_FALSE(search.DocumentHolds(busy));
  other.join();
  EXPECT_FALSE(siblingHolds);
  EXPECT_EQ(search.Readings().DocumentsRead(), 1u);
  EXPECT_EQ(search.ReaderStarts() + sibling->ReaderStarts(), 1);
  // The sibling reads with the same keyword, limits and program.
  EXPECT_TRUE(sibling->DocumentHolds(Probe("found.docx", "holds")));
  EXPECT_EQ(sibling->Readings().DocumentsRead(), 2u);
}

// The hostile documents through the real reader: each is passed by within
// the limits, and the search goes on with the next document.
TEST_F(ReaderProcess, HostileDocumentsArePassedByWithinTheLimits) {
  UseReader(KOPSOU_READER);
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 2;
  search.SetReaderLimits(limits);
  tree.File("found.docx", Docx("needle"));
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"nested-states.pdf", test::NestedStatesPdf(2000000)},
      {"repeated-contents.pdf", test::RepeatedContentsPdf(test::kDrawnText, 100000, 18000, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.File(c.name, c.content);
    ASSERT_TRUE(search.DocumentHolds(tree.Path("found.docx")));
    const int starts = search.ReaderStarts();
    EXPECT_FALSE(search.DocumentHolds(tree.Path(c.name)));
    // Out of memory (leaving its memory used) or of time: the reader is gone
    // either way, and a fresh one reads the next document.
    EXPECT_EQ(search.ReaderProcessId(), 0);
    EXPECT_TRUE(search.DocumentHolds(tree.Path("found.docx")));
    EXPECT_EQ(search.ReaderStarts(), starts + 1);
  }
}

TEST_F(ReaderProcess, APdfThatKeepsTheReaderBusyIsCutOffByTheProcessorBudget) {
  UseReader(KOPSOU_READER);
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 0.5;
  search.SetReaderLimits(limits);
  // Minutes of drawing in little memory.
  tree.File("busy.pdf", test::RepeatedContentsPdf(test::kDrawnPaths, 100000, 18000, 1));
  tree.File("found.pdf", test::PdfDocument({"needle"}));
  EXPECT_FALSE(search.DocumentHolds(tree.Path("busy.pdf")));
  EXPECT_EQ(search.LastReaderEndSignal(), SIGKILL);
  EXPECT_TRUE(search.DocumentHolds(tree.Path("found.pdf")));
  EXPECT_EQ(search.ReaderStarts(), 2);
}

TEST_F(ReaderProcess, AFiftyMegabyteAttributeIsPassedByWellWithinTheBudget) {
  UseReader(KOPSOU_READER);
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 2;
  search.SetReaderLimits(limits);
  tree.File("long.docx", test::WordDocumentWithLongAttribute(50u << 20));
  tree.File("found.docx", Docx("needle"));
  search.SetKeyword("after the attribute");
  EXPECT_FALSE(search.DocumentHolds(tree.Path("long.docx")));
  search.SetKeyword("needle");
  EXPECT_TRUE(search.DocumentHolds(tree.Path("found.docx")));
  // Read to its bound and answered: the reader was neither killed nor
  // restarted.
  EXPECT_EQ(search.ReaderStarts(), 1);
  EXPECT_EQ(search.LastReaderEndSignal(), 0);
}

}  // namespace
}  // namespace kop
