// The groups of file types that the 文件类型 list offers after its own
// patterns: each a name and a pattern of extensions in the list's text
// form, so that a group is searched by the one type rule of typed patterns
// (an extension that occurs in the pattern text).
#pragma once

#include <string>
#include <vector>

namespace kop {

struct TypeGroup {
  std::string name;     // UTF-8, as the list shows it
  std::string pattern;  // ASCII, "*.ext;*.ext..."
};

// 文档, 表格, 演示文稿, 图片, 音频, 视频, 压缩包, 源代码, in this order.
const std::vector<TypeGroup>& TypeGroups();

// The pattern that the 文件类型 text `utf8Text` stands for: the group's
// pattern when the text is exactly a group's name, else the text itself.
std::string TypePatternOf(const std::string& utf8Text);

}  // namespace kop
