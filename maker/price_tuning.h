// Prices for one step, tuned on a sample of the new file and checked against
// what the body's coder makes of the sample's streams.
#pragma once

#include <vector>

#include "maker/cost_model.h"
#include "maker/cover_parse.h"
#include "maker/match_finder.h"

namespace ztx {

// A first parse at prices that suit most files, prices fitted to it (numbers
// by their frequencies, insert bytes by what the coder makes of them), then
// the plain-byte price among a few that codes the sample smallest: a plain
// byte's average price is not what the next one costs, and only the coded
// size tells how much cheaper the bytes a parse could copy instead are.
// The prices a tuning starts from: one for text, two for machine code.
std::vector<Prices> StartingPrices(const DeltaParameters& p);

// The prices, and the commands of the whole file at them when the sample was
// the whole file (a small one), empty otherwise.
struct TunedParse {
  Prices prices;
  std::vector<DeltaCommand> commands;
};
TunedParse TunePrices(const Space& s, const SuffixIndex& index, const DeltaParameters& p,
                      const ParseSettings& settings);

}  // namespace ztx
