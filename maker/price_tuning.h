// Prices for one step, tuned on a sample of the new file and checked against
// what the body's coder makes of the sample's streams.
#pragma once

#include <vector>

#include "maker/cost_model.h"
#include "maker/cover_parse.h"
#include "maker/match_finder.h"

namespace ztx {

// The prices a tuning starts from: one for text, two for machine code.
std::vector<Prices> StartingPrices(const DeltaParameters& p);

// From each starting price that suits the file (text or machine code), a
// parse of the sample, its numbers' prices fitted to it and a second parse;
// the one whose sample codes smallest wins. The byte prices are chosen, not
// fitted: a plain byte's average price in a parse is not what the next one
// costs, and only the coded size tells how much cheaper the bytes a parse
// could copy instead are.
//
// The result: the prices, and the commands of the whole file at them when the
// sample was the whole file (a small one), empty otherwise.
struct TunedParse {
  Prices prices;
  std::vector<DeltaCommand> commands;
};
TunedParse TunePrices(const Space& s, const SuffixIndex& index, const DeltaParameters& p,
                      const ParseSettings& settings);

}  // namespace ztx
