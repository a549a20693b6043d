#include "ui/result_list_model.h"

#include <stdexcept>
#include <utility>

#include "platform/display_text.h"

ResultListModel::ResultListModel(kop::CodePage codePage, QObject* parent)
    : QAbstractListModel(parent), codePage_(codePage) {}

void ResultListModel::Append(std::string_view pathBytes) {
  bytes_.append(pathBytes);
  lineEnds_.push_back(bytes_.size());
}

void ResultListModel::Publish() {
  const int total = static_cast<int>(lineEnds_.size());
  if (total == publishedCount_) return;
  beginInsertRows(QModelIndex(), publishedCount_, total - 1);
  publishedCount_ = total;
  endInsertRows();
}

void ResultListModel::Clear() {
  beginResetModel();
  std::string().swap(bytes_);
  std::vector<std::size_t>().swap(lineEnds_);
  publishedCount_ = 0;
  endResetModel();
}

std::string ResultListModel::PathBytes(int row) const {
  if (row < 0 || row >= publishedCount_) throw std::out_of_range("ResultListModel::PathBytes");
  const std::size_t line = static_cast<std::size_t>(row);
  const std::size_t start = line == 0 ? 0 : lineEnds_[line - 1];
  return bytes_.substr(start, lineEnds_[line] - start);
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : publishedCount_;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= publishedCount_) return {};
  if (role != Qt::DisplayRole) return {};
  return kop::DecodeForDisplay(PathBytes(index.row()), codePage_);
}
