// The system-wide name of a folder lock: a fixed prefix and a 96-bit hash of
// the folder's key, so that any key, however long, gives a short name of
// letters and digits that every system takes for a named object.
#pragma once

#include <cstdint>
#include <string>

namespace ztx {

inline std::string LockName(const std::string& key) {
  // FNV-1a, 64 bits, and a second 32-bit FNV-1a from another start: two
  // folders sharing a name would only make one apply wait for the other.
  std::uint64_t a = 0xcbf29ce484222325ull;
  std::uint32_t b = 0x811c9dc5u ^ 0x5a5a5a5au;
  for (unsigned char c : key) {
    a = (a ^ c) * 0x100000001b3ull;
    b = (b ^ c) * 0x01000193u;
  }
  // Hex digits by hand: the printf family would double the applier's size.
  static const char kHex[] = "0123456789abcdef";
  std::string name = "ztx-apply-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(a >> shift) & 0xF];
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(b >> shift) & 0xF];
  return name;
}

}  // namespace ztx
