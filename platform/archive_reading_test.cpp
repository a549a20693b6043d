// Archives read member by member through the real, confined reader: every
// kind by its content, whatever its name, names as stored, the bounds, and
// files that are no archive or a broken one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "documents/test_documents.h"
#include "platform/archive_signature.h"
#include "platform/document_text.h"
#include "platform/test_tree.h"

namespace kop {
namespace {

// Holds everything one ReadAll pass saw: contents[i] belongs to members[i], end is the reason the
// reading stopped, and begun records whether BeginArchive accepted the file.
struct Read {
  std::vector<ArchiveMember> members;
  std::vector<std::string> contents;  // of each member, "<cut>" when it was cut short
  ArchiveEnd end = ArchiveEnd::kStopped;
  bool begun = false;
};

// Reads the archive at `path`, every member's content wanted.
Read ReadAll(DocumentTextSearch& search, const std::string& path, bool wantContent = true,
             bool smallWhole = false) {
  Read read;
  // The loop below runs even when BeginArchive refuses, so a file that is no archive still gets
  // its end reason from ArchiveEnded.
  read.begun = search.BeginArchive(path, smallWhole);
  ArchiveMember member;
  while (search.NextMember(&member)) {
    read.members.push_back(member);
    // Every member must be answered with WantMember before ReadMember, and the answer is expected
    // to be accepted whether or not the content is wanted.
    EXPECT_TRUE(search.WantMember(wantContent));
    std::string content;
    char piece[1000];
    std::int64_t got;
    // ReadMember gives a positive count for each piece, 0 at the member's end, and a negative
    // value when no content comes: not wanted, encrypted, or stopped at a bound.
    while ((got = search.ReadMember(piece, sizeof piece)) > 0)
      content.append(piece, static_cast<std::size_t>(got));
    // A negative last result throws away any part already read, so a cut member never looks like a
    // whole one.
    read.contents.push_back(got < 0 ? "<cut>" : content);
  }
  read.end = search.ArchiveEnded();
  return read;
}

class ArchiveReading : public testing::Test {
 protected:
  // Every test drives the real reader program named by KOPSOU_READER, so the checks cover what
  // crosses between the search and that separate process.
  void SetUp() override { search.SetReaderProgram(KOPSOU_READER); }
  // Writes the bytes under the name in the temporary tree and returns the full path that the
  // reader is given.
  std::string Put(const std::string& name, const std::string& bytes) {
    tree.File(name, bytes);
    return tree.Path(name);
  }
  TempTree tree;
  DocumentTextSearch search;
};

// Each kind is written under a .dat name, so the reader can tell the format only from the bytes.
// Every case runs twice: once with small members asked about one at a time, and once with them
// sent whole.
TEST_F(ArchiveReading, EveryKindGivesItsMembersByContentWhateverItsName) {
  const test::Parts members = {{"docs/报告.txt", "the needle 关键词\n"}, {"b.bin", std::string(100000, 'x')}};
  struct Case {
    test::ArchiveKind kind;
    const char* label;
    bool single;
  } cases[] = {
      {test::ArchiveKind::kZip, "zip", false},        {test::ArchiveKind::kSevenZip, "7z", false},
      {test::ArchiveKind::kTar, "tar", false},        {test::ArchiveKind::kTarGz, "tar.gz", false},
      {test::ArchiveKind::kTarBz2, "tar.bz2", false}, {test::ArchiveKind::kTarXz, "tar.xz", false},
      {test::ArchiveKind::kTarZst, "tar.zst", false}, {test::ArchiveKind::kCpio, "cpio", false},
      {test::ArchiveKind::kIso, "iso", false},        {test::ArchiveKind::kGz, "gz", true},
      {test::ArchiveKind::kBz2, "bz2", true},         {test::ArchiveKind::kXz, "xz", true},
      {test::ArchiveKind::kZst, "zst", true},
  };
  // Small members asked about one by one, or come with their content.
  for (const bool smallWhole : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SCOPED_TRACE(smallWhole);
    // gz, bz2, xz and zst hold a single compressed stream, so they get only the first part.
    const test::Parts written = c.single ? test::Parts{members[0]} : members;
    // Named as nothing in particular: the content tells the format.
    const Read read = ReadAll(
        search, Put(std::string("kind-") + c.label + ".dat", test::MadeArchive(c.kind, written)), true, smallWhole);
    EXPECT_TRUE(read.begun);
    EXPECT_EQ(read.end, ArchiveEnd::kRead);
    ASSERT_EQ(read.members.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      // A single compressed file may keep no name; ISO 9660 stores the
      // Rock Ridge name.
      EXPECT_EQ(read.contents[i], written[i].second);
      // Paths and the fixed 1700000000 modification time are checked only where the format stores
      // them for each member.
      if (!c.single) {
        EXPECT_EQ(read.members[i].path, written[i].first);
        EXPECT_EQ(read.members[i].modifiedSeconds, 1700000000);
      }
    }
  }
}

TEST_F(ArchiveReading, AZipNameWithoutTheUtf8FlagComesAsItsStoredBytes) {
  std::ostringstream zip;
  const std::string gbkName = "\xB1\xA8\xB8\xE6.txt";  // 报告.txt in GBK
  // Both names are stored without the UTF-8 flag, and each must come back as its stored bytes,
  // with no conversion in either direction.
  test::WriteStoredArchive(zip, {{gbkName, "gbk named"}, {"\xE6\x8A\xA5.txt", "utf-8 bytes, no flag"}});
  const Read read = ReadAll(search, Put("g.zip", zip.str()));
  ASSERT_EQ(read.members.size(), 2u);
  EXPECT_EQ(read.members[0].path, gbkName);
  EXPECT_EQ(read.members[1].path, "\xE6\x8A\xA5.txt");
  EXPECT_EQ(read.contents[0], "gbk named");
  EXPECT_EQ(read.end, ArchiveEnd::kRead);
}

TEST_F(ArchiveReading, UnwantedContentNeverComesAndTheNextMemberFollows) {
  const std::string path =
      Put("t.tgz", test::MadeArchive(test::ArchiveKind::kTarGz, {{"a.txt", "first"}, {"b.txt", "second"}}));
  ASSERT_TRUE(search.BeginArchive(path));
  ArchiveMember member;
  ASSERT_TRUE(search.NextMember(&member));
  EXPECT_EQ(member.path, "a.txt");
  // After declining, ReadMember gives -1 at once, and the next NextMember moves past the member's
  // content.
  ASSERT_TRUE(search.WantMember(false));
  char piece[16];
  EXPECT_EQ(search.ReadMember(piece, sizeof piece), -1);
  ASSERT_TRUE(search.NextMember(&member));
  EXPECT_EQ(member.path, "b.txt");
  ASSERT_TRUE(search.WantMember(true));
  // Read in part: the rest is passed over by the next call.
  EXPECT_EQ(search.ReadMember(piece, 3), 3);
  // The archive holds two members, so after b.txt the reading ends as kRead even though the rest
  // of b.txt was never read.
  EXPECT_FALSE(search.NextMember(&member));
  EXPECT_EQ(search.ArchiveEnded(), ArchiveEnd::kRead);
  // The same reader goes on with a document.
  search.SetKeyword("needle");
  // The process id taken before the document search must still match afterwards, which shows the
  // reader kept running from the archive to the document.
  const pid_t reader = search.ReaderProcessId();
  EXPECT_TRUE(search.DocumentHolds(
      Put("d.docx", test::ZipArchive(test::WordParts("<w:p><w:r><w:t>needle</w:t></w:r></w:p>")))));
  EXPECT_EQ(search.ReaderProcessId(), reader);
}

TEST_F(ArchiveReading, SmallMembersThatCameWithTheirContentGiveItOnlyWhenWanted) {
  // 5000 bytes past kMaxSmallMemberBytes keep large.bin out of the small members that may be sent
  // ahead with their content.
  const std::string large(kMaxSmallMemberBytes + 5000, 'L');
  const test::Parts parts = {{"a.txt", "first"}, {"b.txt", "second"}, {"large.bin", large},
                             {"c.txt", "third"}, {"d.txt", "fourth"}};
  for (const bool smallWhole : {true, false}) {
    SCOPED_TRACE(smallWhole);
    const std::string path = Put("s.tgz", test::MadeArchive(test::ArchiveKind::kTarGz, parts));
    ASSERT_TRUE(search.BeginArchive(path, smallWhole));
    // Not wanted, wanted, wanted in part, not wanted, wanted.
    const std::vector<std::pair<bool, std::string>> wishes = {
        {false, ""}, {true, "second"}, {true, large}, {false, ""}, {true, "fourth"}};
    for (std::size_t i = 0; i < wishes.size(); ++i) {
      SCOPED_TRACE(parts[i].first);
      ArchiveMember member;
      ASSERT_TRUE(search.NextMember(&member));
      EXPECT_EQ(member.path, parts[i].first);
      ASSERT_TRUE(search.WantMember(wishes[i].first));
      char piece[1000];
      std::string content;
      std::int64_t got;
      while ((got = search.ReadMember(piece, sizeof piece)) > 0) content.append(piece, static_cast<std::size_t>(got));
      // A wanted member ends with 0 after its whole content; a declined one gives -1 and nothing,
      // even when its bytes were sent ahead with it.
      EXPECT_EQ(got, wishes[i].first ? 0 : -1);
      EXPECT_EQ(content.size(), wishes[i].second.size());
      // EXPECT_TRUE reports only true or false, so a mismatch of the large member shows the sizes
      // from the line above instead of its content.
      EXPECT_TRUE(content == wishes[i].second);
      // No document was asked for: none comes.
      EXPECT_FALSE(search.MemberDocumentHolds());
    }
    ArchiveMember member;
    EXPECT_FALSE(search.NextMember(&member));
    EXPECT_EQ(search.ArchiveEnded(), ArchiveEnd::kRead);
  }
}

TEST_F(ArchiveReading, AnArchiveAbandonedAfterASmallMemberEndsItsReaderAndTheNextOneReads) {
  test::Parts parts;
  // With 200 members and small members sent whole, the reader can run ahead of the test; only the
  // first member is read, and only in part.
  for (int i = 0; i < 200; ++i) parts.push_back({"m" + std::to_string(i) + ".txt", "member " + std::to_string(i)});
  const std::string path = Put("many.zip", test::MadeArchive(test::ArchiveKind::kZip, parts));
  ASSERT_TRUE(search.BeginArchive(path, true));
  ArchiveMember member;
  ASSERT_TRUE(search.NextMember(&member));
  ASSERT_TRUE(search.WantMember(true));
  char piece[4];
  // 4 of the 8 bytes of "member 0" are read, so the archive is left mid-member when it is
  // abandoned.
  EXPECT_EQ(search.ReadMember(piece, sizeof piece), 4);
  EXPECT_NE(search.ReaderProcessId(), 0);
  // Members the reader sent on without waiting are dropped with it.
  search.AbandonArchive();
  // AbandonArchive ends the reader process: its id drops to 0, the end reads kStopped, and no
  // member or content follows.
  EXPECT_EQ(search.ReaderProcessId(), 0);
  EXPECT_EQ(search.ArchiveEnded(), ArchiveEnd::kStopped);
  EXPECT_FALSE(search.NextMember(&member));
  EXPECT_EQ(search.ReadMember(piece, sizeof piece), -1);
  // A new ReadAll on the same file starts a fresh reader and gets all 200 members whole, with
  // nothing left over from the abandoned pass.
  const Read read = ReadAll(search, path, true, true);
  EXPECT_EQ(read.end, ArchiveEnd::kRead);
  ASSERT_EQ(read.members.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(read.contents[i], parts[i].second);
}

TEST_F(ArchiveReading, FilesThatAreNoArchiveOrABrokenOneEndWithoutACrash) {
  const std::string tgz = test::MadeArchive(test::ArchiveKind::kTarGz, {{"a.txt", std::string(200000, 'a')}});
  std::string zip = test::MadeArchive(test::ArchiveKind::kZip, {{"a.txt", std::string(200000, 'a')}});
  std::string flipped = zip;
  // Every seventh byte from offset 40 is XORed with 0x5A, so the zip's opening bytes survive. The
  // file is still taken as an archive and then ends as kUnreadable rather than kNotArchive.
  for (std::size_t i = 40; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  struct Case {
    const char* name;
    std::string bytes;
    ArchiveEnd end;
  } cases[] = {
      {"plain.txt", "just text, no archive\n", ArchiveEnd::kNotArchive},
      {"empty.zip", "", ArchiveEnd::kNotArchive},
      {"cut.tgz", tgz.substr(0, tgz.size() / 2), ArchiveEnd::kUnreadable},
      {"flipped.zip", flipped, ArchiveEnd::kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = ReadAll(search, Put(c.name, c.bytes));
    // An empty file ends as kNotArchive despite its .zip name, and a tgz cut in half ends as
    // kUnreadable.
    EXPECT_EQ(read.end, c.end);
    // No member's content was taken for whole where the archive broke.
    for (const std::string& content : read.contents) EXPECT_NE(content, std::string(200000, 'a'));
  }
  // The reader was not hurt: an archive after them reads.
  EXPECT_EQ(ReadAll(search, Put("ok.tgz", tgz)).end, ArchiveEnd::kRead);
}

TEST_F(ArchiveReading, EncryptedContentIsPassedOverWithTheNameKept) {
  test::ZipOptions options;
  options.encrypted = true;
  // The member's name and encrypted flag still come, its content does not, and the archive still
  // ends as kRead.
  const Read read = ReadAll(search, Put("locked.zip", test::ZipArchive({{"secret.txt", "needle"}}, options)));
  ASSERT_EQ(read.members.size(), 1u);
  EXPECT_EQ(read.members[0].path, "secret.txt");
  EXPECT_TRUE(read.members[0].encrypted);
  EXPECT_EQ(read.contents[0], "<cut>");
  EXPECT_EQ(read.end, ArchiveEnd::kRead);
}

TEST_F(ArchiveReading, AnArchiveStopsAtItsBounds) {
  {
    SCOPED_TRACE("entries");
    std::ostringstream many;
    test::StoredArchiveShape shape;
    // The archive has one entry past kMaxArchiveMembers and no content is wanted; exactly
    // kMaxArchiveMembers members come before kMembers ends the reading.
    shape.emptyEntries = kMaxArchiveMembers + 1;
    shape.zip64 = true;
    test::WriteStoredArchive(many, {}, shape);
    const Read read = ReadAll(search, Put("many.zip", many.str()), false);
    EXPECT_EQ(read.end, ArchiveEnd::kMembers);
    EXPECT_EQ(read.members.size(), kMaxArchiveMembers);
  }
  {
    SCOPED_TRACE("expansion ratio");
    // 1u << 20 adds 1048576 zero bytes past kArchiveRatioFloorBytes. Zeros compress so far that
    // the expansion passes the ratio, and the one member is cut.
    const std::string zeros(kArchiveRatioFloorBytes + (1u << 20), '\0');
    const Read read =
        ReadAll(search, Put("bomb.zip", test::MadeArchive(test::ArchiveKind::kZip, {{"z", zeros}})));
    EXPECT_EQ(read.end, ArchiveEnd::kRatio);
    ASSERT_EQ(read.contents.size(), 1u);
    EXPECT_EQ(read.contents[0], "<cut>");
  }
}

// The paths of the members read, in order.
std::vector<std::string> Paths(const Read& read) {
  std::vector<std::string> paths;
  for (const ArchiveMember& member : read.members) paths.push_back(member.path);
  return paths;
}

// An archive nested `levels` deep in zips, the innermost holding "x.txt".
std::string NestedZips(int levels) {
  // With levels 2, the innermost zip holding x.txt is wrapped once as n2.zip beside before.txt.
  // Levels 1 gives the innermost zip alone, and each further level adds one outer wrapping, so the
  // outermost always holds n2.zip.
  std::string bytes = test::MadeArchive(test::ArchiveKind::kZip, {{"x.txt", "needle"}});
  for (int level = levels - 1; level > 0; --level) {
    bytes = test::MadeArchive(test::ArchiveKind::kZip,
                              {{"before.txt", "b"}, {"n" + std::to_string(level + 1) + ".zip", bytes}});
  }
  return bytes;
}

TEST_F(ArchiveReading, ArchivesAmongTheMembersAreReadToTheThirdLevelWhateverTheirNames) {
  const std::string zip = test::MadeArchive(test::ArchiveKind::kZip, {{"docs/x.txt", "the needle"}});
  // Bytes that do not compress, so that the nested archive comes in many
  // pieces.
  std::string noise(100000, '\0');
  std::uint32_t state = 1;
  // Each byte is the top eight bits of a 32-bit linear congruential state started at 1, so the
  // noise is the same on every run.
  for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string sevenZip = test::MadeArchive(
      test::ArchiveKind::kSevenZip, {{"inner.zip", zip}, {"note.txt", "seven"}, {"noise.bin", noise}});
  // The 7z must span more than three reader pieces, so the nested archive is read across several
  // of them.
  ASSERT_GT(sevenZip.size(), 3 * kArchivePieceBytes);
  // The gz keeps no name, so the reader lists its content as log.txt, the member name without .gz.
  const std::string gz = test::MadeArchive(test::ArchiveKind::kGz, {{"", "gzipped text"}});
  const std::string tgz = test::MadeArchive(
      test::ArchiveKind::kTarGz,
      {{"mid.7z", sevenZip}, {"blob.bin", zip}, {"log.txt.gz", gz}, {"plain.txt", "plain"}});
  for (const bool wantContent : {true, false}) {
    SCOPED_TRACE(wantContent);
    const Read read = ReadAll(search, Put("a.tar.gz", tgz), wantContent);
    EXPECT_EQ(read.end, ArchiveEnd::kRead);
    // A nested member's path is its archive's path, then "//", then its own. Each archive member
    // is listed first, then its members, then the next outer member.
    EXPECT_EQ(Paths(read), (std::vector<std::string>{"mid.7z", "mid.7z//inner.zip",
                                                     "mid.7z//inner.zip//docs/x.txt", "mid.7z//note.txt",
                                                     "mid.7z//noise.bin", "blob.bin", "blob.bin//docs/x.txt",
                                                     "log.txt.gz", "log.txt.gz//log.txt", "plain.txt"}));
    // Without content only the listing is checked, and the nested archives are read all the same.
    if (!wantContent) continue;
    ASSERT_EQ(read.contents.size(), 10u);
    // The member that is an archive gives its own bytes too, whole.
    EXPECT_EQ(read.contents[0], sevenZip);
    EXPECT_EQ(read.contents[1], zip);
    EXPECT_EQ(read.contents[2], "the needle");
    EXPECT_EQ(read.contents[4], noise);
    EXPECT_EQ(read.contents[8], "gzipped text");
    // 10 is the size of "the needle", the member inside the innermost zip.
    EXPECT_EQ(read.members[2].sizeBytes, 10u);
    EXPECT_EQ(read.members[2].modifiedSeconds, 1700000000);
  }
}

TEST_F(ArchiveReading, AnArchiveDeeperThanTheThirdLevelIsPassedOverAndTheReadingSaysSo) {
  // The depth counts the tar on disk as the first level.
  struct Case {
    int depth;
    ArchiveEnd end;
    std::vector<std::string> paths;
  } cases[] = {
      {3, ArchiveEnd::kRead, {"before.txt", "n2.zip", "n2.zip//x.txt"}},
      {4, ArchiveEnd::kTooDeep, {"before.txt", "n2.zip", "n2.zip//before.txt", "n2.zip//n3.zip"}},
      {10, ArchiveEnd::kTooDeep, {"before.txt", "n2.zip", "n2.zip//before.txt", "n2.zip//n3.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // The members after the one passed over are still read.
    const std::string outer = test::MadeArchive(test::ArchiveKind::kTar,
                                                {{"n.zip", NestedZips(c.depth - 1)}, {"after.txt", "after"}});
    const Read read = ReadAll(search, Put("nest.tar", outer));
    EXPECT_EQ(read.end, c.end);
    std::vector<std::string> expected = {"n.zip"};
    for (const std::string& path : c.paths) expected.push_back("n.zip//" + path);
    expected.push_back("after.txt");
    EXPECT_EQ(Paths(read), expected);
  }
  EXPECT_EQ(ArchiveEndText(ArchiveEnd::kTooDeep), "nested deeper than 3 levels");
}

TEST_F(ArchiveReading, TheBoundsCountTheNestedArchivesWithTheOuterOne) {
  {
    SCOPED_TRACE("a bomb of bombs");
    // Each level alone stays under the ratio; together they do not.
    const std::string zeros(kArchiveRatioFloorBytes / 4, '\0');
    const std::string bomb = test::MadeArchive(test::ArchiveKind::kZip, {{"z1", zeros}, {"z2", zeros}});
    const std::string outer = test::MadeArchive(
        test::ArchiveKind::kZip, {{"a.zip", bomb}, {"b.zip", bomb}, {"c.zip", bomb}, {"last.txt", "x"}});
    const Read read = ReadAll(search, Put("bombs.zip", outer));
    EXPECT_EQ(read.end, ArchiveEnd::kRatio);
    EXPECT_EQ(std::count(read.contents.begin(), read.contents.end(), zeros), 3);
    ASSERT_FALSE(read.members.empty());
    EXPECT_NE(read.members.back().path, "last.txt");
  }
  {
    SCOPED_TRACE("entries");
    std::ostringstream many;
    test::StoredArchiveShape shape;
    // Each nested zip holds kMaxArchiveMembers / 2 + 1 empty entries, so neither passes the bound
    // alone but the two together do.
    shape.emptyEntries = kMaxArchiveMembers / 2 + 1;
    shape.zip64 = true;
    test::WriteStoredArchive(many, {}, shape);
    const std::string outer =
        test::MadeArchive(test::ArchiveKind::kTar, {{"a.zip", many.str()}, {"b.zip", many.str()}});
    const Read read = ReadAll(search, Put("many.tar", outer), false);
    EXPECT_EQ(read.end, ArchiveEnd::kMembers);
  }
}

TEST_F(ArchiveReading, ANestedArchiveTooLargeToHoldIsReadAsAStreamUnlessItsBytesAreWanted) {
  // A tar whose second member lies past what is held in memory.
  const std::string big =
      test::MadeArchive(test::ArchiveKind::kTar,
                        {{"big.bin", std::string(kMaxMemberInMemoryBytes + 1, 'b')}, {"late.txt", "late"}});
  const std::string path = Put("big.tar", test::MadeArchive(test::ArchiveKind::kTar, {{"inner.tar", big}}));
  // When content is not wanted, the nested tar is read as a stream and both of its members are
  // listed.
  const Read streamed = ReadAll(search, path, false);
  EXPECT_EQ(streamed.end, ArchiveEnd::kRead);
  EXPECT_EQ(Paths(streamed),
            (std::vector<std::string>{"inner.tar", "inner.tar//big.bin", "inner.tar//late.txt"}));
  const Read wanted = ReadAll(search, path, true);
  // When its bytes are wanted, the nested tar is given whole instead, its members are not listed,
  // and the end is kNestedTooLarge.
  EXPECT_EQ(wanted.end, ArchiveEnd::kNestedTooLarge);
  EXPECT_EQ(Paths(wanted), std::vector<std::string>{"inner.tar"});
  ASSERT_EQ(wanted.contents.size(), 1u);
  EXPECT_EQ(wanted.contents[0].size(), big.size());
}

TEST_F(ArchiveReading, ADocumentAmongTheMembersIsSearchedByItsText) {
  const std::string docx = test::ZipArchive(test::WordParts("<w:p><w:r><w:t>the needle</w:t></w:r></w:p>"));
  const std::string hay = test::ZipArchive(test::WordParts("<w:p><w:r><w:t>only hay</w:t></w:r></w:p>"));
  const std::string inner = test::MadeArchive(test::ArchiveKind::kZip, {{"deep.docx", docx}});
  const std::string path = Put(
      "box.tar", test::MadeArchive(test::ArchiveKind::kTar,
                                   {{"a.docx", docx}, {"b.docx", hay}, {"c.txt", docx}, {"in.zip", inner}}));
  search.SetKeyword("needle");
  ASSERT_TRUE(search.BeginArchive(path));
  std::vector<std::pair<std::string, bool>> answers;
  ArchiveMember member;
  while (search.NextMember(&member)) {
    // Content and document text both asked of every other member.
    const bool content = answers.size() % 2 == 0;
    // The second argument asks for the document text, and MemberDocumentHolds then says whether
    // that text holds the keyword.
    ASSERT_TRUE(search.WantMember(content, true));
    answers.emplace_back(member.path, search.MemberDocumentHolds());
  }
  EXPECT_EQ(search.ArchiveEnded(), ArchiveEnd::kRead);
  // A document is not read as the zip it is; under a name of no document's
  // format it is not read as a document, but as the zip its bytes are.
  EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"a.docx", true},
                                                                {"b.docx", false},
                                                                {"c.txt", false},
                                                                {"c.txt//[Content_Types].xml", false},
                                                                {"c.txt//word/document.xml", false},
                                                                {"in.zip", false},
                                                                {"in.zip//deep.docx", true}}));
}

TEST(ArchiveSignature, TellsEveryKindTheReaderReadsByItsFirstBytes) {
  const test::Parts parts = {{"a.txt", "text"}};
  for (const test::ArchiveKind kind :
       {test::ArchiveKind::kZip, test::ArchiveKind::kSevenZip, test::ArchiveKind::kTar,
        test::ArchiveKind::kTarGz, test::ArchiveKind::kTarBz2, test::ArchiveKind::kTarXz,
        test::ArchiveKind::kTarZst, test::ArchiveKind::kCpio, test::ArchiveKind::kIso, test::ArchiveKind::kGz,
        test::ArchiveKind::kBz2, test::ArchiveKind::kXz, test::ArchiveKind::kZst}) {
    const std::string bytes = test::MadeArchive(kind, parts);
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_TRUE(HasArchiveSignature(bytes.data(), bytes.size()));
    // An ISO image tells itself after its system area alone.
    const std::size_t enough =
        kind == test::ArchiveKind::kIso ? kArchiveSignatureBytes : kShortArchiveSignatureBytes;
    // A short, all-zero prefix of an ISO may still be a disc image, and no other kind's prefix
    // may.
    EXPECT_EQ(MayBeDiscImage(bytes.data(), kShortArchiveSignatureBytes), kind == test::ArchiveKind::kIso);
    EXPECT_TRUE(HasArchiveSignature(bytes.data(), std::min(enough, bytes.size())));
    if (kind == test::ArchiveKind::kIso) {
      EXPECT_FALSE(HasArchiveSignature(bytes.data(), enough - 1));
    }
  }
  std::string tar = test::MadeArchive(test::ArchiveKind::kTar, parts);
  // Changing byte 257 spoils the ustar mark by which a tar is told.
  tar[257] = 'x';
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"PK", false},
      {"PK\x03", false},
      {"PK\x05\x06", true},
      {"Rar!\x1A\x07\x01", true},
      {"BZh9", true},
      {"BZh0", false},
      {"BZ", false},
      {std::string("\x1F\x8B\x08", 3), true},
      {std::string("\x1F\x8B", 2), false},
      {std::string("\x1F\x8B\x09", 3), false},  // no method gzip has
      {"070701", true},
      {"07070", false},
      {"just some text that is long enough", false},
      {tar, false},  // a tar without the ustar mark
      {std::string(kArchiveSignatureBytes, '\0'), false},
  };
  for (const auto& [bytes, archive] : cases) {
    EXPECT_EQ(HasArchiveSignature(bytes.data(), bytes.size()), archive)
        << testing::PrintToString(bytes.substr(0, 12));
  }
}

}  // namespace
}  // namespace kop
