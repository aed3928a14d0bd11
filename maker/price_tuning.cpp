#include "maker/price_tuning.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "maker/coded_size.h"

namespace ztx {
namespace {

// The sample: a small file whole, else slices spread over it.
constexpr Index kWholeBelow = 768 << 10;
constexpr Index kSlices = 8;
constexpr Index kSliceBytes = 64 << 10;

struct Range {
  Index start, end;
};

std::vector<Range> SampleOf(Index new_size) {
  if (new_size <= kWholeBelow) return {{0, new_size}};
  std::vector<Range> slices;
  for (Index i = 0; i < kSlices; ++i) {
    const Index start = new_size / kSlices * i;
    slices.push_back({start, start + kSliceBytes});
  }
  return slices;
}

// Prices to start from: what a text file's parse and a machine code file's
// parse cost, roughly. Plain text is cheap to insert and its differences
// are not; machine code is dear to insert, and the differences of code that
// moved are mostly zero.
struct Profile {
  double plain_byte, nonzero_difference, zero_starting_run;
};
constexpr Profile kProfiles[] = {{2.0, 12.0, 4.0}, {5.0, 6.0, 2.0}};
// Number prices are fitted to a parse at the prices before, twice.
constexpr int kNumberRounds = 2;

struct Trial {
  std::vector<DeltaCommand> commands;
  size_t coded = 0;
};

// The sample parsed at `prices`, and its streams' coded size (each stream of
// every slice after the same stream of the slice before, as the coder meets
// a file's streams).
Trial Try(const Space& s, const SuffixIndex& index, const DeltaParameters& p, const ParseSettings& settings,
          const std::vector<Range>& sample, const Prices& prices) {
  Trial t;
  std::array<std::string, kStreamCount> all;
  for (const Range& r : sample) {
    std::vector<DeltaCommand> commands = ParseCommands(s, index, prices, p, settings, r.start, r.end);
    const std::array<std::string, kStreamCount> streams = WriteDeltaStreams(p, commands);
    for (int i = 0; i < kStreamCount; ++i) all[i] += streams[i];
    std::move(commands.begin(), commands.end(), std::back_inserter(t.commands));
  }
  std::string joined;
  for (const std::string& stream : all) joined += stream;
  LzmaSettings estimate;
  estimate.strongest = false;
  estimate.pb = 0;
  t.coded = LzmaCodedSize(joined, estimate);
  return t;
}

}  // namespace

std::vector<Prices> StartingPrices(const DeltaParameters& p) {
  std::vector<Prices> out;
  for (const Profile& profile : kProfiles) {
    Prices prices(AllowedWidth(p));
    prices.plain_byte = profile.plain_byte;
    prices.nonzero_difference = profile.nonzero_difference;
    prices.zero_starting_run = profile.zero_starting_run;
    out.push_back(prices);
  }
  return out;
}

Prices TunePrices(const Space& s, const SuffixIndex& index, const DeltaParameters& p,
                  const ParseSettings& settings) {
  const std::vector<Range> sample = SampleOf(s.new_size());
  Prices best(AllowedWidth(p));
  size_t best_coded = SIZE_MAX;
  for (Prices prices : StartingPrices(p)) {
    Trial t;
    for (int round = 0; round <= kNumberRounds; ++round) {
      t = Try(s, index, p, settings, sample, prices);
      if (round < kNumberRounds) FitNumbers(t.commands, p, &prices);
    }
    if (t.coded < best_coded) {
      best_coded = t.coded;
      best = prices;
    }
  }
  return best;
}

}  // namespace ztx
