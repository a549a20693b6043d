// The walk's source of listings and keyword tests. The walk, on the calling
// thread, makes every report; it takes each folder's entries and each file's
// keyword test from here. Alone, the source lists each folder as the walk
// enters it and hands its entries straight through. With look-ahead workers
// brought in, they list the folders the walk is about to enter and test the
// files of the type it is about to meet; the walk takes what they made when
// it gets there, waits for what they are making, and does the rest itself.
// Workers never report, never write and open nothing but folders to list
// (below the walk's anchor, through no link) and regular files to read;
// given the walk's document search, each reads documents' text too, with a
// reader process of its own.
// What they hold is bounded: a window of folders listed ahead with their
// entries, one descriptor per worker at a time.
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

#include "platform/document_text.h"
#include "platform/file_system.h"
#include "search/entry_filter.h"
#include "search/keyword_matcher.h"

namespace kop {

// The value of Tkopkuisou::SearchThreads that lets the work choose: the walk
// starts alone and brings workers in when they pay, for a search that reads
// file contents and for a walk that waits on the disk.
constexpr std::size_t kThreadsByTheWork = 0;

// The threads a search uses by default, the window's and the command
// line's: chosen by the work.
std::size_t DefaultSearchThreads();

// The workers brought in when the walk is about to read a file's content
// itself: one less than twice the cores, so that each core has a thread to
// scan while another waits for its read.
std::size_t WorkersForContent();

// The workers brought in when the walk waits on the disk: at least seven,
// since workers that wait side by side keep more reads in flight than
// there are cores; at most fifteen.
std::size_t WorkersForWaits();

// How many documents the readers of one search read at once at most: one
// per core, each reader within its own limits (the walk's and the workers'
// together).
std::size_t DocumentReadersAtOnce();

// One folder's entries as a listing gave them, held in memory for the walk
// and its workers, with the keyword test of each file of the type where a
// worker made it. Only LookAhead and WalkFolder look inside.
class ListedFolder {
 private:
  friend class LookAhead;
  friend class WalkFolder;
  enum class Test : std::uint8_t { None, Untested, Testing, Tested, WalkTests };

  std::string base;  // the folder's path without the trailing "/"
  // Fixed once the folder is published; read without the lock.
  std::vector<FolderEntry> entries;
  std::vector<Test> tests;             // one per entry
  std::vector<KeywordResult> results;  // valid where tests says Tested
  // Where tests says Tested: the worker read the document's text too.
  std::vector<std::uint8_t> textRead;
  // Where tests says Tested: the content read begins like an archive's.
  std::vector<std::uint8_t> archiveStart;
  std::size_t nextUntested = 0;        // where workers look for the next test
  bool walkLeft = false;               // no more tests are wanted
  // A folder larger than the window: the listing its entries came from,
  // which gives the rest.
  std::unique_ptr<FolderListing> rest;
};

// A folder the walk is in, entered through LookAhead::Enter and left through
// LookAhead::Leave; used on the walk's thread only.
class WalkFolder {
 public:
  // The index of an entry that the look-ahead holds no test for.
  static constexpr std::size_t kUnheld = SIZE_MAX;

  // The folder's path without the trailing "/".
  const std::string& Base() const { return base_; }

  // The next entry in the listing's order; `*index` is its place among the
  // entries the look-ahead holds (for LookAhead::TakeTest), else kUnheld.
  // False after the last entry.
  bool Next(FolderEntry* entry, std::size_t* index);

  // The size of the entry `name` (whose whole path is `path`), a link in
  // its place followed: through the walk's own listing of the folder where
  // it holds one, else by the path. nullopt when its facts cannot be read.
  std::optional<std::int64_t> EntrySizeBytes(const std::string& name, const std::string& path) const;

  // After an Enter that failed: true when the folder could not be listed
  // (false when the caller's stop ended the wait for it), and the errno of
  // that failure (0 when the system gave none).
  bool Unlistable() const { return unlistable_; }
  int ListError() const { return listError_; }

