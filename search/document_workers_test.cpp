// Documents' text in a search with look-ahead workers and through the reader
// process (the probe, documents/test_reader_probe.cpp): the workers read
// documents with readers of their own, a document that met a limit is read
// once by any name, and a reader that cannot start is told after the
// search, never silently.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_tree.h"
#include "search/kopkuisou.h"

namespace kop {
namespace {

std::thread::id walkThread;
std::set<std::thread::id> hookThreads;
std::vector<std::string> found;
// Set for the heartbeat that holds the walk until the workers have read
// this many documents.
Tkopkuisou* heldSearcher = nullptr;
std::uint64_t holdUntilRead = 0;
bool held = false;

void Collect(const std::string& path, std::int32_t code, bool&) {
  hookThreads.insert(std::this_thread::get_id());
  if (code == scFound) found.push_back(path);
}

void Beat(bool&) {
  hookThreads.insert(std::this_thread::get_id());
  if (heldSearcher == nullptr || held) return;
  held = true;
  // The walk stands still at its first file: only the workers can read the
  // documents meanwhile. The guard ends a wait that would never end.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (heldSearcher->Documents().Readings().DocumentsRead() < holdUntilRead &&
         std::chrono::steady_clock::now() < guard) {
    sched_yield();
  }
}

class DocumentWorkers : public testing::Test {
 protected:
  void SetUp() override {
    walkThread = std::this_thread::get_id();
    hookThreads.clear();
    found.clear();
    heldSearcher = nullptr;
    holdUntilRead = 0;
    held = false;
    searcher.Documents().SetReaderProgram(KOPSOU_READER_PROBE);
    tree.Folder("data");
  }
  std::vector<std::string> Search(std::size_t threads) {
    found.clear();
    searcher.SearchThreads = threads;
    searcher.Search("needle", tree.Path("docs"), "*.docx;*.pdf;*.txt", false, Collect);
    std::sort(found.begin(), found.end());
    return found;
  }

  TempTree tree;
  Tkopkuisou searcher{tree.Path("data")};
};

TEST_F(DocumentWorkers, WorkersReadTheDocumentsAheadAndOnlyTheWalkReports) {
  std::vector<std::string> expected;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "docs/d" + std::to_string(i) + (i % 3 == 0 ? ".pdf" : ".docx");
    tree.File(name, i % 2 == 0 ? "holds" : "absent");
    if (i % 2 == 0) expected.push_back(tree.Path(name));
  }
  tree.File("docs/notes.txt", "a needle");
  expected.push_back(tree.Path("docs/notes.txt"));
  std::sort(expected.begin(), expected.end());

  searcher.Heartbeat = Beat;
  searcher.HeartbeatIntervalMilliseconds = 0;
  EXPECT_EQ(Search(1), expected);
  EXPECT_EQ(searcher.Documents().Readings().DocumentsRead(), 24u);

  heldSearcher = &searcher;
  holdUntilRead = 24;
  EXPECT_EQ(Search(4), expected);
  EXPECT_TRUE(held);
  // Each document read once: the walk takes a worker's answer for the text
  // as it takes one for the bytes.
  EXPECT_EQ(searcher.Documents().Readings().DocumentsRead(), 24u);
  EXPECT_EQ(searcher.DocumentsUnread().kind, ReaderStartFailure::kNone);
  EXPECT_EQ(hookThreads, std::set<std::thread::id>{walkThread});
}

TEST_F(DocumentWorkers, HardLinksAndCopiesOfADocumentThatMetALimitAreReadOnce) {
  ReaderLimits limits;
  limits.cpuSecondsPerDocument = 0.2;
  searcher.Documents().SetReaderLimits(limits);
  const std::string first = tree.File("docs/links/busy0.pdf", "spin");
  for (int i = 1; i < 20; ++i) {
    ASSERT_EQ(link(first.c_str(), tree.Path("docs/links/busy" + std::to_string(i) + ".pdf").c_str()), 0);
  }
  tree.File("docs/found.docx", "holds");
  const std::vector<std::string> expected = {tree.Path("docs/found.docx")};
  // Links: one identity, read once whichever thread comes to it.
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(Search(threads), expected);
    EXPECT_EQ(searcher.Documents().Readings().DocumentsRead(), 2u);
  }
  // Copies: the walk alone reads the first, and knows the others by their
  // bytes.
  std::filesystem::remove_all(tree.Path("docs/links"));
  for (int i = 0; i < 20; ++i) tree.File("docs/copies/busy" + std::to_string(i) + ".docx", "spin");
  EXPECT_EQ(Search(1), expected);
  EXPECT_EQ(searcher.Documents().Readings().DocumentsRead(), 2u);
}

TEST_F(DocumentWorkers, AReaderThatCannotStartIsToldAfterTheSearchWhichListsTheRest) {
  tree.File("docs/a.docx", "holds");
  tree.File("docs/sub/b.pdf", "holds");
  tree.File("docs/notes.txt", "needle");
  const std::vector<std::string> onlyText = {tree.Path("docs/notes.txt")};
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    searcher.Documents().SetReaderProgram("/no/such/reader");
    EXPECT_EQ(Search(threads), onlyText);
    const ReaderStartFailure failure = searcher.DocumentsUnread();
    EXPECT_EQ(failure.kind, ReaderStartFailure::kProgram);
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_EQ(failure.program, "/no/such/reader");
    // The next search starts afresh.
    searcher.Documents().SetReaderProgram(KOPSOU_READER_PROBE);
    EXPECT_EQ(Search(threads).size(), 3u);
    EXPECT_EQ(searcher.DocumentsUnread().kind, ReaderStartFailure::kNone);
  }
  // Without documents' text, no reader is needed.
  searcher.Documents().SetReaderProgram("/no/such/reader");
  searcher.SearchInsideDocuments = false;
  EXPECT_EQ(Search(4), onlyText);
  EXPECT_EQ(searcher.DocumentsUnread().kind, ReaderStartFailure::kNone);
}

}  // namespace
}  // namespace kop
