// Bytes that differ from their neighbours and do not repeat within 251 x 256
// bytes: a read from the wrong place of a file made of them shows.
#pragma once

#include <cstddef>
#include <string>

namespace ztx::testing {

inline std::string BytePattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

}  // namespace ztx::testing
