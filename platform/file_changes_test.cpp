/*
 * Tests the file changes on real temporary folders: copies, moves within and across file systems,
 * and removals checked against a listed identity. Folder wraps a temporary tree whose Names,
 * dot-names included, show any temporary copy left behind, so most tests end by comparing them. A
 * second file system is looked for at /dev/shm; the tests that need one skip without it, and those
 * that need an unprivileged user run in a child process as nobody. Changes that must land between
 * a move's copy and its removal are put there through ScopedMoveInterlude, and failing reads
 * through ScopedFileSystem.
 */
#include "platform/file_changes.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_child_process.h"
#include "platform/test_failing_reads.h"
#include "platform/test_file_time.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

// A temporary folder, on /tmp or another file system.
class Folder {
 public:
  // Made is false when TempTree::TryIn gives no tree; every other member dereferences it, so a
  // folder that may be missing, as under /dev/shm, is checked with Made first.
  explicit Folder(const std::string& under = fs::temp_directory_path().string())
      : tree_(TempTree::TryIn(under)) {}
  bool Made() const { return tree_ != nullptr; }
  const std::string& Root() const { return tree_->Root(); }
  const TempTree& Tree() const { return *tree_; }
  std::string operator/(const std::string& name) const { return tree_->Path(name); }
  // The names in the folder, dot-names included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree_->Root())) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no order and leaves out only "." and ".."; sorted, the whole list
    // compares with a literal one, and a leftover temporary copy shows as an extra dot-name.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::unique_ptr<TempTree> tree_;
};

std::string Read(const std::string& path) {
  // A missing or unreadable file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& content) {
  // The stream truncates an existing file, so each call leaves exactly `content`.
  std::ofstream(path, std::ios::binary) << content;
}

// Content of `size` bytes that differs from place to place.
std::string Content(std::size_t size, char seed) {
  std::string content(size, '\0');
  // Each byte is the seed plus 7 per position plus 1 per 4096-byte page, wrapped to a char: with
  // seed 'a', bytes 0 and 1 are 'a' and 'h', so a piece written at the wrong offset or twice shows
  // in a comparison.
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(seed + i * 7 + i / 4096);
  return content;
}

struct stat Facts(const std::string& path) {
  struct stat st = {};
  // A failed stat leaves the facts zeroed instead of failing here; the caller's comparison then
  // fails.
  stat(path.c_str(), &st);
  return st;
}

// The source's modification time (to the nanosecond) and permission bits.
void ExpectTimeAndModeOf(const std::string& copy, const std::string& source) {
  const struct stat a = Facts(copy);
  const struct stat b = Facts(source);
  EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
  EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
  EXPECT_EQ(a.st_mode & 07777, b.st_mode & 07777);
}

// An empty function: FillCopy tests it before each call, so nothing is told.
const CopyProgress kNoProgress;

// The user and group that own nothing.
constexpr uid_t kNobody = 65534;

// Runs `action` in a child process as the user nobody, for what only a user
// without privileges meets: 1 when it answered true, 0 when false, anything
// else when the child could not drop its privileges or failed.
int AsNobody(const std::function<bool()>& action) {
  return test::RunInChild([&] {
           // Groups first, then the group, then the user: once setuid drops root the other two
           // calls would be refused. Answering 2 keeps a failed drop apart from the action's own 0
           // and 1.
           if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 2;
           return action() ? 1 : 0;
         })
      .status;
}

// True when `a` and `b` lie on different file systems.
bool OnDifferentFileSystems(const std::string& a, const std::string& b) {
  return Facts(a).st_dev != Facts(b).st_dev;
}

// Every byte other than zero of the file `path`, by offset, read from the
// ranges the file system stores (the rest are holes, which read as zeros).
std::map<std::uint64_t, char> StoredNonZeroBytes(const std::string& path) {
  std::map<std::uint64_t, char> bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  off_t data = 0;
  // SEEK_DATA finds the next stored byte at or after `data` and fails once none is left, which
  // ends the loop; SEEK_HOLE finds where that run ends, the end of the file counting as a hole.
  while ((data = lseek(fd, data, SEEK_DATA)) >= 0) {
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    // A run that does not move forward would loop for ever, so it ends the walk.
    if (hole <= data) break;
    std::string run(static_cast<std::size_t>(hole - data), '\0');
    // A short read ends the walk with what was found so far.
    if (pread(fd, run.data(), run.size(), data) != static_cast<ssize_t>(run.size())) break;
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (run[i] != '\0') bytes[static_cast<std::uint64_t>(data) + i] = run[i];
    }
    data = hole;
  }
  close(fd);
  return bytes;
}

