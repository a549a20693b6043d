/*
 * Tests the platform file-system layer against real temporary trees. It covers folder listings and
 * their attributes, opening only regular files, reading sparse files hole by hole, rewinding an
 * open file, whole-file replacement and the clean-up of its temporary files, the access modes of
 * new files and folders, and walks that must not cross links put in place of folders. Each test
 * builds its tree through TempTree and calls RealFileSystem directly. The descriptor tests lower
 * RLIMIT_NOFILE through LowLimitChain so that deep listings must give up descriptors and reopen
 * from above. They count what is held through /proc/self/fd.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/test_tree.h"

namespace kop {
namespace {

// Each test gets a fresh TempTree. `root` is declared after `tree` so that it is initialised from
// an already built tree, since members initialise in declaration order.
class FileSystemTest : public testing::Test {
 protected:
  void Write(const std::string& relative, const std::string& content) { tree.File(relative, content); }
  TempTree tree;
  const std::string root = tree.Root();
};

TEST_F(FileSystemTest, ListingGivesEveryEntryButLinksToFolders) {
  std::filesystem::create_directory(root + "/sub");
  Write("a.txt", "a");
  Write(".dot", "");
  Write("\xD6\xD0 $(x) 'q'.txt", "");  // GBK bytes and shell characters
  // The link targets are relative, so they resolve inside the tree whatever its root is.
  symlink("sub", (root + "/to-folder").c_str());
  symlink("a.txt", (root + "/to-file").c_str());
  symlink("nowhere", (root + "/dangling").c_str());
  mkfifo((root + "/pipe").c_str(), 0644);

  // Folder paths are passed with a trailing slash here, as everywhere in these tests.
  auto listing = RealFileSystem().ListFolder(root + "/");
  ASSERT_TRUE(listing);
  std::map<std::string, std::uint32_t> seen;
  FolderEntry entry;
  while (listing->Next(&entry)) seen[entry.name] = entry.attributes;

  // "." and ".." count as hidden folders, and a leading dot marks a name hidden. A link to a
  // folder is absent altogether. Links to files, dangling links and pipes all appear as plain
  // archive entries.
  const std::map<std::string, std::uint32_t> expected = {
      {".", kAttrDirectory | kAttrHidden},
      {"..", kAttrDirectory | kAttrHidden},
      {".dot", kAttrHidden},
      {"\xD6\xD0 $(x) 'q'.txt", kAttrArchive},
      {"a.txt", kAttrArchive},
      {"dangling", kAttrArchive},
      {"pipe", kAttrArchive},
      {"sub", kAttrDirectory},
      {"to-file", kAttrArchive},
  };
  EXPECT_EQ(seen, expected);

  // A subfolder listed through its parent's listing.
  std::ofstream(root + "/sub/inner.txt") << "";
  auto parent = RealFileSystem().ListFolder(root + "/");
  auto sub = parent->ListSubfolder("sub");
  ASSERT_TRUE(sub);
  std::set<std::string> inner;
  while (sub->Next(&entry)) inner.insert(entry.name);
  EXPECT_EQ(inner, (std::set<std::string>{".", "..", "inner.txt"}));
  EXPECT_FALSE(parent->ListSubfolder("to-folder")) << "links to folders are not entered";
  EXPECT_FALSE(parent->ListSubfolder("a.txt"));
  // A missing folder and a regular file named as a folder both give no listing.
  EXPECT_FALSE(RealFileSystem().ListFolder(root + "/missing/"));
  EXPECT_FALSE(RealFileSystem().ListFolder(root + "/a.txt/"));
}

TEST_F(FileSystemTest, OnlyRegularFilesAreOpenedForReading) {
  Write("a.txt", "hello");
  mkfifo((root + "/pipe").c_str(), 0644);
  symlink("a.txt", (root + "/to-file").c_str());
  // The link to a regular file is followed, so opening it succeeds and reports the target's 5
  // bytes.
  auto file = RealFileSystem().OpenRegularFile(root + "/to-file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->SizeBytes(), 5u);
  char buffer[16];
  // The first read gives all 5 bytes; the second, at the end, gives 0.
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 5);
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0);
  EXPECT_FALSE(RealFileSystem().OpenRegularFile(root + "/pipe"));  // would block if opened
  // A folder is not a regular file and is refused.
  EXPECT_FALSE(RealFileSystem().OpenRegularFile(root));
  EXPECT_FALSE(RealFileSystem().OpenRegularFile(root + "/missing"));
  EXPECT_TRUE(RealFileSystem().IsExistingFile(root + "/a.txt"));
  EXPECT_FALSE(RealFileSystem().IsExistingFile(root));
  EXPECT_FALSE(RealFileSystem().IsExistingFile(root + "/missing"));
}

// A file read through SkipToData and Read, its holes taken as the zeros they
// are, gives back its bytes; and a byte the file system keeps in a hole is
// skipped, never read. Where the file system keeps no holes, everything is
// read and the bytes still agree.
TEST_F(FileSystemTest, SkippingHolesGivesTheSameBytesWithoutReadingTheHoles) {
  constexpr std::uint64_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    std::uint64_t sizeBytes;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
    std::vector<std::uint64_t> probes;  // offsets in the middle of holes
  };
  // Offsets fall on whole mebibytes so the holes are large enough for a file system to keep. In
  // the first case, 5000 'a' at 0, 70000 'b' at 1 MiB and "end" in the last three bytes leave
  // holes around 0.5 MiB and 3 MiB, which are probed.
  const Case cases[] = {
      {"holes between data",
       4 * kMiB,
       {{0, std::string(5000, 'a')}, {kMiB, std::string(70000, 'b')}, {4 * kMiB - 3, "end"}},
       {kMiB / 2, 3 * kMiB}},
      {"a hole first, and one running to an unaligned end",
       3 * kMiB + 123,
       {{2 * kMiB, std::string(4096, 'c')}},
       {1, kMiB, 3 * kMiB + 100}},
      {"no hole", 300000, {{0, std::string(300000, 'd')}}, {}},
      {"nothing but a hole", 2 * kMiB, {}, {0, 2 * kMiB - 1}},
      {"empty", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tree.SparseFile("sparse.bin", c.sizeBytes, c.pieces));
    // The expected content is all zeros with each piece laid over it at its offset.
    std::string expected(c.sizeBytes, '\0');
    for (const auto& [offset, bytes] : c.pieces) expected.replace(offset, bytes.size(), bytes);
    std::vector<std::uint64_t> heldInHoles;
    for (std::uint64_t probe : c.probes) {
      // Only probes that the file system really keeps as holes are checked later, so the test
      // holds where holes are not kept.
      if (tree.HoleAt("sparse.bin", probe)) heldInHoles.push_back(probe);
    }

    auto file = RealFileSystem().OpenRegularFile(tree.Path("sparse.bin"));
    ASSERT_TRUE(file);
    std::string got;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;  // [from, to)
    std::vector<char> buffer(65536);
    // The bound of 1000 calls makes a SkipToData that never advances fail the test instead of
    // hanging it.
    for (int calls = 0; calls < 1000; ++calls) {
      const DataRun run = file->SkipToData();
      // The skipped hole is appended as zeros, since holes read as zeros. A run with no data bytes
      // means the end was reached.
      got.append(run.holeBytes, '\0');
      if (run.dataBytes == 0) break;
      // Reading at most the run's data bytes keeps every recorded read inside data, so no read
      // range can cover a hole.
      const std::int64_t n = file->Read(buffer.data(), std::min<std::uint64_t>(buffer.size(), run.dataBytes));
      ASSERT_GE(n, 0);
      if (n == 0) break;
      // `got.size()` equals the file offset here, so each range is in file offsets.
      reads.emplace_back(got.size(), got.size() + n);
      got.append(buffer.data(), n);
    }
    // Comparing with == inside EXPECT_TRUE makes a failure print the two sizes, not strings of
    // several mebibytes.
    EXPECT_TRUE(got == expected) << got.size() << " bytes, " << expected.size() << " expected";
    for (std::uint64_t probe : heldInHoles) {
      for (const auto& [from, to] : reads) EXPECT_FALSE(from <= probe && probe < to) << "read at " << probe;
    }
    // At the end nothing is left to skip or read.
    const DataRun atEnd = file->SkipToData();
    EXPECT_EQ(atEnd.holeBytes, 0u);
    EXPECT_EQ(file->Read(buffer.data(), buffer.size()), 0);
  }
}

TEST_F(FileSystemTest, RewindReadsTheOpenFileAgainWhateverNowHoldsItsName) {
  const std::string path = root + "/c.dat";
  // 70000 bytes exceed readAll's 4096-byte buffer, so reading takes many calls.
  const std::string first = std::string(70000, 'a') + "end";
  ASSERT_TRUE(RealFileSystem().ReplaceFile(path, first, FileAccess::Private).ok);
  auto file = RealFileSystem().OpenRegularFile(path);
  ASSERT_TRUE(file);
  const auto readAll = [&file] {
    std::string got;
    std::vector<char> buffer(4096);
    // Reads until Read returns 0 at the end or a negative value on failure.
    for (std::int64_t n; (n = file->Read(buffer.data(), buffer.size())) > 0;) got.append(buffer.data(), n);
    return got;
  };
  EXPECT_EQ(readAll(), first);
  // Another writer replaces the file by its name meanwhile.
  ASSERT_TRUE(RealFileSystem().ReplaceFile(path, "second", FileAccess::Private).ok);
  // Rewind must return to the descriptor already open: the path now names a file holding "second",
  // yet the first content is expected.
  ASSERT_TRUE(file->Rewind());
  EXPECT_EQ(readAll(), first);
  // Half-way through, the same.
  ASSERT_TRUE(file->Rewind());
  char two[2];
  ASSERT_EQ(file->Read(two, sizeof two), 2);
  // Rewinding after a partial read of 2 bytes restarts at offset 0, not at 2.
  ASSERT_TRUE(file->Rewind());
  EXPECT_EQ(readAll(), first);
}

TEST_F(FileSystemTest, ReplaceFileSwapsWholeFilesAndFailsWithoutHarm) {
  const std::string path = root + "/c.dat";
  // "\r\n" is kept byte for byte, so no line-end conversion takes place.
  ASSERT_TRUE(RealFileSystem().ReplaceFile(path, "one\r\n", FileAccess::Shared).ok);
  EXPECT_EQ(RealFileSystem().ReadWholeFile(path), "one\r\n");
  ASSERT_TRUE(RealFileSystem().ReplaceFile(path, "", FileAccess::Shared).ok);
  EXPECT_EQ(RealFileSystem().ReadWholeFile(path), "");
  // Only c.dat may remain in the root. A leftover temporary file makes this count 2.
  const auto entries =
      std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1) << "no temporary file is left";

  // A missing parent folder makes the write fail with a non-empty error text and creates no file.
  const WriteResult failed = RealFileSystem().ReplaceFile(root + "/missing/c.dat", "x", FileAccess::Shared);
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.error.empty());
  EXPECT_FALSE(RealFileSystem().ReadWholeFile(root + "/missing/c.dat"));
}

TEST_F(FileSystemTest, ReplaceFileRemovesTheStaleTemporaryFilesOfItsNamingOnceItSucceeds) {
  struct Case {
    const char* name;
    bool stale;
    bool removed;
  };
  // Names ending ".kopsou-tmp-" and six characters are removed when stale, whether they belong to
  // c.dat or another file. A fresh one is kept. The seven-character tail "toolong" and an
  // unrelated name stay even when stale.
  const Case cases[] = {
      {"c.dat.kopsou-tmp-AAAAAA", true, true},   {"other.dat.kopsou-tmp-BBBBBB", true, true},
      {"c.dat.kopsou-tmp-CCCCCC", false, false},  // a writer may be at work
      {"c.dat.kopsou-tmp-toolong", true, false}, {"notes.txt", true, false},
  };
  // Access and modification times are both set 2 * 86400 seconds back; `stale` means only this
  // age.
  const timespec twoDaysAgo[2] = {{std::time(nullptr) - 2 * 86400, 0}, {std::time(nullptr) - 2 * 86400, 0}};
  for (const Case& c : cases) {
    Write(c.name, "left");
    if (c.stale) {
      ASSERT_EQ(utimensat(AT_FDCWD, (root + "/" + c.name).c_str(), twoDaysAgo, 0), 0);
    }
  }
  // A replacement that fails removes nothing.
  std::filesystem::create_directories(root + "/folder/inside");
  // Replacing a folder fails, and the stale temporary file still being there shows that no
  // clean-up ran.
  EXPECT_FALSE(RealFileSystem().ReplaceFile(root + "/folder", "x", FileAccess::Shared).ok);
  EXPECT_TRUE(std::filesystem::exists(root + "/c.dat.kopsou-tmp-AAAAAA"));

  ASSERT_TRUE(RealFileSystem().ReplaceFile(root + "/c.dat", "new", FileAccess::Shared).ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(root + "/" + c.name), !c.removed);
  }
}

TEST_F(FileSystemTest, MakeFoldersCreatesParentsForTheOwnerOnly) {
  EXPECT_TRUE(MakeFolders(root + "/a/b/c/"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b/c"));
  for (const char* folder : {"/a", "/a/b", "/a/b/c"}) {
    struct stat st;
    ASSERT_EQ(stat((root + folder).c_str(), &st), 0);
    // Bits are masked to 07777 so that only permission bits are compared. Parents made on the way
    // are 0700 as well.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  Write("plain", "");
  // A regular file in the way of the chain makes MakeFolders fail.
  EXPECT_FALSE(MakeFolders(root + "/plain/x"));
}

TEST_F(FileSystemTest, PrivateFilesAndFoldersAreTheOwnersAlone) {
  // Under umask 022, a shared file comes out 0666 & ~022 = 0644. The mask is put back before the
  // modes are read.
  const mode_t oldMask = umask(022);
  ASSERT_TRUE(RealFileSystem().ReplaceFile(root + "/private.dat", "x", FileAccess::Private).ok);
  ASSERT_TRUE(RealFileSystem().ReplaceFile(root + "/shared.txt", "x", FileAccess::Shared).ok);
  // Replacing keeps to the access asked for, whatever the old file had.
  ASSERT_EQ(chmod((root + "/private.dat").c_str(), 0666), 0);
  ASSERT_TRUE(RealFileSystem().ReplaceFile(root + "/private.dat", "y", FileAccess::Private).ok);
  umask(oldMask);
  struct stat st;
  ASSERT_EQ(stat((root + "/private.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((root + "/shared.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // An existing folder of the user's is tightened; a link to one is left.
  std::filesystem::create_directory(root + "/data");
  ASSERT_EQ(chmod((root + "/data").c_str(), 0755), 0);
  std::filesystem::create_directory(root + "/elsewhere");
  ASSERT_EQ(chmod((root + "/elsewhere").c_str(), 0755), 0);
  symlink("elsewhere", (root + "/link").c_str());
  // An existing folder is tightened from 0755 to 0700. Given a link, the call still succeeds but
  // leaves the target at 0755. A missing folder is made along with its parents.
  EXPECT_TRUE(MakePrivateFolder(root + "/data"));
  EXPECT_TRUE(MakePrivateFolder(root + "/link"));
  EXPECT_TRUE(MakePrivateFolder(root + "/new/inner"));
  for (const auto& [folder, mode] : std::map<std::string, mode_t>{
           {"/data", 0700}, {"/elsewhere", 0755}, {"/new/inner", 0700}}) {
    ASSERT_EQ(stat((root + folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << folder;
  }
}

// Lowers the process's descriptor limit to 20, at which a walk holds five
// levels open, for its lifetime, and makes the ten-deep chain of folders
// "t/d0/.../d9" in `tree`.
class LowLimitChain {
 public:
  explicit LowLimitChain(const TempTree& tree) {
    // If the limit cannot be read, `lowered_` stays false and no chain is made; tests check
    // Lowered before going on.
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit low = saved_;
    // The min never raises a soft limit that is already below 20.
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 20);
    lowered_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
    std::string path = "t";
    for (int i = 0; i < 10; ++i) path += "/d" + std::to_string(i);
    tree.Folder(path);
  }
  ~LowLimitChain() {
    // Only a limit actually lowered is put back, from the value saved before lowering.
    if (lowered_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // Copying is deleted so the saved limit is restored exactly once.
  LowLimitChain(const LowLimitChain&) = delete;
  LowLimitChain& operator=(const LowLimitChain&) = delete;

  bool Lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

// Lists the chain of folders "d0/d1/.../d<depth-1>" from `top`, one listing
// per level, each made through its parent's; the deepest first.
std::vector<std::unique_ptr<FolderListing>> ListChain(const std::string& top, int depth) {
  std::vector<std::unique_ptr<FolderListing>> chain;
  // The top listing comes first, then each level is opened through the one before it.
  chain.push_back(RealFileSystem().ListFolder(top + "/"));
  // The loop stops at the first level that fails, leaving that null last; with depth 7 and every
  // level listing, the chain holds 8 listings.
  for (int i = 0; i < depth && chain.back(); ++i) {
    chain.push_back(chain.back()->ListSubfolder("d" + std::to_string(i)));
  }
  return chain;
}

TEST_F(FileSystemTest, NoListingCrossesALinkPutInPlaceOfAFolderAboveIt) {
  // A low limit makes the deeper levels give up their descriptors, so that
  // their subfolders are opened from further up the tree.
  const LowLimitChain lowLimit(tree);
  ASSERT_TRUE(lowLimit.Lowered());
  // After the swap, elsewhere/d6/d7/d8/d9/secret.txt sits where the link makes t/d0/.../d5/d6/d7
  // point. Following the link would reach it.
  tree.File("elsewhere/d7/d8/d9/secret.txt");
  tree.File("t/d0/d1/d2/d3/d4/d5/d6/d7/d8/d9/own.txt");
  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "d5 swapped for a link" : "as made");
    // The chain from the first pass is destroyed at the end of that pass, so each pass starts with
    // the descriptors freed.
    auto chain = ListChain(root + "/t", 7);  // t, d0 ... d6
    ASSERT_EQ(chain.size(), 8u);
    ASSERT_TRUE(chain.back()) << "every level lists";
    if (swap) {
      // Renaming d5 carries the real d6 and everything below it to `moved`, and the link then
      // takes d5's name.
      ASSERT_EQ(rename((root + "/t/d0/d1/d2/d3/d4/d5").c_str(), (root + "/moved").c_str()), 0);
      std::filesystem::create_directories(root + "/elsewhere/d6");
      std::filesystem::rename(root + "/elsewhere/d7", root + "/elsewhere/d6/d7");
      symlink((root + "/elsewhere").c_str(), (root + "/t/d0/d1/d2/d3/d4/d5").c_str());
    }
    // d6 gave up its descriptor: its subfolder opens from the top.
    auto d7 = chain.back()->ListSubfolder("d7");
    // Opening d7 by path from a held level above would pass through the link. The listing must
    // refuse it after the swap and allow it before.
    EXPECT_EQ(static_cast<bool>(d7), !swap);
    if (!swap) {
      auto d9 = d7->ListSubfolder("d8")->ListSubfolder("d9");
      ASSERT_TRUE(d9);
      std::set<std::string> names;
      FolderEntry entry;
      while (d9->Next(&entry)) names.insert(entry.name);
      EXPECT_EQ(names, (std::set<std::string>{".", "..", "own.txt"}));
    }
  }
}

// The descriptors this process holds open now.
std::size_t OpenDescriptors() {
  // The iterator's own descriptor on /proc/self/fd is counted in every call alike, so differences
  // between counts stay exact.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST_F(FileSystemTest, AWalkFromAnAnchorHoldsAQuarterOfTheLimitAndLetsALevelGoWhenAsked) {
  const LowLimitChain lowLimit(tree);
  ASSERT_TRUE(lowLimit.Lowered());
  // Taken after the limit is lowered and the chain is made, so only the walk's descriptors add to
  // it.
  const std::size_t before = OpenDescriptors();
  {
    auto anchor = RealFileSystem().AnchorFolder(root + "/t/");
    ASSERT_TRUE(anchor);
    std::vector<std::unique_ptr<FolderListing>> chain;  // t, d0 ... d9
    // An empty relative path lists the anchor folder itself.
    chain.push_back(anchor->ListBelow(""));
    // The chain holds eleven listings, t and d0 to d9, yet only five of them keep descriptors at
    // the lowered limit.
    for (int i = 0; i < 10 && chain.back(); ++i) chain.push_back(chain.back()->ListSubfolder("d" + std::to_string(i)));
    ASSERT_TRUE(chain.back()) << "every level lists";
    EXPECT_EQ(OpenDescriptors(), before + 1 + 5) << "the anchor and five levels";
    // Let go, the outermost level still gives its entries and its
    // subfolder, opened below the anchor.
    EXPECT_TRUE(chain[0]->LetDescriptorGo());
    EXPECT_EQ(OpenDescriptors(), before + 1 + 4);
    EXPECT_FALSE(chain[0]->LetDescriptorGo()) << "it holds none now";
    std::set<std::string> names;
    FolderEntry entry;
    while (chain[0]->Next(&entry)) names.insert(entry.name);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "d0"}));
    EXPECT_TRUE(chain[0]->ListSubfolder("d0"));
  }
  // When the anchor and every listing are destroyed, the count is back where it started.
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileSystemTest, AnchorsListBelowThemThroughNoLinkAndNoDots) {
  tree.File("top/a/b/in.txt");
  tree.File("outside/b/out.txt");
  tree.Link("top/l", root + "/outside");
  tree.Link("top/a/lb", "b");
  tree.Link("top/la", "a");  // inside the anchor, met on the way
  auto anchor = RealFileSystem().AnchorFolder(root + "/top/");
  ASSERT_TRUE(anchor);
  struct Case {
    const char* relative;
    bool lists;
  };
  // Any link on the way is refused, whether it leads outside the anchor ("l") or stays inside
  // ("la", "a/lb"). So are ".", "..", doubled slashes, absolute paths, a file, and a missing name.
  const Case cases[] = {{"", true},          {"a", true},      {"a/b", true},   {"l", false},
                        {"l/b", false},      {"a/lb", false},  {"a/../a", false}, {"./a", false},
                        {"a//b", false},     {"/tmp", false},  {"a/b/in.txt", false}, {"missing", false},
                        {"la/b", false},     {"la", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(static_cast<bool>(anchor->ListBelow(c.relative)), c.lists);
  }
  EXPECT_FALSE(RealFileSystem().AnchorFolder(root + "/missing/"));
  // LastOpenErrno gives the errno of the failed anchoring: ENOENT for a missing folder, ENOTDIR
  // for a file named as one.
  EXPECT_EQ(LastOpenErrno(), ENOENT);
  EXPECT_FALSE(RealFileSystem().AnchorFolder(root + "/top/a/b/in.txt/"));
  EXPECT_EQ(LastOpenErrno(), ENOTDIR);
}

TEST_F(FileSystemTest, EntrySizesComeThroughTheFolderWhileItIsHeldAndByPathOnceItIsNot) {
  Write("d/five.txt", "12345");
  Write("d/empty.txt", "");
  symlink("five.txt", (root + "/d/to-file").c_str());
  symlink("nowhere", (root + "/d/dangling").c_str());
  struct Case {
    const char* name;
    std::optional<std::int64_t> sizeBytes;
  };
  // A link to a file is sized as its target. A dangling link and a missing name give no size.
  const Case cases[] = {{"five.txt", 5},
                        {"empty.txt", 0},
                        {"to-file", 5},
                        {"dangling", std::nullopt},
                        {"missing", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RealFileSystem().FileSizeBytes(root + "/d/" + c.name), c.sizeBytes);
  }
  auto anchor = RealFileSystem().AnchorFolder(root + "/");
  ASSERT_TRUE(anchor);
  auto listing = anchor->ListBelow("d");
  ASSERT_TRUE(listing);
  // Moved away after listing: the held folder still answers for its
  // entries, whatever the paths now name.
  ASSERT_EQ(rename((root + "/d").c_str(), (root + "/moved").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("held: ") + c.name);
    EXPECT_EQ(listing->EntrySizeBytes(c.name, root + "/d/" + c.name), c.sizeBytes);
  }
  // Let go, it asks by the path.
  ASSERT_TRUE(listing->LetDescriptorGo());
  // Without its descriptor, the listing uses the given path: the stale path gives nothing, while
  // the new one gives 5.
  EXPECT_EQ(listing->EntrySizeBytes("five.txt", root + "/d/five.txt"), std::nullopt);
  EXPECT_EQ(listing->EntrySizeBytes("five.txt", root + "/moved/five.txt"), 5);
}

TEST_F(FileSystemTest, AListingKnowsTheFolderItListsWhateverItsPathNamesLaterAndOnceItLetItsDescriptorGo) {
  tree.Folder("d/sub");
  tree.Folder("other");
  tree.Link("to-d", root + "/d");
  const std::optional<EntryIdentity> d = IdentityOfFolder(root + "/d");
  const std::optional<EntryIdentity> sub = IdentityOfFolder(root + "/d/sub");
  ASSERT_TRUE(d && sub);
  EXPECT_NE(*d, *sub);
  // Every spelling of a folder is the one folder; the link's own entry is not.
  EXPECT_EQ(IdentityOfFolder(root + "/to-d/"), d);
  EXPECT_EQ(IdentityOfFolder(root + "/d/sub/..//./"), d);
  EXPECT_NE(IdentityOfEntry(root + "/to-d"), d);
  EXPECT_EQ(IdentityOfFolder(root + "/missing"), std::nullopt);

  auto anchor = RealFileSystem().AnchorFolder(root + "/");
  ASSERT_TRUE(anchor);
  auto listing = anchor->ListBelow("d");
  ASSERT_TRUE(listing);
  auto subListing = listing->ListSubfolder("sub");
  ASSERT_TRUE(subListing);
  // The folders swapped under their names after they were opened.
  ASSERT_EQ(rename((root + "/d").c_str(), (root + "/moved").c_str()), 0);
  ASSERT_EQ(rename((root + "/other").c_str(), (root + "/d").c_str()), 0);
  EXPECT_EQ(listing->OwnIdentity(), d);
  EXPECT_EQ(subListing->OwnIdentity(), sub);
  // Let go, they still know it.
  ASSERT_TRUE(listing->LetDescriptorGo());
  ASSERT_TRUE(subListing->LetDescriptorGo());
  EXPECT_EQ(listing->OwnIdentity(), d);
  EXPECT_EQ(subListing->OwnIdentity(), sub);
}

}  // namespace
}  // namespace kop
