// The prices by which the parse weighs copies against inserts.
#include "maker/encoder/cost_model.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/delta_decoder.h"

namespace ztx {
namespace {

DeltaParameters Sizes(std::uint32_t source, std::uint32_t output, std::uint8_t flags = 0) {
  DeltaParameters p;
  p.source_size = source;
  p.output_size = output;
  p.delta_flags = flags;
  return p;
}

// The widest number follows NumberBound as the decoder reads it.
TEST(CostModelTest, AllowedWidthFollowsTheBound) {
  struct Case {
    std::uint32_t source, output;
    std::uint8_t flags;
    int width;
  } cases[] = {
      {0, 0, 0, 1},           {255, 200, 0, 1},      {255, 200, delta_flags::kBoundCountsOutput, 2},
      {256, 0, 0, 2},         {65535, 65535, 0, 2},  {65535, 1, delta_flags::kBoundCountsOutput, 3},
      {16777215, 0, 0, 3},    {0, 16777216, 0, 4},   {0x7FFFFFFF, 0x7FFFFFFF, 0, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllowedWidth(Sizes(c.source, c.output, c.flags)), c.width) << c.source << " " << c.output;
  }
}

TEST(CostModelTest, NumbersWiderThanTheBoundDoNotFit) {
  const NumberModel two_bytes(2);
  EXPECT_TRUE(two_bytes.Fits(0));
  EXPECT_TRUE(two_bytes.Fits(0xFFFF));
  EXPECT_FALSE(two_bytes.Fits(0x10000));
  const NumberModel four_bytes(4);
  EXPECT_TRUE(four_bytes.Fits(0x7FFFFFFF));
  // A distance across a space of over 2 GiB (old and new file of 1.5 GiB).
  EXPECT_FALSE(four_bytes.Fits(0x80000000));
  EXPECT_FALSE(four_bytes.Fits(0xC0000000));
}

// Before fitting, every byte of a number costs nearly 8 bits and each flag
// bit the bound makes the decoder read most of a bit.
TEST(CostModelTest, UnfittedPricesGrowWithTheBytesANumberNeeds) {
  const NumberModel model(4);
  EXPECT_LT(model.Price(1, false), model.Price(300, false));
  EXPECT_LT(model.Price(300, false), model.Price(70000, false));
  EXPECT_LT(model.Price(70000, false), model.Price(1 << 25, false));
  EXPECT_NEAR(model.Price(1 << 25, false) - model.Price(1, false), 3 * 7.6 + 2 * 0.7, 1e-9);
}

// Fitted prices follow the frequencies: a value that comes often is cheap,
// one never seen is dear but not impossible, and the sign of a command's
// first number (copy or insert) costs what the share of its kind says.
TEST(CostModelTest, FittedPricesFollowTheFrequencies) {
  std::vector<DeltaCommand> commands;
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) {
    commands.push_back(DeltaCommand::Insert(std::string(1 + rng() % 3, 'x'), {true}));
    commands.push_back(DeltaCommand::Copy(40, i % 10 == 0 ? 100000 + static_cast<std::int32_t>(rng() % 1000) : 2));
  }
  commands.push_back(DeltaCommand::Copy(7, -5));
  Prices prices(3);
  FitNumbers(commands, Sizes(1 << 20, 1 << 20), &prices);
  EXPECT_LT(prices.copy_distance.Price(2, false), 2.0);
  EXPECT_GT(prices.copy_distance.Price(3, false), 8.0);
  EXPECT_GT(prices.copy_distance.Price(100500, false), prices.copy_distance.Price(2, false) + 16);
  EXPECT_LT(prices.copy_length.Price(40, false), prices.copy_length.Price(39, false));
  EXPECT_LT(prices.copy_distance.Price(5, true), 64.0);
  EXPECT_GT(prices.copy_distance.Price(2, true), prices.copy_distance.Price(2, false));
  for (std::uint64_t v : {0u, 1u, 255u, 256u, 70000u}) {
    EXPECT_GT(prices.insert_length.Price(v, true), 0.0) << v;
  }
}

// What the prices give a list of commands: every number once, every insert
// byte at the price of its chunk's mode and its place in a run of zeros.
TEST(CostModelTest, PricedBitsCountEveryPiece) {
  Prices prices(1);
  prices.plain_byte = 5;
  prices.zero_starting_run = 3;
  prices.zero_in_run = 0.5;
  prices.nonzero_difference = 7;
  prices.mode_bit = 1;
  DeltaParameters p = Sizes(100, 100);
  p.insert_block_size = 4;
  // Chunks of 4 and 4: plain "abcd", then added 0 0 9 0.
  const std::vector<DeltaCommand> commands = {
      DeltaCommand::Copy(3, 1),
      DeltaCommand::Insert(std::string("abcd\0\0\x09\0", 8), {true, false}),
  };
  const PricedBits bits = PriceCommands(commands, p, prices);
  EXPECT_DOUBLE_EQ(bits.inserts, 2 * 1 + 4 * 5 + (3 + 0.5 + 7 + 3));
  EXPECT_DOUBLE_EQ(bits.numbers, prices.copy_length.Price(3, false) + prices.copy_distance.Price(1, false) +
                                     prices.insert_length.Price(8, true));
}

}  // namespace
}  // namespace ztx
