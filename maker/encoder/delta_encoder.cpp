// The delta encoder: the cost-driven parse (maker/encoder/cover_parse.h) with prices
// tuned to the file on a sample of it (maker/encoder/price_tuning.h), then the whole
// file parsed in parts on every thread it is given.
//
// (A second encoder, approximate matches cut as bsdiff cuts them, used to run
// beside the parse. On the bench's executables and release tree it won on one
// file only, by 1.5 %, and only a full encoding and a full-size estimate of
// both told where: more time than the body's coding itself. On a sample, as
// the prices are tuned, it ranked wrongly on both executables where the two
// differed.)
#include "maker/encoder/delta_encoder.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/crc32.h"
#include "engine/cover_decoder.h"
#include "maker/format/cover_writer.h"
#include "maker/format/delta_writer.h"
#include "maker/encoder/match_finder.h"
#include "maker/encoder/price_tuning.h"
#include "maker/encoder/zero_runs.h"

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

// The same commands in the cover coding, the zeros written as codes smaller.
VersionSpec ToCoverVersion(const std::string& from, const std::string& to, const DeltaParameters& p,
                           const std::vector<DeltaCommand>& commands, unsigned threads) {
  VersionSpec v;
  v.size = p.source_size;
  v.delta_flags = delta_flags::kCoverCoding;
  const std::vector<Cover> covers = CoversOf(p, commands);
  const std::unique_ptr<ReferenceStage> stage = ReferenceStageFor(from, to, covers);
  const CoverWriting writing = ChooseCoverWriting(from, to, covers, stage.get(), threads);
  if (writing.predicted) v.delta_flags |= delta_flags::kPredictedReferences;
  v.streams = WriteCoverStreams(from, to, covers, writing.shortest_zero_run, writing.predicted ? stage.get() : nullptr);
  return v;
}

WeighedCoding WeighedFor(EncodeOptions::Coding coding) {
  return coding == EncodeOptions::Coding::kCover ? WeighedCoding::kCover : WeighedCoding::kFormat;
}

void CheckSizes(const std::string& from, const std::string& to) {
  if (from.size() > 0x7FFFFFFF || to.size() > 0x7FFFFFFF) {
    throw std::length_error("a file of 2 GiB or more does not fit the delta format");
  }
}

// The parse of a step: its parameters and commands.
struct ParsedStep {
  DeltaParameters p;
  std::vector<DeltaCommand> commands;
};

ParsedStep ParseStep(const std::string& from, const std::string& to, const EncodeOptions& options,
                     WeighedCoding coding) {
  CheckSizes(from, to);
  const Index hidden_start = std::min<Index>(options.exclude_offset, static_cast<Index>(from.size()));
  const Index hidden_end =
      std::min<Index>(Index{options.exclude_offset} + options.exclude_length, static_cast<Index>(from.size()));
  const Space s{from, to, hidden_start, hidden_end};
  auto indexes =
      std::make_unique<MatchIndexes>(IndexForMatching(from, to, options.threads, options.block_matching_from));
  const Matcher matcher(s, *indexes);
  ParseSettings settings;
  settings.nearest_of_equal = coding == WeighedCoding::kCover;
  const DeltaParameters p = ParseParameters(s, kParseBlockSize);
  TunedParse tuned = TunePrices(matcher, p, settings, coding, options.threads);
  std::mutex told;
  const ParseProgress progress = [&](Index bytes) {
    const std::lock_guard<std::mutex> lock(told);
    if (options.progress) options.progress(bytes);
  };
  if (tuned.commands.empty()) {
    const std::vector<CopyOp> copies =
        ParseWholeFileCopies(matcher, tuned.prices, p, tuned.settings, options.threads, progress);
    // The indexes, four bytes per byte of each file, are most of the step's
    // memory and are not needed to lower the copies: gone before the commands
    // and their streams are made.
    indexes.reset();
    tuned.commands = LowerCopies(s, copies, tuned.prices, p, {0, s.new_size()});
  } else {
    progress(s.new_size());
  }
  return {p, std::move(tuned.commands)};
}

std::uint32_t CrcOfSource(const std::string& from) {
  return Crc32Update(kCrcInitial, from.data(), static_cast<std::uint32_t>(from.size()));
}

}  // namespace

VersionSpec EncodeDelta(const std::string& from, const std::string& to, const EncodeOptions& options) {
  const ParsedStep step = ParseStep(from, to, options, WeighedFor(options.coding));
  VersionSpec v = options.coding == EncodeOptions::Coding::kCover
                      ? ToCoverVersion(from, to, step.p, step.commands, options.threads)
                      : ToVersion(step.p, step.commands);
  v.crc = CrcOfSource(from);
  return v;
}

std::array<VersionSpec, 2> EncodeDeltaBothWays(const std::string& from, const std::string& to,
                                               const EncodeOptions& options) {
  const ParsedStep step = ParseStep(from, to, options, WeighedCoding::kCover);
  std::array<VersionSpec, 2> both = {ToVersion(step.p, step.commands),
                                     ToCoverVersion(from, to, step.p, step.commands, options.threads)};
  for (VersionSpec& v : both) v.crc = CrcOfSource(from);
  return both;
}

std::vector<VersionSpec> EncodeEveryShape(const std::string& from, const std::string& to) {
  CheckSizes(from, to);
  const Space s{from, to};
  const MatchIndexes indexes = IndexForMatching(from, to, 1);
  const Matcher matcher(s, indexes);
  std::vector<VersionSpec> out;
  const ParseSettings settings;
  {
    const DeltaParameters p = ParseParameters(s, kParseBlockSize);
    TunedParse tuned = TunePrices(matcher, p, settings, WeighedCoding::kFormat, 1);
    if (tuned.commands.empty()) tuned.commands = ParseWholeFile(matcher, tuned.prices, p, tuned.settings, 1);
    out.push_back(ToVersion(p, tuned.commands));
  }
  // The parse at the prices each tuning starts from, with the chunk sizes
  // the format allows at both ends, with and without copies from the past.
  ParseSettings without_past = settings;
  without_past.copy_from_past = false;
  for (std::uint8_t block : {std::uint8_t{1}, kParseBlockSize, std::uint8_t{255}}) {
    const DeltaParameters p = ParseParameters(s, block);
    for (const Prices& prices : StartingPrices(p)) {
      for (const ParseSettings& shape : {settings, without_past}) {
        out.push_back(ToVersion(p, ParseWholeFile(matcher, prices, p, shape, 1)));
      }
    }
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
