// One member read by its name through the real reader process: found in
// each kind of archive, in a folder of the archive, absent, encrypted, cut
// by a bound, and the archive that is none.
#include "search/archive_member.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "documents/test_documents.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

// One TempTree holds each test's archives, one reader serves every read in a test, and facts keeps
// what the last met member said of itself.
class ArchiveMemberRead : public testing::Test {
 protected:
  // The reader is pointed at its program before any test reads.
  void SetUp() override { reader.SetReaderProgram(KOPSOU_READER); }
  MemberRead Read(const std::string& archive, const std::string& member, std::string* content,
                  std::uint64_t maxBytes = kWholeMember) {
    // Cleared first, so each Read shows only its own bytes and a reading that gives none leaves it
    // empty.
    content->clear();
    // facts is written only when the member is met, so a read that never meets it leaves the facts
    // of an earlier read.
    return ReadArchiveMemberContent(
        reader, tree.Path(archive), member,
        [content](std::string_view piece) {
          content->append(piece);
          // This sink never stops, so kSinkStopped is never an outcome of Read.
          return true;
        },
        &facts, maxBytes);
  }
  TempTree tree;
  DocumentTextSearch reader;
  ArchiveMember facts;
};

TEST_F(ArchiveMemberRead, TheNamedMembersBytesComeWholeFromEachKind) {
  // Larger than a piece, so that the content comes in several.
  std::string big;
  // Numbered lines until the content is over three pieces plus 17 bytes, so it comes in at least
  // four pieces, the last one partial.
  for (int i = 0; big.size() < 3 * kArchivePieceBytes + 17; ++i) big += std::to_string(i) + "\n";
  // A non-ASCII name in a folder between two other members, so the match covers multibyte paths
  // and the neighbours show no bytes leaking across.
  const test::Parts parts = {{"first.txt", "the first"}, {"docs/报告.txt", big}, {"docs/last.txt", "last"}};
  const std::pair<test::ArchiveKind, const char*> kinds[] = {
      {test::ArchiveKind::kZip, "a.zip"},   {test::ArchiveKind::kSevenZip, "a.7z"},
      {test::ArchiveKind::kTarGz, "a.tgz"}, {test::ArchiveKind::kTarXz, "a.tar.xz"},
      {test::ArchiveKind::kCpio, "a.cpio"}, {test::ArchiveKind::kIso, "a.iso"},
  };
  // Each kind is read through the same reader one after another, so the reader must also serve
  // archive after archive.
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(name);
    tree.File(name, test::MadeArchive(kind, parts));
    std::string content;
    EXPECT_EQ(Read(name, "docs/报告.txt", &content), MemberRead::kWhole);
    EXPECT_EQ(content, big);
    EXPECT_EQ(facts.path, "docs/报告.txt");
    // The time the member bears in every kind of archive MadeArchive builds.
    EXPECT_EQ(facts.modifiedSeconds, 1700000000);
    // The members before and after are not mixed in.
    EXPECT_EQ(Read(name, "docs/last.txt", &content), MemberRead::kWhole);
    EXPECT_EQ(content, "last");
    EXPECT_EQ(Read(name, "first.txt", &content), MemberRead::kWhole);
    EXPECT_EQ(content, "the first");
  }
}

