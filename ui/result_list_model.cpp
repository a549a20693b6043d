/*
 * Stores search results as one growing byte buffer holding every line end to end, an end offset
 * per line, and a parallel array of entry identities, plus a short list, sorted by line number, of
 * the lines that name archive members. Append writes a line into all of these but keeps it hidden.
 * Publish then shows every line appended since the last Publish to the views, as one rowsInserted
 * batch. Each read accessor rejects rows at or past publishedCount_, so pending lines stay
 * invisible. Clear empties everything inside a model reset.
 */
#include "ui/result_list_model.h"

#include <QMimeData>
#include <QStringList>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "helpers/result_details.h"
#include "platform/display_text.h"
#include "platform/file_handover.h"
#include "search/kopkuisou.h"

namespace kop {

ResultListModel::ResultListModel(CodePage codePage, QObject* parent)
    : QAbstractListModel(parent), codePage_(codePage) {}

void ResultListModel::Append(std::string_view pathBytes, const EntryIdentity& identity,
                             const FoundMember* member) {
  // Sizes taken before writing, so the catch below can cut every array back to exactly these
  // lengths.
  const std::size_t start = bytes_.size();
  const std::size_t lines = lineEnds_.size();
  bytes_.Append(pathBytes.data(), pathBytes.size());
  try {
    lineEnds_.Append(bytes_.size());
    identities_.Append(identity);
    // A member line's bytes are its archive's path, the separator and its
    // member's path; a report that is not so is kept as a plain line.
    const std::string_view separator = kMemberSeparator;
    // Worked example: with archive "/d/a.zip" (8 bytes), the two-byte separator and member "c.txt"
    // (5 bytes), the path must be 15 bytes long, start with the archive and continue with the
    // separator. "/d/other.zip//c.txt" with that archive fails the prefix test and stays a plain
    // line.
    if (member != nullptr && member->active &&
        pathBytes.size() == member->archive.size() + separator.size() + member->member.size() &&
        pathBytes.substr(0, member->archive.size()) == member->archive &&
        pathBytes.substr(member->archive.size(), separator.size()) == separator) {
      // `lines` is the new line's index; lines only grow, so push_back keeps members_ sorted for
      // the binary search in MemberLineOf.
      MemberLine line{lines, member->archive.size(), member->facts};
      // The member's path is the rest of the line's bytes; MemberFacts rebuilds it from them.
      line.facts.path.clear();
      members_.push_back(std::move(line));
    }
  } catch (...) {
    // Bytes without their end would join the next line, an end without its
    // identity would take the next line's.
    bytes_.Truncate(start);
    lineEnds_.Truncate(lines);
    identities_.Truncate(lines);
    throw;
  }
}

void ResultListModel::Publish() {
  const int total = static_cast<int>(lineEnds_.size());
  // Returning here avoids announcing an empty range, whose last row would come before its first.
  if (total == publishedCount_) return;
  // Example: two rows published and a third appended gives beginInsertRows(root, 2, 2).
  beginInsertRows(QModelIndex(), publishedCount_, total - 1);
  publishedCount_ = total;
  endInsertRows();
}

void ResultListModel::Clear() {
  // The reset tells views to drop every row; ResultListView::reset then also drops its accessible
  // line objects.
  beginResetModel();
  bytes_.Clear();
  lineEnds_.Clear();
  identities_.Clear();
  members_.clear();
  publishedCount_ = 0;
  searchFolder_.clear();
  endResetModel();
}

void ResultListModel::SetSearchFolder(std::string folder) { searchFolder_ = std::move(folder); }

std::string ResultListModel::PathBytes(int row) const {
  if (row < 0 || row >= publishedCount_) throw std::out_of_range("ResultListModel::PathBytes");
  const std::size_t line = static_cast<std::size_t>(row);
  const std::size_t start = line == 0 ? 0 : lineEnds_[line - 1];
  return std::string(bytes_.data() + start, lineEnds_[line] - start);
}

std::string ResultListModel::FilePath(int row) const { return PathInFolder(searchFolder_, PathBytes(row)); }

EntryIdentity ResultListModel::ListedIdentity(int row) const {
  if (row < 0 || row >= publishedCount_) throw std::out_of_range("ResultListModel::ListedIdentity");
  return identities_[static_cast<std::size_t>(row)];
}

const ResultListModel::MemberLine* ResultListModel::MemberLineOf(int row) const {
  if (row < 0 || row >= publishedCount_) throw std::out_of_range("ResultListModel::MemberLineOf");
  const std::size_t line = static_cast<std::size_t>(row);
  // Binary search for the first member line at or after `line`; the row is a member line only if
  // that entry's line is exactly `line`.
  const auto found =
      std::lower_bound(members_.begin(), members_.end(), line,
                       [](const MemberLine& member, std::size_t at) { return member.line < at; });
  return found != members_.end() && found->line == line ? &*found : nullptr;
}

bool ResultListModel::MemberOf(int row, std::string* archive, std::string* member) const {
  const MemberLine* line = MemberLineOf(row);
  if (line == nullptr) return false;
  const std::string bytes = PathBytes(row);
  if (archive != nullptr) *archive = PathInFolder(searchFolder_, bytes.substr(0, line->archiveBytes));
  if (member != nullptr)
    *member = bytes.substr(line->archiveBytes + std::string_view(kMemberSeparator).size());
  return true;
}

std::optional<ArchiveMember> ResultListModel::MemberFacts(int row) const {
  const MemberLine* line = MemberLineOf(row);
  if (line == nullptr) return std::nullopt;
  ArchiveMember facts = line->facts;
  // Fills in the path that Append cleared in the stored facts.
  MemberOf(row, nullptr, &facts.path);
  return facts;
}

std::string ResultListModel::LinesText() const {
  const std::size_t published = static_cast<std::size_t>(publishedCount_);
  // Ends at the last published line, so lines still waiting for Publish are left out. The reserve
  // counts the bytes plus one newline per line.
  const std::size_t end = published == 0 ? 0 : lineEnds_[published - 1];
  std::string text;
  text.reserve(end + published);
  std::size_t start = 0;
  for (std::size_t line = 0; line < published; ++line) {
    text.append(bytes_.data() + start, lineEnds_[line] - start);
    text += '\n';
    start = lineEnds_[line];
  }
  return text;
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: no row has children.
  return parent.isValid() ? 0 : publishedCount_;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= publishedCount_) return {};
  if (role == Qt::DisplayRole) return DecodeForDisplay(PathBytes(index.row()), codePage_);
  if (role == Qt::ToolTipRole) return DecodeForDisplay(FilePath(index.row()), codePage_);
  return {};
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractListModel::flags(index);
  if (index.isValid()) flags |= Qt::ItemIsDragEnabled;
  return flags;
}

Qt::DropActions ResultListModel::supportedDragActions() const { return Qt::CopyAction | Qt::LinkAction; }

QStringList ResultListModel::mimeTypes() const {
  return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

QMimeData* ResultListModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<std::string> paths;
  QStringList texts;
  for (const QModelIndex& index : indexes) {
    // Indexes past the published rows are skipped rather than thrown on, unlike PathBytes.
    if (!index.isValid() || index.row() >= publishedCount_) continue;
    paths.push_back(FilePath(index.row()));
    texts.push_back(DecodeForDisplay(paths.back(), codePage_));
  }
  // With nothing to drag, no MIME data is returned at all.
  if (paths.empty()) return nullptr;
  return NewFileMimeData(paths, texts.join(QLatin1Char('\n')));
}

}  // namespace kop
