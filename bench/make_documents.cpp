// Makes the corpus of the document benchmarks: a few thousand small
// documents of each format the readers know, the same bytes on every run.
// Some hold the keyword (in varied letter case, in some split across runs,
// cells or spans), some hold decoys (its halves in separate paragraphs, a
// cut-off form), the rest only other words.
//
//   kopsou_make_documents [--scale F] DIR
//
// The tree is DIR/tree; DIR/info holds key=value facts, DIR/planted.tsv one
// planted document a line: format, how it was planted, path relative to the
// tree. Made again only when DIR/stamp differs from what is asked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_random.h"
#include "corpus_files.h"
#include "documents/test_documents.h"

namespace fs = std::filesystem;
using kop::bench::Random;
using kop::bench::TakeScale;
using kop::bench::IsMadeAlready;
using kop::bench::WriteWholeFile;
using kop::test::Parts;

namespace {

constexpr const char* kStampFormat = "kopsou-documents 3";
constexpr std::uint64_t kSeed = 0x646f63756d656e74ULL;
// One word for the peers that index words; "Zephyr" and "quondam" alone are
// decoys.
constexpr const char* kKeyword = "Zephyrquondam";
constexpr int kDocumentsPerFormat = 2000;

// Words of 3 to 9 lower-case letters: none can hold the keyword.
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

// How a document holds the keyword, or a decoy, or neither.
enum class Plant { kNone, kWhole, kSplit, kDecoy };

// The paragraphs of a document: each a list of runs.
using Paragraphs = std::vector<std::vector<std::string>>;

Paragraphs MakeParagraphs(Random& random, const std::vector<std::string>& words, Plant plant) {
  Paragraphs paragraphs(6 + random.Below(8));
  for (auto& runs : paragraphs) {
    const std::size_t runCount = 1 + random.Below(4);
    for (std::size_t r = 0; r < runCount; ++r) {
      std::string run;
      const std::size_t wordCount = 3 + random.Below(10);
      for (std::size_t w = 0; w < wordCount; ++w) run += words[random.Below(words.size())] + " ";
      runs.push_back(run);
    }
  }
  static const char* const kCases[] = {"Zephyrquondam", "ZEPHYRQUONDAM", "zephyrquondam"};
  auto& target = paragraphs[random.Below(paragraphs.size())];
  const std::size_t at = random.Below(target.size() + 1);
  switch (plant) {
    case Plant::kWhole:
      target.insert(target.begin() + static_cast<long>(at), std::string(kCases[random.Below(3)]) + " ");
      break;
    case Plant::kSplit: {
      const std::string keyword = kCases[random.Below(3)];
      const std::size_t cut = 1 + random.Below(keyword.size() - 1);
      target.insert(target.begin() + static_cast<long>(at), keyword.substr(cut) + " ");
      target.insert(target.begin() + static_cast<long>(at), keyword.substr(0, cut));
      break;
    }
    case Plant::kDecoy:
      paragraphs.front().push_back(" Zephyr");
      paragraphs.back().insert(paragraphs.back().begin(), "quondam ");
      target.push_back(" zephyrquonda ");
      break;
    case Plant::kNone:
      break;
  }
  return paragraphs;
}

std::string WordBody(const Paragraphs& paragraphs) {
  std::string xml;
  for (const auto& runs : paragraphs) {
    xml += "<w:p>";
    for (std::size_t i = 0; i < runs.size(); ++i) {
      xml += "<w:r>";
      if (i % 2 == 1) xml += "<w:rPr><w:b/></w:rPr>";
      xml += "<w:t xml:space=\"preserve\">" + runs[i] + "</w:t></w:r>";
    }
    xml += "</w:p>";
  }
  return xml;
}

// Spreadsheet: each paragraph a row; each run a shared string (rich runs
// when the keyword is split) except in every third document, whose cells
// hold inline strings.
Parts Spreadsheet(const Paragraphs& paragraphs, bool inlineStrings, bool split) {
  std::string shared, sheet;
  int index = 0;
  for (std::size_t row = 0; row < paragraphs.size(); ++row) {
    sheet += "<row r=\"" + std::to_string(row + 1) + "\">";
    std::string text;
    std::string rich;
    for (const std::string& run : paragraphs[row]) {
      text += run;
      rich += "<r><t xml:space=\"preserve\">" + run + "</t></r>";
    }
    if (inlineStrings) {
      sheet += "<c r=\"A" + std::to_string(row + 1) + "\" t=\"inlineStr\"><is>" +
               (split ? rich : "<t xml:space=\"preserve\">" + text + "</t>") + "</is></c>";
    } else {
      shared += "<si>" + (split ? rich : "<t xml:space=\"preserve\">" + text + "</t>") + "</si>";
      sheet += "<c r=\"A" + std::to_string(row + 1) + "\" t=\"s\"><v>" + std::to_string(index++) + "</v></c>";
    }
    sheet += "<c r=\"B" + std::to_string(row + 1) + "\"><v>" + std::to_string(row * 17) + "</v></c></row>";
  }
  return kop::test::SpreadsheetParts(shared, sheet);
}

Parts Presentation(const Paragraphs& paragraphs) {
  std::vector<std::string> slides, notes;
  for (std::size_t i = 0; i < paragraphs.size(); i += 3) {
    std::string body;
    for (std::size_t j = i; j < paragraphs.size() && j < i + 3; ++j) {
      body += "<a:p>";
      for (const std::string& run : paragraphs[j]) body += "<a:r><a:t>" + run + "</a:t></a:r>";
      body += "</a:p>";
    }
    // The last paragraph of each group goes to the notes.
    if (i + 2 < paragraphs.size()) {
      notes.push_back(body.substr(body.rfind("<a:p>")));
      body.erase(body.rfind("<a:p>"));
    } else {
      notes.push_back("<a:p><a:r><a:t>notes</a:t></a:r></a:p>");
    }
    slides.push_back(body);
  }
  return kop::test::PresentationParts(slides, notes);
}

Parts OpenDocument(const std::string& kind, const Paragraphs& paragraphs) {
  std::string paras;
  for (const auto& runs : paragraphs) {
    paras += "<text:p>";
    for (std::size_t i = 0; i < runs.size(); ++i) {
      paras += i % 2 == 1 ? "<text:span text:style-name=\"T1\">" + runs[i] + "</text:span>" : runs[i];
    }
    paras += "</text:p>";
  }
  std::string body;
  if (kind == "text") {
    body = "<office:text>" + paras + "</office:text>";
  } else if (kind == "spreadsheet") {
    body = "<office:spreadsheet><table:table>";
    for (const auto& runs : paragraphs) {
      body += "<table:table-row><table:table-cell><text:p>";
      for (const std::string& run : runs) body += run;
      body += "</text:p></table:table-cell></table:table-row>";
    }
    body += "</table:table></office:spreadsheet>";
  } else {
    body = "<office:presentation><draw:page><draw:frame><draw:text-box>" + paras +
           "</draw:text-box></draw:frame></draw:page></office:presentation>";
  }
  return kop::test::OpenDocumentParts("application/vnd.oasis.opendocument." + kind, body);
}

std::string Pdf(const Paragraphs& paragraphs) {
  // The paragraphs as lines of at most 40 characters (wider ones would run
  // off the page), 45 lines a page; a split keyword is joined, as a PDF
  // draws it on one line.
  std::vector<std::string> lines;
  for (const auto& runs : paragraphs) {
    std::string text;
    for (const std::string& run : runs) text += run;
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
      if (!line.empty() && line.size() + 1 + word.size() > 40) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    lines.push_back(line);
  }
  std::vector<std::string> pages;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 45 == 0) pages.emplace_back();
    pages.back() += lines[i] + "\n";
  }
  return kop::test::PdfDocument(pages);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const double scale = TakeScale(args);
  if (args.size() != 1 || scale == 0) {
    std::fprintf(stderr, "usage: kopsou_make_documents [--scale F] DIR\n");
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
    std::printf("%s: making the documents corpus (scale %g)...\n", dir.c_str(), scale);
    std::fflush(stdout);
    fs::remove_all(dir / "tree");
    fs::remove(dir / "stamp");
    Random random(kSeed);
    const std::vector<std::string> words = Vocabulary(random);
    const int perFormat = std::max(1, static_cast<int>(kDocumentsPerFormat * scale));
    const char* const extensions[] = {"docx", "xlsx", "pptx", "odt", "ods", "odp", "pdf"};
    std::map<std::string, int> planted;
    std::string plantedList;
    int documents = 0;
    long long bytes = 0;
    for (const std::string extension : extensions) {
      for (int i = 0; i < perFormat; ++i) {
        // One in ten holds the keyword (half of them split), one in ten a decoy.
        const int slot = i % 20;
        const Plant plant = slot == 3                 ? Plant::kWhole
                            : slot == 13              ? Plant::kSplit
                            : slot == 7 || slot == 17 ? Plant::kDecoy
                                                      : Plant::kNone;
        const Paragraphs paragraphs = MakeParagraphs(random, words, plant);
        std::string content;
        bool inlineStrings = false;
        if (extension == "docx") content = kop::test::ZipArchive(kop::test::WordParts(WordBody(paragraphs)));
        if (extension == "xlsx") {
          inlineStrings = i % 3 == 0;
          content = kop::test::ZipArchive(Spreadsheet(paragraphs, inlineStrings, plant == Plant::kSplit));
        }
        if (extension == "pptx") content = kop::test::ZipArchive(Presentation(paragraphs));
        if (extension == "odt") content = kop::test::ZipArchive(OpenDocument("text", paragraphs));
        if (extension == "ods") content = kop::test::ZipArchive(OpenDocument("spreadsheet", paragraphs));
        if (extension == "odp") content = kop::test::ZipArchive(OpenDocument("presentation", paragraphs));
        if (extension == "pdf") content = Pdf(paragraphs);
        const std::string folder = "folder" + std::to_string(i % 25);
        const std::string relative = folder + "/" + extension + "-" + std::to_string(i) + "." + extension;
        fs::create_directories(dir / "tree" / folder);
        WriteWholeFile(dir / "tree" / relative, content);
        ++documents;
        bytes += static_cast<long long>(content.size());
        if (plant == Plant::kWhole || plant == Plant::kSplit) {
          ++planted[extension];
          plantedList += extension + "\t" + (plant == Plant::kWhole ? "whole" : "split") +
                         (inlineStrings ? "-inline" : "") + "\t" + relative + "\n";
        }
      }
    }
    WriteWholeFile(dir / "planted.tsv", plantedList);
    std::ostringstream info;
    info << "keyword=" << kKeyword << "\ndocuments=" << documents << "\nbytes=" << bytes
         << "\nper_format=" << perFormat << "\n";
    int total = 0;
    for (const auto& [extension, count] : planted) {
      info << "planted_" << extension << "=" << count << "\n";
      total += count;
    }
    info << "planted=" << total << "\n";
    WriteWholeFile(dir / "info", info.str());
    WriteWholeFile(dir / "stamp", stamp.str());
    std::printf("%s", info.str().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kopsou_make_documents: %s\n", e.what());
    return 1;
  }
  return 0;
}
