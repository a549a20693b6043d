#include "helpers/type_groups.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kop {
namespace {

// The extensions of a pattern in the list's text form, dot included.
std::vector<std::string> ExtensionsOf(const std::string& pattern) {
  std::vector<std::string> extensions;
  std::size_t start = 0;
  while (start < pattern.size()) {
    std::size_t end = pattern.find(';', start);
    if (end == std::string::npos) end = pattern.size();
    const std::string piece = pattern.substr(start, end - start);
    EXPECT_EQ(piece.rfind("*.", 0), 0u) << piece;
    extensions.push_back(piece.substr(1));
    start = end + 1;
  }
  return extensions;
}

TEST(TypeGroups, NamesInTheirOrderEachStandingForItsPattern) {
  std::vector<std::string> names;
  for (const TypeGroup& group : TypeGroups()) {
    names.push_back(group.name);
    EXPECT_EQ(TypePatternOf(group.name), group.pattern);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"文档", "表格", "演示文稿", "图片", "音频", "视频", "压缩包",
                                             "源代码"}));
  EXPECT_EQ(TypeGroups().front().pattern, "*.doc;*.docx;*.odt;*.pdf;*.rtf;*.txt;*.wps;*.md");
  // Any other text is a pattern of its own.
  for (const std::string text : {"*.txt", "", "文档 ", "文", "*.doc;文档"}) {
    EXPECT_EQ(TypePatternOf(text), text);
  }
}

// The type rule takes an extension that occurs anywhere in a pattern's text:
// a group's extension found in another group's pattern lists its files
// there too. Only the known ones do.
TEST(TypeGroups, AnExtensionReachesNoOtherGroupButTheKnownOnes) {
  const std::set<std::string> known = {"源代码 .c in 表格", "源代码 .cs in 表格"};
  std::set<std::string> found;
  for (const TypeGroup& group : TypeGroups()) {
    const std::vector<std::string> extensions = ExtensionsOf(group.pattern);
    EXPECT_EQ(std::set<std::string>(extensions.begin(), extensions.end()).size(), extensions.size())
        << group.name;
    for (const std::string& extension : extensions) {
      for (const TypeGroup& other : TypeGroups()) {
        if (&other != &group && other.pattern.find(extension) != std::string::npos) {
          found.insert(group.name + " " + extension + " in " + other.name);
        }
      }
    }
  }
  EXPECT_EQ(found, known);
}

}  // namespace
}  // namespace kop
