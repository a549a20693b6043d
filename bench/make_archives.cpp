// Makes the corpus of the archive benchmarks: about 2 000 archives of every
// kind the search reads, holding about 200 000 members, the same bytes on
// every run. Two keywords are planted in members: an ASCII one (as ASCII
// and as UTF-16LE text, and in member names) and a Chinese one (as UTF-8,
// GBK and UTF-16LE text, in UTF-8 names and in GBK names of zip members
// that carry no UTF-8 flag). Decoys hold a keyword where no hit may come
// from: in a member of another type, in a member's folder rather than its
// own name, split in halves, or in an archive nested four deep. A .docx
// inside a zip and a zip inside a 7z inside a tar.gz hold the keyword too.
//
//   kopsou_make_archives [--scale F] DIR
//
// The tree is DIR/tree; DIR/info holds key=value facts, DIR/planted.tsv one
// planted hit a line: keyword (ascii, chinese), how it was planted, the
// kind of the archive on disk, what finding it needs ("-", or "nesting",
// "documents" for what only a reader of nested archives and of documents
// among members finds), and the line the search prints for it: the
// archive's path relative to the tree, "//" and the member's path (nested
// parts joined by "//"). Made again only when DIR/stamp differs from what is
// asked.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "corpus_random.h"
#include "documents/test_documents.h"

namespace fs = std::filesystem;
using kop::bench::IsMadeAlready;
using kop::bench::Random;
using kop::bench::TakeScale;
using kop::bench::WriteWholeFile;
using kop::test::ArchiveKind;
using kop::test::Parts;

namespace {

constexpr const char* kStampFormat = "kopsou-archives 2";
constexpr std::uint64_t kSeed = 0x6172636869766573ULL;
constexpr const char* kAsciiKeyword = "Zephyrquondamvault";
constexpr const char* kChineseKeyword = "档案密语";
constexpr const char* kChineseKeywordGbk = "\xB5\xB5\xB0\xB8\xC3\xDC\xD3\xEF";
constexpr int kArchives = 2000;
constexpr int kMembersPerArchive = 114;

// Words of Chinese text, none of them holding a character of the keyword:
// UTF-8 and the same words in GBK.
const char* const kChineseWords[] = {"报告", "资料", "笔记", "数据", "年度", "会议", "纪要", "项目", "合同"};
const char* const kChineseWordsGbk[] = {"\xB1\xA8\xB8\xE6", "\xD7\xCA\xC1\xCF", "\xB1\xCA\xBC\xC7",
                                        "\xCA\xFD\xBE\xDD", "\xC4\xEA\xB6\xC8", "\xBB\xE1\xD2\xE9",
                                        "\xBC\xCD\xD2\xAA", "\xCF\xEE\xC4\xBF", "\xBA\xCF\xCD\xAC"};

struct Kind {
  ArchiveKind kind;
  const char* label;      // in planted.tsv and info
  const char* extension;  // of the archive on disk
  int share;              // archives of this kind per 2 000
  bool single;            // a compressed file of one member
};

const Kind kKinds[] = {
    {ArchiveKind::kZip, "zip", ".zip", 400, false},
    {ArchiveKind::kZip, "zip-gbk", ".zip", 100, false},
    {ArchiveKind::kSevenZip, "7z", ".7z", 250, false},
    {ArchiveKind::kTar, "tar", ".tar", 200, false},
    {ArchiveKind::kTarGz, "tar.gz", ".tar.gz", 120, false},
    {ArchiveKind::kTarGz, "tgz", ".tgz", 70, false},
    {ArchiveKind::kTarBz2, "tar.bz2", ".tar.bz2", 150, false},
    {ArchiveKind::kTarXz, "tar.xz", ".tar.xz", 150, false},
    {ArchiveKind::kTarZst, "tar.zst", ".tar.zst", 150, false},
    {ArchiveKind::kCpio, "cpio", ".cpio", 100, false},
    {ArchiveKind::kIso, "iso", ".iso", 50, false},
    {ArchiveKind::kGz, "gz", ".gz", 60, true},
    {ArchiveKind::kBz2, "bz2", ".bz2", 60, true},
    {ArchiveKind::kXz, "xz", ".xz", 60, true},
    {ArchiveKind::kZst, "zst", ".zst", 60, true},
};

std::vector<std::string> Vocabulary(Random& random) {
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string word;
    const std::size_t length = 3 + random.Below(7);
    for (std::size_t j = 0; j < length; ++j) word.push_back(static_cast<char>('a' + random.Below(26)));
    words.push_back(word);
  }
  return words;
}

// UTF-8 text (characters of the Basic Multilingual Plane) as UTF-16LE.
std::string Utf16le(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    std::size_t length = 1;
    if (c >= 0xE0) {
      code = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
             (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      length = 3;
    } else if (c >= 0xC0) {
      code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      length = 2;
    }
    out.push_back(static_cast<char>(code & 0xFF));
    out.push_back(static_cast<char>(code >> 8));
    i += length;
  }
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return text;
}

