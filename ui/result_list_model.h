// The lines of the result list: each found path kept as the exact bytes the
// searcher reported, with the identity of the entry it named then, shown
// decoded with the window's code page. The lines
// lie end to end in memory that grows without copying, in huge pages
// (kop::LargeArray), so appending is amortised constant time without an
// allocation per line or a page fault per few pathnames; a cleared list
// keeps that memory for the next search's lines, unless the system takes
// it back meanwhile. Rows appended during a search are announced to the
// views in batches, whenever the window lets events through.
#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/display_text.h"
#include "platform/entry_identity.h"
#include "platform/large_array.h"

namespace kop {

class ResultListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit ResultListModel(CodePage codePage, QObject* parent = nullptr);

  // Keeps `pathBytes` as the next line, with `identity`, the identity of
  // the entry it was listed with (unknown when none was found). The line is
  // not part of the model (rowCount, data, views) until the next Publish;
  // the caller publishes before it lets events through and when it is done
  // appending. Throws std::bad_alloc when memory runs out; the lines are
  // then as they were.
  void Append(std::string_view pathBytes, const EntryIdentity& identity = EntryIdentity());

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
};

}  // namespace kop
