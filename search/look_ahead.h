// Look-ahead workers behind the one-thread walk: they list the folders the
// walk is about to enter and test the files of the type it is about to meet,
// and hand the results over when the walk asks for them. Workers never
// report, never write and open nothing but folders to list and regular files
// to read. What they hold is bounded: a window of folders listed ahead with
// their entries, one descriptor per worker at a time. The walk decides
// everything it reports; where a worker has not done the work (or failed at
// it), the walk does it itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"
#include "search/keyword_matcher.h"

// One folder's entries in the order its listing gave them, with the keyword
// test of each file of the type where a worker made it.
class ListedFolder {
 public:
  // The entry at `index`: from memory, then (for a folder the walk listed
  // itself and found too large to hold) from its open listing. False after
  // the last entry; the entries are asked for in order.
  bool EntryAt(std::size_t index, kop::FolderEntry* entry);

 private:
  friend class LookAhead;
  enum class Test : std::uint8_t { None, Untested, Testing, Tested, WalkTests };

  std::string base;  // the folder's path without the trailing "/"
  std::vector<kop::FolderEntry> entries;
  std::vector<Test> tests;             // one per entry
  std::vector<KeywordResult> results;  // valid where tests says Tested
  std::size_t nextUntested = 0;        // where workers look for the next test
  bool walkLeft = false;               // no more tests are wanted
  // The walk's own listing of the folder, open while the walk is in it: its
  // subfolders open relative to it, and it gives the entries beyond
  // `entries` when `more`.
  std::unique_ptr<kop::FolderListing> listing;
  bool more = false;
};

class LookAhead {
 public:
  // Starts up to `workers` threads (fewer when threads or descriptors run
  // short, possibly none) for a walk of `top` (no trailing "/"), held by
  // `anchor`, with the type filter `lowerPattern`, testing files for
  // `keyword` (none when it is empty) with matchers prepared here, on the
  // calling thread. Every folder is listed below the anchor, through no
  // link; `anchor` must outlive the look-ahead. While the walk waits for a
  // worker's test it asks `keepGoing` every few milliseconds; a false
  // answer cancels the workers.
  LookAhead(std::size_t workers, const std::string& keyword, const std::string& lowerPattern,
            kop::CodePage codePage, KeywordForms forms, const std::string& top, kop::FolderAnchor& anchor,
            std::function<bool()> keepGoing = [] { return true; });
  // Cancels and joins every worker.
  ~LookAhead();
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  // The number of workers running (0 after Cancel).
  std::size_t Workers() const { return threads_.size(); }

  // The walk enters the folder `base`, the subfolder `name` of `parent`
  // (nullptr for the walk's first folder): its listing as a worker made it,
  // or, when no worker has finished it, as the walk makes it now, relative
  // to the parent's listing where the walk made that (its subfolders
  // then become work for the workers; a worker's listing in progress is
  // dropped: over a warm cache listing costs less than waiting for a
  // thread, over a cold one both wait for the same read). nullptr when the
  // folder cannot be listed.
  std::shared_ptr<ListedFolder> Enter(const std::string& base, ListedFolder* parent, const std::string& name);

  // The keyword test of entry `index` of `folder` as a worker made it
  // (waiting while one is making it); nullopt when the walk is to make it.
  std::optional<KeywordResult> TakeTest(ListedFolder& folder, std::size_t index);

  // The walk is done with `folder`: its remaining files are not tested.
  void Leave(ListedFolder& folder);

  // Stops every worker at once (a scan in progress ends within one piece)
  // and waits until all have ended. Afterwards Enter lists on the calling
  // thread and TakeTest hands over only tests already made.
  void Cancel();

  // The walk's limit on the folders it enters: a path at the longest the
  // system resolves cannot be listed.
  static bool IsListablePath(const std::string& base) { return base.size() + 2 <= kop::kMaxPathBytes; }

 private:
  void Work(std::size_t worker);
  // Reads `listing` of `base` into a new folder; nullptr when it is null,
  // or, for a worker (`forWalk` false), when the folder is too large to hold
  // or the look-ahead was cancelled. The walk's folder keeps the listing.
  // Call without the lock.
  std::shared_ptr<ListedFolder> List(const std::string& base, std::unique_ptr<kop::FolderListing> listing,
                                     bool forWalk);
  // Queues the subfolders of `folder` ahead of the work queued before, in
  // their order, and its files for testing. Call with the lock held.
  void Publish(const std::shared_ptr<ListedFolder>& folder, bool atFront);
  // Lists the folder `base` (at or below the top) below the anchor.
  std::unique_ptr<kop::FolderListing> ListBelowTop(const std::string& base);

  const std::string keyword_;
  const std::string lowerPattern_;
  const std::string top_;
  kop::FolderAnchor& anchor_;
  const std::function<bool()> keepGoing_;
  std::vector<std::unique_ptr<KeywordMatcher>> matchers_;  // one per worker
  std::vector<std::thread> threads_;
  std::atomic<bool> cancelled_ = false;

  std::mutex mutex_;
  std::condition_variable workAdded_;  // workers wait here for work or room
  std::condition_variable testMade_;   // the walk waits here for a test
  std::size_t idleWorkers_ = 0;
  bool walkWaits_ = false;
  // Folders to list, in about the order the walk enters them; a path no
  // longer in `queued_` was taken over by the walk and is skipped.
  std::deque<std::string> toList_;
  std::unordered_set<std::string> queued_;
  // Being listed by a worker; a path taken out by the walk is dropped when
  // the worker is done.
  std::unordered_set<std::string> listing_;
  // Listed ahead, not yet entered; their entries count against the window.
  std::unordered_map<std::string, std::shared_ptr<ListedFolder>> listed_;
  std::size_t listedEntries_ = 0;
  // Folders with files that may still want a test, nearest the walk first.
  std::deque<std::shared_ptr<ListedFolder>> testable_;
};

// The threads a walk uses by default: 1, the walk alone. A walk over a cold
// cache, which waits on the disk far more than it computes, gains from more
// (twice the cores, say), asked for with SearchThreads.
std::size_t DefaultSearchThreads();
