// Test support: a temporary folder tree built from relative paths, removed
// when the test ends. Every test that makes a tree of files uses it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kopsou-test-XXXXXX").string();
    // Without a root every path below would name a folder of the system.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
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
  void File(const std::string& relative, const std::string& content = "") const {
    const std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void Link(const std::string& relative, const std::string& target) const {
    symlink(target.c_str(), Path(relative).c_str());
  }
  void Fifo(const std::string& relative) const { mkfifo(Path(relative).c_str(), 0644); }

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
  std::string root_;
};