TEST(CopyFile, CopiesContentTimeAndModeAndReplacesAnExistingTarget) {
  Folder folder;
  const std::string source = folder / "source.bin";
  // Three MiB and 17 bytes: several pieces of 1 MiB and a short last one, so progress is told more
  // than once and must end at the full size.
  const std::string content = Content(3 * 1024 * 1024 + 17, 'a');
  Write(source, content);
  ASSERT_EQ(chmod(source.c_str(), 0750), 0);
  ASSERT_TRUE(SetModifiedTime(source, 1709600865, 123456789));
  std::vector<std::uint64_t> updates;
  const CopyProgress progress = [&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, content.size());
    updates.push_back(done);
    return true;
  };
  // existing.bin is rewritten on every pass, so the first pass copies to a new name beside it and
  // the second replaces it.
  for (const char* name : {"new.bin", "existing.bin"}) {
    SCOPED_TRACE(name);
    Write(folder / "existing.bin", "old content");
    updates.clear();
    ASSERT_TRUE(CopyFileReplacing(source, folder / name, progress));
    EXPECT_EQ(Read(folder / name), content);
    ExpectTimeAndModeOf(folder / name, source);
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), content.size());
    EXPECT_TRUE(std::is_sorted(updates.begin(), updates.end()));
  }
  EXPECT_EQ(Read(source), content);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"existing.bin", "new.bin", "source.bin"}));
}

TEST(CopyFile, RefusesTheSourceItselfAFolderAMissingFolderAndAnEmptyTarget) {
  Folder folder;
  const std::string source = folder / "source.txt";
  Write(source, "precious");
  fs::create_directories(folder / "sub");
  ASSERT_EQ(link(source.c_str(), (folder / "hard-link.txt").c_str()), 0);
  ASSERT_EQ(symlink(source.c_str(), (folder / "soft-link.txt").c_str()), 0);
  struct Case {
    const char* name;
    std::string target;
  };
  // Each target is refused before anything is written: the first four reach the source's own
  // device and inode (stat follows the symbolic link and resolves "sub/.."), the folder fails
  // S_ISDIR, the missing folder makes mkstemp fail, and the empty path fails the usable-path
  // check.
  const Case cases[] = {
      {"the same path", source},
      {"the same path written otherwise", folder / "sub/../source.txt"},
      {"a hard link to it", folder / "hard-link.txt"},
      {"a symbolic link to it", folder / "soft-link.txt"},
      {"a folder", folder / "sub"},
      {"in a missing folder", folder / "missing/target.txt"},
      {"empty (a cancelled dialog)", ""},
  };
  const std::vector<std::string> names = folder.Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CopyFileReplacing(source, c.target, kNoProgress));
    EXPECT_EQ(Read(source), "precious");
    EXPECT_EQ(folder.Names(), names);
  }
  // A source that cannot be opened fails before any temporary file is made.
  EXPECT_FALSE(CopyFileReplacing(folder / "missing.txt", folder / "t.txt", kNoProgress));
  EXPECT_FALSE(fs::exists(folder / "t.txt"));
}

