// The private folder where copies of archive members are put for the
// desktop to open: one per running program, below a root of the user's
// own ($XDG_RUNTIME_DIR/kopsou-members/, else kopsou's folder in the
// user's cache folder, "members/"), each 0700 and named after its process
// ("PID-START", START the process's start in clock ticks since boot, so
// that a process id used again by another process does not keep a folder
// alive). A program's folder is removed when it ends; one left behind by a
// program that ended without removing it is removed at the next start of
// any of them, never that of a program that still runs.
#pragma once

#include <cstddef>
#include <string>

namespace kop {

// The root of the folders, ending with "/".
std::string MemberFoldersRoot();

// The name of the folder of the process `pid` as it runs now; "" when no
// such process runs.
std::string MemberFolderName(int pid);

// Removes, below `root`, the folders of processes that no longer run (and
// their contents), leaving every other entry alone; how many it removed.
std::size_t RemoveStaleMemberFolders(const std::string& root = MemberFoldersRoot());

class MemberFolder {
 public:
  // Nothing is made until it is first needed. `root` for a test.
  explicit MemberFolder(std::string root = "");
  // Removes the folder with everything in it, when it was made.
  ~MemberFolder();
  MemberFolder(const MemberFolder&) = delete;
  MemberFolder& operator=(const MemberFolder&) = delete;

  // A new empty folder of its own inside this process's folder (made 0700,
  // with the root, when missing), for one copy to keep its own name beside
  // others of the same name; its path ending with "/", or "" when it
  // cannot be made.
  std::string NewPlace();
  // Removes the place that holds `copy` (a path in a place NewPlace gave)
  // with everything in it; nothing outside this process's folder.
  void RemovePlaceOf(const std::string& copy);
  // This process's folder, ending with "/": "" until NewPlace made it.
  const std::string& Path() const { return path_; }

 private:
  std::string root_;
  std::string path_;
  unsigned long places_ = 0;
};

}  // namespace kop
