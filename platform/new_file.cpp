/*
 * Writes a file from an open descriptor so that it never lands on an existing entry and never
 * stays half written. Create writes the target path itself; Replacing writes a randomly named file
 * beside the target, and Finish renames it onto the target. Write records the first errno in
 * error_ and refuses every later write. Finish sets the file times, syncs, closes and renames.
 * Discard, which runs once, unlinks the written path after any failure, or from the destructor
 * when Finish did not succeed.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <random>

#include "platform/file_system.h"

namespace kop {

namespace {

// O_CREAT with O_EXCL fails with EEXIST on any existing entry, including a link; O_CLOEXEC keeps
// the descriptor out of programs that are exec'd.
constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

}  // namespace

std::unique_ptr<NewFile> NewFile::Create(const std::string& path, int* error) {
  const int fd = open(path.c_str(), kFlags, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  *error = 0;
  return std::unique_ptr<NewFile>(new NewFile(fd, path, ""));
}

std::unique_ptr<NewFile> NewFile::Replacing(const std::string& path, int* error) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  // The upper bound leaves out the terminating NUL: 62 characters plus NUL make sizeof 63, giving
  // indices 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = path + ".kopsou-tmp-";
    for (int i = 0; i < 6; ++i) temporary += kLetters[pick(random)];
    const int fd = open(temporary.c_str(), kFlags, 0666);
    if (fd >= 0) {
      *error = 0;
      return std::unique_ptr<NewFile>(new NewFile(fd, std::move(temporary), path));
    }
    // Only a name that is already taken is retried; any other errno ends the attempts. After 100
    // collisions errno is still EEXIST.
    if (errno != EEXIST) break;
  }
  *error = errno;
  return nullptr;
}

NewFile::NewFile(int fd, std::string written, std::string target)
    : fd_(fd), written_(std::move(written)), target_(std::move(target)) {}

NewFile::~NewFile() {
  if (!finished_) Discard();
}

void NewFile::Discard() {
  if (discarded_) return;
  discarded_ = true;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // The name is still the one this object made: nobody else writes in a
  // folder of its own, and a target the user picked was created here with
  // O_EXCL.
  unlink(written_.c_str());
}

bool NewFile::Write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return false;
  // Clearing errno lets a failure that sets no errno be reported as EIO instead of a leftover
  // value.
  errno = 0;
  if (!WriteAll(fd_, bytes.data(), bytes.size())) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool NewFile::Finish(std::int64_t modifiedSeconds) {
  if (finished_ || discarded_) return false;
  if (error_ != 0) {
    Discard();
    return false;
  }
  const struct timespec times[2] = {{static_cast<std::time_t>(modifiedSeconds), 0},
                                    {static_cast<std::time_t>(modifiedSeconds), 0}};
  // The data is synced before the close and the rename, so the target's name never points at
  // unsynced content. If futimens or fsync fails, fd_ stays open and Discard closes it.
  bool ok = futimens(fd_, times) == 0 && fsync(fd_) == 0;
  if (ok) {
    ok = close(fd_) == 0;
    fd_ = -1;
  }
  // rename replaces an existing target in a single step.
  if (ok && !target_.empty()) ok = rename(written_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    error_ = errno != 0 ? errno : EIO;
    Discard();
    return false;
  }
  finished_ = true;
  return true;
}

}  // namespace kop
