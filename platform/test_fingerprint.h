// Test support: the fingerprint a coverage record carries for a cache file,
// made here apart from the program so that a test checks the program's own
// against it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The size of `bytes`, a blank, and their FNV-1a 64 hash in hex.
inline std::string Fingerprint(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%zu %016llx", bytes.size(), static_cast<unsigned long long>(hash));
  return text;
}
