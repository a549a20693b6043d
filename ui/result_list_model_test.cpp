/*
 * Tests for ResultListModel: lines appear only after Publish, in batches; they keep their exact
 * bytes while being shown decoded with the model's code page; each line keeps its identity as the
 * arrays grow and after Clear; and member lines are told apart from plain lines, including among
 * many plain lines. Every check on an unpublished or out-of-range row expects std::out_of_range.
 */
#include "ui/result_list_model.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/kopkuisou.h"
#include "ui/test_qt_printers.h"

namespace kop {
namespace {

// Reads a row's shown text the way a view does, through data() and DisplayRole.
QString DisplayText(const ResultListModel& model, int row) {
  return model.data(model.index(row), Qt::DisplayRole).toString();
}

TEST(ResultListModel, AppendedLinesJoinTheModelOnlyWhenPublished) {
  ResultListModel model(CodePage::Utf8);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

  model.Append("/a/one.txt");
  model.Append("/a/two.txt");
  // Two lines are appended but unpublished: the model reports no rows, data() gives an invalid
  // variant and PathBytes throws.
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
  EXPECT_THROW(model.PathBytes(0), std::out_of_range);

  model.Publish();
  model.Publish();  // nothing new: no signal
  model.Append("/a/three.txt");
  model.Publish();

  ASSERT_EQ(model.rowCount(), 3);
  // One signal per Publish that had new lines. Argument 1 of rowsInserted is the first new row and
  // argument 2 the last: the first batch covers rows 0 to 1, the second only row 2.
  ASSERT_EQ(inserted.count(), 2);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 1);
  EXPECT_EQ(inserted[1][1].toInt(), 2);
  EXPECT_EQ(inserted[1][2].toInt(), 2);
  EXPECT_EQ(DisplayText(model, 0), QStringLiteral("/a/one.txt"));
  EXPECT_EQ(DisplayText(model, 2), QStringLiteral("/a/three.txt"));
  EXPECT_EQ(model.PathBytes(1), "/a/two.txt");

  model.Append("/a/pending.txt");
  // "/a/pending.txt" was appended but not published, so it is absent from the text.
  EXPECT_EQ(model.LinesText(), "/a/one.txt\n/a/two.txt\n/a/three.txt\n");
  model.Clear();
  EXPECT_EQ(model.LinesText(), "");
  EXPECT_EQ(model.rowCount(), 0);
  model.Publish();
  EXPECT_EQ(model.rowCount(), 0) << "Clear drops lines that were not yet published";
}

TEST(ResultListModel, KeepsExactBytesAndShowsThemDecodedWithItsCodePage) {
  struct Case {
    const char* name;
    CodePage codePage;
    std::string bytes;
    QString shown;
    QByteArray uri;
  };
  // Each case pairs the stored bytes with the text expected on screen and the URI expected in a
  // drag. The URI percent-encodes the raw bytes whatever the code page, so the invalid byte still
  // appears in it while the display shows a replacement mark.
  const Case cases[] = {
      {"utf-8", CodePage::Utf8, "/d/\xe4\xbd\xa0\xe5\xa5\xbd.txt", QStringLiteral("/d/你好.txt"),
       "file:///d/%E4%BD%A0%E5%A5%BD.txt"},
      {"gbk", CodePage::Gbk936, "/d/\xc4\xe3\xba\xc3.txt", QStringLiteral("/d/你好.txt"),
       "file:///d/%C4%E3%BA%C3.txt"},
      {"invalid utf-8", CodePage::Utf8,
       "/d/a\xff"
       "b.txt",
       QStringLiteral("/d/a\uFFFDb.txt"), "file:///d/a%FFb.txt"},
      {"gbk name under utf-8", CodePage::Utf8, "/d/\xc4\xe3\xba\xc3.txt", QStringLiteral("/d/你好.txt"),
       "file:///d/%C4%E3%BA%C3.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultListModel model(c.codePage);
    model.Append(c.bytes);
    model.Publish();
    EXPECT_EQ(model.PathBytes(0), c.bytes);
    EXPECT_EQ(DisplayText(model, 0), c.shown);
    // Handed to other programs: the URI from the bytes, the text as shown.
    const std::unique_ptr<QMimeData> data(model.mimeData({model.index(0)}));
    ASSERT_NE(data, nullptr);
    // The URI list ends each entry with "\r\n"; the plain text is the decoded path as shown.
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), c.uri + "\r\n");
    EXPECT_EQ(data->text(), c.shown);
  }
}

