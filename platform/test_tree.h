// Test support: a temporary folder tree built from relative paths, removed
// when the test ends. Every test that makes a tree of files uses it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TempTree {
 public:
  TempTree() : TempTree(std::filesystem::temp_directory_path().string()) {}
  // A tree in `parent`, for a test whose files must lie on the file system
  // of that folder.
  explicit TempTree(const std::string& parent) : root_(MakeRoot(parent)) {
    // Without a root every path below would name a folder of the system.
    if (root_.empty()) std::abort();
  }
  // A tree in `parent`, or nullptr when none can be made there (no such
  // folder, not writable): for a test that is skipped without it.
  static std::unique_ptr<TempTree> TryIn(const std::string& parent) {
    std::string root = MakeRoot(parent);
    if (root.empty()) return nullptr;
    return std::unique_ptr<TempTree>(new TempTree(Made{}, std::move(root)));
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  void Folder(const std::string& relative) const { std::filesystem::create_directories(Path(relative)); }
  // Writes the file, and the folders above it, and returns its path.
  std::string File(const std::string& relative, const std::string& content = "") const {
    const std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  void Link(const std::string& relative, const std::string& target) const {
    symlink(target.c_str(), Path(relative).c_str());
  }
  void Fifo(const std::string& relative) const { mkfifo(Path(relative).c_str(), 0644); }
  // A file of `sizeBytes` that holds each piece's bytes at its offset and
  // zeros elsewhere; the zeros that fill whole blocks stay holes where the
  // file system keeps holes. False when it cannot be made.
  bool SparseFile(const std::string& relative, std::uint64_t sizeBytes,
                  const std::vector<std::pair<std::uint64_t, std::string>>& pieces) const {
    const int fd = open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = ftruncate(fd, static_cast<off_t>(sizeBytes)) == 0;
    for (const auto& [offset, bytes] : pieces) {
      written = written && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                               static_cast<ssize_t>(bytes.size());
    }
    return close(fd) == 0 && written;
  }
  // True when the file system reports the byte at `offset` of `relative`
  // as lying in a hole.
  bool HoleAt(const std::string& relative, std::uint64_t offset) const {
    const int fd = open(Path(relative).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t hole = lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
    close(fd);
    return hole >= 0 && static_cast<std::uint64_t>(hole) == offset;
  }

  // The content of a file; nullopt when there is none, so that a missing
  // file never passes for an empty one.
  std::optional<std::string> Read(const std::string& relative) const { return ReadPath(Path(relative)); }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(Path(relative)));
  }

  static std::optional<std::string> ReadPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  struct Made {};
  TempTree(Made, std::string root) : root_(std::move(root)) {}
  // A new folder in `parent`; empty when it cannot be made.
  static std::string MakeRoot(const std::string& parent) {
    std::string pattern = parent + "/kopsou-test-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }

  std::string root_;
};
