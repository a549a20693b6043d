// The file-manager half of shell.h, through the session bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>

#include "platform/shell.h"

namespace kop {
namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

}  // namespace

bool FileManagerOffered() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* daemon = bus.interface();
  if (daemon == nullptr) return false;
  // Both questions go to the bus daemon itself, which answers at once.
  if (daemon->isServiceRegistered(kFileManagerService).value()) return true;
  return daemon->activatableServiceNames().value().contains(kFileManagerService);
}

bool ShowInFileManager(const std::string& path, bool selectIt) {
  if (!FileManagerOffered()) return false;
  QDBusMessage request = QDBusMessage::createMethodCall(
      kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"), kFileManagerService,
      selectIt ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
  // The URI is ASCII whatever the path's bytes.
  request << QStringList{QString::fromLatin1(FileUriOfPath(path))} << QString();
  // Sent, not waited for: a file manager that the bus starts first may take
  // seconds, and the window must not block meanwhile.
  return QDBusConnection::sessionBus().send(request);
}

}  // namespace kop