TEST_F(ArchiveMemberRead, APathMatchesOnlyWhole) {
  // Two members share the file name x.txt at different depths.
  tree.File("a.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"docs/x.txt", "x"}, {"x.txt", "top"}}));
  std::string content;
  // Only the exact full path matches: a folder, the tail of a path, other letter case, an empty
  // path, and a nested part below a plain file are each absent.
  const std::pair<const char*, MemberRead> cases[] = {
      {"x.txt", MemberRead::kWhole},
      {"docs/x.txt", MemberRead::kWhole},
      {"docs", MemberRead::kNoSuchMember},
      {"ocs/x.txt", MemberRead::kNoSuchMember},
      {"X.TXT", MemberRead::kNoSuchMember},
      {"", MemberRead::kNoSuchMember},
      {"docs/x.txt//inner", MemberRead::kNoSuchMember},
  };
  for (const auto& [member, outcome] : cases) {
    SCOPED_TRACE(member);
    EXPECT_EQ(Read("a.zip", member, &content), outcome);
  }
  // The bare name reads the top-level member, not the one under docs.
  EXPECT_EQ(Read("a.zip", "x.txt", &content), MemberRead::kWhole);
  EXPECT_EQ(content, "top");
}

TEST_F(ArchiveMemberRead, TheOneFileOfACompressedFileIsNamedAfterIt) {
  // An xz stream keeps no name: its one file is the archive's name less
  // its extension.
  tree.File("report.txt.xz", test::MadeArchive(test::ArchiveKind::kXz, {{"written.txt", "inside the xz"}}));
  std::string content;
  // The member is found under the xz file's own name less ".xz".
  EXPECT_EQ(Read("report.txt.xz", "report.txt", &content), MemberRead::kWhole);
  EXPECT_EQ(content, "inside the xz");
  // The stream stores no path, so facts.path is empty and MemberPathAsFound supplies the name.
  EXPECT_EQ(facts.path, "");
  EXPECT_EQ(MemberPathAsFound(tree.Path("report.txt.xz"), facts), "report.txt");
  // The name handed to MadeArchive is not stored, so nothing has it.
  EXPECT_EQ(Read("report.txt.xz", "written.txt", &content), MemberRead::kNoSuchMember);
}

TEST_F(ArchiveMemberRead, AnEncryptedMemberGivesNothing) {
  test::ZipOptions locked;
  locked.encrypted = true;
  tree.File("locked.zip", test::ZipArchive({{"open.txt", "x"}, {"secret.txt", "needle"}}, locked));
  // Starts non-empty to show that Read clears it and no byte of an encrypted member arrives.
  std::string content = "unchanged";
  EXPECT_EQ(Read("locked.zip", "secret.txt", &content), MemberRead::kEncrypted);
  EXPECT_EQ(content, "");
  // The member's facts are given even though none of its content is.
  EXPECT_TRUE(facts.encrypted);
}

TEST_F(ArchiveMemberRead, ABoundCutsTheContentAtItsByte) {
  const std::string content(100000, 'c');
  tree.File("a.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"c.txt", content}}));
  std::string got;
  // Exactly 40000 of the 100000 bytes reach the sink, the last piece trimmed to fit.
  EXPECT_EQ(Read("a.zip", "c.txt", &got, 40000), MemberRead::kCut);
  EXPECT_EQ(got.size(), 40000u);
  // A bound the content just fits is no cut.
  EXPECT_EQ(Read("a.zip", "c.txt", &got, content.size()), MemberRead::kWhole);
  EXPECT_EQ(got, content);
}

TEST_F(ArchiveMemberRead, TheReadersBoundInsideTheMemberIsACut) {
  // The expansion ratio is met inside the first member; the second comes
  // whole, as the first is passed over unexpanded on the way to it.
  const std::string bomb(kArchiveRatioFloorBytes + (1u << 20), 'z');
  tree.File("bomb.zip",
            test::MadeArchive(test::ArchiveKind::kZip, {{"z.txt", bomb}, {"after.txt", "needle"}}));
  std::string content;
  // The bound met mid-member reads as kCut, with only part of the content given.
  EXPECT_EQ(Read("bomb.zip", "z.txt", &content), MemberRead::kCut);
  EXPECT_LT(content.size(), bomb.size());
  EXPECT_EQ(Read("bomb.zip", "after.txt", &content), MemberRead::kWhole);
  EXPECT_EQ(content, "needle");
}

TEST_F(ArchiveMemberRead, AMemberBeyondTheReadersBoundIsACutNotAbsent) {
  std::ostringstream many;
  test::StoredArchiveShape shape;
  // One more empty entry than kMaxArchiveMembers, so the reader's member bound is met before the
  // last of them.
  shape.emptyEntries = kMaxArchiveMembers + 1;
  shape.zip64 = true;
  test::WriteStoredArchive(many, {{"first.txt", "first"}}, shape);
  tree.File("many.zip", many.str());
  std::string content = "unchanged";
  // The entry past the bound is reported as cut rather than absent, since the walk ended at a
  // bound and not at the archive's end.
  EXPECT_EQ(Read("many.zip", "e/" + std::to_string(kMaxArchiveMembers), &content), MemberRead::kCut);
  EXPECT_EQ(content, "");
  // An entry inside the bound is met and read whole; an empty entry gives no content.
  EXPECT_EQ(Read("many.zip", "e/5", &content), MemberRead::kWhole);
  EXPECT_EQ(content, "");
}

TEST_F(ArchiveMemberRead, WhatIsNoArchiveOrBrokenIsUnreadable) {
  // A file named as a zip that holds no archive.
  tree.File("plain.zip", "not an archive at all");
  const std::string tgz = test::MadeArchive(test::ArchiveKind::kTarGz, {{"a.txt", std::string(100000, 'a')}});
  // Half of a gzipped tar, so the reading breaks off inside its one member.
  tree.File("cut.tgz", tgz.substr(0, tgz.size() / 2));
  std::string content;
  EXPECT_EQ(Read("plain.zip", "a.txt", &content), MemberRead::kUnreadable);
  EXPECT_EQ(Read("cut.tgz", "a.txt", &content), MemberRead::kUnreadable);
  // The broken archive does not give the full content.
  EXPECT_NE(content, std::string(100000, 'a'));
  // A file that does not exist is unreadable too.
  EXPECT_EQ(Read("missing.zip", "a.txt", &content), MemberRead::kUnreadable);
  // The reader serves the next archive.
  tree.File("ok.tgz", tgz);
  EXPECT_EQ(Read("ok.tgz", "a.txt", &content), MemberRead::kWhole);
  EXPECT_EQ(content, std::string(100000, 'a'));
}

TEST_F(ArchiveMemberRead, ASinkThatSaysStopEndsTheReading) {
  tree.File("a.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"c.txt", std::string(100000, 'c')}}));
  int pieces = 0;
  // A sink that refuses its first piece ends the reading at once: it is called once and no more.
  EXPECT_EQ(ReadArchiveMemberContent(reader, tree.Path("a.zip"), "c.txt",
                                     [&pieces](std::string_view) {
                                       ++pieces;
                                       return false;
                                     }),
            MemberRead::kSinkStopped);
  EXPECT_EQ(pieces, 1);
}

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::int64_t ModifiedSeconds(const std::string& path) {
  struct stat facts;
  // -1 when stat fails, so a missing file never matches an expected time.
  return stat(path.c_str(), &facts) == 0 ? facts.st_mtim.tv_sec : -1;
}

// The errno of a failed Create is dropped here.
std::unique_ptr<NewFile> Created(const std::string& path) {
  int error = 0;
  return NewFile::Create(path, &error);
}

TEST_F(ArchiveMemberRead, AnExtractedMemberHasItsBytesAndItsTime) {
  // Over three pieces of content, in a folder of a 7z and after another member.
  const std::string big(3 * kArchivePieceBytes + 5, 'b');
  tree.File("a.7z", test::MadeArchive(test::ArchiveKind::kSevenZip, {{"x.txt", "x"}, {"docs/big.bin", big}}));
  const MemberExtraction done =
      ExtractArchiveMember(reader, tree.Path("a.7z"), "docs/big.bin", Created(tree.Path("out.bin")));
  EXPECT_TRUE(done.Done());
  EXPECT_EQ(Content(tree.Path("out.bin")), big);
  // The copy bears the member's time, set when the file was finished.
  EXPECT_EQ(ModifiedSeconds(tree.Path("out.bin")), 1700000000);
}

TEST_F(ArchiveMemberRead, AFailedExtractionLeavesNothingAndATargetAsItWas) {
  test::ZipOptions locked;
  locked.encrypted = true;
  tree.File("locked.zip", test::ZipArchive({{"secret.txt", "needle"}}, locked));
  const std::string tgz = test::MadeArchive(test::ArchiveKind::kTarGz, {{"a.txt", std::string(100000, 'a')}});
  tree.File("cut.tgz", tgz.substr(0, tgz.size() / 2));
  tree.File("a.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"a.txt", "a"}}));
  // Three ways an extraction fails: an encrypted member, a broken archive, an absent member.
  const struct Case {
    const char* archive;
    const char* member;
    MemberRead read;
  } cases[] = {
      {"locked.zip", "secret.txt", MemberRead::kEncrypted},
      {"cut.tgz", "a.txt", MemberRead::kUnreadable},
      {"a.zip", "b.txt", MemberRead::kNoSuchMember},
  };
  // An existing target that every failed replacement must leave untouched.
  tree.File("out/kept.txt", "the old target");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // A new file that must vanish when the extraction fails.
    MemberExtraction done =
        ExtractArchiveMember(reader, tree.Path(c.archive), c.member, Created(tree.Path("out/new.txt")));
    EXPECT_FALSE(done.Done());
    EXPECT_EQ(done.read, c.read);
    int error = 0;
    // The same failure, this time replacing the kept target.
    done = ExtractArchiveMember(reader, tree.Path(c.archive), c.member,
                                NewFile::Replacing(tree.Path("out/kept.txt"), &error));
    EXPECT_EQ(done.read, c.read);
    std::vector<std::string> names;
    // After both tries only kept.txt is in out/, so neither the new file nor anything left by the
    // replacement remains.
    for (const auto& entry : std::filesystem::directory_iterator(tree.Path("out"))) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(Content(tree.Path("out/kept.txt")), "the old target");
  }
  // Replaced when the member is read whole.
  int error = 0;
  // A whole reading does replace the target's content.
  EXPECT_TRUE(ExtractArchiveMember(reader, tree.Path("a.zip"), "a.txt",
                                   NewFile::Replacing(tree.Path("out/kept.txt"), &error))
                  .Done());
  EXPECT_EQ(Content(tree.Path("out/kept.txt")), "a");
}

TEST_F(ArchiveMemberRead, ACopyToOpenKeepsTheMembersNameInAPlaceOfItsOwn) {
  // Two members share one name in different folders, so each copy needs a place of its own to keep
  // it.
  tree.File("a.tgz",
            test::MadeArchive(test::ArchiveKind::kTarGz, {{"one/报告.txt", "1"}, {"two/报告.txt", "2"}}));
  MemberFolder folder(tree.Path("members"));
  std::string first, second;
  EXPECT_TRUE(ExtractMemberToOpen(reader, folder, tree.Path("a.tgz"), "one/报告.txt", &first).Done());
  EXPECT_TRUE(ExtractMemberToOpen(reader, folder, tree.Path("a.tgz"), "two/报告.txt", &second).Done());
  // Distinct places, yet both copies keep the name "报告.txt", checked below.
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(path.substr(0, folder.Path().size()), folder.Path());
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "报告.txt");
  }
  EXPECT_EQ(Content(first), "1");
  EXPECT_EQ(Content(second), "2");
  std::string none = "unset";
  // An absent member fails as kNoSuchMember and leaves *path as it was.
  EXPECT_EQ(ExtractMemberToOpen(reader, folder, tree.Path("a.tgz"), "three/x.txt", &none).read,
            MemberRead::kNoSuchMember);
  EXPECT_EQ(none, "unset");
}

TEST_F(ArchiveMemberRead, OnePassGivesEachWantedMemberInTheArchivesOrder) {
  test::ZipOptions locked;
  locked.encrypted = true;
  // Four members: one that `want` refuses, one longer than the bound of 50000, and two short ones
  // after them.
  tree.File("a.tgz", test::MadeArchive(test::ArchiveKind::kTarGz, {{"1.txt", "one"},
                                                                   {"skip.txt", "skipped"},
                                                                   {"big.txt", std::string(100000, 'b')},
                                                                   {"2.txt", "two"}}));
  std::vector<std::string> taken;
  // Every path but skip.txt is wanted.
  const auto want = [](const std::string& path) { return path != "skip.txt"; };
  const auto take = [&taken](const std::string& path, std::string content, MemberRead read) {
    // Each entry records the path, the content (or its size when over 10 bytes) and the outcome's
    // number.
    taken.push_back(path + "=" + (content.size() > 10 ? std::to_string(content.size()) : content) + "/" +
                    std::to_string(static_cast<int>(read)));
    return true;
  };
  // big.txt is cut at exactly 50000 bytes and marked kCut, yet the pass goes on to 2.txt and the
  // archive ends whole.
  EXPECT_EQ(ReadArchiveMembers(reader, tree.Path("a.tgz"), want, take, 50000), MemberRead::kWhole);
  const std::string whole = std::to_string(static_cast<int>(MemberRead::kWhole));
  const std::string cut = std::to_string(static_cast<int>(MemberRead::kCut));
  EXPECT_EQ(taken,
            (std::vector<std::string>{"1.txt=one/" + whole, "big.txt=50000/" + cut, "2.txt=two/" + whole}));
  // A take that says stop ends the pass.
  taken.clear();
  const auto takeOne = [&taken](const std::string& path, std::string, MemberRead) {
    taken.push_back(path);
    return false;
  };
  // The first `take` says stop, so the pass ends after 1.txt and returns kSinkStopped.
  EXPECT_EQ(ReadArchiveMembers(reader, tree.Path("a.tgz"), want, takeOne), MemberRead::kSinkStopped);
  EXPECT_EQ(taken, std::vector<std::string>{"1.txt"});
  // An encrypted member comes without content.
  tree.File("locked.zip", test::ZipArchive({{"secret.txt", "needle"}}, locked));
  taken.clear();
  // An encrypted member still ends its archive's pass whole; its entry shows no content.
  EXPECT_EQ(ReadArchiveMembers(reader, tree.Path("locked.zip"), want, take), MemberRead::kWhole);
  EXPECT_EQ(taken, std::vector<std::string>{"secret.txt=/" +
                                            std::to_string(static_cast<int>(MemberRead::kEncrypted))});
  tree.File("plain.zip", "no archive");
  // A file that is no archive ends the pass as kUnreadable.
  EXPECT_EQ(ReadArchiveMembers(reader, tree.Path("plain.zip"), want, take), MemberRead::kUnreadable);
}

}  // namespace
}  // namespace kop
