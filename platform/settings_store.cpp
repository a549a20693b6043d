#include "platform/settings_store.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <cstdlib>

#include "platform/file_system.h"

namespace kop {
namespace {

QString StoreFile(const std::string& storeName) {
  return QString::fromStdString(SettingsFolder() + storeName + ".ini");
}

QString KeyOf(const std::string& groupPath, const std::string& name) {
  return QString::fromStdString(groupPath + "/" + name);
}

}  // namespace

std::string SettingsFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : "") + "/.config";
  }
  if (folder.back() != '/') folder += '/';
  return folder + "kopsou/";
}

bool WriteStoreString(const std::string& storeName, const std::string& groupPath, const std::string& name,
                      const std::string& value) {
  if (!MakeFolders(SettingsFolder())) return false;
  QSettings store(StoreFile(storeName), QSettings::IniFormat);
  // A byte array is stored as it is; a QString would go through UTF-8 and
  // lose bytes that are not.
  store.setValue(KeyOf(groupPath, name), QByteArray::fromStdString(value));
  store.sync();
  return store.status() == QSettings::NoError;
}

std::optional<std::string> ReadStoreString(const std::string& storeName, const std::string& groupPath,
                                           const std::string& name) {
  const QString file = StoreFile(storeName);
  // QSettings creates nothing when it only reads, but a missing file needs
  // no parsing either.
  if (!QFileInfo::exists(file)) return std::nullopt;
  const QSettings store(file, QSettings::IniFormat);
  if (store.status() != QSettings::NoError) return std::nullopt;
  const QVariant value = store.value(KeyOf(groupPath, name));
  if (!value.isValid() || value.typeId() != QMetaType::QByteArray) return std::nullopt;
  const QByteArray bytes = value.toByteArray();
  const qsizetype end = bytes.indexOf('\0');
  return bytes.left(end < 0 ? bytes.size() : end).toStdString();
}

}  // namespace kop
