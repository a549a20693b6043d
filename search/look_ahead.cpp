#include "search/look_ahead.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "search/kopkuisou.h"

namespace kop {
namespace {

// The window: how many folders, and entries in all, the workers hold listed
// ahead of the walk. A folder larger than the window is held that far; its
// listing gives the rest as the walk reads on.
constexpr std::size_t kWindowFolders = 1024;
constexpr std::size_t kWindowEntries = 1 << 16;

// A listing call of the walk (opening a folder and reading its first
// entries) that takes this long waited: from memory it takes 5 to 20
// microseconds, from a disk that the host already caches (a virtual
// machine's) about 50, from a solid-state disk 100 or more.
constexpr std::int64_t kSlowListingMicroseconds = 30;
// Workers come in to wait beside the walk once its slow listing calls have
// waited this long in all, and were at least this many and half of its
// recent listing calls: a walk from memory on a busy machine also meets a
// slow call now and then, where it lost the processor, but a walk that
// waits on the disk waits at nearly every folder.
constexpr std::int64_t kWaitedMicroseconds = 20000;
constexpr std::size_t kSlowListings = 8;
// The recent calls: the counts of calls halve at this many, so a walk that
// comes from memory to a cold part of the tree soon shows it. The time
// waited is never halved: workers pay for themselves once the walk has
// waited that long in all, however little each call waits.
constexpr std::size_t kRecentListings = 256;

std::size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// The listing of a folder that the request passes over whole: it holds
// nothing, so nothing below it is tested, listed or entered.
class NoEntries : public FolderListing {
 public:
  bool Next(FolderEntry*) override { return false; }
  std::unique_ptr<FolderListing> ListSubfolder(const std::string&) override { return nullptr; }
};

// `listing` of the folder `base`, or one that holds nothing when it lists
// the folder `filter` passes over (EntryFilter::RulesOutFolder).
std::unique_ptr<FolderListing> UnlessPassedOver(const EntryFilter& filter, std::unique_ptr<FolderListing> listing,
                                                const std::string& base, bool top) {
  if (listing && filter.RulesOutFolder(*listing, base, top)) return std::make_unique<NoEntries>();
  return listing;
}

}  // namespace

std::size_t DefaultSearchThreads() { return kThreadsByTheWork; }

std::size_t WorkersForContent() { return 2 * Cores() - 1; }

std::size_t WorkersForWaits() { return std::clamp<std::size_t>(2 * Cores(), 8, 16) - 1; }

std::size_t DocumentReadersAtOnce() { return Cores(); }

bool WalkFolder::Next(FolderEntry* entry, std::size_t* index) {
  if (listed_) {
    if (next_ < listed_->entries.size()) {
      *entry = listed_->entries[next_];
      *index = next_++;
      return true;
    }
    *index = kUnheld;
    return more_ && listing_->Next(entry);
  }
  *index = kUnheld;
  if (peeked_) {
    peeked_ = false;
    *entry = std::move(first_);
    return true;
  }
  return listing_->Next(entry);
}

std::optional<std::int64_t> WalkFolder::EntrySizeBytes(const std::string& name,
                                                       const std::string& path) const {
  if (listing_) return listing_->EntrySizeBytes(name, path);
  return CurrentFileSystem().FileSizeBytes(path);
}

std::optional<EntryIdentity> WalkFolder::EntryIdentityOf(const std::string& name,
                                                         const std::string& path) const {
  if (listing_) return listing_->EntryIdentityOf(name, path);
  return IdentityOfEntry(path);
}

LookAhead::LookAhead(const std::string& top, FolderAnchor& anchor, const std::string& lowerPattern,
                     const EntryFilter& filter, const std::string& keyword, const KeywordRules& rules,
                     CodePage codePage, KeywordForms forms, bool descend, std::size_t threads,
                     std::function<bool()> keepGoing, const DocumentTextSearch* documents)
    : top_(top),
      anchor_(anchor),
      lowerPattern_(lowerPattern),
      filter_(filter),
      keyword_(keyword),
      rules_(rules),
      codePage_(codePage),
      forms_(forms),
      descend_(descend),
      byTheWork_(threads == kThreadsByTheWork),
      keepGoing_(std::move(keepGoing)),
      documents_(documents != nullptr && !DocumentTextSearch::ReadsInProcess() ? documents : nullptr) {
  measuring_ = byTheWork_;
  if (threads > 1) BringWorkers(threads - 1);
}

LookAhead::~LookAhead() { Cancel(); }

void LookAhead::Cancel() {
  if (threads_.empty()) {
    cancelled_ = true;
    running_ = false;
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  workAdded_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  running_ = false;
}

bool LookAhead::FreeDescriptor() {
  if (!threads_.empty()) {
    Cancel();
    return true;
  }
  // The outermost folders are the last the walk comes back to.
  for (WalkFolder* folder : stack_) {
    if (folder->listing_ && folder->listing_->LetDescriptorGo()) return true;
  }
  return false;
}

void LookAhead::BringWorkers(std::size_t workers) {
  // A worker holds one descriptor at a time, three where it reads
  // documents (the document, its reader's socket, and the reader's end of
  // a new socket while one starts); the walk keeps a quarter of the limit
  // for its levels, the program the rest. An eighth is the workers' share.
  workers = std::min(workers, OpenFileLimit() / (documents_ != nullptr ? 24 : 8));
  if (cancelled_ || threads_.size() >= workers) return;
  const bool first = threads_.empty();
  while (threads_.size() < workers) {
    auto matcher = std::make_unique<KeywordMatcher>(codePage_, forms_);
    matcher->Prepare(keyword_, rules_);
    std::unique_ptr<DocumentTextSearch> documents;
    if (documents_ != nullptr) {
      documents = documents_->Sibling();
      // Its reader is killed as soon as the look-ahead is cancelled.
      documents->SetHeartbeat([this] { return !cancelled_.load(std::memory_order_relaxed); });
    }
    try {
      threads_.emplace_back(&LookAhead::Work, this, matcher.get(), std::move(documents));
    } catch (const std::system_error&) {
      break;  // the walk goes on with the workers it has, or alone
    }
    matchers_.push_back(std::move(matcher));
  }
  if (!first || threads_.empty()) return;
  // The workers start where the walk stands: the rest of every folder it is
  // in, the innermost (which it finishes first) at the front.
  for (WalkFolder* folder : stack_) Hold(*folder);
  const std::lock_guard<std::mutex> lock(mutex_);
  for (WalkFolder* folder : stack_) Publish(folder->listed_, true);
  running_ = true;
}

void LookAhead::Hold(WalkFolder& folder) {
  if (folder.listed_) return;
  auto held = std::make_shared<ListedFolder>();
  held->base = folder.base_;
  if (folder.peeked_) {
    folder.peeked_ = false;
    held->entries.push_back(std::move(folder.first_));
  }
  FolderEntry entry;
  folder.more_ = true;
  while (held->entries.size() < kWindowEntries) {
    if (!folder.listing_->Next(&entry)) {
      folder.more_ = false;
      break;
    }
    held->entries.push_back(entry);
  }
  MarkTests(*held);
  folder.listed_ = std::move(held);
  folder.next_ = 0;
}

void LookAhead::MarkTests(ListedFolder& folder) const {
  folder.tests.assign(folder.entries.size(), ListedFolder::Test::None);
  folder.results.resize(folder.entries.size());
  folder.textRead.assign(folder.entries.size(), 0);
  folder.archiveStart.assign(folder.entries.size(), 0);
  if (keyword_.empty()) return;
  for (std::size_t i = 0; i < folder.entries.size(); ++i) {
    const FolderEntry& e = folder.entries[i];
    if (!Tkopkuisou::IsFolderEntry(e) && PassesTypeFilter(e.name, lowerPattern_) &&
        !filter_.RulesOutName(e.name)) {
      folder.tests[i] = ListedFolder::Test::Untested;
    }
  }
}

std::string LookAhead::RelativeOf(const std::string& base) const {
  // Folders come from listings of the top and below, or from cache lines
  // below it: `base` is the top itself or the top, "/" and names.
  return base.size() > top_.size() ? base.substr(top_.size() + 1) : std::string();
}

void LookAhead::Waited(std::int64_t microseconds) {
  if (++listings_ >= kRecentListings) {
    listings_ /= 2;
    slowListings_ /= 2;
  }
  if (microseconds < kSlowListingMicroseconds) return;
  ++slowListings_;
  waitedMicroseconds_ += microseconds;
  if (waitedMicroseconds_ < kWaitedMicroseconds || slowListings_ < kSlowListings ||
      2 * slowListings_ < listings_) {
    return;
  }
  measuring_ = false;
  BringWorkers(WorkersForWaits());
}

void LookAhead::ReadingContent() {
  if (WantsReadingNotice()) BringWorkers(WorkersForContent());
}

void LookAhead::Expect(const std::string& base) {
  if (!running_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!queued_.insert(base).second) return;
  toList_.push_back(base);
  if (idleWorkers_ > 0) workAdded_.notify_one();
}

bool LookAhead::Enter(WalkFolder& folder, const std::string& base, WalkFolder* parent, const std::string& name) {
  folder.base_ = base;
  if (running_) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const auto found = listed_.find(base);
      if (found != listed_.end()) {
        std::shared_ptr<ListedFolder> listed = std::move(found->second);
        listed_.erase(found);
        listedEntries_ -= listed->entries.size();
        const bool wake = idleWorkers_ > 0;
        lock.unlock();
        if (wake) workAdded_.notify_one();  // room in the window
        folder.listing_ = std::move(listed->rest);
        folder.more_ = folder.listing_ != nullptr;
        folder.listed_ = std::move(listed);
        stack_.push_back(&folder);
        return true;
      }
      if (listing_.count(base) == 0) break;
      // A worker is listing it: each folder is listed once.
      walkWaits_ = true;
      const bool woken = walkWakes_.wait_for(lock, std::chrono::milliseconds(5)) == std::cv_status::no_timeout;
      walkWaits_ = false;
      if (woken) continue;
      lock.unlock();
      if (!keepGoing_()) {
        // The caller stops: the walk would read no entry of it.
        Cancel();
        return false;
      }
      lock.lock();
    }
    // No worker has begun it: the walk lists it now.
    queued_.erase(base);
  }
  const auto open = [&] {
    return parent != nullptr && parent->listing_ ? parent->listing_->ListSubfolder(name)
                                                 : anchor_.ListBelow(RelativeOf(base));
  };
  const std::int64_t start = measuring_ ? CurrentClock().MonotonicMicroseconds() : 0;
  std::unique_ptr<FolderListing> listing = open();
  if (!listing && LastOpenRanOutOfDescriptors() && !threads_.empty()) {
    // The workers' descriptors may be the ones missing: the walk alone
    // would have listed the folder.
    Cancel();
    listing = open();
  }
  // Entered without a parent: the top, or a quick search's cached folder.
  listing = UnlessPassedOver(filter_, std::move(listing), base, parent == nullptr);
  const bool entered = listing != nullptr;
  if (!entered) {
    folder.unlistable_ = true;
    folder.listError_ = LastOpenErrno();
  } else {
    folder.listing_ = std::move(listing);
    if (running_) {
      Hold(folder);
      const std::lock_guard<std::mutex> lock(mutex_);
      Publish(folder.listed_, true);
    } else {
      // The first entries come with the folder's first read: a cold folder
      // waits for the disk here, and the wait counts with the opening.
      folder.peeked_ = folder.listing_->Next(&folder.first_);
    }
    stack_.push_back(&folder);
  }
  if (measuring_) {
    try {
      Waited(CurrentClock().MonotonicMicroseconds() - start);
    } catch (...) {
      if (entered) stack_.pop_back();
      throw;
    }
  }
  return entered;
}