TEST(ResultListModel, EachLineKeepsTheIdentityItWasListedWithAcrossGrowthAndClear) {
  ResultListModel model(CodePage::Utf8);
  // Enough lines that the arrays grow several times.
  constexpr int kLines = 100000;
  for (int line = 0; line < kLines; ++line) {
    const EntryIdentity identity = {static_cast<std::uint32_t>(line % 7 + 1), 0100000,
                                    static_cast<std::uint64_t>(line) * 3};
    model.Append("/d/" + std::to_string(line), line == 5 ? EntryIdentity() : identity);
  }
  // All 100000 lines are still unpublished here.
  EXPECT_THROW(model.ListedIdentity(0), std::out_of_range);
  model.Publish();
  ASSERT_EQ(model.rowCount(), kLines);
  // Row 5 is left out because it has no identity to compare; it is checked alone below. The rows
  // include ones on either side of 4096 and 65536.
  for (int line : {0, 1, 4, 6, 4095, 65537, kLines - 1}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(model.PathBytes(line), "/d/" + std::to_string(line));
    EXPECT_EQ(model.ListedIdentity(line), (EntryIdentity{static_cast<std::uint32_t>(line % 7 + 1), 0100000,
                                                         static_cast<std::uint64_t>(line) * 3}));
  }
  EXPECT_FALSE(model.ListedIdentity(5).Known());
  EXPECT_THROW(model.ListedIdentity(kLines), std::out_of_range);
  EXPECT_THROW(model.ListedIdentity(-1), std::out_of_range);

  // The next search's lines start afresh.
  model.Clear();
  model.Append("/e/first");
  model.Publish();
  // After Clear, row 0 must not keep the identity of the old row 0; "/e/first" was appended with
  // the default identity.
  EXPECT_FALSE(model.ListedIdentity(0).Known());
}

// Builds an active member report whose facts path equals the member, as a searcher's report would
// be. Size and time are set only so the tests can check that they come back.
FoundMember Member(const std::string& archive, const std::string& member, std::uint64_t size = 0,
                   std::int64_t modified = 0) {
  FoundMember found;
  found.active = true;
  found.archive = archive;
  found.member = member;
  found.facts.path = member;
  found.facts.sizeKnown = true;
  found.facts.sizeBytes = size;
  found.facts.modifiedSeconds = modified;
  return found;
}

