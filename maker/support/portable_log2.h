// log2 computed the same to the last bit on every system. The C libraries'
// own differ in their last bits (glibc's and mingw-w64's do), and a price that
// differs by one bit can turn a tie in the parse: patches made on Linux and on
// Windows must be the same bytes. Only frexp, which is exact, and the basic
// operations, which IEEE 754 rounds alike everywhere, are used.
#pragma once

#include <cmath>

namespace ztx {

// For a finite x > 0; within a few units in the last place of the true value.
inline double PortableLog2(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // x = m * 2^exponent, m in [0.5, 1)
  // m in [sqrt(1/2), sqrt(2)), where the series below converges fast.
  if (m < 0.70710678118654752440) {
    m *= 2;
    --exponent;
  }
  // ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...) with s = (m-1)/(m+1),
  // |s| < 0.172: 13 terms leave an error below 2^-60.
  const double s = (m - 1) / (m + 1), s2 = s * s;
  double sum = 0;
  for (int k = 25; k >= 3; k -= 2) sum = (sum + 1.0 / k) * s2;
  const double ln_m = 2 * s * (1 + sum);
  constexpr double kLog2E = 1.44269504088896340736;  // 1 / ln 2
  return exponent + ln_m * kLog2E;
}

}  // namespace ztx
