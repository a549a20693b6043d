// Members of archives on the command line: how a member prints, as a path
// and as an event of two fields, the dates on a member's own time,
// --no-archives, and the archives not read to their end on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/test_program_runner.h"
#include "documents/test_documents.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

class CommandLineArchives : public testing::Test {
 protected:
  void SetUp() override {
    // Members' times are 2023-11-14 (test::MadeArchive).
    tree.File("box/a.zip", test::MadeArchive(test::ArchiveKind::kZip,
                                             {{"docs/报告.txt", "the needle"}, {"docs/hay.txt", "hay"}}));
    tree.File("box/sub/b.tar.gz", test::MadeArchive(test::ArchiveKind::kTarGz, {{"c/needle.log", "x"}}));
  }
  std::string Box() const { return tree.Path("box"); }
  std::string DataDir() const { return data.Path("cache"); }
  TempTree tree;
  TempTree data;
};

// Without --type both members match: docs/报告.txt by its text and c/needle.log by its name. Each
// prints as the archive's path, "//", then the path stored in the archive. With --no-archives, the
// type list keeps the archives themselves from matching, so nothing is found and the status is 1.
TEST_F(CommandLineArchives, AMemberPrintsAsTheArchivesPathTheSeparatorAndItsStoredPath) {
  const Outcome run = Kopsou({"search", "--keyword", "needle", "--data-dir", DataDir(), Box()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(SortedLines(run.out), (std::vector<std::string>{Box() + "/a.zip//docs/报告.txt",
                                                            Box() + "/sub/b.tar.gz//c/needle.log"}));
  EXPECT_EQ(run.err, "");
  const Outcome off = Kopsou({"search", "--no-archives", "--keyword", "needle", "--type", "*.txt;*.log",
                              "--data-dir", DataDir(), Box()});
  EXPECT_EQ(off.status, 1);
  EXPECT_EQ(off.out, "");
}

// With --events and -0, a member is one record of three tab-separated fields ended by NUL:
// "member", the archive's path, and the stored path. No "found" record carries the joined
// "archive//member" form.
TEST_F(CommandLineArchives, EventsGiveTheArchiveAndTheMemberAsTwoFieldsEndedAsAsked) {
  const Outcome box = Kopsou(
      {"search", "--events", "-0", "--keyword", "needle", "--type", "*.txt", "--data-dir", DataDir(), Box()});
  EXPECT_EQ(box.status, 0) << box.err;
  const std::string record = std::string("member\t") + Box() + "/a.zip\tdocs/报告.txt" + '\0';
  EXPECT_NE(box.out.find(record), std::string::npos) << box.out;
  EXPECT_EQ(box.out.find("found\t" + Box() + "/a.zip//"), std::string::npos);
}

// The archive files are written when the test runs, so their own modified times fall after either
// cutoff. That --after 2023-11-01 still finds the member, while 2023-12-01 finds nothing and ends
// with status 1, shows the date is taken from the member's stored time.
TEST_F(CommandLineArchives, TheDatesTakeAMembersOwnTime) {
  for (const auto& [after, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"2023-11-01", {Box() + "/a.zip//docs/报告.txt"}}, {"2023-12-01", {}}}) {
    SCOPED_TRACE(after);
    const Outcome run = Kopsou({"search", "--after", after, "--keyword", "needle", "--type", "*.txt",
                                "--data-dir", DataDir(), Box()});
    EXPECT_EQ(SortedLines(run.out), expected);
    EXPECT_EQ(run.status, expected.empty() ? 1 : 0);
  }
}

// cut.tgz is the first half of a gzip of a 100000-byte member, so its stream ends early, and
// locked.zip holds two encrypted members. The status stays 0 because a.zip from SetUp still
// matches. Each incomplete archive gets one stderr line, compared sorted since their order is not
// fixed.
TEST_F(CommandLineArchives, ArchivesNotReadToTheirEndAreNamedOnStderrOneLineEach) {
  const std::string whole =
      test::MadeArchive(test::ArchiveKind::kTarGz, {{"a.txt", std::string(100000, 'a')}});
  tree.File("box/cut.tgz", whole.substr(0, whole.size() / 2));
  test::ZipOptions locked;
  locked.encrypted = true;
  tree.File("box/locked.zip", test::ZipArchive({{"x.txt", "needle"}, {"y.txt", "needle"}}, locked));
  const Outcome run =
      Kopsou({"search", "--keyword", "needle", "--type", "*.txt", "--data-dir", DataDir(), Box()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(SortedLines(run.err),
            (std::vector<std::string>{
                "kopsou: " + Box() + "/cut.tgz: archive not read to its end: corrupt or truncated",
                "kopsou: " + Box() + "/locked.zip: 2 encrypted members not read"}));
}

// ok.tgz wraps x.txt in l2.zip and then l3.zip. over.tar wraps the same nest in one zip more,
// top.zip. The member of ok.tgz is reported with the inner archive names joined by "//" in the
// second field. over.tar yields no record at all, only one stderr line naming the depth.
TEST_F(CommandLineArchives, ANestedMemberIsTheArchiveAndTheJoinedPathAndTooDeepANestIsSaid) {
  std::string nest = test::MadeArchive(test::ArchiveKind::kZip, {{"x.txt", "needle"}});
  nest = test::MadeArchive(test::ArchiveKind::kZip, {{"l3.zip", nest}});
  tree.File("deep/ok.tgz", test::MadeArchive(test::ArchiveKind::kTarGz, {{"l2.zip", nest}}));
  tree.File("deep/over.tar",
            test::MadeArchive(test::ArchiveKind::kTar,
                              {{"top.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"l2.zip", nest}})}}));
  const std::string deep = tree.Path("deep");
  const Outcome run =
      Kopsou({"search", "--events", "--keyword", "needle", "--type", "*.txt", "--data-dir", DataDir(), deep});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("member\t" + deep + "/ok.tgz\tl2.zip//l3.zip//x.txt\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("over.tar\t"), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "kopsou: " + deep + "/over.tar: archive not read to its end: nested deeper than 3 levels\n");
}

// Neither the zip's nor the docx's name holds "needle", so the match comes only from the Word
// text. --no-documents turns that reading off, which leaves status 1 and no output.
TEST_F(CommandLineArchives, ADocumentInAZipIsFoundByItsTextUnlessDocumentsAreOff) {
  tree.File(
      "docs/a.zip",
      test::MadeArchive(
          test::ArchiveKind::kZip,
          {{"报告.docx", test::ZipArchive(test::WordParts("<w:p><w:r><w:t>the needle</w:t></w:r></w:p>"))}}));
  const std::string docs = tree.Path("docs");
  const Outcome run = Kopsou({"search", "--keyword", "needle", "--data-dir", DataDir(), docs});
  EXPECT_EQ(run.out, docs + "/a.zip//报告.docx\n");
  const Outcome off =
      Kopsou({"search", "--no-documents", "--keyword", "needle", "--data-dir", DataDir(), docs});
  EXPECT_EQ(off.status, 1) << off.err;
  EXPECT_EQ(off.out, "");
}

// --lines prints each found path, then "path:N:text" for each matching line. Line numbers count
// from 1, matching ignores case ("the Needle"), a tab shows as \x09, and the CR of a CRLF is not
// printed. A line with two hits prints once. needle-name.txt matches by name only and has no line
// records. A docx line is numbered by paragraph after ¶ (bytes C2 B6). In bin.bin, @9 is the byte
// offset where "needle" starts: five leading bytes plus "bin ".
TEST_F(CommandLineArchives, LinesFollowAMemberAsAFilesDoNamedAsTheMemberIs) {
  const std::string docx = test::ZipArchive(test::WordParts(
      "<w:p><w:r><w:t>cover</w:t></w:r></w:p><w:p><w:r><w:t>a needle cell</w:t></w:r></w:p>"));
  tree.File(
      "lines/l.tar.gz",
      test::MadeArchive(test::ArchiveKind::kTarGz,
                        {{"docs/notes.txt", "first\nthe Needle\there\r\nno\nx needle needle\n"},
                         {"needle-name.txt", "nothing"},
                         {"hay.txt", "hay"},
                         {"w/needle.docx", docx},
                         {"bin.bin", std::string("ab\0\0\x01", 5) + "bin needle" + std::string(1, '\0')}}));
  const std::string a = tree.Path("lines/l.tar.gz");
  const std::string run =
      Kopsou({"search", "--lines", "--keyword", "needle", "--data-dir", DataDir(), tree.Path("lines")}).out;
  EXPECT_EQ(run, a + "//docs/notes.txt\n" +                            //
                     a + "//docs/notes.txt:2:the Needle\\x09here\n" +  //
                     a + "//docs/notes.txt:4:x needle needle\n" +      //
                     a + "//needle-name.txt\n" +                       //
                     a + "//w/needle.docx\n" +                         //
                     a +
                     "//w/needle.docx:\xC2\xB6"
                     "2:a needle cell\n" +  //
                     a +
                     "//bin.bin\n" +  //
                     a + "//bin.bin:@9:bin needle\n");
  // With --events the line record names the archive and the member as the
  // member record does; -0 ends every record.
  const Outcome events = Kopsou({"search", "--lines", "--events", "-0", "--keyword", "needle", "--type",
                                 "*.txt", "--data-dir", DataDir(), tree.Path("lines")});
  // With --type *.txt only the two .txt members are listed. The run is framed by a "folder" record
  // and a "finished" record for the searched folder. The docx and the binary member drop out.
  const std::string nul(1, '\0');
  EXPECT_EQ(events.out, "folder\t" + tree.Path("lines") + nul +                              //
                            "member\t" + a + "\tdocs/notes.txt" + nul +                      //
                            "line\t" + a + "\tdocs/notes.txt:2:the Needle\\x09here" + nul +  //
                            "line\t" + a + "\tdocs/notes.txt:4:x needle needle" + nul +      //
                            "member\t" + a + "\tneedle-name.txt" + nul +                     //
                            "finished\t" + tree.Path("lines") + nul)
      << events.err;
}

// XDG_RUNTIME_DIR points into the test tree, so the copies made for reading members as documents
// land where the test can inspect them. Afterwards kopsou-members exists but is empty.
TEST_F(CommandLineArchives, ADocumentAmongMembersIsReadFromACopyThatIsGoneAtTheEnd) {
  const std::string docx =
      test::ZipArchive(test::WordParts("<w:p><w:r><w:t>a needle cell</w:t></w:r></w:p>"));
  // Found by its name, read for its lines as a document.
  tree.File("lines/d.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"needle.docx", docx}}));
  tree.Folder("run");
  Start start;
  start.env = {"XDG_RUNTIME_DIR=" + tree.Path("run")};
  const Outcome run = Kopsou({"search", "--lines", "--keyword", "needle", "--type", "*.docx", "--data-dir",
                              DataDir(), tree.Path("lines")},
                             start);
  EXPECT_EQ(run.out, tree.Path("lines/d.zip") + "//needle.docx\n" + tree.Path("lines/d.zip") +
                         "//needle.docx:\xC2\xB6"
                         "1:a needle cell\n")
      << run.err;
  // The private folder was made, and its program's folder removed.
  EXPECT_TRUE(std::filesystem::is_directory(tree.Path("run/kopsou-members")));
  EXPECT_TRUE(std::filesystem::is_empty(tree.Path("run/kopsou-members")));
}

TEST_F(CommandLineArchives, EachMembersLinesFollowItWhateverComesAround) {
  tree.File("two/a.zip",
            test::MadeArchive(test::ArchiveKind::kZip,
                              {{"1.txt", "a needle"}, {"x.txt", "hay"}, {"2.txt", "\nneedle two"}}));
  tree.File("two/b.tgz", test::MadeArchive(test::ArchiveKind::kTarGz, {{"3.txt", "needle three"}}));
  tree.File("two/c.txt", "plain needle");
  tree.File("two/sub/d.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"4.txt", "needle four"}}));
  const Outcome run = Kopsou({"search", "--lines", "--keyword", "needle", "--type", "*.txt", "--data-dir",
                              DataDir(), tree.Path("two")});
  EXPECT_EQ(run.status, 0) << run.err;
  // Every line record follows its own path's record.
  std::vector<std::string> paths;
  std::string current;
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (pos < run.out.size()) {
    const std::size_t end = run.out.find('\n', pos);
    const std::string record = run.out.substr(pos, end - pos);
    pos = end + 1;
    if (record.find(':') == std::string::npos) {
      current = record;
      paths.push_back(record);
    } else {
      ++lines;
      EXPECT_EQ(record.substr(0, current.size() + 1), current + ":") << run.out;
    }
  }
  std::sort(paths.begin(), paths.end());
  const std::string t = tree.Path("two");
  EXPECT_EQ(paths, (std::vector<std::string>{t + "/a.zip//1.txt", t + "/a.zip//2.txt", t + "/b.tgz//3.txt",
                                             t + "/c.txt", t + "/sub/d.zip//4.txt"}));
  // One matching line in each of the five files gives 5 line records.
  EXPECT_EQ(lines, 5u);
  EXPECT_NE(run.out.find(t + "/a.zip//2.txt:2:needle two\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kop