  // The identity of the entry `name` (whose whole path is `path`), a link
  // as itself: through the walk's own listing of the folder where it holds
  // one, else by the path. nullopt when its facts cannot be read.
  std::optional<EntryIdentity> EntryIdentityOf(const std::string& name, const std::string& path) const;

 private:
  friend class LookAhead;
  std::string base_;
  bool unlistable_ = false;
  int listError_ = 0;
  // The walk's own listing, open while the walk is in the folder: its
  // subfolders open relative to it, and it gives the entries not held.
  std::unique_ptr<FolderListing> listing_;
  // The listing's first entry, read when the folder was entered.
  bool peeked_ = false;
  FolderEntry first_;
  // Once the look-ahead knows the folder: its entries from here on, then,
  // when `more_`, the rest from `listing_`.
  std::shared_ptr<ListedFolder> listed_;
  std::size_t next_ = 0;
  bool more_ = false;
};

class LookAhead {
 public:
  // A source for a walk of `top` (no trailing "/"), held by `anchor`, with
  // the type filter `lowerPattern` and the request's `filter`; workers test
  // files for `keyword` (none when it is empty) under `rules` with matchers
  // of their own prepared alike, and never list a folder or test a file
  // whose name the filter rules out, nor read a file whose size it rules
  // out. `descend`: the walk enters the subfolders of the folders it walks
  // that the filter leaves in (false for the folders of a quick search,
  // handed over with Expect). `threads` as
  // Tkopkuisou::SearchThreads: 1 the walk alone; N brings N - 1 workers in
  // at once; kThreadsByTheWork lets the work bring them in. Every folder is
  // listed below the anchor, through no link; `anchor` must outlive the
  // source. While the walk waits for a worker it asks `keepGoing` every few
  // milliseconds; a false answer cancels the workers. With `documents` (the
  // walk's document search, prepared for the keyword; it must outlive the
  // source), each worker reads the text of a document whose bytes do not
  // hold the keyword, through a sibling of it (DocumentTextSearch::Sibling);
  // without, or when documents are read in this process, the walk reads
  // every document's text.
  LookAhead(
      const std::string& top, FolderAnchor& anchor, const std::string& lowerPattern,
      const EntryFilter& filter, const std::string& keyword, const KeywordRules& rules, CodePage codePage,
      KeywordForms forms, bool descend, std::size_t threads,
      std::function<bool()> keepGoing = [] { return true; }, const DocumentTextSearch* documents = nullptr);
  // Cancels and joins every worker.
  ~LookAhead();
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  // The number of workers running (0 after Cancel).
  std::size_t Workers() const { return threads_.size(); }

  // The walk enters the folder `base`: the subfolder `name` of `parent`, or
  // (`parent` null) the folder below the top that `base` names, the top
  // itself included. Its entries come as a worker listed them, or, when no
  // worker has begun to, as the walk lists it now: relative to the parent's
  // listing where the walk holds one, else below the anchor. The walk waits
  // for a worker that is listing it, so no folder is listed twice; however
  // deep it lies, it is opened relative to a folder held open, never by a
  // path longer than the system resolves. False when the folder cannot be
  // listed (WalkFolder::Unlistable tells why), or when the caller answered
  // stop while the walk waited. Short of descriptors while workers run,
  // the workers end and the walk tries once more alone.
  bool Enter(WalkFolder& folder, const std::string& base, WalkFolder* parent, const std::string& name);

  // The walk is done with `folder` (entered): its remaining files are not
  // tested and its listing closes.
  void Leave(WalkFolder& folder);

  // The keyword test of the entry at `index` of `folder` as a worker made
  // it (waiting while one is making it); nullopt when the walk is to make
  // it. *textRead (when given) tells whether the worker read the document's
  // text too: a NotHeld then holds for the text as well. *archiveStart
  // (when given) tells whether the content it read begins like an archive's.
  std::optional<KeywordResult> TakeTest(WalkFolder& folder, std::size_t index, bool* textRead = nullptr,
                                        bool* archiveStart = nullptr);

  // The walk is about to read a file's content itself: where the work
  // chooses the threads, workers come in to test the files ahead.
  void ReadingContent();