TEST(ResultListModel, MemberLinesKeepTheirArchiveAndMemberBesidePlainLines) {
  ResultListModel model(CodePage::Utf8);
  model.SetSearchFolder("/home/u");
  const FoundMember absolute = Member("/d/a.zip", "docs/\xb1\xa8.txt", 12, 1700000000);
  const FoundMember relative = Member("sub/b.tar.gz", "inner.zip//x/y.txt", 34, 1600000000);
  // Matches its line exactly, but an inactive report must still give a plain line.
  FoundMember inactive = Member("/d/c.zip", "c.txt");
  inactive.active = false;
  model.Append("/d/plain.txt");
  model.Append("/d/a.zip//docs/\xb1\xa8.txt", EntryIdentity(), &absolute);
  model.Append("sub/b.tar.gz//inner.zip//x/y.txt", EntryIdentity(), &relative);
  model.Append("/d/c.zip//c.txt", EntryIdentity(), &inactive);
  // A report whose path is not its archive, the separator and its member
  // names no member.
  model.Append("/d/other.zip//c.txt", EntryIdentity(), &absolute);
  model.Append("sub/plain2");

  // Sentinel values that show whether MemberOf wrote through its pointers; for plain lines they
  // must stay as they are.
  std::string archive = "untouched";
  std::string member = "untouched";
  // Row 1 is appended but unpublished, so even a member line throws here.
  EXPECT_THROW(model.MemberOf(1, &archive, &member), std::out_of_range) << "not yet published";
  model.Publish();

  struct Case {
    int row;
    bool isMember;
    std::string archive;
    std::string member;
  };
  const Case cases[] = {
      {0, false, "untouched", "untouched"},
      {1, true, "/d/a.zip", "docs/\xb1\xa8.txt"},
      {2, true, "/home/u/sub/b.tar.gz", "inner.zip//x/y.txt"},
      {3, false, "untouched", "untouched"},
      {4, false, "untouched", "untouched"},
      {5, false, "untouched", "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    archive = "untouched";
    member = "untouched";
    EXPECT_EQ(model.MemberOf(c.row, &archive, &member), c.isMember);
    EXPECT_EQ(archive, c.archive);
    EXPECT_EQ(member, c.member);
    EXPECT_EQ(model.MemberOf(c.row, nullptr, nullptr), c.isMember);
    EXPECT_EQ(model.MemberFacts(c.row).has_value(), c.isMember);
  }
  // The line's bytes are the report's, whatever it names.
  EXPECT_EQ(model.PathBytes(2), "sub/b.tar.gz//inner.zip//x/y.txt");
  // Plain relative lines are joined to the search folder too.
  EXPECT_EQ(model.FilePath(5), "/home/u/sub/plain2");

  const std::optional<ArchiveMember> facts = model.MemberFacts(2);
  ASSERT_TRUE(facts.has_value());
  // The stored facts had their path cleared, so this path is rebuilt from the line's bytes.
  EXPECT_EQ(facts->path, "inner.zip//x/y.txt");
  EXPECT_TRUE(facts->sizeKnown);
  EXPECT_EQ(facts->sizeBytes, 34u);
  EXPECT_EQ(facts->modifiedSeconds, 1600000000);
  EXPECT_EQ(model.MemberFacts(1)->sizeBytes, 12u);
  EXPECT_THROW(model.MemberOf(6, &archive, &member), std::out_of_range);
  EXPECT_THROW(model.MemberOf(-1, &archive, &member), std::out_of_range);
  EXPECT_THROW(model.MemberFacts(6), std::out_of_range);

  // The next search's lines start afresh: no line is a member line by the
  // number it had before.
  model.Clear();
  model.Append("/e/one");
  model.Append("/e/two");
  // The report's archive is "/d/a.zip", not "/e/z.zip", so this line stays plain even though its
  // bytes look like a member path.
  model.Append("/e/z.zip//m", EntryIdentity(), &absolute);  // not its archive
  const FoundMember next = Member("/e/z.zip", "m");
  model.Append("/e/z.zip//m", EntryIdentity(), &next);
  model.Publish();
  // Row 1 was a member line before Clear; now rows 0 to 2 must all be plain.
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(model.MemberOf(row, nullptr, nullptr)) << row;
  EXPECT_TRUE(model.MemberOf(3, &archive, &member));
  EXPECT_EQ(archive, "/e/z.zip");
  EXPECT_EQ(member, "m");
}

TEST(ResultListModel, MemberLinesAmongManyPlainLinesAreFoundByTheirRow) {
  ResultListModel model(CodePage::Utf8);
  constexpr int kLines = 20000;
  for (int line = 0; line < kLines; ++line) {
    const std::string archive = "/d/" + std::to_string(line) + ".zip";
    if (line % 97 == 3) {
      const FoundMember member =
          Member(archive, "m" + std::to_string(line), static_cast<std::uint64_t>(line));
      model.Append(archive + "//m" + std::to_string(line), EntryIdentity(), &member);
    } else {
      model.Append(archive);
    }
  }
  model.Publish();
  for (int line = 0; line < kLines; ++line) {
    std::string member;
    const bool isMember = model.MemberOf(line, nullptr, &member);
    ASSERT_EQ(isMember, line % 97 == 3) << line;
    if (isMember) {
      ASSERT_EQ(member, "m" + std::to_string(line));
      // Each member's size was set to its line number, so a wrong entry from the search would show
      // here.
      ASSERT_EQ(model.MemberFacts(line)->sizeBytes, static_cast<std::uint64_t>(line));
    }
  }
}

}  // namespace
}  // namespace kop
