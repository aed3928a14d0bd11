/*
 * Tests the cover decoder against a source file on disk: streams are written by hand or by the
 * cover writer, decoded through the shared delta runner, and the output file, result code, length
 * and CRC are checked. CoverTest::Decode writes the source, clears the previous output, runs the
 * decoder and closes both handles before reading the output back, so one test can decode several
 * times in one temp folder. Parameterized damage cases expect a given message and an output no
 * longer than the size given. Two round trips compare against the general delta decoder's output
 * and against random covers built with a model of what they produce.
 */
#include "engine/cover_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "core/crc32.h"
#include "maker/format/cover_writer.h"
#include "tests/support/delta_runner.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

using Streams = std::array<std::string, kStreamCount>;

// Takes two hex digits every three characters, so any one separator works; a trailing lone digit
// is dropped because i + 1 must stay below the size. Example: "0D 7A" gives 0x0D at i = 0, 0x7A at
// i = 3, and stops at i = 6.
std::string Hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Only the size and the cover-coding flag are set; the tail period and insert block size stay as
// SourceVersion constructs them, and the damage cases change them through With to test their
// rejection.
SourceVersion Covered(std::uint32_t source_size) {
  SourceVersion v;
  v.size = source_size;
  v.delta_flags = delta_flags::kCoverCoding;
  return v;
}

// Answers each cancel query with the current value of cancel, which ACancelStopsTheRebuild sets
// before decoding.
class CancellingUi : public UiHooks {
 public:
  bool CancelRequested() override { return cancel; }
  bool cancel = false;
};

// The decoder's result together with the bytes the output file held after the run.
struct Decoded {
  DeltaResult result;
  std::string output;
};

class CoverTest : public ::testing::Test {
 protected:
  // ApplyCoverDelta is the default; TheFormatsCommandsAsCovers passes ApplyDelta to get a
  // reference output from the same helper.
  Decoded Decode(const std::string& source, const Streams& streams, const SourceVersion& v,
                 std::uint32_t output_size, testing::DeltaDecoderFunction decode = ApplyCoverDelta) {
    dir_.Write("source", source);
    // Removes the output of an earlier call in the same test so each run starts without it.
    std::filesystem::remove(dir_.path() / "output");
    ScopedFile in(files_, files_.OpenForRead(dir_ / "source"));
    ScopedFile out(files_, files_.CreateNewFile(dir_ / "output"));
    const testing::StreamRun run =
        testing::RunDelta(files_, in.get(), out.get(), streams, v, output_size, ui_, decode);
    // Both handles are released before the output is read back, so the read happens only after the
    // file is closed.
    in.Reset();
    out.Reset();
    return Decoded{run.result, dir_.Read("output")};
  }

  // Members are built in declaration order: os_ must exist before files_ takes *os_.
  std::unique_ptr<Os> os_ = MakeNativeOs();
  FileLayer files_{*os_};
  testing::TempFolder dir_;
  CancellingUi ui_;
};

// Eight bytes, matching the Covered(8) the tests pass as the source size.
const std::string kSource = "ABCDEFGH";

// The example of docs/patch-format.md: "ABCD" covered from address 0, "z"
// uncovered, "EFGI" covered from 4 with the difference 1 at its last byte,
// "BC" covered from 1, which is 7 before the end of the cover before.
const Streams kExample = {Hex("00 04 01 04 00 02"), Hex("00 00 0D"), Hex("07 01 02 00"), Hex("01"), "z"};

// Source addresses are 0 to 7, so addresses from 8 on read the output; the last check runs the
// writer backwards from the same covers to the hand-made streams.
TEST_F(CoverTest, WorkedExample) {
  const Decoded d = Decode(kSource, kExample, Covered(8), 11);
  EXPECT_EQ(d.result.result, msg::kOk);
  EXPECT_EQ(d.output, "ABCDzEFGIBC");
  EXPECT_EQ(d.result.output_length, 11u);
  EXPECT_EQ(d.result.output_crc, Crc32Update(kCrcInitial, "ABCDzEFGIBC", 11));
  EXPECT_EQ(WriteCoverStreams(kSource, "ABCDzEFGIBC", {{0, 0, 4}, {5, 4, 4}, {9, 1, 2}}), kExample);
}

