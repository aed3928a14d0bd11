// The delta encoder runs two encoders on the step and keeps the encoding that
// the patch body's coder codes smaller:
// - the region encoder (maker/region_encoder.h), approximate matches as bsdiff
//   finds them; at its best on machine code that moved as a whole;
// - the cost-driven parse (maker/cover_parse.h) with prices tuned to the file
//   (maker/price_tuning.h); at its best on text and on code with many small
//   matches, where every copy has to pay for its numbers.
// Both read one suffix array of the old file.
#include "maker/delta_encoder.h"

#include <future>
#include <stdexcept>

#include "core/crc32.h"
#include "maker/coded_size.h"
#include "maker/cover_parse.h"
#include "maker/delta_writer.h"
#include "maker/match_finder.h"
#include "maker/price_tuning.h"
#include "maker/region_encoder.h"

namespace ztx {
namespace {

// The parse's chunks: long enough that a mode bit costs little, short enough
// that a chunk of code with a few differences does not have to go plain.
constexpr std::uint8_t kParseBlockSize = 32;

DeltaParameters ParseParameters(const Space& s, std::uint8_t insert_block_size) {
  DeltaParameters p;
  p.source_size = static_cast<std::uint32_t>(s.source_size());
  p.output_size = static_cast<std::uint32_t>(s.new_size());
  p.tail_length_period = 0;
  p.insert_block_size = insert_block_size;
  return p;
}

VersionSpec ToVersion(const DeltaParameters& p, const std::vector<DeltaCommand>& commands) {
  VersionSpec v;
  v.size = p.source_size;
  v.tail_length_period = p.tail_length_period;
  v.delta_flags = p.delta_flags;
  v.insert_block_size = p.insert_block_size;
  v.streams = WriteDeltaStreams(p, commands);
  return v;
}

// The parse at prices tuned to the file.
VersionSpec EncodeByParse(const Space& s, const SuffixIndex& index) {
  const ParseSettings settings;
  const DeltaParameters p = ParseParameters(s, kParseBlockSize);
  TunedParse tuned = TunePrices(s, index, p, settings);
  if (tuned.commands.empty()) tuned.commands = ParseCommands(s, index, tuned.prices, p, settings);
  return ToVersion(p, tuned.commands);
}

size_t CodedSize(const VersionSpec& v) {
  std::string all;
  for (const std::string& stream : v.streams) all += stream;
  return LzmaEstimate(all);
}

void CheckSizes(const std::string& from, const std::string& to) {
  if (from.size() > 0x7FFFFFFF || to.size() > 0x7FFFFFFF) {
    throw std::length_error("a file of 2 GiB or more does not fit the delta format");
  }
}

}  // namespace

VersionSpec EncodeDelta(const std::string& from, const std::string& to) {
  CheckSizes(from, to);
  const Space s{from, to};
  const SuffixIndex index = IndexSuffixes(from);
  auto regions = std::async(std::launch::async, [&] {
    VersionSpec v = EncodeByRegions(s, index);
    const size_t coded = CodedSize(v);
    return std::pair{std::move(v), coded};
  });
  VersionSpec best = EncodeByParse(s, index);
  const size_t parsed = CodedSize(best);
  auto [by_regions, coded] = regions.get();
  if (coded < parsed) best = std::move(by_regions);
  best.crc = Crc32Update(kCrcInitial, from.data(), static_cast<std::uint32_t>(from.size()));
  return best;
}

std::vector<VersionSpec> EncodeEveryShape(const std::string& from, const std::string& to) {
  CheckSizes(from, to);
  const Space s{from, to};
  const SuffixIndex index = IndexSuffixes(from);
  std::vector<VersionSpec> out = EveryRegionShape(s, index);
  out.push_back(EncodeByParse(s, index));
  // The parse at the prices each tuning starts from, with the chunk sizes
  // the format allows at both ends.
  for (std::uint8_t block : {std::uint8_t{1}, kParseBlockSize, std::uint8_t{255}}) {
    const ParseSettings settings;
    const DeltaParameters p = ParseParameters(s, block);
    for (const Prices& prices : StartingPrices(p)) out.push_back(ToVersion(p, ParseCommands(s, index, prices, p, settings)));
  }
  const std::uint32_t crc = Crc32Update(kCrcInitial, from.data(), static_cast<std::uint32_t>(from.size()));
  for (VersionSpec& v : out) v.crc = crc;
  return out;
}

size_t EncodedSize(const VersionSpec& v) {
  size_t size = 1 + v.source_name.size() + SourceVersion::kSize;
  for (const std::string& s : v.streams) size += s.size();
  return size;
}

}  // namespace ztx