// Each way a copy can break off midway leaves the old target and no
// temporary file.
TEST(CopyFile, FailureOrCancelMidwayLeavesTheTargetAsItWasAndNoTemporaryFile) {
  Folder folder;
  const std::string source = folder / "source.bin";
  Write(source, Content(4 * 1024 * 1024, 's'));
  const std::string target = folder / "target.bin";
  struct Case {
    const char* name;
    std::function<bool()> copy;
  };
  const Case cases[] = {
      {"read error",
       [&] {
         // Reads go through FailingReadsFileSystem for this case only; `use` restores the previous
         // file system when it goes.
         FailingReadsFileSystem failing(1536 * 1024);
         ScopedFileSystem use(failing);
         return CopyFileReplacing(source, target, kNoProgress);
       }},
      {"disk full",
       [&] {
         // A file-size limit makes writes fail as a full disk does.
         struct rlimit previous;
         getrlimit(RLIMIT_FSIZE, &previous);
         // Two MiB of the four fit before writes fail; the hard limit is kept so that the soft one
         // can be raised again afterwards.
         const struct rlimit limited = {2 * 1024 * 1024, previous.rlim_max};
         // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
         // test process; limit and signal are put back before the case returns.
         signal(SIGXFSZ, SIG_IGN);
         setrlimit(RLIMIT_FSIZE, &limited);
         const bool copied = CopyFileReplacing(source, target, kNoProgress);
         setrlimit(RLIMIT_FSIZE, &previous);
         signal(SIGXFSZ, SIG_DFL);
         return copied;
       }},
      {"cancel",
       [&] {
         // With whole pieces of 1 MiB, the reports come at 1 MiB and then 2 MiB, where the answer
         // turns false and the copy stops halfway.
         return CopyFileReplacing(source, target,
                                  [](std::uint64_t done, std::uint64_t) { return done < 2 * 1024 * 1024; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten before each case, so every case is checked against the same old target.
    Write(target, "the old target");
    EXPECT_FALSE(c.copy());
    EXPECT_EQ(Read(target), "the old target");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"source.bin", "target.bin"}));
  }
}

// A copy drops set-user-ID and set-group-ID when it cannot keep the
// source's owner and group, as a copy made as root of another user's file
// cannot (it belongs to root): else it would run with root's rights.
TEST(CopyFile, SetIdBitsGoWhenTheCopyBelongsToAnotherOwnerOrGroup) {
  // Only root can give a file to another user, and only then does a copy belong to another owner
  // than its source.
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  Folder tmp;
  Folder shm("/dev/shm");
  const bool crossMove = shm.Made() && OnDifferentFileSystems(shm.Root(), tmp.Root());
  const uid_t me = geteuid();
  const gid_t myGroup = getegid();
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t copied;
  };
  // `copied` is the mode expected on the copy: 04711 of another group's file becomes 0711, as a
  // differing owner or group drops both set-ID bits; one's own file keeps 06755, and the sticky
  // bit of 01644 is no set-ID bit and stays.
  const Case cases[] = {
      {"another user's, set-user-ID", kNobody, myGroup, 04755, 0755},
      {"another user's and group's, both", kNobody, kNobody, 06755, 0755},
      {"another group's, set-group-ID", me, kNobody, 02750, 0750},
      {"another group's, set-user-ID", me, kNobody, 04711, 0711},
      {"one's own, both", me, myGroup, 06755, 06755},
      {"another user's, no set-ID bits", kNobody, kNobody, 01644, 01644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = tmp / "source";
    Write(source, "#!/bin/sh\n");
    ASSERT_EQ(chown(source.c_str(), c.owner, c.group), 0);
    // The mode is set after the owner, since a change of owner can clear set-ID bits; the
    // assertion shows the mode took.
    ASSERT_EQ(chmod(source.c_str(), c.mode), 0);
    ASSERT_EQ(Facts(source).st_mode & 07777, c.mode);

    ASSERT_TRUE(CopyFileReplacing(source, tmp / "copy", kNoProgress));
    // The copy belongs to the root user who makes it, whatever the source's owner.
    EXPECT_EQ(Facts(tmp / "copy").st_uid, me);
    EXPECT_EQ(Facts(tmp / "copy").st_mode & 07777, c.copied);
    // Replacing an existing copy answers the same.
    ASSERT_TRUE(CopyFileReplacing(source, tmp / "copy", kNoProgress));
    EXPECT_EQ(Facts(tmp / "copy").st_mode & 07777, c.copied);
    // A move across file systems fills its copy through the same FillCopy, so it must carry the
    // same mode; it removes the source, which the next case writes again.
    if (crossMove) {
      ASSERT_TRUE(MoveFileNoReplace(source, shm / "moved", kNoProgress));
      EXPECT_FALSE(fs::exists(source));
      EXPECT_EQ(Facts(shm / "moved").st_mode & 07777, c.copied);
      fs::remove(shm / "moved");
    }
    fs::remove(source);
    fs::remove(tmp / "copy");
  }
  // The copy cases have all run; the skip marks only that the move half did not.
  if (!crossMove) GTEST_SKIP() << "no second file system (/dev/shm) beside the temporary folder";
}

// A sparse file is copied as the ranges it stores, its holes kept as holes
// rather than written out as zeros.
TEST(CopyFile, KeepsTheHolesOfASparseFileAndStillTellsProgressAndCancels) {
  Folder tmp;
  Folder shm("/dev/shm");
  constexpr std::uint64_t kGiB = 1ull << 30;
  // One GiB plus 1 MiB plus 5, so the file ends in a hole after its second piece, which only the
  // final ftruncate of the copy can make.
  constexpr std::uint64_t kSize = kGiB + (1 << 20) + 5;
  ASSERT_TRUE(tmp.Tree().SparseFile("sparse.bin", kSize, {{0, "head"}, {kGiB, "after a hole of 1 GiB"}}));
  const std::string source = tmp / "sparse.bin";
  // A file system that stores the zeros of a hole cannot show holes kept, so the test skips
  // instead of failing.
  if (!tmp.Tree().HoleAt("sparse.bin", kGiB / 2)) GTEST_SKIP() << "the temporary folder keeps no holes";
  const std::map<std::uint64_t, char> stored = StoredNonZeroBytes(source);
  // The two written pieces, "head" and the 21 bytes at 1 GiB, all non-zero.
  ASSERT_EQ(stored.size(), 4u + 21u);

  struct Case {
    const char* name;
    std::string target;
    bool move;
  };
  std::vector<Case> cases = {{"a copy", tmp / "copy.bin", false}};
  if (shm.Made() && OnDifferentFileSystems(shm.Root(), tmp.Root())) {
    cases.push_back({"a move to another file system", shm / "moved.bin", true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both functions have one signature, so one pointer runs either case.
    const auto transfer = c.move ? MoveFileNoReplace : CopyFileReplacing;
    // Cancel at the first report: nothing is left behind.
    EXPECT_FALSE(transfer(source, c.target, [](std::uint64_t, std::uint64_t) { return false; }));
    EXPECT_FALSE(fs::exists(c.target));
    EXPECT_EQ(StoredNonZeroBytes(source), stored);

    std::vector<std::uint64_t> updates;
    ASSERT_TRUE(transfer(source, c.target, [&](std::uint64_t done, std::uint64_t total) {
      EXPECT_EQ(total, kSize);
      updates.push_back(done);
      return true;
    }));
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), kSize);
    EXPECT_TRUE(std::is_sorted(updates.begin(), updates.end()));
    const struct stat copied = Facts(c.target);
    EXPECT_EQ(static_cast<std::uint64_t>(copied.st_size), kSize);
    // Stored: the two pieces, a block or a page each, not 1 GiB.
    EXPECT_LT(static_cast<std::uint64_t>(copied.st_blocks) * 512, 1u << 20);
    EXPECT_EQ(StoredNonZeroBytes(c.target), stored);
    fs::remove(c.target);
    // The move took the source away, so it is made again for any later case.
    if (c.move) {
      ASSERT_TRUE(tmp.Tree().SparseFile("sparse.bin", kSize, {{0, "head"}, {kGiB, "after a hole of 1 GiB"}}));
    }
  }
}

TEST(MoveFile, RenamesWithinAFileSystemAndNeverReplaces) {
  Folder folder;
  const std::string source = folder / "source.txt";
  Write(source, "moving");
  ASSERT_TRUE(SetModifiedTime(source, 1709600865, 5));
  // Taken before the move, so the inode can show that a rename moved the file rather than a copy.
  const struct stat before = Facts(source);
  Write(folder / "existing.txt", "stays");

  // RENAME_NOREPLACE, or a hard link where that flag is refused, turns down the existing target.
  EXPECT_FALSE(MoveFileNoReplace(source, folder / "existing.txt", kNoProgress));
  EXPECT_EQ(Read(source), "moving");
  EXPECT_EQ(Read(folder / "existing.txt"), "stays");
  EXPECT_FALSE(MoveFileNoReplace(source, "", kNoProgress));
  // The rename fails there with another error than EXDEV, so no copy is tried.
  EXPECT_FALSE(MoveFileNoReplace(source, folder / "missing/x.txt", kNoProgress));

  ASSERT_TRUE(MoveFileNoReplace(source, folder / "moved.txt", kNoProgress));
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(Facts(folder / "moved.txt").st_ino, before.st_ino);
  // The source is gone now; a second move finds nothing to move.
  EXPECT_FALSE(MoveFileNoReplace(source, folder / "again.txt", kNoProgress));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"existing.txt", "moved.txt"}));
}

