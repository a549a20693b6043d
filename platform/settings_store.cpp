#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/file_system.h"
#include "platform/places.h"

namespace kop {
namespace {

StoreLockWait* lockWaitInForce = nullptr;

// The wait for the store's lock that a write takes.
int LockWaitMilliseconds() {
  return lockWaitInForce ? lockWaitInForce->Milliseconds(kStoreLockWaitMilliseconds)
                         : kStoreLockWaitMilliseconds;
}

// Notes `text` as the reason of a failed write; false.
bool Refused(std::string* whyNot, std::string text) {
  if (whyNot != nullptr) *whyNot = std::move(text);
  return false;
}

// The text of a lock that could not be taken.
std::string LockFailureText(QLockFile::LockError error, int errorNumber) {
  switch (error) {
    case QLockFile::LockFailedError:
      return "设置文件正被另一个程序写入";
    case QLockFile::PermissionError:
      return "不能创建设置文件的锁文件";
    default:
      break;
  }
  return errorNumber != 0 ? std::strerror(errorNumber) : "不能锁定设置文件";
}

std::string StorePath(const std::string& storeName) { return SettingsFolder() + storeName + ".ini"; }

QString KeyOf(const std::string& groupPath, const std::string& name) {
  return QString::fromStdString(groupPath + "/" + name);
}

enum class StoreState { kAbsent, kRead, kRefused };

// Reads the store file at `path` into *bytes when it is a regular file of
// at most kMaxStoreFileBytes. The file is opened once, without following a
// symbolic link and without waiting for a FIFO's writer, and is checked and
// read through that one descriptor, so that what is read is what was
// checked. kAbsent when nothing is there, kRefused for anything else.
StoreState ReadStoreFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? StoreState::kAbsent : StoreState::kRefused;
  struct stat facts;
  StoreState state = StoreState::kRefused;
  if (fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size <= kMaxStoreFileBytes) {
    state = StoreState::kRead;
    char piece[65536];
    for (;;) {
      const ssize_t n = read(fd, piece, sizeof piece);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) state = StoreState::kRefused;
      if (n <= 0) break;
      bytes->append(piece, static_cast<std::size_t>(n));
      // The file grew past the bound since fstat.
      if (bytes->size() > static_cast<std::size_t>(kMaxStoreFileBytes)) {
        state = StoreState::kRefused;
        break;
      }
    }
    if (state != StoreState::kRead) bytes->clear();
  }
  close(fd);
  return state;
}

// True when nothing is at `path` or a regular file of at most
// kMaxStoreFileBytes: the lock file is read by Qt when it is there.
bool IsAbsentOrSmallRegularFile(const std::string& path) {
  struct stat facts;
  if (lstat(path.c_str(), &facts) != 0) return errno == ENOENT;
  return S_ISREG(facts.st_mode) && facts.st_size <= kMaxStoreFileBytes;
}

// The store's bytes given to QSettings as a file of a private temporary
// folder of its own, so that Qt reads and writes only what was checked.
class StoreCopy {
 public:
  explicit StoreCopy(const std::string& bytes) {
    if (!folder_.isValid()) return;
    const QString path = folder_.filePath(QStringLiteral("store.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
      return;
    }
    file.close();
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
  }
  // nullptr when the copy could not be made.
  QSettings* Settings() const { return settings_.get(); }
  // The copy's bytes once Settings() has written them; nullopt when they
  // cannot be read.
  std::optional<std::string> Bytes() const {
    QFile file(folder_.filePath(QStringLiteral("store.ini")));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
  }

 private:
  QTemporaryDir folder_;
  std::unique_ptr<QSettings> settings_;
};

// A stored value as a string up to its first NUL byte; nullopt when there
// is none or it is of another type than a string.
std::optional<std::string> StringValue(const QVariant& value) {
  if (!value.isValid() || value.typeId() != QMetaType::QByteArray) return std::nullopt;
  const QByteArray valueBytes = value.toByteArray();
  const qsizetype end = valueBytes.indexOf('\0');
  return valueBytes.left(end < 0 ? valueBytes.size() : end).toStdString();
}

}  // namespace