  // True when ReadingContent would bring workers in: the walk then tells
  // which files it reads.
  bool WantsReadingNotice() const { return byTheWork_ && !cancelled_ && threads_.empty(); }

  // The quick search's next folder, in the walk's order: `base` will be
  // entered (with a null parent) unless the walk stops first.
  void Expect(const std::string& base);

  // True while workers run: the walk hands over its coming folders.
  bool Running() const { return running_; }

  // For a walk that could not open a file for want of descriptors: ends
  // the workers, or, without any, lets the descriptor of the outermost
  // folder the walk is in go that still holds one. False when there was
  // nothing to free.
  bool FreeDescriptor();

  // Stops every worker at once (a scan in progress ends within one piece)
  // and waits until all have ended. Afterwards the walk lists on its own
  // and TakeTest hands over only tests already made; no worker comes in
  // again.
  void Cancel();

 private:
  // Starts workers up to `workers` in all (fewer when threads or
  // descriptors run short). The first ones take over the walk's folders
  // from where it stands.
  void BringWorkers(std::size_t workers);
  void Work(KeywordMatcher* matcher, std::unique_ptr<DocumentTextSearch> documents);
  // Holds the rest of `folder`'s entries (a window's worth; the listing
  // keeps the others) for the workers. Call without the lock.
  void Hold(WalkFolder& folder);
  // Reads `listing` of `base` into a new folder for a worker; nullptr when
  // the look-ahead was cancelled meanwhile. A folder larger than the
  // window keeps its listing for the rest.
  std::shared_ptr<ListedFolder> ListAhead(const std::string& base, std::unique_ptr<FolderListing> listing);
  // Marks the files of the type of `folder` for testing.
  void MarkTests(ListedFolder& folder) const;
  // Queues the subfolders of `folder` ahead of the work queued before, in
  // their order, and its files for testing. Call with the lock held.
  void Publish(const std::shared_ptr<ListedFolder>& folder, bool atFront);
  // The path of `base` (the top, or below it) relative to the top.
  std::string RelativeOf(const std::string& base) const;
  // Notes how long a listing call of the walk took; past the waiting
  // threshold, workers come in.
  void Waited(std::int64_t microseconds);

  const std::string top_;
  FolderAnchor& anchor_;
  const std::string lowerPattern_;
  const EntryFilter filter_;
  const std::string keyword_;
  const KeywordRules rules_;
  const CodePage codePage_;
  const KeywordForms forms_;
  const bool descend_;
  const bool byTheWork_;
  const std::function<bool()> keepGoing_;
  const DocumentTextSearch* const documents_;
  // The folders the walk is in, outermost first; the walk's thread only.
  std::vector<WalkFolder*> stack_;
  std::vector<std::unique_ptr<KeywordMatcher>> matchers_;  // one per worker
  std::vector<std::thread> threads_;
  // Walk's thread only: workers run; the walk hands its folders over.
  bool running_ = false;
  // Walk's thread only: the walk's recent listing calls and the slow ones
  // among them, how long the slow ones waited since the walk began, and
  // whether it still measures them.
  std::size_t listings_ = 0;
  std::size_t slowListings_ = 0;
  std::int64_t waitedMicroseconds_ = 0;
  bool measuring_ = false;
  std::atomic<bool> cancelled_ = false;

  std::mutex mutex_;
  std::condition_variable workAdded_;  // workers wait here for work or room
  std::condition_variable walkWakes_;  // the walk waits here for a test or a listing
  std::size_t idleWorkers_ = 0;
  bool walkWaits_ = false;
  // Folders to list, in about the order the walk enters them; a path no
  // longer in `queued_` was taken over by the walk and is skipped.
  std::deque<std::string> toList_;
  std::unordered_set<std::string> queued_;
  // Being listed by a worker; the walk waits for these.
  std::unordered_set<std::string> listing_;
  // Listed ahead, not yet entered; their entries count against the window.
  std::unordered_map<std::string, std::shared_ptr<ListedFolder>> listed_;
  std::size_t listedEntries_ = 0;
  // Folders with files that may still want a test, nearest the walk first.
  std::deque<std::shared_ptr<ListedFolder>> testable_;
};

}  // namespace kop
