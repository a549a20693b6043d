// Typed folder paths reach folders whose names the file system holds in GBK.
#include "platform/typed_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/places.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

// GBK bytes of folder names that the tests type in decoded UTF-8. PathOfTypedText must give these
// bytes back.
const std::string kArchiveGbk = "\xbe\xc9\xb5\xb5\xb0\xb8";  // 旧档案
const std::string kDataGbk = "\xd7\xca\xc1\xcf";           // 资料

// Each test gets a fresh TempTree holding GBK-named folders, a UTF-8 folder between two of them,
// and a plain ASCII folder. File makes the folders along each path.
class TypedFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    tree_.File(kArchiveGbk + "/a.txt");
    tree_.File(kArchiveGbk + "/中文/" + kDataGbk + "/b.txt");
    // A sibling whose GBK name starts the same way.
    tree_.File(kArchiveGbk + "2/c.txt");
    tree_.File("plain/d.txt");
  }
  std::string Root() const { return tree_.Root(); }
  TempTree tree_;
};

TEST_F(TypedFolderTest, DecodedNamesReachTheirBytesPartByPart) {
  const struct {
    const char* name;
    std::string typed;
    std::string expected;
  } cases[] = {
      {"GBK folder", "/旧档案", "/" + kArchiveGbk},
      {"trailing slash", "/旧档案/", "/" + kArchiveGbk + "/"},
      {"doubled slash and dot", "/旧档案//./", "/" + kArchiveGbk + "//./"},
      {"GBK, UTF-8, GBK", "/旧档案/中文/资料", "/" + kArchiveGbk + "/中文/" + kDataGbk},
      {"file below", "/旧档案/中文/资料/b.txt", "/" + kArchiveGbk + "/中文/" + kDataGbk + "/b.txt"},
      {"dot-dot between", "/旧档案/../旧档案2", "/" + kArchiveGbk + "/../" + kArchiveGbk + "2"},
      {"UTF-8 as it is", "/plain/", "/plain/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The root exists as typed, so it passes through unchanged and only the parts below it are
    // looked up.
    EXPECT_EQ(PathOfTypedText(Root() + c.typed), Root() + c.expected);
  }
}

TEST_F(TypedFolderTest, APartNoEntryReadsAsIsNotFound) {
  // Each path fails at one part: a prefix of a GBK name, a name that lies one folder deeper, a
  // name with an extra character, and a missing folder before any GBK part.
  for (const char* typed : {"/旧档", "/旧档案/资料", "/旧档案/中文/资料x", "/missing/旧档案"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(PathOfTypedText(Root() + typed), std::nullopt);
  }
  // The GBK bytes read as Latin-1 or any other text are no match.
  EXPECT_EQ(PathOfTypedText(Root() + "/\xef\xbf\xbd"), std::nullopt);
}

TEST_F(TypedFolderTest, RelativePathsStayRelative) {
  const std::string previous = CurrentFolder();
  // A relative lookup lists "" as the current folder, so the tree's root is made current here and
  // the previous folder is restored afterwards.
  ASSERT_TRUE(SetCurrentFolder(Root()));
  EXPECT_EQ(PathOfTypedText("旧档案/中文/资料/"), kArchiveGbk + "/中文/" + kDataGbk + "/");
  EXPECT_EQ(PathOfTypedText("./旧档案"), "./" + kArchiveGbk);
  SetCurrentFolder(previous);
}

}  // namespace
}  // namespace kop
