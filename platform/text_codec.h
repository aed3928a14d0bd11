// Conversion between the Big5 texts inside ztx and UTF-8 at its edges (console
// output, author input).
#pragma once

#include <cstdint>
#include <string>

namespace ztx {

// Big5 (code page 950) to UTF-8. Bytes that are no Big5 character become U+FFFD.
std::string Big5ToUtf8(const std::string& big5);

// UTF-8 to Big5. False when the text has a character that Big5 cannot hold.
bool Utf8ToBig5(const std::string& utf8, std::string* big5);

// True when `text` is well-formed UTF-8 (no stray continuation byte, no
// overlong form, no surrogate, nothing past U+10FFFF).
inline bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    std::uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t >> 6) != 2) return false;
      c = (c << 6) | (t & 0x3F);
    }
    static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace ztx
