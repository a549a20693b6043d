// Faults met while the program writes its folder cache file and the
// coverage record beside it, driven from outside: the program killed at any
// moment, two copies writing the same files, a disk that fills up. Each
// round checks what must hold whatever the moment: each file is absent, the
// old one or the new one, whole; a record vouches for no cache file but the
// one its location's walk wrote, and a cache file written here never stands
// without a record; only files of the program's temporary naming can be
// left, which the next successful write removes once they are stale.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/test_program_runner.h"
#include "platform/test_fingerprint.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

constexpr char kTemporaryMarker[] = ".kopsou-tmp-";

// The fields of a coverage record: each ends with a NUL byte.
std::vector<std::string> RecordFields(const std::string& record) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t end; (end = record.find('\0', at)) != std::string::npos; at = end + 1) {
    fields.push_back(record.substr(at, end - at));
  }
  EXPECT_EQ(at, record.size()) << "the record ends with a NUL";
  return fields;
}

// Replaces `path` by `content` before any program runs.
void Put(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class CacheFileFaults : public testing::Test {
 protected:
  void SetUp() override { data.Folder("cache"); }

  // `count` folders under `top` with long names, each holding a file of the
  // type: the cache file gets large, so writing it is a good part of a run.
  void MakeFolders(const std::string& top, int count) {
    for (int i = 0; i < count; ++i) {
      tree.File(top + "/" + std::to_string(i) + std::string(150, 'x') + "/a.txt");
    }
  }

  std::vector<std::string> Search(const std::string& top) const {
    return {"search", "--type", "*.txt", "--data-dir", DataDir(), tree.Path(top)};
  }
  std::string DataDir() const { return data.Path("cache"); }
  // The location's first byte is "/", which stands for itself in the path.
  std::string CachePath() const { return DataDir() + "/" + tree.Root().substr(0, 1) + "txt.dat"; }
  std::string CacheName() const { return fs::path(CachePath()).filename().string(); }
  std::string RecordPath() const { return CachePath() + ".location"; }
  std::string RecordName() const { return CacheName() + ".location"; }

  // The entries of the data folder other than the cache file and its
  // record, each of which must be a temporary file of the naming of one of
  // them.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(DataDir())) {
      const std::string name = entry.path().filename().string();
      if (name == CacheName() || name == RecordName() || name == "." || name == "..") continue;
      bool ofOurNaming = false;
      for (const std::string& owner : {CacheName(), RecordName()}) {
        const std::string prefix = owner + kTemporaryMarker;
        ofOurNaming = ofOurNaming || (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0);
      }
      EXPECT_TRUE(ofOurNaming) << name;
      others.push_back(entry.path().string());
    }
    return others;
  }

  // What must hold of the two files at any moment: a record whose
  // fingerprint fits the cache file in place names the location whose walk
  // wrote that cache file, given as `writers` (the cache file of each
  // location); a cache file of one of those walks has a record beside it.
  void ExpectNoFalseCoverage(const std::vector<std::pair<std::string, std::string>>& writers) const {
    const std::optional<std::string> cache = TempTree::ReadPath(CachePath());
    const std::optional<std::string> record = TempTree::ReadPath(RecordPath());
    if (!cache) return;
    for (const auto& [location, written] : writers) {
      if (*cache == written) {
        EXPECT_TRUE(record) << "the cache file of " << location << " without a record";
      }
    }
    if (!record) return;
    const std::vector<std::string> fields = RecordFields(*record);
    ASSERT_EQ(fields.size(), 4u);
    if (fields[3] != Fingerprint(*cache)) return;  // vouches for nothing in place
    bool written = false;
    for (const auto& [location, bytes] : writers) written = written || (fields[0] == location && bytes == *cache);
    EXPECT_TRUE(written) << "the record of " << fields[0] << " vouches for a cache file of " << cache->size()
                         << " bytes that its walk did not write";
  }

  TempTree tree;
  TempTree data;
};

