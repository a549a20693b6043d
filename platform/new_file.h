// A file written anew from bytes that come from elsewhere (the content of
// an archive's member, piece by piece): never over something that is there
// unless asked to replace it, never through a link, and never left half
// written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kop {

class NewFile {
 public:
  // Creates the regular file `path`, which must not exist: an entry of any
  // kind there, a link included (never followed), fails it with EEXIST.
  // Mode 0666 less the process's umask. nullptr, with the errno in *error,
  // when it cannot be created.
  static std::unique_ptr<NewFile> Create(const std::string& path, int* error);
  // Writes into a fresh file beside `path` (named after it, with
  // ".kopsou-tmp-" and six characters), which Finish renames onto `path`:
  // a file there is replaced whole, or, on any failure, left as it was.
  static std::unique_ptr<NewFile> Replacing(const std::string& path, int* error);

  ~NewFile();  // removes the file unless Finish succeeded
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Appends `bytes`; false (Error() tells why) when the write fails.
  bool Write(std::string_view bytes);
  // Gives the file `modifiedSeconds` (since the epoch, UTC) as its time of
  // last modification and access, writes it to the disk and closes it (and
  // renames it onto its target, for Replacing). False when any of that
  // fails: the file is then removed, Error() tells why.
  bool Finish(std::int64_t modifiedSeconds);
  // The errno of the failure; 0 while nothing failed.
  int Error() const { return error_; }
  // Where the bytes are being written: the target itself, or the
  // temporary file beside it.
  const std::string& WrittenPath() const { return written_; }

 private:
  NewFile(int fd, std::string written, std::string target);
  void Discard();

  int fd_;
  std::string written_;
  std::string target_;  // empty when written_ is the target
  int error_ = 0;
  bool finished_ = false;
  bool discarded_ = false;
};

}  // namespace kop