// True when `bytes` hold either keyword in any form the search looks for
// (ASCII letters in either case): filler that does is made again, so that
// no hit comes by chance.
bool HoldsAKeyword(const std::string& bytes) {
  static const std::vector<std::string> forms = {Lower(kAsciiKeyword), Lower(Utf16le(kAsciiKeyword)),
                                                 kChineseKeyword, kChineseKeywordGbk,
                                                 Utf16le(kChineseKeyword)};
  const std::string lower = Lower(bytes);
  for (const std::string& form : forms) {
    if (lower.find(form) != std::string::npos) return true;
  }
  return false;
}

// The encodings a member's text is written in.
enum class Text { kAscii, kUtf8, kGbk, kUtf16le };

std::string Filler(Random& random, const std::vector<std::string>& words, Text text, std::size_t bytes) {
  for (;;) {
    std::string out;
    while (out.size() < bytes) {
      if (text == Text::kAscii || random.Chance(0.5)) {
        out += words[random.Below(words.size())];
      } else {
        const std::size_t w = random.Below(std::size(kChineseWords));
        out += text == Text::kGbk ? kChineseWordsGbk[w] : kChineseWords[w];
      }
      out += random.Chance(0.1) ? "\n" : " ";
    }
    if (!HoldsAKeyword(out)) return out;
  }
}

// `keyword` (UTF-8) placed in filler text of `text`'s encoding.
std::string Planted(Random& random, const std::vector<std::string>& words, Text text,
                    const std::string& keyword, std::size_t bytes) {
  const std::string before = Filler(random, words, text == Text::kUtf16le ? Text::kUtf8 : text, bytes / 2);
  const std::string after = Filler(random, words, text == Text::kUtf16le ? Text::kUtf8 : text, bytes / 2);
  const std::string cases[] = {keyword, Lower(keyword),
                               keyword == kAsciiKeyword ? "ZEPHYRQUONDAMVAULT" : keyword};
  std::string form = cases[random.Below(3)];
  if (text == Text::kGbk) form = kChineseKeywordGbk;
  std::string whole = before + " " + form + " " + after;
  if (text == Text::kUtf16le) whole = (random.Chance(0.5) ? std::string("\xFF\xFE") : "") + Utf16le(whole);
  return whole;
}

struct Plant {
  std::string keyword;  // ascii, chinese
  std::string how;
  std::string kind;
  std::string needs;  // -, nesting, documents
  std::string line;   // relative to the tree
};

class Maker {
 public:
  Maker(const fs::path& dir, double scale) : dir_(dir), scale_(scale), random_(kSeed) {
    words_ = Vocabulary(random_);
  }

  void Make() {
    for (const Kind& kind : kKinds) {
      const int count = std::max(1, static_cast<int>(kind.share * scale_));
      for (int i = 0; i < count; ++i) MakeOne(kind, i);
    }
    const int nests = std::max(1, static_cast<int>(10 * scale_));
    for (int i = 0; i < nests; ++i) MakeNest(i);
    const int documents = std::max(1, static_cast<int>(20 * scale_));
    for (int i = 0; i < documents; ++i) MakeDocumentZip(i);
  }

  void WriteFacts(const std::string& stamp) const {
    std::string list;
    std::map<std::string, int> per;
    for (const Plant& p : plants_) {
      list += p.keyword + "\t" + p.how + "\t" + p.kind + "\t" + p.needs + "\t" + p.line + "\n";
      ++per[p.keyword];
    }
    WriteWholeFile(dir_ / "planted.tsv", list);
    std::ostringstream info;
    info << "ascii_keyword=" << kAsciiKeyword << "\nchinese_keyword=" << kChineseKeyword
         << "\ntype=*.txt;*.docx\narchives=" << archives_ << "\nmembers=" << members_
         << "\nmember_bytes=" << memberBytes_ << "\narchive_bytes=" << archiveBytes_
         << "\nplanted_ascii=" << per["ascii"] << "\nplanted_chinese=" << per["chinese"] << "\n";
    for (const auto& [kind, count] : kinds_) info << "archives_" << kind << "=" << count << "\n";
    WriteWholeFile(dir_ / "info", info.str());
    WriteWholeFile(dir_ / "stamp", stamp);
    std::printf("%s", info.str().c_str());
  }

 private:
  // A member's name: a folder or two, then the own name with `extension`.
  std::string MemberPath(int n, const std::string& extension) {
    std::string path = "part" + std::to_string(random_.Below(8)) + "/";
    if (random_.Chance(0.5)) path += words_[random_.Below(words_.size())] + "/";
    return path + words_[random_.Below(words_.size())] + "-" + std::to_string(n) + extension;
  }

