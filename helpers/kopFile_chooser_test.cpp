/*
 * Checks ChooseFolder against a ScriptedFolderChooser installed through ScopedFolderChooser: where
 * the chooser opens, what it returns, and which folder stays current afterwards. Each check starts
 * in root/work of a temporary tree that holds work/sub, other and work/file.txt. Since every call
 * makes the folder left open current, a later call that gets an empty text starts there, including
 * after a save dialog in between.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "helpers/kopDialogs.h"
#include "helpers/kopFile.h"
#include "platform/folder_chooser.h"
#include "platform/places.h"
#include "platform/test_dialogs.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

// Answers as scripted and records where each chooser opened. An empty
// `openFolder` in the script means the user opened nothing else.
class ScriptedFolderChooser : public FolderChooser {
 public:
  FolderChooserAnswer Choose(const std::string& startFolder, bool allowCreate) override {
    starts.push_back(startFolder);
    allowCreates.push_back(allowCreate);
    FolderChooserAnswer given = answer;
    // An empty scripted openFolder means the user opened nothing else, so the chooser reports its
    // start as the folder left open.
    if (given.openFolder.empty()) given.openFolder = startFolder;
    return given;
  }
  FolderChooserAnswer answer;
  std::vector<std::string> starts;
  std::vector<bool> allowCreates;
};

class FolderChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    // Links are resolved in root, so the paths built from it as text match the folders that
    // ChooseFolder and CurrentFolder report.
    root = std::filesystem::canonical(tree.Root()).string();
    std::filesystem::create_directories(root + "/work/sub");
    std::filesystem::create_directories(root + "/other");
    std::ofstream(root + "/work/file.txt") << "x";
    previousFolder = std::filesystem::current_path();
    ASSERT_TRUE(SetCurrentFolder(root + "/work"));
  }
  void TearDown() override { std::filesystem::current_path(previousFolder); }
  TempTree tree;
  std::string root;
  std::filesystem::path previousFolder;
  ScriptedFolderChooser chooser;
  // Declared after chooser, so the installation ends before the chooser it points to is destroyed.
  ScopedFolderChooser installed{chooser};
};

TEST_F(FolderChooserTest, ConfirmedAtOnceGivesTheFolderItOpenedAt) {
  chooser.answer.confirmed = true;
  std::string folder;
  EXPECT_TRUE(ChooseFolder(false, folder));
  EXPECT_EQ(folder, root + "/work");
  EXPECT_EQ(chooser.starts, std::vector<std::string>{root + "/work"});
  EXPECT_EQ(chooser.allowCreates, std::vector<bool>{false});
}

TEST_F(FolderChooserTest, StartFolderIsTheTextMadeAbsoluteWhenItCanBeOpened) {
  chooser.answer.confirmed = true;
  struct Case {
    const char* name;
    std::string text;
    std::string start;
  };
  // The missing folder and the file cannot be opened, so the chooser falls back to the current
  // folder; "/../.." stays "/" because ".." at the root removes nothing.
  const Case cases[] = {
      {"relative to the current folder", "sub", root + "/work/sub"},
      {"dot parts and doubled slashes", "./sub/..//sub/", root + "/work/sub"},
      {"absolute with a trailing slash", root + "/other/", root + "/other"},
      {"the root", "/", "/"},
      {"parents above the root stay at it", "/../..", "/"},
      {"a missing folder", root + "/missing", root + "/work"},
      {"a file", "file.txt", root + "/work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, because every call makes its opened folder current.
    ASSERT_TRUE(SetCurrentFolder(root + "/work"));
    std::string folder = c.text;
    EXPECT_TRUE(ChooseFolder(false, folder));
    EXPECT_EQ(chooser.starts.back(), c.start);
    EXPECT_EQ(folder, c.start);
  }
}

TEST_F(FolderChooserTest, CancelKeepsTheTextAndTheOpenedFolderStaysCurrent) {
  chooser.answer.confirmed = false;
  chooser.answer.openFolder = root + "/other";
  std::string empty;
  EXPECT_FALSE(ChooseFolder(false, empty));
  EXPECT_EQ(empty, "");
  std::string typed = "sub";
  EXPECT_FALSE(ChooseFolder(false, typed));
  EXPECT_EQ(typed, "sub");
  EXPECT_EQ(CurrentFolder(), root + "/other");

  // The next chooser with an empty text starts where the last one was left.
  chooser.answer = {true, "", ""};
  std::string next;
  // With an empty text the start is the current folder, root/other, left there by the cancelled
  // chooser.
  EXPECT_TRUE(ChooseFolder(false, next));
  EXPECT_EQ(chooser.starts.back(), root + "/other");
  EXPECT_EQ(next, root + "/other");
}

TEST_F(FolderChooserTest, SaveDialogInBetweenLeavesTheChooserWhereItWasLeft) {
  chooser.answer = {false, root + "/other", ""};
  std::string folder;
  EXPECT_FALSE(ChooseFolder(false, folder));

  ScriptedSaveDialog saveDialog;
  ScopedSaveDialog useSaveDialog(saveDialog);
  for (const bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed ? "saved" : "cancelled");
    saveDialog.answer = {confirmed, root + "/work/saved.txt", 1, root + "/work"};
    // The result is not checked; whether saved or cancelled, the save dialog's browsed root/work
    // must not replace root/other as the current folder.
    ChooseSaveTarget(root, "*.txt");
    EXPECT_EQ(CurrentFolder(), root + "/other");
    chooser.answer = {true, "", ""};
    EXPECT_TRUE(ChooseFolder(false, folder));
    EXPECT_EQ(chooser.starts.back(), root + "/other");
    EXPECT_EQ(folder, root + "/other");
  }
  // The confirmed save set the global LastSavePath, so it is cleared for later checks.
  LastSavePath.clear();
}

TEST_F(FolderChooserTest, ConfirmedFolderIsAbsoluteWithoutATrailingSlashButTheRoot) {
  chooser.answer.confirmed = true;
  // The trailing "/" is dropped while the root keeps its own, and the folder opened also becomes
  // current on confirm.
  for (const auto& [opened, expected] : std::vector<std::pair<std::string, std::string>>{
           {root + "/work/sub/", root + "/work/sub"}, {"/", "/"}}) {
    SCOPED_TRACE(opened);
    chooser.answer.openFolder = opened;
    std::string folder;
    EXPECT_TRUE(ChooseFolder(false, folder));
    EXPECT_EQ(folder, expected);
    EXPECT_EQ(CurrentFolder(), expected);
  }
}

TEST_F(FolderChooserTest, TypedPathWithCreatingAllowedIsTakenAgainstTheOpenFolderAndNotCreated) {
  chooser.answer = {true, root + "/other", "new/deeper/"};
  std::string folder;
  EXPECT_TRUE(ChooseFolder(true, folder));
  EXPECT_EQ(chooser.allowCreates, std::vector<bool>{true});
  EXPECT_EQ(folder, root + "/other/new/deeper");
  EXPECT_FALSE(std::filesystem::exists(root + "/other/new"));

  // The previous target does not exist, so the chooser starts at the current root/other; an
  // absolute typed path ignores the folder left open.
  chooser.answer = {true, "", root + "/elsewhere"};
  EXPECT_TRUE(ChooseFolder(true, folder));
  EXPECT_EQ(folder, root + "/elsewhere");
}

}  // namespace
}  // namespace kop
