// The private folder of copies of members: where it lies, its mode, its
// removal at the end, and which folders left behind a start removes.
#include "platform/member_folder.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_tree.h"

namespace kop {
namespace {

// Sets an environment variable (or unsets it: nullptr) for a while.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

mode_t Mode(const std::string& path) {
  struct stat facts;
  return lstat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
}

bool Exists(const std::string& path) {
  struct stat facts;
  return lstat(path.c_str(), &facts) == 0;
}

// The id of a process that ran and has ended.
int EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(MemberFolder, LiesInTheRuntimeFolderElseInTheCache) {
  TempTree tree;
  {
    ScopedVariable runtime("XDG_RUNTIME_DIR", tree.Path("run").c_str());
    EXPECT_EQ(MemberFoldersRoot(), tree.Path("run") + "/kopsou-members/");
  }
  ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedVariable cache("XDG_CACHE_HOME", tree.Path("cache").c_str());
  EXPECT_EQ(MemberFoldersRoot(), tree.Path("cache") + "/kopsou/members/");
}

TEST(MemberFolder, IsMadePrivateWhenFirstNeededAndRemovedWithEverythingAtItsEnd) {
  TempTree tree;
  ScopedVariable runtime("XDG_RUNTIME_DIR", tree.Path("run").c_str());
  tree.Folder("run");
  std::string own;
  {
    MemberFolder folder;
    EXPECT_EQ(folder.Path(), "");
    EXPECT_FALSE(Exists(tree.Path("run/kopsou-members")));
    const std::string first = folder.NewPlace();
    const std::string second = folder.NewPlace();
    own = folder.Path();
    EXPECT_EQ(own, tree.Path("run/kopsou-members/") + MemberFolderName(getpid()) + "/");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.substr(0, own.size()), own);
    EXPECT_EQ(Mode(tree.Path("run/kopsou-members")), 0700u);
    EXPECT_EQ(Mode(own), 0700u);
    EXPECT_EQ(Mode(first), 0700u);
    // A copy the user made read-only, and a folder of its own.
    tree.File(first.substr(tree.Root().size() + 1) + "read-only.txt", "x");
    chmod((first + "read-only.txt").c_str(), 0400);
    tree.File(second.substr(tree.Root().size() + 1) + "sub/inner.txt", "y");
    // One place goes on its own; a path outside the folder is left alone.
    tree.File("outside/1/x.txt", "x");
    folder.RemovePlaceOf(tree.Path("outside/1/x.txt"));
    folder.RemovePlaceOf(own);
    EXPECT_TRUE(Exists(tree.Path("outside/1/x.txt")));
    const std::string third = folder.NewPlace();
    tree.File(third.substr(tree.Root().size() + 1) + "copy.txt", "z");
    folder.RemovePlaceOf(third + "copy.txt");
    EXPECT_FALSE(Exists(third));
    EXPECT_TRUE(Exists(first + "read-only.txt"));
    EXPECT_TRUE(Exists(second + "sub/inner.txt"));
  }
  EXPECT_FALSE(Exists(own));
  EXPECT_TRUE(Exists(tree.Path("run/kopsou-members")));
}

TEST(MemberFolder, CannotBeMadeWhereItsRootCannotBe) {
  TempTree tree;
  tree.File("run", "a file where the runtime folder should be");
  MemberFolder folder(tree.Path("run/kopsou-members"));
  EXPECT_EQ(folder.NewPlace(), "");
  EXPECT_EQ(folder.Path(), "");
}

TEST(MemberFolder, AStartRemovesTheFoldersOfProgramsThatNoLongerRunAlone) {
  TempTree tree;
  const std::string root = tree.Path("members") + "/";
  const int ended = EndedProcess();
  // A running process: this one's parent side of a pipe-held child.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t running = fork();
  if (running == 0) {
    close(hold[1]);
    char byte;
    while (read(hold[0], &byte, 1) < 0) {
    }
    _exit(0);
  }
  close(hold[0]);
  const std::string runningName = MemberFolderName(running);
  const std::string ownName = MemberFolderName(getpid());
  ASSERT_FALSE(runningName.empty());
  EXPECT_EQ(MemberFolderName(ended), "");

  const std::string endedName = std::to_string(ended) + "-12345";
  // The process id of a running program, with another start: another
  // program that had that id and ended.
  const std::string reusedName = std::to_string(running) + "-1";
  tree.File("members/" + endedName + "/1/copy.txt", "x");
  tree.File("members/" + reusedName + "/1/copy.txt", "x");
  tree.File("members/" + runningName + "/1/copy.txt", "x");
  tree.File("members/" + ownName + "/1/copy.txt", "x");
  tree.File("members/notes/1.txt", "not a program's folder");
  tree.File("members/77-x", "");
  tree.File("elsewhere/keep.txt", "kept");
  const std::string linkName = std::to_string(EndedProcess()) + "-5";
  tree.Link("members/" + linkName, tree.Path("elsewhere"));

  EXPECT_EQ(RemoveStaleMemberFolders(root), 2u);
  EXPECT_FALSE(Exists(root + endedName));
  EXPECT_FALSE(Exists(root + reusedName));
  EXPECT_TRUE(Exists(root + runningName + "/1/copy.txt"));
  EXPECT_TRUE(Exists(root + ownName + "/1/copy.txt"));
  EXPECT_TRUE(Exists(root + "notes/1.txt"));
  EXPECT_TRUE(Exists(root + "77-x"));
  EXPECT_TRUE(Exists(tree.Path("elsewhere/keep.txt")));

  close(hold[1]);
  int status = 0;
  waitpid(running, &status, 0);
  // Once it ended, its folder goes too.
  EXPECT_EQ(RemoveStaleMemberFolders(root), 1u);
  EXPECT_FALSE(Exists(root + runningName));
  EXPECT_EQ(RemoveStaleMemberFolders(tree.Path("missing")), 0u);
}

}  // namespace
}  // namespace kop
