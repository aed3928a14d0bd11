// How the copies a parse chose become commands: which insert chunks are
// added to the bytes of the alignment and which go plain.
#include "maker/encoder/cover_parse.h"

#include <gtest/gtest.h>

#include <random>

namespace ztx {
namespace {

// Prices under which every chunk would be added: plain bytes dear,
// differences cheap (as for machine code whose differences are mostly zero).
Prices AddingPrices() {
  Prices prices;
  prices.plain_byte = 8;
  prices.nonzero_difference = 4;
  return prices;
}

// The plain bytes of an insert of `noise` bytes, each unrelated to the old
// bytes it would be added to, between two copies.
size_t PlainBytes(size_t noise) {
  std::mt19937 rng(9);
  std::string from(20000 + noise, '\0'), to;
  for (char& c : from) c = static_cast<char>(rng());
  to = from.substr(0, 10000);
  for (size_t i = 0; i < noise; ++i) to += static_cast<char>(from[10000 + i] ^ (1 + rng() % 255));
  to += from.substr(10000 + noise, 10000);
  const Space s{from, to};
  DeltaParameters p;
  p.source_size = static_cast<std::uint32_t>(from.size());
  p.output_size = static_cast<std::uint32_t>(to.size());
  p.insert_block_size = 32;
  const Index n = static_cast<Index>(noise);
  const std::vector<CopyOp> copies = {{0, 0, 10000}, {10000 + n, 10000 + n, 10000}};
  size_t plain = 0;
  for (const DeltaCommand& c : LowerCopies(s, copies, AddingPrices(), p, {0, static_cast<Index>(to.size())})) {
    if (c.kind != DeltaCommand::Kind::kInsert) continue;
    for (bool chunk_plain : c.chunk_plain) plain += chunk_plain ? 32 : 0;
  }
  return plain;
}

// A long stretch of differences that are all noise goes plain whatever the
// prices; a short one follows them (regular tables differ everywhere too).
TEST(LowerCopiesTest, LongNoiseGoesPlain) {
  EXPECT_EQ(PlainBytes(8192), 8192u);
  EXPECT_EQ(PlainBytes(1024), 0u);
}

}  // namespace
}  // namespace ztx