// The streams of a part of the new file, which the maker weighs codings on:
// the covers clipped to it, only the uncovered bytes inside it.
TEST_F(CoverTest, StreamsOfAPartClipTheCovers) {
  // Each cover reads as new position, address, length, as in the worked example: {5, 4, 4} puts
  // "EFGI" at 5 from address 4. A part from 0 to 99 reaches past the 11 bytes, so it gives the
  // whole file's streams.
  const std::vector<Cover> covers = {{0, 0, 4}, {5, 4, 4}, {9, 1, 2}};
  EXPECT_EQ(WriteCoverStreamsOfPart(kSource, "ABCDzEFGIBC", covers, kShortestZeroRun, 0, 99), kExample);
  // "CD" from 2, "z", "E" from 4: three zero differences.
  const Streams part = {Hex("00 02 01 01"), Hex("04 00"), Hex("03 00"), "", "z"};
  // The part from 2 to 6 is bytes 2, 3, 4, 5 of the new file, "CDzE": the first cover is clipped
  // to start at 2, the second ends at 6.
  EXPECT_EQ(WriteCoverStreamsOfPart(kSource, "ABCDzEFGIBC", covers, kShortestZeroRun, 2, 6), part);
  // "EFGI" and "BD" differ at their last bytes: the zero between the two
  // differences is a run of its own, or in line a difference byte.
  const Streams apart = {Hex("00 04 00 02"), Hex("08 0D"), Hex("03 01 01 01"), Hex("01 01"), ""};
  // Bytes 5 to 11 are "EFGIBD"; the new last byte differs from the source's "C", so both clipped
  // covers carry a difference at their end.
  EXPECT_EQ(WriteCoverStreamsOfPart(kSource, "ABCDzEFGIBD", covers, kShortestZeroRun, 5, 11), apart);
  const Streams in_line = {Hex("00 04 00 02"), Hex("08 0D"), Hex("03 03"), Hex("01 00 01"), ""};
  EXPECT_EQ(WriteCoverStreamsOfPart(kSource, "ABCDzEFGIBD", covers, kLongZeroRunsOnly, 5, 11), in_line);
}

// A cover of the output's own past may overlap what it writes: one byte
// written, then a cover from it repeats it.
TEST_F(CoverTest, ACoverReadsTheOutputWrittenSoFar) {
  // 70001 bytes of 'a', then "BCDE", then "aaa": 70008 bytes.
  const std::string to = std::string(70001, 'a') + "BCDE" + std::string(3, 'a');
  // Source size 8 makes address 8 the output's first byte: the first cover starts at 1 and reads
  // from 0, so each of its 70000 bytes copies the one written just before it; the third cover
  // reads the output's start again.
  const std::vector<Cover> covers = {{1, 8, 70000}, {70001, 1, 4}, {70005, 8, 3}};
  const Decoded d = Decode(kSource, WriteCoverStreams(kSource, to, covers), Covered(8), static_cast<std::uint32_t>(to.size()));
  EXPECT_EQ(d.result.result, msg::kOk);
  EXPECT_TRUE(d.output == to);
}

// The rebuild stops at the first block written after a cancel is confirmed.
TEST_F(CoverTest, ACancelStopsTheRebuild) {
  // Set before decoding starts, so the decoder writes no byte and the output file stays empty.
  ui_.cancel = true;
  const Decoded d = Decode(kSource, kExample, Covered(8), 11);
  EXPECT_EQ(d.result.result, msg::kCancelled);
  EXPECT_EQ(d.output, "");
}

// One broken input: the streams, the version fields, the output size handed to the decoder, and
// the message the decode must end with.
struct DamageCase {
  const char* name;
  Streams streams;
  SourceVersion version;
  std::uint32_t output_size;
  MessageId expected;
};

// Lets gtest print a case by its name instead of its raw stream bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Copies v and replaces the three version fields that cover coding expects left unset.
SourceVersion With(SourceVersion v, std::uint8_t flags, std::uint16_t period, std::uint8_t block) {
  v.delta_flags = flags;
  v.tail_length_period = period;
  v.insert_block_size = block;
  return v;
}

class CoverDamageTest : public CoverTest, public ::testing::WithParamInterface<DamageCase> {};

// Whatever the message, the output must not grow past output_size, also when streams claim huge
// covers or gaps.
TEST_P(CoverDamageTest, EndsWithItsMessage) {
  const DamageCase& c = GetParam();
  const Decoded d = Decode(kSource, c.streams, c.version, c.output_size);
  EXPECT_EQ(d.result.result, c.expected);
  EXPECT_LE(d.output.size(), c.output_size) << "never more than the size it was given";
}

