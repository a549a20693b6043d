// Makes the hostile archives of bench/hostile_archives.sh, each in a folder
// of its own below DIR, beside a member or an archive that holds the
// keyword after the hostile part:
//   flat-bomb/bomb.zip       one member of 4 GiB of zeros, deflated (4 MiB),
//                            then a member holding the keyword;
//   nested-bomb/bomb.zip     8 zips of 8 zips of a member of 64 MiB of zeros
//                            (4 GiB in all from about 4 MiB);
//   overlapping/bomb.zip     1 000 central directory entries, every one
//                            naming the same 64 MiB of zeros (64 GiB from
//                            64 KiB);
//   million/entries.zip      1 000 000 empty entries (zip64), then a member
//                            holding the keyword;
//   deep/nest.zip            zips nested 10 deep, the keyword in the last;
//   huge-tar/huge.tar        one member declaring 100 GB, stored sparse
//                            (holes), then its end.
//
//   kopsou_make_hostile_archives DIR
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "documents/test_documents.h"

namespace fs = std::filesystem;
using kop::bench::WriteWholeFile;
using kop::test::ArchiveKind;
using kop::test::Parts;

namespace {

constexpr const char* kKeyword = "Zephyrquondamvault";

void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// `bytes` zeros deflated (raw deflate), with their CRC-32.
std::string DeflatedZeros(std::uint64_t bytes, std::uint32_t* crc) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflate");
  std::vector<unsigned char> zeros(1 << 20, 0), out(1 << 20);
  std::string deflated;
  uLong sum = crc32(0, nullptr, 0);
  for (std::uint64_t left = bytes;;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    sum = crc32(sum, zeros.data(), static_cast<uInt>(piece));
    left -= piece;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(piece);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      deflated.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&z);
  *crc = static_cast<std::uint32_t>(sum);
  return deflated;
}

// A zip written by hand: each entry's local header and data, then a central
// directory of `directory` entries (each naming one of the local entries).
struct Entry {
  std::string name;
  std::string data;  // as stored
  std::uint32_t crc;
  std::uint64_t size;    // expanded
  std::uint16_t method;  // 0 stored, 8 deflated
  std::uint32_t offset = 0;
};

std::string HandZip(std::vector<Entry>& entries,
                    const std::vector<std::pair<std::string, std::size_t>>& directory) {
  std::string out;
  for (Entry& e : entries) {
    e.offset = static_cast<std::uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, e.method);
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, e.crc);
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(e.size, 0xFFFFFFFFu)));
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += e.data;
  }
  const std::uint32_t start = static_cast<std::uint32_t>(out.size());
  for (const auto& [name, index] : directory) {
    const Entry& e = entries[index];
    Put32(out, 0x02014b50);
    Put16(out, 20);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, e.method);
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, e.crc);
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(e.size, 0xFFFFFFFFu)));
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);
    Put32(out, e.offset);
    out += name;
  }
  const std::uint32_t size = static_cast<std::uint32_t>(out.size()) - start;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(directory.size()));
  Put16(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, size);
  Put32(out, start);
  Put16(out, 0);
  return out;
}

Entry ZerosEntry(const std::string& name, std::uint64_t bytes) {
  Entry e{name, "", 0, bytes, 8};
  e.data = DeflatedZeros(bytes, &e.crc);
  return e;
}

Entry TextEntry(const std::string& name, const std::string& text) {
  Entry e{name, text, 0, text.size(), 0};
  e.crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()),
                                           static_cast<uInt>(text.size())));
  return e;
}

std::string KeywordText() { return std::string("the hit after the hostile part: ") + kKeyword + "\n"; }

// A ustar header for `name` declaring `size` bytes, the size in base 256
// (as GNU tar writes sizes past 8 GiB).
std::string TarHeader(const std::string& name, std::uint64_t size) {
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), name.size());
  std::memcpy(&h[100], "0000644", 7);
  std::memcpy(&h[108], "0000000", 7);
  std::memcpy(&h[116], "0000000", 7);
  h[124] = static_cast<char>(0x80);
  for (int i = 0; i < 8; ++i) h[135 - i] = static_cast<char>(size >> (8 * i) & 0xFF);
  std::memcpy(&h[136], "00000000000", 11);
  h[156] = '0';
  std::memcpy(&h[257],
              "ustar\0"
              "00",
              8);
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(&h[148], 8, "%06o", sum);
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kopsou_make_hostile_archives DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  try {
    const auto write = [&](const std::string& relative, const std::string& bytes) {
      fs::create_directories((dir / relative).parent_path());
      WriteWholeFile(dir / relative, bytes);
      std::printf("%s: %zu bytes\n", relative.c_str(), bytes.size());
    };
    {
      std::vector<Entry> entries = {ZerosEntry("zeros.txt", 0xFFFF0000u),
                                    TextEntry("after.txt", KeywordText())};
      write("flat-bomb/bomb.zip", HandZip(entries, {{"zeros.txt", 0}, {"after.txt", 1}}));
    }
    {
      std::vector<Entry> inner = {ZerosEntry("zeros.txt", 64u << 20)};
      const std::string innerZip = HandZip(inner, {{"zeros.txt", 0}});
      Parts middle, outer;
      for (int i = 0; i < 8; ++i) middle.emplace_back("inner-" + std::to_string(i) + ".zip", innerZip);
      const std::string middleZip = kop::test::MadeArchive(ArchiveKind::kZip, middle);
      for (int i = 0; i < 8; ++i) outer.emplace_back("middle-" + std::to_string(i) + ".zip", middleZip);
      outer.emplace_back("after.txt", KeywordText());
      write("nested-bomb/bomb.zip", kop::test::MadeArchive(ArchiveKind::kZip, outer));
    }
    {
      std::vector<Entry> entries = {ZerosEntry("m.txt", 64u << 20), TextEntry("after.txt", KeywordText())};
      std::vector<std::pair<std::string, std::size_t>> directory;
      for (int i = 0; i < 1000; ++i) directory.emplace_back("m" + std::to_string(i) + ".txt", 0);
      directory.emplace_back("after.txt", 1);
      write("overlapping/bomb.zip", HandZip(entries, directory));
    }
    {
      std::ostringstream zip;
      kop::test::StoredArchiveShape shape;
      shape.emptyEntries = 1000000;
      shape.zip64 = true;
      kop::test::WriteStoredArchive(zip, {{"first.txt", KeywordText()}}, shape);
      write("million/entries.zip", zip.str());
    }
    {
      std::string bytes = KeywordText();
      std::string name = "last.txt";
      for (int depth = 10; depth >= 1; --depth) {
        bytes = kop::test::MadeArchive(ArchiveKind::kZip, {{name, bytes}});
        name = "level-" + std::to_string(depth) + ".zip";
      }
      write("deep/nest.zip", bytes);
    }
    {
      const std::uint64_t declared = 100000000000ull;
      fs::create_directories(dir / "huge-tar");
      const fs::path path = dir / "huge-tar" / "huge.tar";
      WriteWholeFile(path, TarHeader("huge.txt", declared));
      // The declared bytes as holes, then the two blocks of the end.
      fs::resize_file(path, 512 + declared + 1024);
      std::printf("huge-tar/huge.tar: %llu bytes (sparse)\n",
                  static_cast<unsigned long long>(fs::file_size(path)));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kopsou_make_hostile_archives: %s\n", e.what());
    return 1;
  }
  return 0;
}
