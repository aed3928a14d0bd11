// How many bytes two places have in common from their starts: match lengths
// are counted at every position a search visits, so eight bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace ztx {

static_assert(std::endian::native == std::endian::little, "CommonPrefix reads the first byte as the lowest");

// How many of the first `limit` bytes at a and b are equal.
inline std::int64_t CommonPrefix(const char* a, const char* b, std::int64_t limit) {
  std::int64_t i = 0;
  for (; i + 8 <= limit; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + std::countr_zero(x ^ y) / 8;  // little-endian: the first byte is the lowest
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

}  // namespace ztx