// Streams: placement, addresses, runs, differences, uncovered bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoverDamageTest,
    ::testing::Values(
        DamageCase{"placement_cut_in_a_varint", {Hex("00 84"), "", "", "", ""}, Covered(8), 4, msg::kPatchDamaged},
        DamageCase{"varint_beyond_32_bits", {Hex("00 FF FF FF FF 1F"), Hex("00"), "", "", ""}, Covered(8), 4,
                   msg::kPatchDamaged},
        DamageCase{"cover_of_length_0", {Hex("00 00"), Hex("00"), "", "", ""}, Covered(8), 0, msg::kPatchDamaged},
        DamageCase{"address_missing", {Hex("00 01"), "", Hex("00 01"), Hex("01"), ""}, Covered(8), 1,
                   msg::kPatchDamaged},
        DamageCase{"address_below_0", {Hex("00 01"), Hex("01"), Hex("01 00"), "", ""}, Covered(8), 1,
                   msg::kPatchDamaged},
        DamageCase{"address_past_the_output_written", {Hex("00 01"), Hex("10"), Hex("01 00"), "", ""}, Covered(8),
                   1, msg::kPatchDamaged},
        DamageCase{"address_far_beyond_everything", {Hex("00 01"), Hex("FE FF FF FF 0F"), Hex("01 00"), "", ""},
                   Covered(8), 1, msg::kPatchDamaged},
        DamageCase{"huge_gap", {Hex("FF FF FF FF 0F 01"), Hex("00"), Hex("01 00"), "", "z"}, Covered(8), 9,
                   msg::kCrcMismatch},
        DamageCase{"huge_cover", {Hex("00 FF FF FF FF 07"), Hex("00"), Hex("01 00"), "", ""}, Covered(8),
                   0x7FFFFFF0, msg::kCrcMismatch},
        DamageCase{"runs_missing", {Hex("00 02"), Hex("00"), "", "", ""}, Covered(8), 2, msg::kPatchDamaged},
        DamageCase{"runs_both_0", {Hex("00 02"), Hex("00"), Hex("00 00 02 00"), "", ""}, Covered(8), 2,
                   msg::kPatchDamaged},
        DamageCase{"run_beyond_32_bits", {Hex("00 02"), Hex("00"), Hex("00 80 80 80 80 10"), "", ""}, Covered(8), 2,
                   msg::kPatchDamaged},
        DamageCase{"differences_short", {Hex("00 02"), Hex("00"), Hex("00 02"), Hex("01"), ""}, Covered(8), 2,
                   msg::kPatchDamaged},
        DamageCase{"huge_difference_run", {Hex("00 02"), Hex("00"), Hex("00 FF FF FF FF 0F"), Hex("01 01"), ""},
                   Covered(8), 2, msg::kPatchDamaged},
        DamageCase{"uncovered_short", {Hex("02 01"), Hex("00"), Hex("01 00"), "", "z"}, Covered(8), 3,
                   msg::kPatchDamaged},
        DamageCase{"addresses_left_over", {Hex("00 01"), Hex("00 00"), Hex("01 00"), "", ""}, Covered(8), 1,
                   msg::kPatchDamaged},
        DamageCase{"runs_left_over", {Hex("00 01"), Hex("00"), Hex("01 00 01 00"), "", ""}, Covered(8), 1,
                   msg::kPatchDamaged},
        DamageCase{"run_longer_than_the_covers", {Hex("00 01"), Hex("00"), Hex("05 00"), "", ""}, Covered(8), 1,
                   msg::kPatchDamaged},
        DamageCase{"differences_left_over", {Hex("00 01"), Hex("00"), Hex("01 00"), Hex("01"), ""}, Covered(8), 1,
                   msg::kPatchDamaged},
        DamageCase{"output_beyond_its_size", kExample, Covered(8), 10, msg::kCrcMismatch},
        DamageCase{"output_short_of_its_size", kExample, Covered(8), 12, msg::kCrcMismatch},
        DamageCase{"delta_flags_beside_bit_7", kExample, With(Covered(8), 0x81, 0, 0), 11, msg::kPatchDamaged},
        DamageCase{"tail_length_period_set", kExample, With(Covered(8), 0x80, 1, 0), 11, msg::kPatchDamaged},
        DamageCase{"insert_block_size_set", kExample, With(Covered(8), 0x80, 0, 16), 11, msg::kPatchDamaged},
        DamageCase{"source_size_over_2_gib", kExample, Covered(0x80000000u), 11, msg::kPatchDamaged},
        DamageCase{"source_shorter_than_its_size", {Hex("00 01"), Hex("10"), Hex("01 00"), "", ""}, Covered(100), 1,
                   msg::kPatchDamaged}),
    [](const auto& info) { return std::string(info.param.name); });

