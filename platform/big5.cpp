/*
 * Upper-cases Big5 text byte by byte: ASCII letters directly, and each double-byte character by a
 * binary search for its code in the case table, whose entry replaces both bytes.
 */
#include "platform/big5.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace ztx {
namespace {

struct UpperCase {
  std::uint16_t code;
  std::uint16_t upper;
};

constexpr UpperCase kUpperCase[] = {
#include "platform/big5_case_table.inc"
};

}  // namespace

std::string WindowsUpperCase(const std::string& big5) {
  std::string out = big5;
  PathScanner scanner;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    // True only on a trail byte, so out[i - 1] is its lead byte; the lead byte itself, at 0x81 or
    // above, went through unchanged.
    if (scanner.InCharacter(c)) {
      const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(out[i - 1]) << 8 |
                                                   static_cast<unsigned char>(c));
      const auto* at = std::lower_bound(std::begin(kUpperCase), std::end(kUpperCase), code,
                                        [](const UpperCase& u, std::uint16_t v) { return u.code < v; });
      if (at != std::end(kUpperCase) && at->code == code) {
        out[i - 1] = static_cast<char>(at->upper >> 8);
        out[i] = static_cast<char>(at->upper & 0xFF);
      }
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace ztx
