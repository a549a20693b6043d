#include "platform/member_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_system.h"
#include "platform/places.h"

namespace kop {

namespace {

// The start of the process `pid` in clock ticks since boot, the 22nd field
// of its /proc stat line; "" when it does not run.
std::string ProcessStart(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return "";
  // The name in parentheses may hold anything, spaces and ")" included.
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return "";
  std::istringstream fields(line.substr(nameEnd + 1));
  std::string field;
  // State is the 3rd field, the start the 22nd.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return "";
  }
  return field;
}

// True when `name` is "PID-START" of digits.
bool IsFolderName(const std::string& name, int* pid) {
  const std::size_t dash = name.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == name.size() || dash > 9) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
  }
  *pid = std::atoi(name.substr(0, dash).c_str());
  return *pid > 0;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  // Links inside are removed as links, never followed.
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

std::string MemberFoldersRoot() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::string root = runtime;
    if (root.back() != '/') root += '/';
    return root + "kopsou-members/";
  }
  return DefaultDataFolder() + "members/";
}

std::string MemberFolderName(int pid) {
  const std::string start = ProcessStart(pid);
  return start.empty() ? "" : std::to_string(pid) + "-" + start;
}

std::size_t RemoveStaleMemberFolders(const std::string& root) {
  DIR* folder = opendir(root.c_str());
  if (folder == nullptr) return 0;
  std::size_t removed = 0;
  const std::string base = root.back() == '/' ? root : root + "/";
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    int pid = 0;
    if (!IsFolderName(name, &pid) || MemberFolderName(pid) == name) continue;
    struct stat facts;
    // Only a folder of the user's own, never through a link.
    if (lstat((base + name).c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != geteuid()) {
      continue;
    }
    RemoveTree(base + name);
    ++removed;
  }
  closedir(folder);
  return removed;
}

MemberFolder::MemberFolder(std::string root) : root_(std::move(root)) {}

MemberFolder::~MemberFolder() {
  if (!path_.empty()) RemoveTree(path_);
}

void MemberFolder::RemovePlaceOf(const std::string& copy) {
  if (path_.empty() || copy.size() <= path_.size() || copy.compare(0, path_.size(), path_) != 0) return;
  const std::size_t placeEnd = copy.find('/', path_.size());
  if (placeEnd == std::string::npos) return;
  RemoveTree(copy.substr(0, placeEnd));
}

std::string MemberFolder::NewPlace() {
  if (path_.empty()) {
    std::string root = root_.empty() ? MemberFoldersRoot() : root_;
    if (root.back() != '/') root += '/';
    const std::string name = MemberFolderName(static_cast<int>(getpid()));
    if (name.empty() || !MakePrivateFolder(root)) return "";
    const std::string path = root + name + "/";
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat facts;
    // A folder of that name that is not ours, or a link, is not used.
    if (lstat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != geteuid() ||
        (facts.st_mode & 077) != 0) {
      return "";
    }
    path_ = path;
  }
  for (;;) {
    const std::string place = path_ + std::to_string(++places_) + "/";
    if (mkdir(place.c_str(), 0700) == 0) return place;
    if (errno != EEXIST) return "";
  }
}

}  // namespace kop