// The format's commands as covers: a step written both ways makes the same
// bytes, tails (added or plain), insert chunks (added or plain), fillers and
// copies of the output's own past included.
TEST_F(CoverTest, TheFormatsCommandsAsCovers) {
  // Parameters and commands of the general delta format for one case; every case uses source size
  // 8.
  struct Case {
    const char* name;
    DeltaParameters p;
    std::vector<DeltaCommand> commands;
  };
  const Case cases[] = {
      {"copies_and_inserts", {8, 9, 1, 0, 16},
       {DeltaCommand::Copy(4, 0), DeltaCommand::Insert("z", {true}), DeltaCommand::Copy(4, 0)}},
      {"added_tail", {8, 8, 1, 0, 16}, {DeltaCommand::Copy(7, 0, "\x01")}},
      {"plain_tails", {8, 7, 2, delta_flags::kPlainTails, 16},
       {DeltaCommand::Copy(2, 0, "xy"), DeltaCommand::Copy(1, 3, "zz")}},
      {"added_and_plain_chunks", {8, 12, 0, 0, 4},
       {DeltaCommand::Copy(2, 0), DeltaCommand::Insert(std::string(10, '\x01'), {false, true})}},
      {"fillers_and_the_outputs_past", {8, 20, 1, 0, 16},
       {DeltaCommand::Copy(3, 5), DeltaCommand::Filler(), DeltaCommand::Copy(10, 0), DeltaCommand::Copy(7, -12)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Decodes the commands with the general decoder first; the lambda copies the four parameters
    // into the SourceVersion that decoder reads.
    const Decoded format = Decode(kSource, WriteDeltaStreams(c.p, c.commands), [&] {
      SourceVersion v;
      v.size = c.p.source_size;
      v.tail_length_period = c.p.tail_length_period;
      v.delta_flags = c.p.delta_flags;
      v.insert_block_size = c.p.insert_block_size;
      return v;
    }(), c.p.output_size, ApplyDelta);
    ASSERT_EQ(format.result.result, msg::kOk);
    // CoversOf turns the commands into covers, the cover writer encodes them against the reference
    // output, and Covered(8) drops the format's tail period, flags and block size.
    const Decoded covered = Decode(kSource, WriteCoverStreams(kSource, format.output, CoversOf(c.p, c.commands)),
                                   Covered(8), c.p.output_size);
    EXPECT_EQ(covered.result.result, msg::kOk);
    EXPECT_EQ(covered.output, format.output);
  }
}

// Random covers over the source, over the output's own past and across the
// border of the two, with differences in runs of every length, written by
// the writer with every split of the zero runs, decode to the new bytes.
TEST_F(CoverTest, RandomCoversRoundTrip) {
  // A fixed seed makes each round, and its number in a failure message, reproducible.
  std::mt19937 rng(20261213);
  for (int round = 0; round < 60; ++round) {
    // Rounds 0, 10, 20 and so on are large: sources up to 400000 bytes, outputs near 1.5 million,
    // covers up to 100000 bytes.
    const bool large = round % 10 == 0;
    std::string from(rng() % (large ? 400000 : 3000), '\0');
    // About a quarter of the bytes are random; the rest are 'a', 'b' or 'c'.
    for (char& c : from) c = static_cast<char>(rng() % 4 == 0 ? rng() : 'a' + rng() % 3);
    std::string to;
    std::vector<Cover> covers;
    const size_t target = rng() % (large ? 1500000 : 5000);
    while (to.size() < target) {
      // About one cover in three follows a gap of up to 39 uncovered random bytes.
      for (size_t gap = rng() % 3 == 0 ? rng() % 40 : 0; gap > 0; --gap) to += static_cast<char>(rng());
      const std::uint64_t space = from.size() + to.size();
      // With no source and no output yet there is nothing to cover; the loop comes back and may
      // add a gap first.
      if (space == 0) continue;
      Cover c;
      c.new_position = static_cast<std::uint32_t>(to.size());
      // The address may fall in the source, in the output so far, or near its end so that the
      // cover reads bytes it writes itself, as to grows inside the loop below.
      c.address = static_cast<std::uint32_t>(rng() % space);
      c.length = 1 + rng() % (large ? 100000 : 300);
      for (std::uint32_t i = 0; i < c.length; ++i) {
        const std::uint64_t a = std::uint64_t{c.address} + i;
        const auto old = static_cast<char>(a < from.size() ? from[a] : to[a - from.size()]);
        const bool differs = rng() % 16 == 0;
        // Adding 1 to 255 wraps within a byte, so a byte marked as differing never equals the old
        // one.
        to += static_cast<char>(differs ? old + 1 + rng() % 255 : old);
      }
      covers.push_back(c);
    }
    // An uncovered tail of up to 19 bytes after the last cover.
    for (size_t gap = rng() % 20; gap > 0; --gap) to += static_cast<char>(rng());
    // Rounds 4, 9, 14 and so on write long zero runs only; the others cycle the shortest zero run
    // through 1 to 4.
    const std::uint32_t shortest = round % 5 == 4 ? kLongZeroRunsOnly : 1 + round % 4;
    // The output size is the size to ended with, which may pass target, since the last cover is
    // always written whole.
    const Decoded d = Decode(from, WriteCoverStreams(from, to, covers, shortest),
                             Covered(static_cast<std::uint32_t>(from.size())), static_cast<std::uint32_t>(to.size()));
    ASSERT_EQ(d.result.result, msg::kOk) << round;
    ASSERT_TRUE(d.output == to) << round;
  }
}

}  // namespace
}  // namespace ztx
