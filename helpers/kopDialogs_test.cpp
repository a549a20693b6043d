/*
 * Checks the filter helpers, the save-target chooser and the kopreg string store behind
 * LastSavePath. The save fixtures install a ScriptedSaveDialog through ScopedSaveDialog; it
 * records where each dialog started and which filters it showed, and it answers with a scripted
 * confirmation, name, filter index and browsed folder. SaveTargetTest restores the current folder
 * and clears LastSavePath afterwards. The store fixtures point XDG_CONFIG_HOME at a temporary
 * tree, so each root name becomes an .ini file under "kopsou" there, which the checks then open
 * directly with QSettings.
 */
#include "helpers/kopDialogs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QRect>
#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "helpers/kopreg.h"
#include "platform/places.h"
#include "platform/save_dialog.h"
#include "platform/settings_store.h"
#include "platform/test_dialogs.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

TEST(MakeDialogFilter, PairsAPatternWithItselfUnlessItHoldsABar) {
  struct Case {
    std::string pattern;
    std::string filter;
  };
  // "odd|" keeps its trailing bar, since any "|" makes the pattern a filter as it stands; ""
  // becomes "|", one pair of empty texts.
  const Case cases[] = {
      {"*.txt", "*.txt|*.txt"}, {"*", "*|*"}, {"", "|"}, {"Text|*.txt", "Text|*.txt"}, {"odd|", "odd|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(MakeDialogFilter(c.pattern), c.filter);
  }
}

TEST(CompleteFileExt, AddsTheSelectedFiltersExtensionToANameWithoutOne) {
  struct Case {
    std::string fileName;
    std::string filter;
    int index;
    std::string completed;
  };
  // Index 3 of a two-pair filter falls back to the last segment, "*.htm". A bare "*.txt" is one
  // segment, so index 1 (wanted 2) takes it through back(). "report." already ends in "." and
  // gains nothing, and "*" holds no "." and adds nothing.
  const Case cases[] = {
      {"report", "*.txt|*.txt", 1, "report.txt"},
      {"/home/a.b/report", "*.txt|*.txt", 1, "/home/a.b/report.txt"},
      {"report.doc", "*.txt|*.txt", 1, "report.doc"},
      {"report.", "*.txt|*.txt", 1, "report."},
      {"report", "Text|*.txt|Web page|*.htm", 2, "report.htm"},
      {"report", "Text|*.txt|Web page|*.htm", 3, "report.htm"},
      {"report", "*.tar.gz|*.tar.gz", 1, "report.tar.gz"},
      {"report", "*|*", 1, "report"},
      {"report", "*.txt", 1, "report.txt"},
      {"report", "*.txt|*.txt", 0, "report"},
      {"report", "*.txt|*.txt", -1, "report"},
      // ":" is an ordinary character, "/" the only separator.
      {"/x/c:report", "*.txt|*.txt", 1, "/x/c:report.txt"},
      {"/x.d/c.d\\report", "*.txt|*.txt", 1, "/x.d/c.d\\report"},
      {"/\xd6\xd0.d/\xce\xc4", "*.txt|*.txt", 1, "/\xd6\xd0.d/\xce\xc4.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName + " " + c.filter + " " + std::to_string(c.index));
    EXPECT_EQ(CompleteFileExt(c.fileName, c.filter, c.index), c.completed);
  }
}

TEST(DialogFilterPairs, TakesSegmentsTwoByTwoAndShowsAPatternOfItsOwnAlone) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(DialogFilterPairs("*.txt|*.txt"), (Pairs{{"*.txt", "*.txt"}}));
  EXPECT_EQ(DialogFilterPairs("Text|*.txt|Web|*.htm;*.html"),
            (Pairs{{"Text", "*.txt"}, {"Web", "*.htm;*.html"}}));
  EXPECT_EQ(DialogFilterPairs("a|b|c"), (Pairs{{"a", "b"}, {"c", "c"}}));
  // A pair whose display equals its pattern shows the pattern alone, ";" separators become spaces,
  // and a different display gets the patterns in parentheses.
  EXPECT_EQ(SaveDialogNameFilter({"*.txt", "*.txt"}), "*.txt");
  EXPECT_EQ(SaveDialogNameFilter({"*.htm;*.html", "*.htm;*.html"}), "*.htm *.html");
  EXPECT_EQ(SaveDialogNameFilter({"Web page", "*.htm;*.html"}), "Web page (*.htm *.html)");
}

class SaveTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    previousFolder_ = CurrentFolder();
    fs::create_directories(root_ + "/browsed");
    // Preset so that a cancelled dialog can be seen to keep the remembered path.
    LastSavePath = "/earlier/target.txt";
  }
  void TearDown() override {
    SetCurrentFolder(previousFolder_);
    LastSavePath.clear();
  }
  ScriptedSaveDialog dialog_;
  // Declared after dialog_, so it is destroyed before the dialog it was given.
  ScopedSaveDialog useDialog_{dialog_};
  std::string previousFolder_;
  TempTree tree_;
  // Initialised from tree_ only because tree_ is declared above it; members are built in
  // declaration order.
  const std::string root_ = tree_.Root();
};