class CrossFileSystemMove : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp ends the test before its body runs; the file systems are compared through
    // each folder's parent, the directory it was made in.
    if (!shm_.Made() || Facts(shm_ / "..").st_dev == Facts(tmp_ / "..").st_dev) {
      GTEST_SKIP() << "no second file system (/dev/shm) beside the temporary folder";
    }
    source_ = tmp_ / "source.bin";
    content_ = Content(3 * 1024 * 1024 + 5, 'm');
    Write(source_, content_);
    // A mode and a nanosecond time unlike any default, so the checks show they were carried over
    // rather than made afresh.
    ASSERT_EQ(chmod(source_.c_str(), 0604), 0);
    ASSERT_TRUE(SetModifiedTime(source_, 1709600865, 987654321));
  }
  Folder tmp_;
  Folder shm_{"/dev/shm"};
  std::string source_;
  std::string content_;
};

TEST_F(CrossFileSystemMove, CopiesThenRemovesTheSourceKeepingTimeAndMode) {
  const struct stat before = Facts(source_);
  std::uint64_t lastDone = 0;
  // The last progress report must be the full size.
  ASSERT_TRUE(MoveFileNoReplace(source_, shm_ / "moved.bin", [&](std::uint64_t done, std::uint64_t) {
    lastDone = done;
    return true;
  }));
  EXPECT_EQ(lastDone, content_.size());
  EXPECT_FALSE(fs::exists(source_));
  EXPECT_EQ(Read(shm_ / "moved.bin"), content_);
  const struct stat after = Facts(shm_ / "moved.bin");
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  // Only the moved file: the temporary copy was renamed into place and nothing was left beside it.
  EXPECT_EQ(shm_.Names(), std::vector<std::string>{"moved.bin"});
}