void LookAhead::Leave(WalkFolder& folder) {
  stack_.pop_back();
  folder.listing_.reset();
  if (!folder.listed_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  folder.listed_->walkLeft = true;
}

std::optional<KeywordResult> LookAhead::TakeTest(WalkFolder& folder, std::size_t index, bool* textRead,
                                                 bool* archiveStart) {
  if (textRead != nullptr) *textRead = false;
  if (archiveStart != nullptr) *archiveStart = false;
  if (!folder.listed_ || index >= folder.listed_->tests.size()) return std::nullopt;
  ListedFolder& listed = *folder.listed_;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    switch (listed.tests[index]) {
      case ListedFolder::Test::Tested:
        if (textRead != nullptr) *textRead = listed.textRead[index] != 0;
        if (archiveStart != nullptr) *archiveStart = listed.archiveStart[index] != 0;
        return listed.results[index];
      case ListedFolder::Test::Testing: {
        walkWaits_ = true;
        // A worker may be deep in a long file: the walk's caller still gets
        // its chances meanwhile, without the lock held.
        const bool woken = walkWakes_.wait_for(lock, std::chrono::milliseconds(5)) == std::cv_status::no_timeout;
        walkWaits_ = false;
        if (woken || listed.tests[index] != ListedFolder::Test::Testing) break;
        lock.unlock();
        if (!keepGoing_()) {
          // The worker's test ends within one piece; the walk makes none.
          Cancel();
          return std::nullopt;
        }
        lock.lock();
        break;
      }
      case ListedFolder::Test::Untested:
        listed.tests[index] = ListedFolder::Test::WalkTests;
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }
}

std::shared_ptr<ListedFolder> LookAhead::ListAhead(const std::string& base,
                                                   std::unique_ptr<FolderListing> listing) {
  if (!listing) return nullptr;
  auto folder = std::make_shared<ListedFolder>();
  folder->base = base;
  FolderEntry entry;
  for (;;) {
    if (cancelled_.load(std::memory_order_relaxed)) return nullptr;
    if (folder->entries.size() >= kWindowEntries) {
      folder->rest = std::move(listing);
      break;
    }
    if (!listing->Next(&entry)) break;
    folder->entries.push_back(entry);
  }
  MarkTests(*folder);
  return folder;
}

void LookAhead::Publish(const std::shared_ptr<ListedFolder>& folder, bool atFront) {
  // Depth first, as the walk goes: this folder's subfolders come before the
  // folders queued earlier, which lie after it in the walk.
  std::vector<std::string> subfolders;
  if (descend_) {
    for (const FolderEntry& e : folder->entries) {
      if (!Tkopkuisou::IsFolderEntry(e) || e.name == "." || e.name == ".." || filter_.RulesOutName(e.name)) {
        continue;
      }
      subfolders.push_back(folder->base + "/" + e.name);
    }
  }
  for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
    if (queued_.insert(*it).second) toList_.push_front(std::move(*it));
  }
  const bool testable = std::find(folder->tests.begin(), folder->tests.end(), ListedFolder::Test::Untested) !=
                        folder->tests.end();
  if (testable && atFront) {
    testable_.push_front(folder);
  } else if (testable) {
    testable_.push_back(folder);
  }
  if (idleWorkers_ > 0 && (testable || !subfolders.empty())) workAdded_.notify_all();
}