  // The members of one archive; the planted ones noted against `archive`
  // (the archive's path relative to the tree).
  Parts Members(const Kind& kind, const std::string& archive, int count) {
    Parts parts;
    const bool gbkNames = std::string(kind.label) == "zip-gbk";
    // ISO 9660 names and the single files' names are kept plain.
    const bool plainNames = kind.kind == ArchiveKind::kIso || kind.single;
    for (int n = 0; n < count; ++n) {
      const std::size_t size = 200 + random_.Below(1300);
      // A compressed file's one member is planted in more often, and so
      // are the members of zips with GBK names, to make dozens of GBK name
      // hits.
      const std::uint64_t roll = kind.single ? random_.Below(15)
                                 : gbkNames  ? random_.Below(250)
                                             : random_.Below(1000);
      std::string path = kind.single ? "" : MemberPath(n, random_.Chance(0.8) ? ".txt" : ".log");
      std::string content;
      std::string keyword, how;
      const bool ofType = kind.single || path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
      if (roll < 6 && ofType) {
        // Content hits, one in about 170 members.
        static const std::pair<Text, const char*> kAscii[] = {{Text::kAscii, "ascii"},
                                                              {Text::kUtf16le, "utf16le"}};
        static const std::pair<Text, const char*> kChinese[] = {
            {Text::kUtf8, "utf8"}, {Text::kGbk, "gbk"}, {Text::kUtf16le, "utf16le"}};
        if (roll < 3) {
          const auto& [text, label] = kAscii[roll % 2];
          content = Planted(random_, words_, text, kAsciiKeyword, size);
          keyword = "ascii";
          how = std::string("content-") + label;
        } else {
          const auto& [text, label] = kChinese[roll % 3];
          content = Planted(random_, words_, text, kChineseKeyword, size);
          keyword = "chinese";
          how = std::string("content-") + label;
        }
      } else if (roll < 8 && ofType && !plainNames) {
        // Name hits: the keyword in the member's own name.
        const std::size_t slash = path.rfind('/');
        if (roll == 6 && !gbkNames) {
          path.insert(slash + 1, std::string(kAsciiKeyword) + "-");
          keyword = "ascii";
          how = "name";
        } else {
          path.insert(slash + 1, std::string(gbkNames ? kChineseKeywordGbk : kChineseKeyword) + "-");
          keyword = "chinese";
          how = gbkNames ? "name-gbk" : "name-utf8";
        }
        content = Filler(random_, words_, Text::kAscii, size);
      } else if (roll < 10 && !kind.single) {
        // Decoys: the keyword in a member of another type, in the member's
        // folder, or in halves.
        const std::size_t slash = path.rfind('/');
        if (roll == 8) {
          path = path.substr(0, slash + 1) + words_[random_.Below(words_.size())] + ".log";
          content = Planted(random_, words_, Text::kAscii,
                            random_.Chance(0.5) ? kAsciiKeyword : kChineseKeyword, size);
        } else if (!plainNames) {
          path.insert(0, std::string(random_.Chance(0.5) ? kAsciiKeyword : kChineseKeyword) + "/");
          content = Filler(random_, words_, Text::kAscii, size);
        } else {
          content = Filler(random_, words_, Text::kAscii, size / 2) + " Zephyrquondam " +
                    Filler(random_, words_, Text::kAscii, size / 2) + " vault";
        }
      } else {
        const Text text = gbkNames ? Text::kGbk : random_.Chance(0.3) ? Text::kUtf8 : Text::kAscii;
        content = Filler(random_, words_, text, size);
      }
      if (gbkNames && !path.empty() && random_.Chance(0.5) && keyword.empty()) {
        // Other GBK names, holding no keyword.
        path.insert(path.rfind('/') + 1,
                    std::string(kChineseWordsGbk[random_.Below(std::size(kChineseWordsGbk))]));
      }
      if (!keyword.empty()) {
        const std::string inner =
            kind.single ? archive.substr(archive.rfind('/') + 1, archive.rfind('.') - archive.rfind('/') - 1)
                        : path;
        plants_.push_back({keyword, how, kind.label, "-", archive + "//" + inner});
      }
      ++members_;
      memberBytes_ += content.size();
      parts.emplace_back(path, content);
    }
    return parts;
  }

  void MakeOne(const Kind& kind, int i) {
    const std::string folder = "set" + std::to_string(i % 40) + "/" + kind.label;
    std::string name = std::string(kind.label) + "-" + std::to_string(i);
    if (kind.single) name = "notes-" + std::to_string(i) + ".txt";
    const std::string archive = folder + "/" + name + kind.extension;
    const int count = kind.single ? 1 : kMembersPerArchive - 20 + static_cast<int>(random_.Below(41));
    const Parts parts = Members(kind, archive, count);
    std::string bytes;
    if (std::string(kind.label) == "zip-gbk") {
      std::ostringstream zip;
      kop::test::WriteStoredArchive(zip, parts);
      bytes = zip.str();
    } else if (kind.single) {
      Parts one = parts;
      one[0].first = name;
      bytes = kop::test::MadeArchive(kind.kind, one);
    } else {
      bytes = kop::test::MadeArchive(kind.kind, parts);
    }
    Write(archive, bytes, kind.label);
  }

