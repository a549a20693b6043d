// The lines of the result list: each found path kept as the exact bytes the
// searcher reported, with the identity of the entry it named then, shown
// decoded with the window's code page. The lines
// lie end to end in memory that grows without copying, in huge pages
// (kop::LargeArray), so appending is amortised constant time without an
// allocation per line or a page fault per few pathnames; a cleared list
// keeps that memory for the next search's lines, unless the system takes
// it back meanwhile. Rows appended during a search are announced to the
// views in batches, whenever the window lets events through. A line that
// names a member of an archive keeps, beside its bytes (the archive's path,
// "//" and the member's path), where the archive's path ends and the
// member's facts; plain lines pay nothing for that.
#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/display_text.h"
#include "platform/document_text.h"
#include "platform/entry_identity.h"
#include "platform/large_array.h"

namespace kop {

struct FoundMember;

class ResultListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit ResultListModel(CodePage codePage, QObject* parent = nullptr);

  // Keeps `pathBytes` as the next line, with `identity`, the identity of
  // the entry it was listed with (unknown when none was found). The line is
  // not part of the model (rowCount, data, views) until the next Publish;
  // the caller publishes before it lets events through and when it is done
  // appending. With an active `member` (the searcher's report of a member
  // found, `pathBytes` being its archive's path, "//" and its member's
  // path) the line is a member line. Throws std::bad_alloc when memory runs
  // out; the lines are then as they were.
  void Append(std::string_view pathBytes, const EntryIdentity& identity = EntryIdentity(),
              const FoundMember* member = nullptr);

  // Announces every line appended since the last Publish as inserted rows.
  void Publish();

  // Removes every line, published or not, and forgets the search folder.
  // Their memory stays for the next lines; the system may take it back
  // meanwhile.
  void Clear();

  // The absolute folder that relative lines are taken against, whatever
  // folder is current later: the one that was current when their search
  // started. Until it is set, relative lines name files of the folder that
  // is current when they are used.
  void SetSearchFolder(std::string folder);

  // The exact bytes of published row `row`, as listed; throws
  // std::out_of_range unless 0 <= row < rowCount().
  std::string PathBytes(int row) const;

  // The path of the file that published row `row` names: the line, or a
  // relative line taken against the search folder. Throws as PathBytes.
  std::string FilePath(int row) const;

  // The identity published row `row` was listed with. Throws as PathBytes.
  EntryIdentity ListedIdentity(int row) const;

  // True when published row `row` is a member line; then `archive` (when
  // not null) is the archive's path as FilePath gives a file's (a relative
  // one taken against the search folder) and `member` (when not null) the
  // member's path, its bytes as stored, nested members' parts joined by
  // "//". Both are left as they were for a plain line. Throws as PathBytes.
  bool MemberOf(int row, std::string* archive, std::string* member) const;

  // The facts of the member that published row `row` names (its path as in
  // MemberOf, its size and time as the archive tells them); nullopt for a
  // plain line. Throws as PathBytes.
  std::optional<ArchiveMember> MemberFacts(int row) const;

  // Every published line's exact bytes, in order, each followed by "\n".
  std::string LinesText() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the line decoded for display, invalid bytes shown as
  // replacement marks. ToolTipRole: the path of its file (FilePath) decoded
  // alike.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Lines can be dragged out of the window, as files to copy or link: the
  // list keeps every line, so a drop may never move one away.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  // The files of `indexes` (FilePath) as file URIs from their exact bytes,
  // and their paths decoded for display as plain text, one per line; null
  // when no index names a line.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  CodePage codePage_;
  std::string searchFolder_;
  // Every line's bytes, one after another; line i ends at lineEnds_[i].
  LargeArray<char> bytes_;
  LargeArray<std::size_t> lineEnds_;
  // Line i was listed as identities_[i].
  LargeArray<EntryIdentity> identities_;
  // Rows [0, publishedCount_) are the model's; the rest wait for Publish.
  int publishedCount_ = 0;

  // A member line: its line number, the length of the archive's path at
  // its start, and the member's facts (their path left empty: it is the
  // rest of the line). Few lines are members; the list stays sorted by
  // line, as lines are appended in order.
  struct MemberLine {
    std::size_t line = 0;
    std::size_t archiveBytes = 0;
    ArchiveMember facts;
  };
  std::vector<MemberLine> members_;

  // The member line of published row `row`, or null; throws as PathBytes.
  const MemberLine* MemberLineOf(int row) const;
};

}  // namespace kop
