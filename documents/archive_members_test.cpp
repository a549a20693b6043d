// Which members the archive reader hands over whole, with their content and
// without asking first, and that each still comes once, whole and in order.
#include "documents/archive_members.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "documents/test_documents.h"

namespace kop {
namespace {

// What the sink was given of one member.
struct Given {
  std::string path;
  bool small = false;  // through SmallMember
  std::string content;
  bool whole = false;
};

// Wants the content of every member; takes small ones whole up to `small`.
class RecordingSink : public ArchiveMemberSink {
 public:
  explicit RecordingSink(std::size_t small) : small_(small) {}
  MemberWish Member(const ArchiveMember& member) override {
    given.push_back({member.path, false, "", false});
    MemberWish wish;
    wish.content = true;
    return wish;
  }
  bool Content(const char* bytes, std::size_t sizeBytes) override {
    given.back().content.append(bytes, sizeBytes);
    return true;
  }
  void MemberEnd(bool whole) override { given.back().whole = whole; }
  void Document(const char*, std::size_t, DocumentFormat) override {}
  std::size_t SmallMemberBytes() const override { return small_; }
  void SmallMember(const ArchiveMember& member, const char* bytes, std::size_t sizeBytes, bool whole) override {
    given.push_back({member.path, true, std::string(bytes, sizeBytes), whole});
  }
  std::vector<Given> given;

 private:
  std::size_t small_;
};

ArchiveEnd ReadBytes(const std::string& bytes, ArchiveMemberSink& sink) {
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const ArchiveEnd end = ReadArchiveMembers(fd, sink);
  close(fd);
  return end;
}

TEST(SmallMembers, OnlyPlainMembersWithinTheBoundComeWholeAndEveryMemberComesOnce) {
  PrepareArchiveReading();
  const std::string atBound(kMaxSmallMemberBytes, 'b');
  const std::string overBound(kMaxSmallMemberBytes + 1, 'o');
  const std::string inner = test::MadeArchive(test::ArchiveKind::kZip, {{"in.txt", "inner needle"}});
  const std::string docx = test::ZipArchive(test::WordParts("<w:p><w:r><w:t>x</w:t></w:r></w:p>"));
  // The empty member last: some formats keep empty files after the others.
  const test::Parts parts = {{"a.txt", "small one"}, {"at.bin", atBound}, {"over.bin", overBound},
                             {"nest.dat", inner},    {"w.docx", docx},   {"z.txt", "last small"},
                             {"empty", ""}};
  struct Case {
    const char* label;
    test::ArchiveKind kind;
  } kinds[] = {{"zip", test::ArchiveKind::kZip}, {"tar.gz", test::ArchiveKind::kTarGz},
               {"7z", test::ArchiveKind::kSevenZip}};
  for (const Case& c : kinds) {
    SCOPED_TRACE(c.label);
    const std::string archive = test::MadeArchive(c.kind, parts);
    // path, small
    const std::vector<std::pair<std::string, bool>> expected = {
        {"a.txt", true},  {"at.bin", true}, {"over.bin", false}, {"nest.dat", false}, {"nest.dat//in.txt", true},
        {"w.docx", false}, {"z.txt", true}, {"empty", true}};
    for (const std::size_t small : {kMaxSmallMemberBytes, std::size_t(0)}) {
      SCOPED_TRACE(small);
      RecordingSink sink(small);
      EXPECT_EQ(ReadBytes(archive, sink), ArchiveEnd::kRead);
      ASSERT_EQ(sink.given.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(sink.given[i].path, expected[i].first);
        EXPECT_EQ(sink.given[i].small, small != 0 && expected[i].second);
        EXPECT_TRUE(sink.given[i].whole);
      }
      EXPECT_EQ(sink.given[0].content, "small one");
      EXPECT_TRUE(sink.given[1].content == atBound);
      EXPECT_TRUE(sink.given[2].content == overBound);
      EXPECT_TRUE(sink.given[3].content == inner);
      EXPECT_EQ(sink.given[4].content, "inner needle");
      EXPECT_TRUE(sink.given[5].content == docx);
      EXPECT_EQ(sink.given[6].content, "last small");
      EXPECT_EQ(sink.given[7].content, "");
    }
  }
}

TEST(SmallMembers, AnEncryptedMemberIsStillAskedAbout) {
  test::ZipOptions options;
  options.encrypted = true;
  RecordingSink sink(kMaxSmallMemberBytes);
  EXPECT_EQ(ReadBytes(test::ZipArchive({{"secret.txt", "needle"}}, options), sink), ArchiveEnd::kRead);
  ASSERT_EQ(sink.given.size(), 1u);
  EXPECT_FALSE(sink.given[0].small);
  EXPECT_EQ(sink.given[0].content, "");
}

// The sinks that take no small members whole get them through Member and
// Content as ever; the default SmallMember does the same for a sink that
// names a bound but keeps the default.
class DefaultSmallSink : public RecordingSink {
 public:
  DefaultSmallSink() : RecordingSink(kMaxSmallMemberBytes) {}
  void SmallMember(const ArchiveMember& member, const char* bytes, std::size_t sizeBytes, bool whole) override {
    ArchiveMemberSink::SmallMember(member, bytes, sizeBytes, whole);
  }
};

TEST(SmallMembers, TheDefaultHandsASmallMemberOnAsAnyOther) {
  DefaultSmallSink sink;
  const std::string bytes(40000, 'p');  // more than one piece
  EXPECT_EQ(ReadBytes(test::MadeArchive(test::ArchiveKind::kTar, {{"p.txt", bytes}, {"q.txt", "q"}}), sink),
            ArchiveEnd::kRead);
  ASSERT_EQ(sink.given.size(), 2u);
  EXPECT_EQ(sink.given[0].content, bytes);
  EXPECT_TRUE(sink.given[0].whole);
  EXPECT_EQ(sink.given[1].content, "q");
  EXPECT_TRUE(sink.given[1].whole);
}

}  // namespace
}  // namespace kop
