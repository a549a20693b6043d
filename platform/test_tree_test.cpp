/*
 * Tests TempTree: a tree made in another tree's root lies directly in it, writes files along with
 * their folders and reads them back, and removes itself and everything in it when destroyed. TryIn
 * gives a tree only inside an existing folder, and nullptr otherwise.
 */
#include "platform/test_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(TempTree, LiesInItsParentFolderAndIsRemovedWithEverythingInIt) {
  const TempTree parent;
  std::string root;
  {
    const TempTree tree(parent.Root());
    root = tree.Root();
    EXPECT_EQ(fs::path(root).parent_path().string(), parent.Root());
    EXPECT_EQ(tree.File("a/b/c.txt", "bytes"), root + "/a/b/c.txt");
    EXPECT_EQ(tree.Read("a/b/c.txt"), "bytes");
  }
  // The inner tree's scope has ended, so its root and files are gone and the parent is left empty.
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::is_empty(parent.Root()));
}

TEST(TempTree, TryInGivesATreeOnlyWhereOneCanBeMade) {
  const TempTree parent;
  parent.File("a file", "x");
  struct Case {
    const char* name;
    std::string folder;
    bool made;
  };
  const Case cases[] = {
      {"a folder", parent.Root(), true},
      {"a missing folder", parent.Path("missing"), false},
      {"a file", parent.Path("a file"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TempTree> tree = TempTree::TryIn(c.folder);
    ASSERT_EQ(tree != nullptr, c.made);
    if (tree != nullptr) {
      EXPECT_EQ(fs::path(tree->Root()).parent_path().string(), c.folder);
      EXPECT_TRUE(fs::is_directory(tree->Root()));
    }
  }
  // A failed TryIn in a missing folder does not create that folder.
  EXPECT_FALSE(fs::exists(parent.Path("missing")));
}

}  // namespace