  // A tar.gz holding text, a 7z that holds a planted member and a zip that
  // holds another, and that zip a zip of its own whose planted member lies
  // four deep (passed over).
  void MakeNest(int i) {
    const std::string archive = "nested/bundle-" + std::to_string(i) + ".tar.gz";
    const std::string seven = "inner-" + std::to_string(i) + ".7z";
    const std::string zip = "deep-" + std::to_string(i) + ".zip";
    const Parts deepest = {{"too-deep.txt", Planted(random_, words_, Text::kAscii, kAsciiKeyword, 400)}};
    const Parts deep = {{"secret.txt", Planted(random_, words_, Text::kGbk, kChineseKeyword, 400)},
                        {"plain.txt", Filler(random_, words_, Text::kAscii, 300)},
                        {"deeper.zip", kop::test::MadeArchive(ArchiveKind::kZip, deepest)}};
    const Parts middle = {{"mid.txt", Planted(random_, words_, Text::kAscii, kAsciiKeyword, 500)},
                          {zip, kop::test::MadeArchive(ArchiveKind::kZip, deep)}};
    const Parts outer = {{"readme.txt", Filler(random_, words_, Text::kAscii, 500)},
                         {seven, kop::test::MadeArchive(ArchiveKind::kSevenZip, middle)}};
    members_ += 2 + 3 + 2 + 1;
    plants_.push_back({"ascii", "nested-2", "tar.gz", "nesting", archive + "//" + seven + "//mid.txt"});
    plants_.push_back(
        {"chinese", "nested-3", "tar.gz", "nesting", archive + "//" + seven + "//" + zip + "//secret.txt"});
    Write(archive, kop::test::MadeArchive(ArchiveKind::kTarGz, outer), "nested");
  }

  // A zip holding text and a .docx whose text holds the keyword.
  void MakeDocumentZip(int i) {
    const std::string archive = "documents/papers-" + std::to_string(i) + ".zip";
    std::string body;
    for (int p = 0; p < 6; ++p) {
      std::string text = Filler(random_, words_, Text::kAscii, 200);
      std::replace(text.begin(), text.end(), '\n', ' ');
      if (p == 3) text += " " + std::string(i % 2 ? kAsciiKeyword : kChineseKeyword) + " ";
      body += "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
    }
    const std::string document = kop::test::ZipArchive(kop::test::WordParts(body));
    const Parts parts = {{"notes.txt", Filler(random_, words_, Text::kAscii, 400)},
                         {"reports/report-" + std::to_string(i) + ".docx", document}};
    members_ += 2;
    plants_.push_back({i % 2 ? "ascii" : "chinese", "docx", "zip", "documents",
                       archive + "//reports/report-" + std::to_string(i) + ".docx"});
    Write(archive, kop::test::MadeArchive(ArchiveKind::kZip, parts), "documents");
  }

  void Write(const std::string& relative, const std::string& bytes, const std::string& kind) {
    const fs::path path = dir_ / "tree" / relative;
    fs::create_directories(path.parent_path());
    WriteWholeFile(path, bytes);
    ++archives_;
    ++kinds_[kind];
    archiveBytes_ += bytes.size();
  }

  fs::path dir_;
  double scale_;
  Random random_;
  std::vector<std::string> words_;
  std::vector<Plant> plants_;
  std::map<std::string, int> kinds_;
  long long archives_ = 0, members_ = 0, memberBytes_ = 0, archiveBytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const double scale = TakeScale(args);
  if (args.size() != 1 || scale == 0) {
    std::fprintf(stderr, "usage: kopsou_make_archives [--scale F] DIR\n");
    return 2;
  }
  const fs::path dir = args[0];
  std::ostringstream stamp;
  stamp << kStampFormat << " scale=" << scale << " seed=" << kSeed << "\n";
  try {
    if (IsMadeAlready(dir, stamp.str())) {
      std::printf("%s: up to date\n", dir.c_str());
      return 0;
    }
    std::printf("%s: making the archives corpus (scale %g)...\n", dir.c_str(), scale);
    std::fflush(stdout);
    fs::remove_all(dir / "tree");
    fs::remove(dir / "stamp");
    Maker maker(dir, scale);
    maker.Make();
    maker.WriteFacts(stamp.str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kopsou_make_archives: %s\n", e.what());
    return 1;
  }
  return 0;
}
