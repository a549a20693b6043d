#include "search/look_ahead.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "search/kopkuisou.h"

namespace {

// The window: how many folders, and entries in all, the workers hold listed
// ahead of the walk. A worker leaves a folder larger than the window to the
// walk, which holds that many entries of it and reads the rest as it goes.
constexpr std::size_t kWindowFolders = 1024;
constexpr std::size_t kWindowEntries = 1 << 16;

}  // namespace

bool ListedFolder::EntryAt(std::size_t index, kop::FolderEntry* entry) {
  if (index < entries.size()) {
    *entry = entries[index];
    return true;
  }
  return more && listing->Next(entry);
}

std::size_t DefaultSearchThreads() {
  // The walk alone: with workers a warm walk of names lists most folders
  // twice and takes about three times as long, which every search from a
  // warm cache would pay. Workers are asked for with --threads.
  return 1;
}

LookAhead::LookAhead(std::size_t workers, const std::string& keyword, const std::string& lowerPattern,
                     kop::CodePage codePage, KeywordForms forms, const std::string& top,
                     kop::FolderAnchor& anchor, std::function<bool()> keepGoing)
    : keyword_(keyword), lowerPattern_(lowerPattern), top_(top), anchor_(anchor), keepGoing_(std::move(keepGoing)) {
  // A worker holds one descriptor at a time; the walk keeps a quarter of
  // the limit for its levels, the program the rest. An eighth is the
  // workers' share.
  workers = std::min(workers, kop::OpenFileLimit() / 8);
  for (std::size_t i = 0; i < workers; ++i) {
    auto matcher = std::make_unique<KeywordMatcher>(codePage, forms);
    if (!keyword_.empty()) matcher->Prepare(keyword_);
    matchers_.push_back(std::move(matcher));
  }
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back(&LookAhead::Work, this, i);
    } catch (const std::system_error&) {
      break;  // the walk goes on with the workers it has, or alone
    }
  }
}

LookAhead::~LookAhead() { Cancel(); }

void LookAhead::Cancel() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  workAdded_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

std::shared_ptr<ListedFolder> LookAhead::Enter(const std::string& base, ListedFolder* parent,
                                               const std::string& name) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto found = listed_.find(base);
  if (found != listed_.end()) {
    std::shared_ptr<ListedFolder> folder = std::move(found->second);
    listed_.erase(found);
    listedEntries_ -= folder->entries.size();
    const bool wake = idleWorkers_ > 0;
    lock.unlock();
    if (wake) workAdded_.notify_one();  // room in the window
    return folder;
  }
  queued_.erase(base);
  listing_.erase(base);
  lock.unlock();
  const auto open = [&] {
    return parent != nullptr && parent->listing ? parent->listing->ListSubfolder(name) : ListBelowTop(base);
  };
  std::unique_ptr<kop::FolderListing> listing = open();
  if (!listing && kop::LastOpenRanOutOfDescriptors() && !threads_.empty()) {
    // The workers' descriptors may be the ones missing: the walk alone
    // would have listed the folder.
    Cancel();
    listing = open();
  }
  std::shared_ptr<ListedFolder> folder = List(base, std::move(listing), true);
  if (!folder) return nullptr;
  lock.lock();
  if (!cancelled_) Publish(folder, true);
  return folder;
}

std::optional<KeywordResult> LookAhead::TakeTest(ListedFolder& folder, std::size_t index) {
  if (index >= folder.tests.size()) return std::nullopt;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    switch (folder.tests[index]) {
      case ListedFolder::Test::Tested:
        return folder.results[index];
      case ListedFolder::Test::Testing: {
        walkWaits_ = true;
        // A worker may be deep in a long file: the walk's caller still gets
        // its chances meanwhile, without the lock held.
        const bool made = testMade_.wait_for(lock, std::chrono::milliseconds(5)) == std::cv_status::no_timeout;
        walkWaits_ = false;
        if (made || folder.tests[index] != ListedFolder::Test::Testing) break;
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
        folder.tests[index] = ListedFolder::Test::WalkTests;
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }
}

void LookAhead::Leave(ListedFolder& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  folder.walkLeft = true;
  folder.listing.reset();
}

std::shared_ptr<ListedFolder> LookAhead::List(const std::string& base,
                                              std::unique_ptr<kop::FolderListing> listing, bool forWalk) {
  if (!listing) return nullptr;
  auto folder = std::make_shared<ListedFolder>();
  folder->base = base;
  kop::FolderEntry entry;
  for (;;) {
    if (folder->entries.size() >= kWindowEntries) {
      if (!forWalk) return nullptr;
      folder->more = true;
      break;
    }
    if (!forWalk && cancelled_.load(std::memory_order_relaxed)) return nullptr;
    if (!listing->Next(&entry)) break;
    folder->entries.push_back(entry);
  }
  if (forWalk) folder->listing = std::move(listing);
  folder->tests.assign(folder->entries.size(), ListedFolder::Test::None);
  folder->results.resize(folder->entries.size());
  if (!keyword_.empty()) {
    for (std::size_t i = 0; i < folder->entries.size(); ++i) {
      const kop::FolderEntry& e = folder->entries[i];
      if (!Tkopkuisou::IsFolderEntry(e) && PassesTypeFilter(e.name, lowerPattern_)) {
        folder->tests[i] = ListedFolder::Test::Untested;
      }
    }
  }
  return folder;
}

void LookAhead::Publish(const std::shared_ptr<ListedFolder>& folder, bool atFront) {
  // Depth first, as the walk goes: this folder's subfolders come before the
  // folders queued earlier, which lie after it in the walk.
  std::vector<std::string> subfolders;
  for (const kop::FolderEntry& e : folder->entries) {
    if (!Tkopkuisou::IsFolderEntry(e) || e.name == "." || e.name == "..") continue;
    std::string base = folder->base + "/" + e.name;
    if (IsListablePath(base)) subfolders.push_back(std::move(base));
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

std::unique_ptr<kop::FolderListing> LookAhead::ListBelowTop(const std::string& base) {
  // Folders come from listings of the top and below, so `base` is the top
  // itself or the top, "/" and names.
  return anchor_.ListBelow(base.size() > top_.size() ? base.substr(top_.size() + 1) : std::string());
}

void LookAhead::Work(std::size_t worker) {
  KeywordMatcher& matcher = *matchers_[worker];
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
      try {
        result = matcher.FileHolds(path, &cancelled_);
      } catch (...) {
        // Nothing may leave a worker; the walk tests the file itself and
        // meets the failure there.
      }
      lock.lock();
      if (result && !cancelled_) {
        folder->results[index] = *result;
        folder->tests[index] = ListedFolder::Test::Tested;
      } else {
        folder->tests[index] = ListedFolder::Test::WalkTests;
      }
      if (walkWaits_) testMade_.notify_one();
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
        listed = List(base, ListBelowTop(base), false);
      } catch (...) {
        // The walk lists the folder itself.
      }
      lock.lock();
      // Not in listing_ any more: the walk got there first and listed it.
      if (listing_.erase(base) != 0 && listed && !cancelled_) {
        listedEntries_ += listed->entries.size();
        Publish(listed, false);
        listed_.emplace(base, std::move(listed));
      }
      continue;
    }
    ++idleWorkers_;
    workAdded_.wait(lock);
    --idleWorkers_;
  }
}
