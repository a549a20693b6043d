#include "helpers/type_groups.h"

namespace kop {

const std::vector<TypeGroup>& TypeGroups() {
  // An extension is in a group when it occurs anywhere in the pattern
  // text, so an extension that is part of another group's brings that
  // group's files along: ".ts" (TypeScript, or a transport-stream video) and
  // ".heic" (which holds ".h") are left out; ".csv" holds ".c" and ".cs",
  // which 表格 therefore lists too, as the type rule does for any typed
  // pattern.
  static const std::vector<TypeGroup> groups = {
      {"文档", "*.doc;*.docx;*.odt;*.pdf;*.rtf;*.txt;*.wps;*.md"},
      {"表格", "*.xls;*.xlsx;*.ods;*.csv;*.et"},
      {"演示文稿", "*.ppt;*.pptx;*.odp;*.dps"},
      {"图片", "*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.webp;*.tif;*.tiff;*.svg;*.ico"},
      {"音频", "*.mp3;*.wav;*.flac;*.aac;*.ogg;*.m4a;*.wma;*.opus;*.ape"},
      {"视频", "*.mp4;*.mkv;*.avi;*.mov;*.wmv;*.flv;*.webm;*.m4v;*.mpg;*.mpeg;*.rmvb"},
      {"压缩包", "*.zip;*.rar;*.7z;*.tar;*.gz;*.tgz;*.bz2;*.xz;*.zst"},
      {"源代码",
       "*.c;*.h;*.cpp;*.hpp;*.cc;*.cxx;*.cs;*.java;*.py;*.js;*.go;*.rs;*.rb;*.php;*.swift;*.kt;*.sh;*.pas;*."
       "sql"},
  };
  return groups;
}

std::string TypePatternOf(const std::string& utf8Text) {
  for (const TypeGroup& group : TypeGroups()) {
    if (group.name == utf8Text) return group.pattern;
  }
  return utf8Text;
}

}  // namespace kop
