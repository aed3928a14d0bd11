// Little-endian numbers of the formats ztx reads (the LZMA header, a Windows
// image's headers and addresses), `bytes` of them at `p`, at most 8.
#pragma once

#include <cstdint>

namespace ztx {

inline std::uint64_t LittleEndian(const std::uint8_t* p, unsigned bytes) {
  std::uint64_t v = 0;
  for (unsigned i = bytes; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

}  // namespace ztx
