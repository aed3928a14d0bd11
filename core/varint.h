// LEB128 varints, as ztx's own codings write their numbers (docs/patch-format.md):
// 7 bits a byte, least significant first, the high bit set on every byte but
// the last, at most 32 bits; a signed one holds zigzag (0, -1, 1, -2 ... as
// 0, 1, 2, 3 ...).
#pragma once

#include <cstdint>
#include <string>

namespace ztx {

// Reads one varint, each byte from `next_byte(&byte)`. False when a byte is
// missing or the value passes 32 bits.
template <typename NextByte>
bool ReadVarint(NextByte&& next_byte, std::uint32_t* value) {
  std::uint32_t v = 0;
  for (int shift = 0;; shift += 7) {
    std::uint8_t byte = 0;
    if (!next_byte(&byte)) return false;
    if (shift == 28 && byte > 0x0F) return false;  // beyond 32 bits
    v |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  *value = v;
  return true;
}

inline std::int64_t Unzigzag(std::uint32_t v) {
  return (v & 1) ? -static_cast<std::int64_t>(v >> 1) - 1 : static_cast<std::int64_t>(v >> 1);
}

inline std::uint32_t Zigzag(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}

inline void AppendVarint(std::string& out, std::uint32_t v) {
  while (v >= 0x80) {
    out += static_cast<char>(0x80 | (v & 0x7F));
    v >>= 7;
  }
  out += static_cast<char>(v);
}

}  // namespace ztx
