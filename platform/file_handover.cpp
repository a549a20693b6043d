#include "platform/file_handover.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/places.h"
#include "platform/shell.h"

namespace kop {

namespace {

// The file URI of `path`, absolute against the current folder when relative.
std::string UriOf(const std::string& path) {
  if (!path.empty() && path.front() == '/') return FileUriOfPath(path);
  const std::string folder = CurrentFolder();
  return FileUriOfPath(folder == "/" ? "/" + path : folder + "/" + path);
}

}  // namespace

QMimeData* NewFileMimeData(const std::vector<std::string>& paths, const QString& text) {
  // The list is set as bytes: built through QUrl, a percent-encoded byte
  // that is not UTF-8 could be decoded and encoded again otherwise.
  QByteArray uris;
  for (const std::string& path : paths) uris += QByteArray::fromStdString(UriOf(path)) + "\r\n";
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/uri-list"), uris);
  data->setText(text);
  return data;
}

void PutFilesOnClipboard(const std::vector<std::string>& paths, const QString& text) {
  QMimeData* data = NewFileMimeData(paths, text);
  QByteArray copied = "copy";
  for (const std::string& path : paths) copied += "\n" + QByteArray::fromStdString(UriOf(path));
  data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
  // The clipboard takes the data over.
  QGuiApplication::clipboard()->setMimeData(data);
}

void PutTextOnClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace kop