TEST_F(SaveTargetTest, ConfirmedNameGetsTheFiltersExtensionAndIsRemembered) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string typed;
    std::string target;
  };
  const Case cases[] = {
      {"without extension", "*.txt", "/out/report", "/out/report.txt"},
      {"with an extension of its own", "*.txt", "/out/report.doc", "/out/report.doc"},
      {"a file without extension offers *", "*", "/out/README", "/out/README"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Confirmed, the typed name, filter index 1, and a browsed folder that differs from the
    // current one, so that it can be seen not to become current.
    dialog_.answer = {true, c.typed, 1, root_ + "/browsed"};
    EXPECT_EQ(ChooseSaveTarget("/home/someone", c.pattern), c.target);
    EXPECT_EQ(LastSavePath, c.target);
    EXPECT_EQ(dialog_.starts.back(), "/home/someone");
    ASSERT_EQ(dialog_.shownFilters.size(), 1u);
    // A pattern without "|" reaches the dialog as one pair of itself.
    EXPECT_EQ(dialog_.shownFilters[0].display, c.pattern);
    EXPECT_EQ(dialog_.shownFilters[0].pattern, c.pattern);
    // The folder browsed to does not become current.
    EXPECT_EQ(CurrentFolder(), previousFolder_);
  }
}

TEST_F(SaveTargetTest, CancelledDialogGivesNothingAndKeepsTheRememberedPath) {
  // The cancelled answer still names a browsed folder, which must not become current either.
  dialog_.answer = {false, "", 1, root_ + "/browsed"};
  EXPECT_EQ(ChooseSaveTarget("/home/someone", "*.txt"), "");
  EXPECT_EQ(LastSavePath, "/earlier/target.txt");
  EXPECT_EQ(CurrentFolder(), previousFolder_);
}

// Points the settings store at a temporary folder for the test's lifetime.
class SettingsStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // The optional tells an unset variable from an empty one, so TearDown can restore the exact
    // state.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    LastSavePath.clear();
  }
  void TearDown() override {
    if (previous_) {
      setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    LastSavePath.clear();
  }
  std::string StoreFile(const std::string& root) const { return root_ + "/kopsou/" + root + ".ini"; }
  std::optional<std::string> previous_;
  TempTree tree_;
  const std::string root_ = tree_.Root();
};

TEST_F(SettingsStoreTest, StringsReadBackByteForByte) {
  // The values cover the empty string, bytes that are not valid UTF-8, and characters with meaning
  // in an .ini file, including a newline.
  const std::string values[] = {"", "/home/me/报告.txt", "/home/bad\xff\xfe name",
                                "/\xd6\xd0\xce\xc4\x81\x5c.txt", "= ; # [x] \"quoted\" \\ back\nnew line"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(WriteRegString("HKEY_CURRENT_USER", "Software\\corvane", "DialogSelectfile", value));
    std::string read = "stale";
    EXPECT_TRUE(ReadRegString("HKEY_CURRENT_USER", "Software\\corvane", "DialogSelectfile", read));
    EXPECT_EQ(read, value);
  }
  // Keys sit in groups of the store file of their root.
  const QSettings file(QString::fromStdString(StoreFile("HKEY_CURRENT_USER")), QSettings::IniFormat);
  // The backslash of the key path becomes a group separator, so the value sits under
  // "Software/corvane" in the root's file, byte for byte.
  EXPECT_EQ(file.value("Software/corvane/DialogSelectfile").toByteArray(), QByteArray(values[4].c_str()));
}

