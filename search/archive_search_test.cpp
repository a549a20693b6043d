// Members of archives searched as files, through the real reader process:
// each kind by name and content, the keyword's every form and rule on a
// member's content, the type pattern on its own name, and archives that
// could not be read to their end named after the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "documents/test_documents.h"
#include "platform/test_tree.h"
#include "search/kopkuisou.h"

namespace kop {
namespace {

std::vector<std::string> found;
std::vector<FoundMember> members;
Tkopkuisou* current = nullptr;
std::size_t stopAfter = 0;  // answer stop at this many found reports; 0 never

void Collect(const std::string& path, std::int32_t code, bool& stop) {
  if (code != scFound) return;
  found.push_back(path);
  members.push_back(current->FoundMember);
  stop = stopAfter != 0 && found.size() >= stopAfter;
}

class ArchiveSearch : public testing::Test {
 protected:
  void SetUp() override {
    found.clear();
    members.clear();
    stopAfter = 0;
    current = &searcher;
    searcher.SearchInsideArchives = true;
    searcher.SearchThreads = 1;
    searcher.Documents().SetReaderProgram(KOPSOU_READER);
    tree.Folder("data");
  }
  std::vector<std::string> Find(const std::string& keyword, const std::string& pattern = "*.*",
                                const KeywordRules& rules = KeywordRules()) {
    found.clear();
    members.clear();
    searcher.Criteria.keyword = rules;
    searcher.Search(keyword, tree.Path("data"), pattern, false, Collect);
    return found;
  }
  void Empty(const std::string& folder) {
    std::filesystem::remove_all(tree.Path(folder));
    tree.Folder(folder);
  }
  std::string In(const std::string& archive, const std::string& member) const {
    return tree.Path("data/" + archive) + kMemberSeparator + member;
  }
  TempTree tree;
  TempTree cache;
  Tkopkuisou searcher{cache.Path("")};
};

TEST(ArchiveNames, AreToldByTheirLastExtensionInEitherCase) {
  const std::pair<const char*, bool> cases[] = {
      {"a.zip", true},    {"A.ZIP", true},      {"x.tar.gz", true},  {"x.TGZ", true},   {"s.7z", true},
      {"disk.iso", true}, {"r.rar", true},      {"y.tar.zst", true}, {"a.docx", false}, {"a.gzip", false},
      {"zip", false},     {"a.zip.txt", false}, {"a.", false},       {"", false},
  };
  for (const auto& [name, archive] : cases) EXPECT_EQ(IsArchiveName(name), archive) << name;
}

TEST_F(ArchiveSearch, EveryKindIsFoundByAMembersNameAndByItsContent) {
  const test::Parts parts = {{"docs/报告.txt", "nothing here"}, {"docs/other.txt", "the needle inside"}};
  struct Kind {
    test::ArchiveKind kind;
    const char* name;
  } kinds[] = {{test::ArchiveKind::kZip, "a.zip"},        {test::ArchiveKind::kSevenZip, "a.7z"},
               {test::ArchiveKind::kTar, "a.tar"},        {test::ArchiveKind::kTarGz, "a.tar.gz"},
               {test::ArchiveKind::kTarBz2, "a.tbz2"},    {test::ArchiveKind::kTarXz, "a.tar.xz"},
               {test::ArchiveKind::kTarZst, "a.tar.zst"}, {test::ArchiveKind::kCpio, "a.cpio"},
               {test::ArchiveKind::kIso, "a.iso"}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Empty("data");
    tree.File(std::string("data/") + kind.name, test::MadeArchive(kind.kind, parts));
    EXPECT_EQ(Find("报告", "*.txt"), (std::vector<std::string>{In(kind.name, "docs/报告.txt")}));
    EXPECT_EQ(Find("NEEDLE", "*.txt"), (std::vector<std::string>{In(kind.name, "docs/other.txt")}));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_TRUE(members[0].active);
    EXPECT_EQ(members[0].archive, tree.Path(std::string("data/") + kind.name));
    EXPECT_EQ(members[0].member, "docs/other.txt");
  }
  // A single compressed file: its one member, named after the file where
  // the format keeps no name.
  Empty("data");
  tree.File("data/notes.txt.xz", test::MadeArchive(test::ArchiveKind::kXz, {{"notes.txt", "a needle"}}));
  EXPECT_EQ(Find("needle", "*.txt"), (std::vector<std::string>{In("notes.txt.xz", "notes.txt")}));
}

TEST_F(ArchiveSearch, AMembersContentMeetsEveryFormAndRuleOfTheKeyword) {
  const std::string gbk = "\xB9\xD8\xBC\xFC\xB4\xCA";  // 关键词 in GBK
  const std::string wide = std::string("\xFF\xFEn\0e\0e\0d\0l\0e\0", 14);
  KeywordRules word, matchCase, regex;
  word.wholeWord = true;
  matchCase.matchCase = true;
  regex.regex = true;
  struct Case {
    const char* label;
    std::string keyword;
    KeywordRules rules;
    std::string content;
    bool found;
  } cases[] = {
      {"UTF-8 text", "关键词", {}, "有关键词的行", true},
      {"the other 8-bit encoding", "关键词", {}, "x " + gbk + " y", true},
      {"UTF-16LE", "NEEDLE", {}, wide, true},
      {"whole word", "needle", word, "needles only", false},
      {"whole word at an edge", "needle", word, "a needle.", true},
      {"letter case", "NEEDLE", matchCase, "a needle", false},
      {"letter case kept", "needle", matchCase, "a needle", true},
      {"regular expression", "ne+dle\\d", regex, "x needle7 y", true},
      {"regular expression missed", "ne+dle\\d", regex, "x needle y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Empty("data");
    tree.File("data/a.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"m.txt", c.content}}));
    tree.File("data/a.tgz", test::MadeArchive(test::ArchiveKind::kTarGz, {{"m.txt", c.content}}));
    const std::vector<std::string> expected =
        c.found ? std::vector<std::string>{In("a.tgz", "m.txt"), In("a.zip", "m.txt")}
                : std::vector<std::string>{};
    std::vector<std::string> got = Find(c.keyword, "*.txt", c.rules);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

TEST_F(ArchiveSearch, TheTypePatternAndExclusionsTakeTheMembersOwnNamesAndTheArchiveIsStillAFile) {
  tree.File("data/box.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"dir/a.txt", "needle"},
                                                                        {"dir/b.log", "needle"},
                                                                        {"dir/skip.txt", "needle"},
                                                                        {"needle.txt", "no"}}));
  searcher.Criteria.exclude = {"skip.txt"};
  EXPECT_EQ(Find("needle", "*.txt"),
            (std::vector<std::string>{In("box.zip", "dir/a.txt"), In("box.zip", "needle.txt")}));
  // The archive of the type is tested as a file first (its stored bytes
  // hold the keyword).
  EXPECT_EQ(Find("needle", "*.zip;*.log"),
            (std::vector<std::string>{tree.Path("data/box.zip"), In("box.zip", "dir/b.log")}));
  // Without a keyword every member of the type.
  EXPECT_EQ(Find("", "*.log"), (std::vector<std::string>{In("box.zip", "dir/b.log")}));
  searcher.SearchInsideArchives = false;
  EXPECT_EQ(Find("needle", "*.txt"), std::vector<std::string>{});
}

TEST_F(ArchiveSearch, AGbkNamedZipMemberIsFoundByItsNameAndListedAsStored) {
  std::ostringstream zip;
  const std::string gbkName = "\xB1\xA8\xB8\xE6.txt";  // 报告.txt in GBK, no UTF-8 flag
  test::WriteStoredArchive(zip, {{gbkName, "nothing"}});
  tree.File("data/old.zip", zip.str());
  EXPECT_EQ(Find("报告", "*.txt"), (std::vector<std::string>{In("old.zip", gbkName)}));
}

TEST_F(ArchiveSearch, ArchivesNotReadToTheirEndAreNamedWithTheBoundTheyMet) {
  test::ZipOptions locked;
  locked.encrypted = true;
  tree.File("data/bomb.zip",
            test::MadeArchive(test::ArchiveKind::kZip,
                              {{"z.txt", std::string(kArchiveRatioFloorBytes + (1u << 20), 'z')},
                               {"after.txt", "needle"}}));
  const std::string good =
      test::MadeArchive(test::ArchiveKind::kTarGz, {{"a.txt", std::string(100000, 'a')}});
  tree.File("data/cut.tgz", good.substr(0, good.size() / 2));
  tree.File("data/locked.zip", test::ZipArchive({{"needle.txt", "x"}, {"secret.txt", "needle"}}, locked));
  tree.File("data/plain.zip", "not an archive at all");
  std::vector<std::string> got = Find("needle", "*.txt");
  // The encrypted member is found by its name; the one after the bomb's
  // bound is never met.
  EXPECT_EQ(got, (std::vector<std::string>{In("locked.zip", "needle.txt")}));
  std::vector<ArchiveNote> notes = searcher.ArchiveNotes;
  std::sort(notes.begin(), notes.end(),
            [](const ArchiveNote& a, const ArchiveNote& b) { return a.path < b.path; });
  EXPECT_EQ(notes, (std::vector<ArchiveNote>{{tree.Path("data/bomb.zip"), ArchiveEnd::kRatio, 0},
                                             {tree.Path("data/cut.tgz"), ArchiveEnd::kUnreadable, 0},
                                             {tree.Path("data/locked.zip"), ArchiveEnd::kRead, 1}}));
}

TEST_F(ArchiveSearch, AStopAnsweredToAMemberEndsTheSearchAndTheReaderServesTheNext) {
  tree.File("data/a.zip",
            test::MadeArchive(test::ArchiveKind::kZip, {{"1.txt", "needle"}, {"2.txt", "needle"}}));
  tree.File("data/b.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"3.txt", "needle"}}));
  stopAfter = 1;
  EXPECT_EQ(Find("needle", "*.txt").size(), 1u);
  stopAfter = 0;
  std::vector<std::string> got = Find("needle", "*.txt");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got,
            (std::vector<std::string>{In("a.zip", "1.txt"), In("a.zip", "2.txt"), In("b.zip", "3.txt")}));
}

TEST_F(ArchiveSearch, AFolderWhoseArchiveHoldsAMemberOfTheTypeIsRecordedAndQuicklyRevisited) {
  // Each folder's only file is an archive; whether the folder is recorded
  // hangs on the members alone.
  tree.File("data/only/box.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"dir/a.txt", "needle"}}));
  tree.File("data/large/box.tgz",
            test::MadeArchive(test::ArchiveKind::kTarGz, {{"big.txt", std::string(5000, 'x')}}));
  tree.File("data/other/box.7z", test::MadeArchive(test::ArchiveKind::kSevenZip, {{"a.log", "needle"}}));
  tree.File("data/excluded/box.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"skip.txt", "needle"}}));
  tree.File("data/broken/box.zip", "no archive at all");
  tree.File("data/compressed/notes.txt.gz", test::MadeArchive(test::ArchiveKind::kGz, {{"notes.txt", "x"}}));
  searcher.Criteria.exclude = {"skip.txt"};
  // The size bound and the keyword leave the record as it is.
  searcher.Criteria.maxSize = 1000;
  EXPECT_EQ(Find("needle", "*.txt"), (std::vector<std::string>{In("only/box.zip", "dir/a.txt")}));
  std::vector<std::string> recorded = searcher.FolderList;
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, (std::vector<std::string>{tree.Path("data/compressed"), tree.Path("data/large"),
                                                tree.Path("data/only")}));

  // The quick search goes by that record: a member added to a recorded
  // folder is found, one in a folder the record leaves out is not.
  tree.File("data/only/more.tar", test::MadeArchive(test::ArchiveKind::kTar, {{"b.txt", "needle"}}));
  tree.File("data/other/late.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"c.txt", "needle"}}));
  found.clear();
  searcher.Search("needle", tree.Path("data"), "*.txt", true, Collect);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{In("only/box.zip", "dir/a.txt"), In("only/more.tar", "b.txt")}));

  // Without the members, an archive is no file of the type.
  searcher.SearchInsideArchives = false;
  Find("needle", "*.txt");
  EXPECT_EQ(searcher.FolderList, std::vector<std::string>{});
}

TEST_F(ArchiveSearch, AnEmptyFileWithAnArchivesNameIsNeverHandedToTheReader) {
  // No reader can be started: a file handed to one shows as a start failure.
  searcher.Documents().SetReaderProgram(cache.Path("no-such-reader"));
  tree.File("data/empty.zip", "");
  tree.File("data/empty.tar.gz", "");
  tree.File("data/a.txt", "");
  EXPECT_EQ(Find("", "*.txt"), (std::vector<std::string>{tree.Path("data/a.txt")}));
  EXPECT_EQ(searcher.DocumentsUnread().kind, ReaderStartFailure::kNone);
  // A file of one byte is handed over.
  tree.File("data/one.zip", "x");
  Find("", "*.txt");
  EXPECT_EQ(searcher.DocumentsUnread().kind, ReaderStartFailure::kProgram);
}

int beats = 0;
void StopOnceFound(bool& stop) {
  ++beats;
  stop = !found.empty();
}

TEST_F(ArchiveSearch, AStopAtAHeartbeatInsideAnArchiveEndsItAndItsReader) {
  // Members found by their names alternate with members whose content is
  // read; the first read after a member was found asks the caller, who
  // stops.
  test::Parts parts;
  for (int i = 0; i < 40; ++i) {
    parts.push_back({"needle-" + std::to_string(i) + ".txt", "x"});
    parts.push_back({"plain-" + std::to_string(i) + ".txt", "nothing here"});
  }
  for (const auto& [name, kind] :
       {std::pair{"a.zip", test::ArchiveKind::kZip}, std::pair{"b.tgz", test::ArchiveKind::kTarGz}}) {
    SCOPED_TRACE(name);
    tree.File(std::string("data/") + name, test::MadeArchive(kind, parts));
    beats = 0;
    searcher.Heartbeat = StopOnceFound;
    searcher.HeartbeatIntervalMilliseconds = 0;
    EXPECT_EQ(Find("needle", "*.txt"), (std::vector<std::string>{In(name, "needle-0.txt")}));
    EXPECT_GE(beats, 1);
    EXPECT_EQ(searcher.Documents().ReaderProcessId(), 0);
    EXPECT_TRUE(searcher.ArchiveNotes.empty());
    searcher.Heartbeat = nullptr;
    EXPECT_EQ(Find("needle", "*.txt").size(), 40u);
    std::filesystem::remove(tree.Path(std::string("data/") + name));
  }
}

TEST_F(ArchiveSearch, MembersOfArchivesInsideArchivesAreFoundToTheThirdLevel) {
  const std::string zip = test::MadeArchive(test::ArchiveKind::kZip, {{"docs/x.txt", "the needle"}});
  const std::string deep =
      test::MadeArchive(test::ArchiveKind::kZip,
                        {{"l3.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"y.txt", "needle"}})}});
  const std::string sevenZip =
      test::MadeArchive(test::ArchiveKind::kSevenZip, {{"inner.zip", zip}, {"l2.zip", deep}});
  tree.File("data/a.tar.gz", test::MadeArchive(test::ArchiveKind::kTarGz, {{"mid.7z", sevenZip}}));
  EXPECT_EQ(Find("needle", "*.txt"),
            (std::vector<std::string>{In("a.tar.gz", "mid.7z//inner.zip//docs/x.txt")}));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].archive, tree.Path("data/a.tar.gz"));
  EXPECT_EQ(members[0].member, "mid.7z//inner.zip//docs/x.txt");
  // The fourth level is passed over, and the archive on disk named for it.
  EXPECT_EQ(searcher.ArchiveNotes,
            (std::vector<ArchiveNote>{{tree.Path("data/a.tar.gz"), ArchiveEnd::kTooDeep, 0}}));
  // The nested archives are members by their own names too.
  EXPECT_EQ(Find("", "*.zip"),
            (std::vector<std::string>{In("a.tar.gz", "mid.7z//inner.zip"), In("a.tar.gz", "mid.7z//l2.zip"),
                                      In("a.tar.gz", "mid.7z//l2.zip//l3.zip")}));
}

TEST_F(ArchiveSearch, ADocumentAmongTheMembersIsFoundByItsTextUnlessDocumentsAreOff) {
  const std::string docx =
      test::ZipArchive(test::WordParts("<w:p><w:r><w:t>有关键词的段落</w:t></w:r></w:p>"));
  tree.File("data/a.zip",
            test::MadeArchive(test::ArchiveKind::kZip, {{"报告.docx", docx}, {"x.txt", "hay"}}));
  tree.File(
      "data/b.tgz",
      test::MadeArchive(test::ArchiveKind::kTarGz,
                        {{"in.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"deep.docx", docx}})}}));
  std::vector<std::string> got = Find("关键词", "*.docx");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{In("a.zip", "报告.docx"), In("b.tgz", "in.zip//deep.docx")}));
  searcher.SearchInsideDocuments = false;
  EXPECT_EQ(Find("关键词", "*.docx"), std::vector<std::string>{});
}

TEST_F(ArchiveSearch, AFileThatOnlyBeginsAsAnArchiveIsTheFileItIsAndNothingIsReported) {
  // Two to six bytes tell these formats; text may begin with them too.
  tree.File("data/gz.dat", std::string("\x1F\x8B\x08 then plain text with the needle"));
  tree.File("data/log.txt", "070707 a date, then the needle");
  tree.File("data/gbk.txt", std::string("\xC7\x71") + " needle");
  std::vector<std::string> got = Find("needle");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{tree.Path("data/gbk.txt"), tree.Path("data/gz.dat"),
                                           tree.Path("data/log.txt")}));
  EXPECT_EQ(searcher.ArchiveNotes, std::vector<ArchiveNote>{});
}

TEST_F(ArchiveSearch, AFileOfAnotherNameIsReadAsAnArchiveWhenTheKeywordTestFindsItBeginsAsOne) {
  const std::string zip = test::MadeArchive(test::ArchiveKind::kZip, {{"inner.txt", "the needle"}});
  tree.File("data/blob.dat", zip);
  tree.File("data/noext", test::MadeArchive(test::ArchiveKind::kTarXz, {{"n.txt", "needle"}}));
  // A document is read as a document, never as the zip it is.
  tree.File("data/d.docx", test::ZipArchive(test::WordParts("<w:p><w:r><w:t>hay</w:t></w:r></w:p>")));
  tree.File("data/plain.dat", "PK\x03 almost a zip, and nothing to find");
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    searcher.SearchThreads = threads;
    std::vector<std::string> got = Find("needle");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{In("blob.dat", "inner.txt"), In("noext", "n.txt")}));
    EXPECT_EQ(searcher.ArchiveNotes, std::vector<ArchiveNote>{});
    // Without a keyword no content is read: the name alone tells.
    EXPECT_EQ(Find("", "*.txt"), std::vector<std::string>{});
    // Nor is a file not of the type read.
    EXPECT_EQ(Find("needle", "*.log"), std::vector<std::string>{});
    searcher.SearchInsideArchives = false;
    EXPECT_EQ(Find("needle"), std::vector<std::string>{});
    searcher.SearchInsideArchives = true;
  }
}

}  // namespace
}  // namespace kop