void LookAhead::Work(KeywordMatcher* matcher, std::unique_ptr<DocumentTextSearch> documents) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::string path;
  while (!cancelled_) {
    // Tests first, nearest the walk first: the walk waits for those soonest.
    std::shared_ptr<ListedFolder> folder;
    std::size_t index = 0;
    while (!testable_.empty()) {
      ListedFolder& front = *testable_.front();
      while (front.nextUntested < front.tests.size() &&
             front.tests[front.nextUntested] != ListedFolder::Test::Untested) {
        ++front.nextUntested;
      }
      if (front.walkLeft || front.nextUntested >= front.tests.size()) {
        testable_.pop_front();
        continue;
      }
      folder = testable_.front();
      index = front.nextUntested++;
      break;
    }
    if (folder) {
      folder->tests[index] = ListedFolder::Test::Testing;
      path.assign(folder->base).append(1, '/').append(folder->entries[index].name);
      lock.unlock();
      std::optional<KeywordResult> result;
      bool textRead = false;
      bool archiveStart = false;
      try {
        // A file outside the size bounds is not read: the walk passes it
        // over, or, should its size have changed since, tests it itself.
        if (filter_.PassesSize(filter_.HasSizeBounds() ? CurrentFileSystem().FileSizeBytes(path)
                                                       : std::nullopt)) {
          result = matcher->FileHolds(path, &cancelled_, &archiveStart);
          // Short of descriptors the walk makes the test itself: it frees
          // the workers' descriptors or its own to open the file, where a
          // worker would only fail it.
          if (result == KeywordResult::CannotOpen && LastOpenRanOutOfDescriptors()) result.reset();
          // A document's text, where its bytes do not hold the keyword, by
          // this worker's reader: slow documents are read side by side.
          if (result == KeywordResult::NotHeld && documents &&
              DocumentFormatOfName(folder->entries[index].name) != DocumentFormat::kNone &&
              !cancelled_.load(std::memory_order_relaxed)) {
            const bool holds = documents->DocumentHolds(path);
            if (cancelled_.load(std::memory_order_relaxed)) {
              // Cut short: the walk decides whether it is read.
              result.reset();
            } else {
              result = holds ? KeywordResult::Held : KeywordResult::NotHeld;
              textRead = true;
            }
          }
        }
      } catch (...) {
        // Nothing may leave a worker; the walk tests the file itself and
        // meets the failure there.
      }
      lock.lock();
      if (result && !cancelled_) {
        folder->results[index] = *result;
        folder->textRead[index] = textRead ? 1 : 0;
        folder->archiveStart[index] = archiveStart ? 1 : 0;
        folder->tests[index] = ListedFolder::Test::Tested;
      } else {
        folder->tests[index] = ListedFolder::Test::WalkTests;
      }
      if (walkWaits_) walkWakes_.notify_one();
      continue;
    }
    if (!toList_.empty() && listed_.size() < kWindowFolders && listedEntries_ < kWindowEntries) {
      const std::string base = std::move(toList_.front());
      toList_.pop_front();
      if (queued_.erase(base) == 0) continue;  // the walk got there first
      listing_.insert(base);
      lock.unlock();
      std::shared_ptr<ListedFolder> listed;
      try {
        // A quick search's folders are each a top of their own.
        listed = ListAhead(base, UnlessPassedOver(filter_, anchor_.ListBelow(RelativeOf(base)), base, !descend_));
      } catch (...) {
        // The walk lists the folder itself.
      }
      lock.lock();
      listing_.erase(base);
      if (listed && !cancelled_) {
        listedEntries_ += listed->entries.size();
        Publish(listed, false);
        listed_.emplace(base, std::move(listed));
      }
      // The walk may be waiting for this folder, listed or not.
      if (walkWaits_) walkWakes_.notify_one();
      continue;
    }
    ++idleWorkers_;
    workAdded_.wait(lock);
    --idleWorkers_;
  }
}

}  // namespace kop