TEST_F(SettingsStoreTest, ReadingWhatIsNotThereFailsEmptyAndCreatesNothing) {
  std::string value = "stale";
  EXPECT_FALSE(ReadRegString("HKEY_CURRENT_USER", "Software\\corvane", "DialogSelectfile", value));
  EXPECT_EQ(value, "");
  // A failed read sets the output to "" and creates neither the folder nor a file.
  EXPECT_FALSE(fs::exists(root_ + "/kopsou"));

  ASSERT_TRUE(WriteRegString("HKEY_CURRENT_USER", "Software\\corvane", "Other", "x"));
  // The write time taken here shows that later failed reads leave the existing file unwritten.
  const auto before = fs::last_write_time(StoreFile("HKEY_CURRENT_USER"));
  value = "stale";
  EXPECT_FALSE(ReadRegString("HKEY_CURRENT_USER", "Software\\corvane", "DialogSelectfile", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(ReadRegString("HKEY_CURRENT_USER", "Software\\elsewhere", "Other", value));
  EXPECT_EQ(fs::last_write_time(StoreFile("HKEY_CURRENT_USER")), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/kopsou"), fs::directory_iterator()), 1);
}

TEST_F(SettingsStoreTest, ValueOfAnotherTypeIsNotAString) {
  ASSERT_TRUE(WriteRegString("HKEY_CURRENT_USER", "Software\\corvane", "DialogSelectfile", "x"));
  {
    // The block ends this QSettings, whose destructor writes its changes to the file before the
    // reads below.
    QSettings file(QString::fromStdString(StoreFile("HKEY_CURRENT_USER")), QSettings::IniFormat);
    file.setValue("Software/corvane/Number", 42);
    file.setValue("Software/corvane/Text", QStringLiteral("plain text"));
    file.setValue("Software/corvane/Rect", QRect(1, 2, 3, 4));
  }
  for (const char* name : {"Number", "Text", "Rect"}) {
    SCOPED_TRACE(name);
    std::string value = "stale";
    EXPECT_FALSE(ReadRegString("HKEY_CURRENT_USER", "Software\\corvane", name, value));
    EXPECT_EQ(value, "");
  }
}

TEST_F(SettingsStoreTest, RootNamesMatchExactlyAndEachIsAStoreOfItsOwn) {
  for (const char* root : {"HKEY_USERS", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"}) {
    SCOPED_TRACE(root);
    ASSERT_TRUE(WriteRegString(root, "Software\\corvane", "DialogSelectfile", root));
  }
  for (const char* root : {"HKEY_USERS", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"}) {
    std::string value;
    EXPECT_TRUE(ReadRegString(root, "Software\\corvane", "DialogSelectfile", value));
    EXPECT_EQ(value, root);
  }
  const std::vector<std::string> files = {"HKEY_CLASSES_ROOT.ini", "HKEY_CURRENT_USER.ini",
                                          "HKEY_LOCAL_MACHINE.ini", "HKEY_USERS.ini"};
  // Names that differ by case, a trailing space, a cut, emptiness or an abbreviation are refused
  // by both calls, and the read still empties its output.
  for (const char* root : {"hkey_current_user", "HKEY_CURRENT_USER ", "HKEY_CURRENT", "", "HKCU"}) {
    SCOPED_TRACE(root);
    EXPECT_FALSE(WriteRegString(root, "Software\\corvane", "DialogSelectfile", "x"));
    std::string value = "stale";
    EXPECT_FALSE(ReadRegString(root, "Software\\corvane", "DialogSelectfile", value));
    EXPECT_EQ(value, "");
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ + "/kopsou"))
    names.push_back(entry.path().filename());
  // Sorted because a directory listing comes in no set order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, files);
}

TEST_F(SettingsStoreTest, TwoRunningCopiesWritingAtOnceLeaveAValidStoreWithOneOfTheirValues) {
  ASSERT_TRUE(WriteRegString("HKEY_CURRENT_USER", "Software\\corvane", "Other", "kept"));
  // After fork both processes run the same loop against the same store file, each writing 50
  // values of its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  const std::string mine = child == 0 ? "/written/by/the/child" : "/written/by/the/parent";
  for (int i = 0; i < 50; ++i) {
    WriteRegString("HKEY_CURRENT_USER", "Software\\corvane", "DialogSelectfile", mine + std::to_string(i));
  }
  // The child leaves without running the test process's exit routines.
  if (child == 0) _exit(0);
  int status = 0;
  // The parent waits so that its reads see the child's writes finished.
  waitpid(child, &status, 0);

  std::string value;
  ASSERT_TRUE(ReadRegString("HKEY_CURRENT_USER", "Software\\corvane", "DialogSelectfile", value));
  // Each writer's last value ends in 49; whichever finished last may win, but no older or mixed
  // value passes.
  EXPECT_TRUE(value == "/written/by/the/child49" || value == "/written/by/the/parent49") << value;
  EXPECT_TRUE(ReadRegString("HKEY_CURRENT_USER", "Software\\corvane", "Other", value));
  // "Other" was written before the fork, so concurrent writes must not drop keys they did not
  // touch.
  EXPECT_EQ(value, "kept");
  // Only the root's store file may remain after the concurrent writes.
  for (const auto& entry : fs::directory_iterator(root_ + "/kopsou")) {
    EXPECT_EQ(entry.path().filename(), "HKEY_CURRENT_USER.ini");
  }
}

TEST_F(SettingsStoreTest, RememberedPathIsStoredAtTheEndAlwaysAndLoadedAtTheStart) {
  // With no store yet, loading leaves "" and creates nothing.
  LoadLastSavePath();
  EXPECT_EQ(LastSavePath, "");
  EXPECT_FALSE(fs::exists(root_ + "/kopsou"));
  // The first end stores the key with an empty value.
  StoreLastSavePath();
  std::string value = "stale";
  EXPECT_TRUE(ReadRegString("HKEY_CURRENT_USER", "Software\\corvane", "DialogSelectfile", value));
  EXPECT_EQ(value, "");

  LastSavePath = "/home/me/\xff.txt";
  // Storing empties LastSavePath; the load after it must bring back the exact bytes, "\xff"
  // included.
  StoreLastSavePath();
  EXPECT_EQ(LastSavePath, "");
  LoadLastSavePath();
  EXPECT_EQ(LastSavePath, "/home/me/\xff.txt");
}

}  // namespace
}  // namespace kop
