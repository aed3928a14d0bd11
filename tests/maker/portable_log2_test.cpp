#include "maker/support/portable_log2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ztx {
namespace {

std::uint64_t Bits(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Ratios of counts, as the cost model takes their logarithms.
double Ratio(std::uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return (static_cast<double>(state >> 40) + 0.5) / (static_cast<double>((state >> 8) & 0xFFFF) + 0.05);
}

TEST(PortableLog2Test, ExactAtPowersOfTwo) {
  for (int e = -60; e <= 60; ++e) EXPECT_EQ(PortableLog2(std::ldexp(1.0, e)), e);
}

TEST(PortableLog2Test, WithinAFewUnitsOfTheLibrarys) {
  std::uint64_t state = 1;
  for (int i = 0; i < 200000; ++i) {
    const double x = Ratio(state);
    EXPECT_NEAR(PortableLog2(x), std::log2(x), 4e-15 * std::max(1.0, std::abs(std::log2(x)))) << x;
  }
}

// The same bits on every system: this checksum is Linux's, and the Windows
// build's suite, run under Wine, must come to it too.
TEST(PortableLog2Test, TheSameBitsOnEverySystem) {
  std::uint64_t state = 23, hash = 1469598103934665603ull;
  for (int i = 0; i < 100000; ++i) hash = (hash ^ Bits(PortableLog2(Ratio(state)))) * 1099511628211ull;
  EXPECT_EQ(hash, 14141605950161949198ull);
}

}  // namespace
}  // namespace ztx