TEST_F(CacheFileFaults, KilledAtAnyMomentLeavesAWholeCacheFileAndNoFalseRecord) {
  MakeFolders("top", 1500);
  // The files before: those of a full search of another tree.
  MakeFolders("other", 3);
  ASSERT_EQ(Kopsou(Search("other")).status, 0);
  const std::optional<std::string> old = TempTree::ReadPath(CachePath());
  const std::optional<std::string> oldRecord = TempTree::ReadPath(RecordPath());
  ASSERT_TRUE(old && oldRecord);
  const auto began = std::chrono::steady_clock::now();
  const Outcome first = Kopsou(Search("top"));
  const auto runTime = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(first.status, 0) << first.err;
  const std::optional<std::string> fresh = TempTree::ReadPath(CachePath());
  const std::optional<std::string> freshRecord = TempTree::ReadPath(RecordPath());
  ASSERT_TRUE(fresh && freshRecord);
  ASSERT_GT(fresh->size(), 200000u);

  // The moment of each kill is drawn at random over the length of a run;
  // the outcome checked does not depend on it.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::set<std::string> leftovers;
  int killedWhileRunning = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool hadOld = round % 2 == 0;
    if (hadOld) {
      Put(CachePath(), *old);
      Put(RecordPath(), *oldRecord);
    } else {
      fs::remove(CachePath());
      fs::remove(RecordPath());
    }
    const pid_t pid = Launch(Search("top"), {}, devNull, devNull);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    const int status = WaitFor(pid);
    killedWhileRunning += status == -1;

    const std::optional<std::string> cache = TempTree::ReadPath(CachePath());
    if (status == 0) {
      EXPECT_EQ(cache, fresh) << "the run ended before the kill";
    } else if (!cache) {
      EXPECT_FALSE(hadOld) << "the old cache file is gone";
    } else if (*cache != *fresh) {
      EXPECT_TRUE(hadOld && *cache == *old) << "a cache file of " << cache->size() << " bytes";
    }
    const std::optional<std::string> record = TempTree::ReadPath(RecordPath());
    if (status == 0) {
      EXPECT_EQ(record, freshRecord);
    } else {
      EXPECT_TRUE(record == freshRecord || (hadOld ? record == oldRecord : !record)) << "a whole record";
    }
    ExpectNoFalseCoverage({{tree.Path("top"), *fresh}, {tree.Path("other"), *old}});
    for (const std::string& path : Leftovers()) leftovers.insert(path);
  }
  close(devNull);
  RecordProperty("killed while running", killedWhileRunning);
  RecordProperty("temporary files left", static_cast<int>(leftovers.size()));

  // Whatever the kills left is removed by the next write once a day old.
  const timespec twoDaysAgo[2] = {{std::time(nullptr) - 2 * 86400, 0}, {std::time(nullptr) - 2 * 86400, 0}};
  for (const std::string& path : Leftovers()) {
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), twoDaysAgo, 0), 0);
  }
  const Outcome last = Kopsou(Search("top"));
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(TempTree::ReadPath(CachePath()), fresh);
  EXPECT_EQ(TempTree::ReadPath(RecordPath()), freshRecord);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(CacheFileFaults, TwoWritersAtOnceLeaveOneWholeVersion) {
  // Two trees whose locations share their first byte: one cache file.
  MakeFolders("a", 300);
  MakeFolders("b", 400);
  ASSERT_EQ(Kopsou(Search("a")).status, 0);
  const std::optional<std::string> a = TempTree::ReadPath(CachePath());
  ASSERT_EQ(Kopsou(Search("b")).status, 0);
  const std::optional<std::string> b = TempTree::ReadPath(CachePath());
  ASSERT_TRUE(a && b);
  ASSERT_NE(*a, *b);

  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t first = Launch(Search("a"), {}, devNull, devNull);
    const pid_t second = Launch(Search("b"), {}, devNull, devNull);
    // Read the file over and over while both run: every read sees a whole
    // version.
    int running = 2;
    int statuses[2] = {-1, -1};
    while (running > 0) {
      const std::optional<std::string> seen = TempTree::ReadPath(CachePath());
      ASSERT_TRUE(seen == a || seen == b) << (seen ? seen->size() : 0) << " bytes";
      for (int i = 0; i < 2; ++i) {
        int wstatus = 0;
        if (statuses[i] == -1 && waitpid(i == 0 ? first : second, &wstatus, WNOHANG) > 0) {
          statuses[i] = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -2;
          --running;
        }
      }
    }
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    const std::optional<std::string> final = TempTree::ReadPath(CachePath());
    EXPECT_TRUE(final == a || final == b);
    // The writes of the two may interleave: the record left may be the
    // other's, but then it vouches for nothing in place.
    ExpectNoFalseCoverage({{tree.Path("a"), *a}, {tree.Path("b"), *b}});
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  close(devNull);
}

// Mounts a tmpfs of `sizeBytes` at `folder`, inside a mount namespace of
// this process's own, so that nothing outside sees it and it goes with the
// process. False where the process may not.
bool MountSmallDisk(const std::string& folder, std::size_t sizeBytes) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(sizeBytes);
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TEST_F(CacheFileFaults, AFullDiskLeavesTheOldCacheFileAndNoTemporaryFile) {
  MakeFolders("top", 50);
  const std::string old = "old\r\n";
  // A small disk filled up; where no disk can be mounted, a limit on the
  // size of the files the program writes fails its writes alike.
  const bool mounted = MountSmallDisk(DataDir(), 64 * 1024);
  RecordProperty("full disk", mounted ? "tmpfs" : "file size limit");
  Start full;
  Put(CachePath(), old);
  const std::string filler = DataDir() + "/filler";
  if (mounted) {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size()) && out.flush()) {
    }
  } else {
    full.fileSizeLimit = old.size();
  }

  const Outcome failed = Kopsou(Search("top"), full);
  EXPECT_EQ(failed.status, 2);
  // The reason follows the text: no room on a full file system, past the
  // size limit where none could be mounted.
  const std::string expectedReason = mounted ? "No space left on device" : "File too large";
  EXPECT_EQ(failed.err, "kopsou: cannot create file " + CachePath() + ": " + expectedReason + "\n");
  EXPECT_EQ(TempTree::ReadPath(CachePath()), old);
  EXPECT_FALSE(fs::exists(RecordPath()));
  if (mounted) fs::remove(filler);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // With room again the next search writes it.
  const Outcome done = Kopsou(Search("top"));
  EXPECT_EQ(done.status, 0) << done.err;
  const std::optional<std::string> cache = TempTree::ReadPath(CachePath());
  ASSERT_TRUE(cache);
  EXPECT_EQ(std::count(cache->begin(), cache->end(), '\n'), 50);
  if (mounted) umount2(DataDir().c_str(), MNT_DETACH);
}

TEST_F(CacheFileFaults, DataFolderIsCreatedForItsOwnerOnly) {
  MakeFolders("top", 1);
  const std::string dataDir = data.Path("new/kopsou");
  const Outcome run = Kopsou({"search", "--data-dir", dataDir, tree.Path("top")});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& folder : {data.Path("new"), dataDir}) {
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
}

}  // namespace
}  // namespace kop
