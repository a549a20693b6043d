// The actions on a member line: 打开 extracts the member into the private
// folder and opens that copy, 复制 extracts it where the save dialog says,
// and the preview shows the member's hits; failures name the member.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/test_documents.h"
#include "platform/member_folder.h"
#include "platform/test_desktop.h"
#include "platform/test_dialogs.h"
#include "platform/test_tree.h"
#include "ui/Unit1.h"
#include "ui/preview_window.h"
#include "ui/result_list_model.h"
#include "ui/result_list_view.h"

namespace kop {
namespace {

namespace fs = std::filesystem;

// Each test points XDG_RUNTIME_DIR into its temporary tree, so member copies land under root/run,
// and fills the window's list by hand with member lines of box.zip or other archives.
class MemberActionsTest : public testing::Test {
 protected:
  // The old XDG_RUNTIME_DIR is kept for TearDown before being replaced; it is set before the
  // window exists, and the tests expect the private folder under root/run/kopsou-members.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previousRuntime_ = old;
    fs::create_directories(root_ + "/run");
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    fs::create_directories(root_ + "/data");
    form_ = std::make_unique<TForm1>(root_ + "/data/");
    form_->SetMemberReaderProgram(KOPSOU_READER);
    form_->show();
    // box.zip holds a member in a subfolder whose text has "needle" on its second line, and a
    // second member.
    Archive("box.zip", {{"docs/报告.txt", "first line\nthe needle here\n"}, {"other.txt", "other"}});
  }
  // The window goes before the runtime variable is put back or removed.
  void TearDown() override {
    form_.reset();
    Searcher.reset();
    if (previousRuntime_) {
      setenv("XDG_RUNTIME_DIR", previousRuntime_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  std::string Archive(const std::string& name, const test::Parts& members) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << test::MadeArchive(test::ArchiveKind::kZip, members);
    return path;
  }
  // Lists a plain line for `file` and a member line for each of `members`
  // of the archive `archive` (under the root), as a search would.
  void ListMembers(const std::string& archive, const std::vector<std::string>& members) {
    // Row 0 is always this plain line, so member rows start at 1.
    form_->ResultList()->Append(root_ + "/plain.txt");
    for (const std::string& member : members) {
      FoundMember found;
      found.active = true;
      found.archive = root_ + "/" + archive;
      found.member = member;
      found.facts.path = member;
      // A member line's path is the archive, "//", then the member, and the FoundMember carries
      // archive and member apart for the actions.
      form_->ResultList()->Append(found.archive + "//" + member, EntryIdentity(), &found);
    }
    form_->ResultList()->Publish();
  }
  void Select(int row) {
    form_->ListBox1->setFocus();
    form_->ListBox1->setCurrentIndex(form_->ResultList()->index(row));
  }
  static void Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Gives -1 when stat fails, which no expected time equals, so a missing file fails the check.
  static std::int64_t ModifiedSeconds(const std::string& path) {
    struct stat facts;
    return stat(path.c_str(), &facts) == 0 ? facts.st_mtim.tv_sec : -1;
  }
  // Makes the next save dialog accept with `typed` as the chosen path.
  void SaveDialogAnswers(const std::string& typed) { saveDialog_.answer = {true, typed, 1, root_}; }

  RecordingDialogs dialogs_;
  ScopedDialogs useDialogs_{dialogs_};
  ScriptedSaveDialog saveDialog_;
  ScopedSaveDialog useSaveDialog_{saveDialog_};
  TempTree tree_;
  // Built from tree_, declared just above, since members are initialized in declaration order.
  const std::string root_ = tree_.Root();
  std::optional<std::string> previousRuntime_;
  // Last member, so the window is destroyed before the dialog hooks it used are removed.
  std::unique_ptr<TForm1> form_;
};

// Row 1 is docs/報告.txt. The launch must be of a copy inside this process's own folder, named by
// the member's last part, holding its bytes and a fixed modification time rather than the time of
// extraction; the folder is open to its owner only.
TEST_F(MemberActionsTest, OpenExtractsTheMemberPrivatelyAndTheDefaultApplicationGetsTheCopy) {
  ListMembers("box.zip", {"docs/报告.txt", "other.txt"});
  Select(1);
  LaunchWatch watch;
  Press(form_->BitBtn3);
  const std::optional<Launch> launch = watch.Next();
  ASSERT_TRUE(launch.has_value());
  // The trailing "/" makes the prefix check require a path inside the folder, not one that merely
  // begins with its name.
  const std::string own = root_ + "/run/kopsou-members/" + MemberFolderName(getpid()) + "/";
  EXPECT_EQ(launch->path.substr(0, own.size()), own);
  EXPECT_EQ(fs::path(launch->path).filename().string(), "报告.txt");
  EXPECT_EQ(Read(launch->path), "first line\nthe needle here\n");
  EXPECT_EQ(ModifiedSeconds(launch->path), 1700000000);
  struct stat facts;
  ASSERT_EQ(stat(own.c_str(), &facts), 0);
  // The mask keeps the permission bits and drops the file-type bits, so 0700 means read, write and
  // search for the owner alone.
  EXPECT_EQ(facts.st_mode & 07777, 0700u);
  EXPECT_TRUE(dialogs_.notices.empty());
  // The archive is as it was, and the copies go with the window.
  form_.reset();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(root_ + "/box.zip"));
}

// A member no longer in box.zip, an encrypted member, and a file that is not a zip: each notice
// names the member's last part and the cause, and nothing is launched.
TEST_F(MemberActionsTest, OpenThatCannotExtractSaysSoNamingTheMemberAndOpensNothing) {
  test::ZipOptions locked;
  locked.encrypted = true;
  std::ofstream(root_ + "/locked.zip", std::ios::binary) << test::ZipArchive({{"secret.txt", "x"}}, locked);
  std::ofstream(root_ + "/broken.zip", std::ios::binary) << "not an archive";
  const struct Case {
    const char* archive;
    const char* member;
    const char* notice;
  } cases[] = {
      {"box.zip", "docs/gone.txt", "打开失败：gone.txt\n压缩包中已没有这个文件"},
      {"locked.zip", "secret.txt", "打开失败：secret.txt\n这个文件已加密"},
      {"broken.zip", "a.txt", "打开失败：a.txt\n无法读取压缩包"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    // Cleared each round, so Select(1) is always the case's own member.
    form_->ResultList()->Clear();
    ListMembers(c.archive, {c.member});
    Select(1);
    dialogs_.notices.clear();
    LaunchWatch watch;
    Press(form_->BitBtn3);
    EXPECT_EQ(dialogs_.notices, std::vector<QString>{QString::fromUtf8(c.notice)});
    EXPECT_TRUE(watch.RecordNames().empty());
  }
  // Nothing is left in the private folder.
  const std::string own = root_ + "/run/kopsou-members/" + MemberFolderName(getpid());
  std::vector<std::string> left;
  // If the folder was never made, the list of leftovers stays empty.
  if (fs::exists(own)) {
    for (const auto& entry : fs::recursive_directory_iterator(own)) {
      if (entry.is_regular_file()) left.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The first copy goes to a new name, the second over kept.txt; both write the member's bytes with
// the same fixed time.
TEST_F(MemberActionsTest, CopyWritesTheMembersBytesAtTheChosenTargetReplacingOnceAsked) {
  ListMembers("box.zip", {"docs/报告.txt"});
  fs::create_directories(root_ + "/out");
  std::ofstream(root_ + "/out/kept.txt") << "old bytes";
  Select(1);
  SaveDialogAnswers(root_ + "/out/报告.txt");
  Press(form_->BitBtn4);
  EXPECT_EQ(Read(root_ + "/out/报告.txt"), "first line\nthe needle here\n");
  EXPECT_EQ(ModifiedSeconds(root_ + "/out/报告.txt"), 1700000000);
  // The dialog is offered the member's type, and asks before it replaces.
  ASSERT_EQ(saveDialog_.shownFilters.size(), 1u);
  EXPECT_EQ(saveDialog_.shownFilters[0].pattern, "*.txt");
  SaveDialogAnswers(root_ + "/out/kept.txt");
  Press(form_->BitBtn4);
  EXPECT_EQ(Read(root_ + "/out/kept.txt"), "first line\nthe needle here\n");
  // Both shown dialogs were set to ask before replacing an existing file.
  EXPECT_EQ(saveDialog_.asksBeforeReplacing, (std::vector<bool>{true, true}));
  // Cancelled: nothing written.
  saveDialog_.answer = {false, "", 1, root_};
  Press(form_->BitBtn4);
  // The cancelled third press still gives a notice, 复制失败, after the two successes.
  EXPECT_EQ(dialogs_.notices, (std::vector<QString>{QStringLiteral("成功复制"), QStringLiteral("成功复制"),
                                                    QStringLiteral("复制失败")}));
  // Only the two targets are in out, so no temporary file was left next to them.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ + "/out")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.txt", "报告.txt"}));
}

// A copy from an encrypted member fails without touching the chosen target: its old bytes stay,
// and the root holds only what existed before, with no partial copy beside it.
TEST_F(MemberActionsTest, CopyThatCannotExtractKeepsTheTargetAndNamesTheMember) {
  test::ZipOptions locked;
  locked.encrypted = true;
  std::ofstream(root_ + "/locked.zip", std::ios::binary) << test::ZipArchive({{"secret.txt", "x"}}, locked);
  ListMembers("locked.zip", {"secret.txt"});
  std::ofstream(root_ + "/target.txt") << "old bytes";
  Select(1);
  SaveDialogAnswers(root_ + "/target.txt");
  Press(form_->BitBtn4);
  EXPECT_EQ(dialogs_.notices, std::vector<QString>{QStringLiteral("复制失败：secret.txt\n这个文件已加密")});
  EXPECT_EQ(Read(root_ + "/target.txt"), "old bytes");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"box.zip", "data", "locked.zip", "run", "target.txt"}));
}

// The search over an empty folder lists nothing; the member lines are then added by hand under its
// keyword.
TEST_F(MemberActionsTest, ThePreviewOfAMemberLineShowsItsHitNamingArchiveAndMember) {
  // The list's search looked for "needle".
  form_->Edit1->setText(QString::fromStdString(root_ + "/empty"));
  fs::create_directories(root_ + "/empty");
  form_->Edit2->setText(QStringLiteral("needle"));
  Press(form_->BitBtn7);
  ListMembers("box.zip", {"docs/报告.txt"});
  Select(1);
  form_->ShowPreview();
  PreviewWindow* preview = form_->Preview();
  ASSERT_NE(preview, nullptr);
  // The preview reads while events run; they are processed until it is done, with a bound so a
  // read that never ends fails the test instead of hanging it.
  for (int round = 0; round < 100000 && preview->IsReading(); ++round) QCoreApplication::processEvents();
  ASSERT_FALSE(preview->IsReading());
  EXPECT_EQ(preview->ShownPath(), root_ + "/box.zip");
  EXPECT_EQ(preview->ShownMember(), "docs/报告.txt");
  EXPECT_EQ(preview->PathLabel()->text(), form_->ResultList()->index(1).data().toString());
  // One hit, on the member's second line, which the preview shows numbered, as in "1  first line".
  EXPECT_EQ(preview->CounterLabel()->text(), QStringLiteral("第1处，共1处"));
  EXPECT_EQ(preview->PlaceLabel()->text(), QStringLiteral("第2行（UTF-8）"));
  const PreviewText& shown = preview->Shown();
  EXPECT_EQ(shown.text.mid(shown.highlightBegin, shown.highlightEnd - shown.highlightBegin),
            QStringLiteral("needle"));
  EXPECT_TRUE(shown.text.contains(QStringLiteral("1  first line"))) << shown.text.toStdString();
  // The plain line after it is a file again.
  Select(0);
  // Row 0 is the plain line; once read, no member is shown and the path is the plain file.
  for (int round = 0; round < 100000 && preview->IsReading(); ++round) QCoreApplication::processEvents();
  EXPECT_EQ(preview->ShownMember(), "");
  EXPECT_EQ(preview->ShownPath(), root_ + "/plain.txt");
}

// The document member's hit is found in its second paragraph, its extracted copy is gone once
// another line is shown, and without a keyword a text member shows its opening lines.
TEST_F(MemberActionsTest, ThePreviewOfAMemberShowsADocumentsTextOrTheBeginningWithoutAKeyword) {
  const std::string docx =
      test::ZipArchive(test::WordParts("<w:p><w:r><w:t>cover</w:t></w:r></w:p><w:p><w:r><w:t>a needle "
                                       "cell</w:t></w:r></w:p>"));
  Archive("docs.zip", {{"w/a.docx", docx}, {"notes.txt", "alpha\nbeta\n"}});
  fs::create_directories(root_ + "/empty");
  form_->Edit1->setText(QString::fromStdString(root_ + "/empty"));
  form_->Edit2->setText(QStringLiteral("needle"));
  Press(form_->BitBtn7);
  ListMembers("docs.zip", {"w/a.docx", "notes.txt"});
  Select(1);
  form_->ShowPreview();
  PreviewWindow* preview = form_->Preview();
  ASSERT_NE(preview, nullptr);
  const auto drain = [preview] {
    for (int round = 0; round < 100000 && preview->IsReading(); ++round) QCoreApplication::processEvents();
    ASSERT_FALSE(preview->IsReading());
  };
  drain();
  // The document's text, as for a document on disk, from a copy that goes
  // when another line is shown.
  EXPECT_EQ(preview->PlaceLabel()->text().left(3), QStringLiteral("第2段"));
  const PreviewText& shown = preview->Shown();
  EXPECT_EQ(shown.text.mid(shown.highlightBegin, shown.highlightEnd - shown.highlightBegin),
            QStringLiteral("needle"));
  Select(0);
  drain();
  std::vector<std::string> copies;
  // An empty path means no copy folder was made, which also counts as no copies left.
  if (!form_->MemberCopies().Path().empty()) {
    for (const auto& entry : fs::recursive_directory_iterator(form_->MemberCopies().Path())) {
      if (entry.is_regular_file()) copies.push_back(entry.path().string());
    }
  }
  EXPECT_EQ(copies, std::vector<std::string>{});

  // Without a keyword, the member's beginning.
  form_->Edit2->setText(QString());
  // A new search with no keyword, so the member listed next has none to look for.
  Press(form_->BitBtn7);
  ListMembers("docs.zip", {"notes.txt"});
  Select(1);
  drain();
  EXPECT_EQ(preview->ShownMember(), "notes.txt");
  // Each line is numbered, and the member's trailing newline adds no third line.
  EXPECT_EQ(preview->Shown().text, QStringLiteral("1  alpha\n2  beta"))
      << preview->Shown().text.toStdString();
}

// A child that exits at once and is reaped gives a process id that has ended; a folder named from
// it and one of this process each get a file, and making a window must remove only the first.
TEST_F(MemberActionsTest, AWindowMadeRemovesTheCopiesLeftByProgramsThatEnded) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string members = root_ + "/run/kopsou-members/";
  const std::string stale = members + std::to_string(child) + "-99/1/copy.txt";
  // This process's own folder, whose copy must survive the new window.
  const std::string live = members + MemberFolderName(getpid()) + "/1/copy.txt";
  for (const std::string& path : {stale, live}) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
  }
  form_.reset();
  form_ = std::make_unique<TForm1>(root_ + "/data/");
  EXPECT_FALSE(fs::exists(members + std::to_string(child) + "-99"));
  EXPECT_TRUE(fs::exists(live));
}

}  // namespace
}  // namespace kop
