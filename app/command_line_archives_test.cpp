// Members of archives on the command line: how a member prints, as a path
// and as an event of two fields, the dates on a member's own time,
// --no-archives, and the archives not read to their end on stderr.
#include <gtest/gtest.h>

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

TEST_F(CommandLineArchives, EventsGiveTheArchiveAndTheMemberAsTwoFieldsEndedAsAsked) {
  const Outcome box = Kopsou(
      {"search", "--events", "-0", "--keyword", "needle", "--type", "*.txt", "--data-dir", DataDir(), Box()});
  EXPECT_EQ(box.status, 0) << box.err;
  const std::string record = std::string("member\t") + Box() + "/a.zip\tdocs/报告.txt" + '\0';
  EXPECT_NE(box.out.find(record), std::string::npos) << box.out;
  EXPECT_EQ(box.out.find("found\t" + Box() + "/a.zip//"), std::string::npos);
}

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

}  // namespace
}  // namespace kop
