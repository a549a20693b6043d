// Files written anew: their bytes and time, never over an entry or through
// a link, replaced whole or not at all, and nothing left of a file whose
// writing failed.
#include "platform/new_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/test_tree.h"

namespace kop {
namespace {

// Reads the whole file in binary mode, so NUL bytes stay in the result.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Sorted so the comparisons do not depend on directory order. An empty result means nothing was
// left behind, temporary files included.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::int64_t ModifiedSeconds(const std::string& path) {
  struct stat facts;
  return stat(path.c_str(), &facts) == 0 ? facts.st_mtim.tv_sec : -1;
}

TEST(NewFile, IsWrittenPieceByPieceWithTheTimeGiven) {
  TempTree tree;
  int error = -1;
  std::unique_ptr<NewFile> file = NewFile::Create(tree.Path("a.txt"), &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(file->Write("first "));
  // An explicit length of 7 keeps the leading NUL; with "first " the file is 13 bytes.
  EXPECT_TRUE(file->Write(std::string("\0second", 7)));
  EXPECT_TRUE(file->Finish(1700000000));
  file.reset();
  EXPECT_EQ(Content(tree.Path("a.txt")), std::string("first \0second", 13));
  EXPECT_EQ(ModifiedSeconds(tree.Path("a.txt")), 1700000000);
}

TEST(NewFile, IsNeverMadeOverAnEntryNorThroughALink) {
  TempTree tree;
  tree.File("there.txt", "kept");
  tree.Folder("folder");
  // The link's target does not exist, yet O_EXCL still fails on the link itself with EEXIST.
  tree.Link("dangling", tree.Path("target.txt"));
  for (const char* name : {"there.txt", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    int error = 0;
    EXPECT_EQ(NewFile::Create(tree.Path(name), &error), nullptr);
    EXPECT_EQ(error, EEXIST);
  }
  EXPECT_EQ(Content(tree.Path("there.txt")), "kept");
  // The link's target was not made.
  EXPECT_FALSE(std::filesystem::exists(tree.Path("target.txt")));
  int error = 0;
  EXPECT_EQ(NewFile::Create(tree.Path("missing/a.txt"), &error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

TEST(NewFile, NotFinishedIsRemoved) {
  TempTree tree;
  int error = 0;
  {
    std::unique_ptr<NewFile> file = NewFile::Create(tree.Path("half.txt"), &error);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("half of it"));
  }
  // The destructor ran without Finish, so the file was unlinked.
  EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{});
}

TEST(NewFile, AFailedWriteLeavesNothing) {
  TempTree tree;
  const std::string path = tree.Path("big.txt");
  // In a child of its own: the file size limit and its signal are the
  // child's alone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGXFSZ is ignored so the oversized write fails with EFBIG instead of killing the child. The
    // 1000-byte limit is below the 5000 bytes written, and each exit code from 10 to 14 names the
    // step that went wrong.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    int error = 0;
    std::unique_ptr<NewFile> file = NewFile::Create(path, &error);
    if (!file) _exit(10);
    if (file->Write(std::string(5000, 'x'))) _exit(11);
    if (file->Error() != EFBIG) _exit(12);
    // Finish after a failed write discards the file, and access confirms it is gone.
    if (file->Finish(0)) _exit(13);
    if (access(path.c_str(), F_OK) == 0) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{});
}

TEST(NewFile, ReplacingPutsTheWholeFileInPlaceOrLeavesTheOldOne) {
  TempTree tree;
  tree.File("target.txt", "old content");
  int error = 0;
  {
    std::unique_ptr<NewFile> file = NewFile::Replacing(tree.Path("target.txt"), &error);
    ASSERT_NE(file, nullptr);
    // The bytes go to the temporary file beside the target.
    EXPECT_NE(file->WrittenPath(), tree.Path("target.txt"));
    EXPECT_TRUE(file->Write("new"));
    // While it is written the old file stands.
    EXPECT_EQ(Content(tree.Path("target.txt")), "old content");
  }
  EXPECT_EQ(Content(tree.Path("target.txt")), "old content");
  // The destructor removed the unfinished temporary, and the old target was never touched.
  EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{"target.txt"});

  std::unique_ptr<NewFile> file = NewFile::Replacing(tree.Path("target.txt"), &error);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  EXPECT_TRUE(file->Finish(1600000000));
  EXPECT_EQ(Content(tree.Path("target.txt")), "new");
  EXPECT_EQ(ModifiedSeconds(tree.Path("target.txt")), 1600000000);
  EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{"target.txt"});
  // A new target is made too.
  file = NewFile::Replacing(tree.Path("fresh.txt"), &error);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Finish(1600000000));
  EXPECT_EQ(Names(tree.Root()), (std::vector<std::string>{"fresh.txt", "target.txt"}));
}

TEST(NewFile, ReplacingAFolderFailsAndLeavesIt) {
  TempTree tree;
  tree.File("target/inside.txt", "x");
  int error = 0;
  // The temporary beside a folder can be made, but renaming a file onto a directory fails, so the
  // failure only shows up at Finish.
  std::unique_ptr<NewFile> file = NewFile::Replacing(tree.Path("target"), &error);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("new"));
  EXPECT_FALSE(file->Finish(0));
  EXPECT_NE(file->Error(), 0);
  // The failed Finish unlinked the temporary.
  EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{"target"});
  EXPECT_EQ(Content(tree.Path("target/inside.txt")), "x");
}

}  // namespace
}  // namespace kop
