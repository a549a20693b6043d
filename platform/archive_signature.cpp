#include "platform/archive_signature.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace kop {
namespace {

bool At(const char* bytes, std::size_t sizeBytes, std::size_t offset, std::string_view mark) {
  return sizeBytes >= offset + mark.size() && std::memcmp(bytes + offset, mark.data(), mark.size()) == 0;
}

}  // namespace

bool HasArchiveSignature(const char* bytes, std::size_t sizeBytes) {
  using namespace std::string_view_literals;
  static constexpr std::string_view kStarts[] = {
      "PK\x03\x04"sv,                // zip
      "PK\x05\x06"sv,                // zip without members
      "PK\x07\x08PK\x03\x04"sv,      // zip written for spanning, in one piece
      "7z\xBC\xAF\x27\x1C"sv,        // 7z
      "Rar!\x1A\x07"sv,              // rar 4 and 5
      "\x1F\x8B\x08"sv,              // gzip (deflate, its one method)
      "\xFD\x37\x7A\x58\x5A\x00"sv,  // xz
      "\x28\xB5\x2F\xFD"sv,          // zstd
      "\x04\x22\x4D\x18"sv,          // lz4
      "\x1F\x9D"sv,                  // compress
      "070707"sv,                    // cpio, portable
      "070701"sv,                    // cpio, new portable
      "070702"sv,                    // cpio, new portable with checksums
      "\xC7\x71"sv,                  // cpio, binary, little-endian
      "\x71\xC7"sv,                  // cpio, binary, big-endian
  };
  for (const std::string_view start : kStarts) {
    if (At(bytes, sizeBytes, 0, start)) return true;
  }
  // bzip2: "BZh" and the block size.
  if (At(bytes, sizeBytes, 0, "BZh") && sizeBytes > 3 && bytes[3] >= '1' && bytes[3] <= '9') return true;
  // tar: "ustar" after the first header's fields (POSIX "ustar\0", GNU "ustar ").
  if (At(bytes, sizeBytes, 257, "ustar")) return true;
  // ISO 9660: the first volume descriptor after 16 sectors of system area.
  return At(bytes, sizeBytes, 32769, "CD001");
}

bool MayBeDiscImage(const char* bytes, std::size_t sizeBytes) {
  if (sizeBytes < kShortArchiveSignatureBytes || sizeBytes >= kArchiveSignatureBytes) return false;
  return std::all_of(bytes, bytes + kShortArchiveSignatureBytes, [](char byte) { return byte == '\0'; });
}

}  // namespace kop
