/*
 * Tests the settings store against a private XDG_CONFIG_HOME that the fixture sets and restores.
 * An entry that is not a small regular file is neither read nor changed, and the size bound is
 * inclusive. A write keeps the other values and leaves only the store file, a group write stores
 * all of its values or none, and a held lock fails a write after one short wait. The FIFO, link,
 * huge-file and folder cases run in a child process whose exit status and peak memory growth are
 * checked.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <QLockFile>
#include <QString>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_child_process.h"
#include "platform/test_store_lock_wait.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

// The group "Software/corvane" with this name is written as the section [Software] and the key
// corvane\DialogSelectfile, as kStoreBytes shows.
constexpr char kStore[] = "HKEY_CURRENT_USER";
constexpr char kGroup[] = "Software/corvane";
constexpr char kName[] = "DialogSelectfile";
// A store file as the store writes it, holding "remembered".
constexpr char kStoreBytes[] = "[Software]\ncorvane\\DialogSelectfile=@ByteArray(remembered)\n";

// Points the settings store at a temporary folder for the test's lifetime.
class StoreFileTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
    setenv("XDG_CONFIG_HOME", tree_.Path("config").c_str(), 1);
    tree_.Folder("config/kopsou");
  }
  void TearDown() override {
    if (previous_) {
      setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  std::string StorePath() const { return tree_.Path("config/kopsou/HKEY_CURRENT_USER.ini"); }
  // Sorted names in the kopsou folder, for checking that a write left no temporary copy or lock
  // file beside the store.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree_.Path("config/kopsou")))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempTree tree_;
  std::optional<std::string> previous_;
};

// What a start and an end of the window do with the store, in a child: 1
// when the read found a value, 2 when the write went through, both added.
int ReadThenWrite() {
  const bool read = ReadStoreString(kStore, kGroup, kName).has_value();
  const bool written = WriteStoreString(kStore, kGroup, kName, "/new/target");
  // With a FIFO, no value is read and the write is refused, so the child returns 0 + 0 = 0, the
  // status each case expects.
  return (read ? 1 : 0) + (written ? 2 : 0);
}

TEST_F(StoreFileTest, StoreFileThatIsNoSmallRegularFileHoldsNothingAndIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
  };
  // Outside the kopsou folder, so its bytes can be checked afterwards for a write that went
  // through the link.
  const std::string linkTarget = tree_.Path("elsewhere.ini");
  const Case cases[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"symbolic link to a store file",
       [&](const std::string& path) {
         tree_.File("elsewhere.ini", kStoreBytes);
         ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0);
       }},
      {"200 MB store file",
       [&](const std::string& path) {
         // A store whose line after the value runs on (sparse, no disk).
         tree_.File("config/kopsou/HKEY_CURRENT_USER.ini", std::string(kStoreBytes) + "Filler=");
         // 200u << 20 is 209,715,200 bytes, far past the 1,048,576 of kMaxStoreFileBytes, with
         // kStoreBytes still at the start, so only the size can refuse it.
         fs::resize_file(path, 200u << 20);
       }},
      {"folder", [](const std::string& path) { ASSERT_TRUE(fs::create_directory(path)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tree_.Path("config/kopsou"));
    tree_.Folder("config/kopsou");
    c.make(StorePath());
    const fs::file_status before = fs::symlink_status(StorePath());
    const auto sizeBefore = fs::is_regular_file(before) ? fs::file_size(StorePath()) : 0;

    const test::ChildRun run = test::RunInChild(ReadThenWrite);
    EXPECT_EQ(run.status, 0);
    EXPECT_GE(run.peakGrowthBytes, 0);
    // A 32 MiB ceiling on growth, far below the 200 MB file, fails the case if a read loaded it
    // whole.
    EXPECT_LT(run.peakGrowthBytes, 32 << 20);
    EXPECT_EQ(fs::symlink_status(StorePath()).type(), before.type());
    if (fs::is_regular_file(before)) {
      EXPECT_EQ(fs::file_size(StorePath()), sizeBefore);
    }
    if (fs::is_symlink(before)) {
      EXPECT_EQ(TempTree::ReadPath(linkTarget), std::string(kStoreBytes));
    }
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"HKEY_CURRENT_USER.ini"});
  }
}

TEST_F(StoreFileTest, StoreFileUpToTheBoundIsRead) {
  struct Case {
    const char* name;
    long long sizeBytes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"as large as the bound", kMaxStoreFileBytes, "remembered"},
      {"one byte more", kMaxStoreFileBytes + 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = std::string(kStoreBytes) + "Filler=";
    // The -1 leaves room for the newline, so the file is exactly sizeBytes long: 1,048,576 bytes
    // for the bound and 1,048,577 for the next case.
    bytes += std::string(static_cast<std::size_t>(c.sizeBytes) - bytes.size() - 1, 'a') + "\n";
    tree_.File("config/kopsou/HKEY_CURRENT_USER.ini", bytes);
    // One byte over the bound refuses the whole file, so even the value at its start is not found.
    EXPECT_EQ(ReadStoreString(kStore, kGroup, kName), c.expected);
  }
}

TEST_F(StoreFileTest, WritingKeepsTheOtherValuesAndLeavesOnlyTheStoreFile) {
  tree_.File("config/kopsou/HKEY_CURRENT_USER.ini",
             std::string(kStoreBytes) + "corvane\\Other=@ByteArray(kept)\n");
  // The byte \xff is not UTF-8; stored as a byte array, it comes back byte for byte.
  ASSERT_TRUE(WriteStoreString(kStore, kGroup, kName, "/new/\xff target"));
  EXPECT_EQ(ReadStoreString(kStore, kGroup, kName), "/new/\xff target");
  EXPECT_EQ(ReadStoreString(kStore, kGroup, "Other"), "kept");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"HKEY_CURRENT_USER.ini"});
}

TEST_F(StoreFileTest, AGroupIsWrittenInOneGoAndReadBackWithItsStringsOnly) {
  // Beside the group: a value in the group's parent, a subgroup's value and
  // a value of another type in the group.
  tree_.File("config/kopsou/window.ini",
             "[Window]\nOutside=@ByteArray(outside)\nMore\\Sub\\Deep=@ByteArray(deep)\n"
             "More\\Number=7\nMore\\Old=@ByteArray(old)\n");
  ASSERT_TRUE(WriteStoreStrings(
      "window", "Window/More",
      {{"Exclude", ".git;node_modules"}, {"Empty", ""}, {"Bytes", "a\xff\x01z"}, {"Old", "new"}}));
  // Number=7 is not a byte array and Sub/Deep lies in a subgroup, so neither appears; Old is
  // overwritten, and Empty is kept though it is empty.
  const std::map<std::string, std::string> expected = {
      {"Bytes", "a\xff\x01z"}, {"Empty", ""}, {"Exclude", ".git;node_modules"}, {"Old", "new"}};
  EXPECT_EQ(ReadStoreGroup("window", "Window/More"), expected);
  EXPECT_EQ(ReadStoreString("window", "Window", "Outside"), "outside");
  EXPECT_EQ(ReadStoreString("window", "Window/More/Sub", "Deep"), "deep");
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"window.ini"});

  // A missing group and a missing store both give an empty map, and neither read creates a file.
  EXPECT_TRUE(ReadStoreGroup("window", "Window/Missing").empty());
  EXPECT_TRUE(ReadStoreGroup("absent", "Window/More").empty());
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"window.ini"});
}

TEST_F(StoreFileTest, ALockHeldByAnotherCopyIsWaitedForBrieflyAndTheWriteTellsWhy) {
  tree_.File("config/kopsou/HKEY_CURRENT_USER.ini", kStoreBytes);
  NoLockWait waits;
  const ScopedStoreLockWait useWaits(waits);
  // The lock another running copy holds while it writes: the store's own.
  QLockFile held(QString::fromStdString(StorePath() + ".lock"));
  ASSERT_TRUE(held.tryLock(0));

  std::string whyNot;
  // The write asks for exactly one wait and is refused with the text for a lock held elsewhere.
  EXPECT_FALSE(WriteStoreString(kStore, kGroup, kName, "/new/target", &whyNot));
  // The window's thread waits no longer than this for it.
  EXPECT_EQ(waits.asked, std::vector<int>{kStoreLockWaitMilliseconds});
  EXPECT_LE(kStoreLockWaitMilliseconds, 100);
  EXPECT_EQ(whyNot, "设置文件正被另一个程序写入");
  EXPECT_EQ(ReadStoreString(kStore, kGroup, kName), "remembered");

  held.unlock();
  whyNot.clear();
  // Once the lock is released, the same write goes through and leaves whyNot empty.
  EXPECT_TRUE(WriteStoreString(kStore, kGroup, kName, "/new/target", &whyNot));
  EXPECT_EQ(whyNot, "");
  EXPECT_EQ(ReadStoreString(kStore, kGroup, kName), "/new/target");
}

TEST_F(StoreFileTest, AGroupThatCannotBeWrittenStoresNoneOfItsValues) {
  // A folder in the store file's place: nothing can be written there.
  ASSERT_TRUE(fs::create_directory(tree_.Path("config/kopsou/window.ini")));
  std::string whyNot;
  EXPECT_FALSE(WriteStoreStrings("window", "More", {{"A", "1"}, {"B", "2"}}, &whyNot));
  // The read that comes before any write refuses the folder, so the reason given is the read's,
  // not one of writing.
  EXPECT_EQ(whyNot, "设置文件不是可读的普通文件");
  EXPECT_TRUE(ReadStoreGroup("window", "More").empty());
  EXPECT_TRUE(fs::is_directory(tree_.Path("config/kopsou/window.ini")));
}

}  // namespace
}  // namespace kop
