// Archives told by their first bytes: the signatures of the formats and
// compressions the document reader reads (documents/archive_members.h), so
// that a file or a member is taken for an archive whatever its name, at the
// cost of looking at bytes already read.
#pragma once

#include <cstddef>

namespace kop {

// The bytes from a file's start that ArchiveSignature looks at at most (an
// ISO 9660 image names itself at byte 32769); most signatures lie in the
// first kShortArchiveSignatureBytes.
constexpr std::size_t kArchiveSignatureBytes = 32774;
constexpr std::size_t kShortArchiveSignatureBytes = 512;

// True when `bytes`, the first `sizeBytes` bytes of a file (or all of it),
// begin like an archive the reader reads: zip (also an empty one), 7z, rar
// (4 and 5), a tar with the ustar mark, cpio (portable and binary), an ISO
// 9660 image (only when 32774 bytes or more are given), and the compressed
// streams gzip, bzip2, xz, zstd, lz4 and compress. A raw LZMA stream and a
// tar of the oldest kind, without the ustar mark, have no signature to tell
// and are not recognised.
bool HasArchiveSignature(const char* bytes, std::size_t sizeBytes);

// True when the first kShortArchiveSignatureBytes of `bytes` are all zero
// bytes and more may follow: only the bytes up to kArchiveSignatureBytes can
// tell whether an ISO 9660 image begins so.
bool MayBeDiscImage(const char* bytes, std::size_t sizeBytes);

}  // namespace kop
