// Prices for one step, tuned on a sample of the new file and checked against
// what the body's coder makes of the sample's streams.
#pragma once

#include <vector>

#include "maker/encoder/cost_model.h"
#include "maker/encoder/cover_parse.h"
#include "maker/encoder/match_finder.h"

namespace ztx {

// The prices a tuning starts from: one for text, two for machine code (in
// the cover coding a text file tries the text one and the first machine code
// one).
std::vector<Prices> StartingPrices(const DeltaParameters& p);

// A sample of a new file: a small file whole, else eight slices of
// `slice_bytes` spread over it.
std::vector<Range> SampleOf(Index new_size, Index slice_bytes);

// From each starting price that suits the file (text or machine code), a
// parse of the sample, its numbers' prices fitted to it and a second parse;
// the one whose sample codes smallest wins. The byte prices are chosen, not
// fitted: a plain byte's average price in a parse is not what the next one
// costs, and only the coded size tells how much cheaper the bytes a parse
// could copy instead are. The sample's matches are searched once for all
// these parses, which run on up to `threads` threads.
//
// The winner's prices then parse a wider sample with and without copies from
// the new file's past (ParseSettings::copy_from_past), which stay off if it
// codes smaller so. The sample tells the side, not the size: 6 % on the wider
// sample of a Go executable was 18 % on the whole file.
//
// The result: the prices and settings, what the sample's streams code to at
// them, and the commands of the whole file at them when the sample was the
// whole file (a small one), empty otherwise.
//
// The coding the step will be written in: a text file's sample is weighed in
// it, as the same parse codes to other sizes in each; machine code is
// weighed in the format's streams either way (price_tuning.cpp says why).
enum class WeighedCoding { kFormat, kCover };

struct TunedParse {
  Prices prices;
  ParseSettings settings;
  size_t sample_coded = 0;
  std::vector<DeltaCommand> commands;
};
TunedParse TunePrices(const Matcher& matcher, const DeltaParameters& p, const ParseSettings& settings,
                      WeighedCoding coding, unsigned threads);

// The streams of the sample's parse at `prices` in `coding`, each stream of
// every slice after the same stream of the slice before, as the coder meets a
// file's streams; and the commands of every slice, one after another.
struct SampleParse {
  std::array<std::string, kStreamCount> streams;
  std::vector<DeltaCommand> commands;
};
SampleParse ParseSample(const Matcher& matcher, const DeltaParameters& p, const ParseSettings& settings,
                        const std::vector<Range>& sample, const Prices& prices, const MatchMemo* memo,
                        WeighedCoding coding = WeighedCoding::kFormat);

}  // namespace ztx