TEST_F(CrossFileSystemMove, ExistingTargetFailureOrCancelLeaveBothSidesAsTheyWere) {
  struct Case {
    const char* name;
    bool targetExists;
    std::function<bool()> move;
  };
  const std::string target = shm_ / "target.bin";
  const Case cases[] = {
      {"existing target", true, [&] { return MoveFileNoReplace(source_, target, kNoProgress); }},
      {"read error", false,
       [&] {
         FailingReadsFileSystem failing(1024 * 1024 + 3);
         ScopedFileSystem use(failing);
         return MoveFileNoReplace(source_, target, kNoProgress);
       }},
      {"cancel", false,
       [&] {
         return MoveFileNoReplace(source_, target, [](std::uint64_t, std::uint64_t) { return false; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An existing target is refused by lstat before any copy is made, and its content must stay.
    if (c.targetExists) Write(target, "stays");
    EXPECT_FALSE(c.move());
    EXPECT_EQ(Read(source_), content_);
    EXPECT_EQ(shm_.Names(),
              c.targetExists ? std::vector<std::string>{"target.bin"} : std::vector<std::string>{});
    if (c.targetExists) {
      EXPECT_EQ(Read(target), "stays");
    }
    // Clears the target before the next case.
    fs::remove(target);
  }
}

// Between the copy and the removal of the source another program may put a
// new version in its place (as editors save) or write to it: the source is
// removed only while its name still names the file copied, unchanged.
TEST_F(CrossFileSystemMove, ASourceThatChangesBeforeItIsRemovedStaysAndTheMoveFails) {
  const std::string target = shm_ / "moved.bin";
  const std::string newer = Content(content_.size(), 'n');
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string sourceAfter;  // "" when the source is gone
    // The copy stays where the source no longer names the file copied: it
    // may be the only copy of it left. It goes where the same file was
    // written to, which the source still holds.
    bool copyStays;
  };
  // How CheckSource sorts each change: a file renamed over the name has another inode, Other, so
  // the copy stays; a grown or retimed file keeps its inode, Written, so the copy goes; a removed
  // entry has no facts and a new link is another entry, both Other.
  const Case cases[] = {
      {"another file renamed over it, same size and time",
       [&] {
         Write(tmp_ / "new.bin", newer);
         // The same size and time as the file copied: only its inode tells it apart.
         ASSERT_TRUE(SetModifiedTime(tmp_ / "new.bin", 1709600865, 987654321));
         ASSERT_EQ(rename((tmp_ / "new.bin").c_str(), source_.c_str()), 0);
       },
       newer, true},
      {"grown, its time set back",
       [&] {
         std::ofstream(source_, std::ios::binary | std::ios::app) << "more";
         ASSERT_TRUE(SetModifiedTime(source_, 1709600865, 987654321));
       },
       content_ + "more", false},
      {"its modification time changed",
       [&] { ASSERT_TRUE(SetModifiedTime(source_, 1709600865, 987654322)); }, content_, false},
      {"removed", [&] { ASSERT_EQ(unlink(source_.c_str()), 0); }, "", true},
      {"replaced by a link to the copy",
       [&] {
         ASSERT_EQ(unlink(source_.c_str()), 0);
         // Through this link the source reads as the copy, which is why its content afterwards is
         // content_.
         ASSERT_EQ(symlink(target.c_str(), source_.c_str()), 0);
       },
       content_, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the content and time SetUp gave the source.
    Write(source_, content_);
    ASSERT_TRUE(SetModifiedTime(source_, 1709600865, 987654321));
    // A named copy, since ScopedMoveInterlude takes a non-const reference.
    MoveInterlude change = c.change;
    {
      // The block ends the override before the checks, so no later move runs the change.
      ScopedMoveInterlude use(change);
      EXPECT_EQ(MoveFileChecked(source_, target, kNoProgress), MoveOutcome::kSourceChanged);
    }
    if (c.sourceAfter.empty()) {
      // symlink_status looks at the entry itself, so a link left there counts as present.
      EXPECT_FALSE(fs::exists(fs::symlink_status(source_)));
    } else {
      EXPECT_EQ(Read(source_), c.sourceAfter);
    }
    if (c.copyStays) {
      EXPECT_EQ(shm_.Names(), std::vector<std::string>{"moved.bin"});
      EXPECT_EQ(Read(target), content_);
    } else {
      EXPECT_TRUE(shm_.Names().empty());
    }
    EXPECT_EQ(tmp_.Names(), c.sourceAfter.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"source.bin"});
    fs::remove(source_);
    fs::remove(target);
  }
}

// A link goes as the file it leads to, which stays where it is; a link that
// leads elsewhere by the time of the removal stays, and so does one whose
// file was replaced meanwhile.
TEST_F(CrossFileSystemMove, ALinkGoesAsTheFileItLeadsToWhileItLeadsThere) {
  const std::string link = tmp_ / "link.bin";
  ASSERT_EQ(symlink(source_.c_str(), link.c_str()), 0);
  // Renaming the link itself fails across file systems, so the file it leads to is copied and only
  // the link removed; the file stays.
  ASSERT_TRUE(MoveFileNoReplace(link, shm_ / "moved.bin", kNoProgress));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(Read(shm_ / "moved.bin"), content_);
  EXPECT_EQ(Read(source_), content_);
  fs::remove(shm_ / "moved.bin");

  Write(tmp_ / "other.bin", "another file");
  ASSERT_EQ(symlink(source_.c_str(), link.c_str()), 0);
  // A new link is a new entry with another inode, so CheckSource answers Other and both the link
  // and the copy stay.
  MoveInterlude repoint = [&] {
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink((tmp_ / "other.bin").c_str(), link.c_str()), 0);
  };
  {
    ScopedMoveInterlude use(repoint);
    EXPECT_FALSE(MoveFileNoReplace(link, shm_ / "moved.bin", kNoProgress));
  }
  EXPECT_EQ(Read(link), "another file");
  EXPECT_EQ(Read(source_), content_);
  EXPECT_EQ(Read(shm_ / "moved.bin"), content_);
  fs::remove(shm_ / "moved.bin");

  // The same link, but the file it leads to replaced by a new version.
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(source_.c_str(), link.c_str()), 0);
  // The link stays the same entry, but the file it leads to gets a new inode, so the check fails
  // and both stay.
  MoveInterlude save = [&] {
    Write(tmp_ / "new.bin", "the new version");
    ASSERT_EQ(rename((tmp_ / "new.bin").c_str(), source_.c_str()), 0);
  };
  {
    ScopedMoveInterlude use(save);
    EXPECT_FALSE(MoveFileNoReplace(link, shm_ / "moved.bin", kNoProgress));
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(link), "the new version");
  EXPECT_EQ(Read(shm_ / "moved.bin"), content_);
}

// Run as the user nobody where the tests run as root, whom no folder's
// permissions stop.
TEST(MoveFile, SourceThatCannotBeRemovedAfterACrossFileSystemCopyStaysAndTheCopyGoes) {
  Folder tmp;
  Folder shm("/dev/shm");
  if (!shm.Made() || !OnDifferentFileSystems(shm.Root(), tmp.Root())) GTEST_SKIP() << "no /dev/shm";
  fs::create_directories(tmp / "locked");
  Write(tmp / "locked/source.txt", "stays here");
  // A folder without write permission refuses the removal after the copy is placed, so the copy
  // has to go again.
  ASSERT_EQ(chmod((tmp / "locked").c_str(), 0555), 0);
  const std::function<bool()> move = [&] {
    return MoveFileNoReplace(tmp / "locked/source.txt", shm / "moved.txt", kNoProgress);
  };
  if (geteuid() == 0) {
    // As nobody the move must read the source and make its temporary file under /dev/shm, so these
    // are given to nobody.
    for (const std::string& path : {tmp.Root(), tmp / "locked", tmp / "locked/source.txt", shm.Root()}) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    // 0 is the move's own false; 2 would be a failed drop of privileges.
    EXPECT_EQ(AsNobody(move), 0);
  } else {
    EXPECT_FALSE(move());
  }
  // Write permission back, so the source can be read here and the tree removed.
  chmod((tmp / "locked").c_str(), 0755);
  EXPECT_EQ(Read(tmp / "locked/source.txt"), "stays here");
  EXPECT_TRUE(shm.Names().empty());
}

EntryIdentity LstatIdentity(const std::string& path) {
  const std::optional<EntryIdentity> identity = IdentityOfEntry(path);
  EXPECT_TRUE(identity.has_value()) << path;
  // A missing entry fails the expectation and gives the default identity, which is not Known.
  return identity.value_or(EntryIdentity());
}

TEST(ListedEntry, AnEntrysIdentityIsItsDeviceTypeAndInodeALinkAsItself) {
  Folder folder;
  const std::string file = folder / "f.txt";
  Write(file, "x");
  const std::string link = folder / "link.txt";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  // A file, a link, the folder itself and a character device, whose device number tries the major
  // and minor split.
  for (const std::string& path : {file, link, folder / "", std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    struct stat facts;
    ASSERT_EQ(lstat(path.c_str(), &facts), 0);
    const std::optional<EntryIdentity> identity = IdentityOfEntry(path);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->inode, facts.st_ino);
    EXPECT_EQ(identity->type, facts.st_mode & S_IFMT);
    // The major number lies above 20 bits of minor, so both come back apart.
    EXPECT_EQ(identity->device >> 20, major(facts.st_dev));
    EXPECT_EQ(identity->device & 0xfffff, minor(facts.st_dev));
    EXPECT_TRUE(identity->Known());
  }
  // A link is an entry of its own, with its own inode and type, not its target's.
  EXPECT_NE(IdentityOfEntry(link), IdentityOfEntry(file));
  EXPECT_EQ(IdentityOfEntry(folder / "missing"), std::nullopt);
  EXPECT_EQ(IdentityOfEntry(""), std::nullopt);
}

TEST(ListedEntry, ARemovalLeavesAnEntryPutInTheListedOnesPlaceAndRemovesTheListedOne) {
  Folder folder;
  const std::string outside = folder / "outside.txt";
  Write(outside, "private\n");
  ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
  struct Case {
    const char* name;
    // Makes the entry, and then what takes its place after it was listed
    // (nothing for an entry left as it was).
    std::function<void(const std::string& path)> make;
    std::function<void(const std::string& path)> replace;
    ListedChange expected;
  };
  // Saves as editors do: a new entry made under another name and renamed over the path, which
  // gives the path another inode.
  const auto renameOver = [&](const std::string& path, const std::function<void(const std::string&)>& make) {
    make(path + ".new");
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  };
  const auto file = [](const std::string& path) { Write(path, "listed\n"); };
  // Writing in place keeps the inode, so the listed entry goes; a rename over it, a link or a
  // folder in its place give another inode or type and stay; a gone entry is no changed one, but
  // its removal fails.
  const Case cases[] = {
      {"left as it was", file, nullptr, ListedChange::kDone},
      {"written to in place", file, [](const std::string& path) { Write(path, "more\n"); },
       ListedChange::kDone},
      {"a link listed as itself",
       [&](const std::string& path) { ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0); }, nullptr,
       ListedChange::kDone},
      {"a new version saved over it", file,
       [&](const std::string& path) { renameOver(path, [](const std::string& p) { Write(p, "new\n"); }); },
       ListedChange::kChanged},
      {"a link to a private file outside put in its place", file,
       [&](const std::string& path) {
         renameOver(path, [&](const std::string& p) { ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0); });
       },
       ListedChange::kChanged},
      {"a folder in its place", file,
       [](const std::string& path) {
         fs::remove(path);
         fs::create_directory(path);
       },
       ListedChange::kChanged},
      {"gone", file, [](const std::string& path) { fs::remove(path); }, ListedChange::kFailed},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh name for each case, so no case meets what an earlier one left.
    const std::string path = folder / ("entry" + std::to_string(++number) + ".txt");
    c.make(path);
    const EntryIdentity listed = LstatIdentity(path);
    ASSERT_TRUE(listed.Known());
    if (c.replace) c.replace(path);
    const bool there = fs::exists(fs::symlink_status(path));
    // Taken before the calls under test, to show that a changed entry is left exactly as it was.
    const EntryIdentity now = there ? LstatIdentity(path) : EntryIdentity();

    EXPECT_EQ(EntryChanged(path, listed), c.expected == ListedChange::kChanged);
    // The check alone and the removal must agree on every case.
    EXPECT_EQ(RemoveListedEntry(path, listed), c.expected);
    if (c.expected == ListedChange::kChanged) {
      // What took its place is there as it was.
      EXPECT_EQ(LstatIdentity(path), now);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
    // No case may reach the private file through a link, by removal or by change.
    EXPECT_EQ(Read(outside), "private\n");
  }
}

