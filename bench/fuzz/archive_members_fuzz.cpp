// libFuzzer target: a file read as an archive by the reader's archive code,
// members of archives inside it too. Every other member's content is asked
// for, and every member's document copy, so that each path through the
// reading (streamed, held in memory, nested, passed over) is taken; inputs
// of an odd length have their small members handed over whole as well.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "documents/archive_members.h"

namespace {

class Sink : public kop::ArchiveMemberSink {
 public:
  explicit Sink(bool smallWhole) : smallWhole_(smallWhole) {}
  kop::MemberWish Member(const kop::ArchiveMember& member) override {
    sum_ += member.path.size() + member.sizeBytes;
    return {++members_ % 2 == 0, true};
  }
  bool Content(const char* bytes, std::size_t sizeBytes) override {
    // Every byte handed over is touched, for the sanitizers to see.
    for (std::size_t i = 0; i < sizeBytes; ++i) sum_ += static_cast<unsigned char>(bytes[i]);
    return true;
  }
  void MemberEnd(bool whole) override { sum_ += whole ? 1 : 0; }
  void Document(const char* bytes, std::size_t sizeBytes, kop::DocumentFormat) override {
    if (bytes == nullptr) return;
    for (std::size_t i = 0; i < sizeBytes; i += 4096) sum_ += static_cast<unsigned char>(bytes[i]);
    if (sizeBytes > 0) sum_ += static_cast<unsigned char>(bytes[sizeBytes - 1]);
  }
  std::size_t SmallMemberBytes() const override { return smallWhole_ ? kop::kMaxSmallMemberBytes : 0; }
  void SmallMember(const kop::ArchiveMember& member, const char* bytes, std::size_t sizeBytes,
                   bool whole) override {
    sum_ += member.path.size() + member.sizeBytes + (whole ? 1 : 0);
    (void)Content(bytes, sizeBytes);
  }
  std::uint64_t Sum() const { return sum_; }

 private:
  bool smallWhole_;
  std::uint64_t members_ = 0;
  std::uint64_t sum_ = 0;
};

int Scratch() {
  static const int fd = memfd_create("archive-fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = Scratch();
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) return 0;
    done += static_cast<std::size_t>(wrote);
  }
  // Smaller bounds than a search uses keep each run short; the code that
  // enforces them is the same.
  kop::ArchiveBounds bounds;
  bounds.members = 2000;
  bounds.expandedBytes = 48u << 20;
  bounds.ratioFloorBytes = 4u << 20;
  Sink sink(size % 2 == 1);
  (void)kop::ReadArchiveMembers(fd, sink, bounds);
  static volatile std::uint64_t keep;
  keep = sink.Sum();
  return 0;
}