ScopedStoreLockWait::ScopedStoreLockWait(StoreLockWait& wait) : ScopedOverride(lockWaitInForce, wait) {}

std::string SettingsFolder() { return XdgKopsouFolder("XDG_CONFIG_HOME", ".config"); }

bool WriteStoreString(const std::string& storeName, const std::string& groupPath, const std::string& name,
                      const std::string& value, std::string* whyNot) {
  return WriteStoreStrings(storeName, groupPath, {{name, value}}, whyNot);
}

bool WriteStoreStrings(const std::string& storeName, const std::string& groupPath,
                       const std::vector<std::pair<std::string, std::string>>& values, std::string* whyNot) {
  if (!MakeFolders(SettingsFolder())) return Refused(whyNot, std::strerror(errno));
  const std::string path = StorePath(storeName);
  // The same lock file Qt takes around its own writes of the store.
  const std::string lockPath = path + ".lock";
  if (!IsAbsentOrSmallRegularFile(lockPath)) return Refused(whyNot, "设置文件的锁文件不是普通文件");
  QLockFile lock(QString::fromStdString(lockPath));
  errno = 0;
  if (!lock.tryLock(LockWaitMilliseconds())) return Refused(whyNot, LockFailureText(lock.error(), errno));
  std::string bytes;
  if (ReadStoreFile(path, &bytes) == StoreState::kRefused)
    return Refused(whyNot, "设置文件不是可读的普通文件");
  StoreCopy copy(bytes);
  QSettings* store = copy.Settings();
  if (store == nullptr) return Refused(whyNot, "不能建立临时文件");
  // A byte array is stored as it is; a QString would go through UTF-8 and
  // lose bytes that are not.
  for (const auto& [name, value] : values) {
    store->setValue(KeyOf(groupPath, name), QByteArray::fromStdString(value));
  }
  store->sync();
  const QSettings::Status status = store->status();
  if (status == QSettings::AccessError) return Refused(whyNot, "不能写入临时文件");
  // Qt writes a store it could not parse anew all the same and reports the
  // error; so does this.
  const std::optional<std::string> written = copy.Bytes();
  if (!written) return Refused(whyNot, "不能读取临时文件");
  const WriteResult replaced = RealFileSystem().ReplaceFile(path, *written, FileAccess::Shared);
  if (!replaced.ok) return Refused(whyNot, replaced.error);
  if (status != QSettings::NoError) return Refused(whyNot, "设置文件的格式有误，已重写");
  return true;
}

std::optional<std::string> ReadStoreString(const std::string& storeName, const std::string& groupPath,
                                           const std::string& name) {
  std::string bytes;
  if (ReadStoreFile(StorePath(storeName), &bytes) != StoreState::kRead) return std::nullopt;
  const StoreCopy copy(bytes);
  const QSettings* store = copy.Settings();
  if (store == nullptr || store->status() != QSettings::NoError) return std::nullopt;
  return StringValue(store->value(KeyOf(groupPath, name)));
}

std::map<std::string, std::string> ReadStoreGroup(const std::string& storeName,
                                                  const std::string& groupPath) {
  std::map<std::string, std::string> values;
  std::string bytes;
  if (ReadStoreFile(StorePath(storeName), &bytes) != StoreState::kRead) return values;
  StoreCopy copy(bytes);
  QSettings* store = copy.Settings();
  if (store == nullptr || store->status() != QSettings::NoError) return values;
  store->beginGroup(QString::fromStdString(groupPath));
  for (const QString& key : store->childKeys()) {
    if (std::optional<std::string> value = StringValue(store->value(key))) {
      values.emplace(key.toStdString(), std::move(*value));
    }
  }
  store->endGroup();
  return values;
}

}  // namespace kop