TEST(ListedEntry, AFolderOnTheWaySwappedForAnotherLeavesTheOtherFoldersEntry) {
  Folder folder;
  fs::create_directory(folder / "sub");
  const std::string path = folder / "sub/f.txt";
  Write(path, "listed\n");
  const EntryIdentity listed = LstatIdentity(path);
  // The path now leads through another folder named sub, to an f.txt with another inode;
  // RemoveListedEntry opens the new sub and compares there.
  fs::rename(folder / "sub", folder / "sub.old");
  fs::create_directory(folder / "sub");
  Write(path, "another\n");

  EXPECT_TRUE(EntryChanged(path, listed));
  EXPECT_EQ(RemoveListedEntry(path, listed), ListedChange::kChanged);
  EXPECT_EQ(Read(path), "another\n");
  EXPECT_EQ(Read(folder / "sub.old/f.txt"), "listed\n");
}

TEST(ListedEntry, AnUnknownIdentityChecksNothingAndAMissingEntryIsNoChangedOne) {
  Folder folder;
  const std::string path = folder / "f.txt";
  Write(path, "x");
  EXPECT_FALSE(EntryIdentity().Known());
  EXPECT_FALSE(EntryChanged(path, EntryIdentity()));
  // Unknown means unchecked: the entry goes whatever it is.
  EXPECT_EQ(RemoveListedEntry(path, EntryIdentity()), ListedChange::kDone);
  EXPECT_FALSE(fs::exists(path));
  // A made-up identity for a path with nothing there: nothing has changed, and the removal fails
  // as on any missing file.
  const EntryIdentity someone = {1, S_IFREG, 2};
  EXPECT_FALSE(EntryChanged(path, someone));
  EXPECT_EQ(RemoveListedEntry(path, someone), ListedChange::kFailed);
  // No name to remove, a NUL byte in it, a folder.
  EXPECT_EQ(RemoveListedEntry(folder / "", EntryIdentity()), ListedChange::kFailed);
  EXPECT_EQ(RemoveListedEntry(path + std::string(1, '\0') + "x", EntryIdentity()), ListedChange::kFailed);
  fs::create_directory(folder / "d");
  // The identity matches, but unlinkat without AT_REMOVEDIR refuses a folder, so it stays.
  EXPECT_EQ(RemoveListedEntry(folder / "d", LstatIdentity(folder / "d")), ListedChange::kFailed);
  EXPECT_TRUE(fs::is_directory(folder / "d"));
}

}  // namespace
}  // namespace kop
