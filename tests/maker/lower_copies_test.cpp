// How the copies a parse chose become commands: which insert chunks are
// added to the bytes of the alignment and which go plain.
#include "maker/encoder/cover_parse.h"

#include <gtest/gtest.h>

#include "engine/cover_decoder.h"
#include "maker/format/cover_writer.h"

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

// A part of a file lowered on its own adds its first bytes, before any copy,
// to the old bytes at their own place; its covers say the same, so that the
// part's streams weigh what the commands make.
TEST(LowerCopiesTest, APartsCoversAreWhereItsCommandsAdd) {
  std::mt19937 rng(4);
  std::string from(4096, '\0');
  for (char& c : from) c = static_cast<char>(rng());
  std::string to = from;
  to[1100] = static_cast<char>(to[1100] + 1);  // an edit in the part's first chunk
  to.replace(1120, 200, from, 3000, 200);      // then bytes from elsewhere
  const Space s{from, to};
  DeltaParameters p;
  p.source_size = p.output_size = 4096;
  p.insert_block_size = 32;
  const std::vector<CopyOp> copies = {{1120, 3000, 200}};
  const std::vector<DeltaCommand> commands = LowerCopies(s, copies, AddingPrices(), p, {1088, 1320});
  ASSERT_FALSE(commands.empty());
  ASSERT_EQ(commands[0].kind, DeltaCommand::Kind::kInsert);
  ASSERT_FALSE(commands[0].chunk_plain[0]);
  const std::vector<Cover> covers = CoversOf(p, commands, 1088);
  ASSERT_GE(covers.size(), 2u);
  EXPECT_EQ(covers[0].new_position, 1088u);
  EXPECT_EQ(covers[0].address, 1088u);
  EXPECT_EQ(covers[0].length, 32u);
  EXPECT_EQ(covers[1].new_position, 1120u);
  EXPECT_EQ(covers[1].address, 3000u);
  // The part's streams hold the one edit as its only non-zero difference.
  const auto streams = WriteCoverStreamsOfPart(from, to, covers, kShortestZeroRun, 1088, 1320);
  EXPECT_EQ(streams[kDifferenceBytes], std::string(1, '\1'));
}

}  // namespace
}  // namespace ztx
