// The parse: which bytes of the new file are copied, from where, and which
// are inserted (added to the bytes of the current alignment, or plain),
// chosen by what each choice costs in the coded patch.
#pragma once

#include <cstdint>
#include <vector>

#include "maker/cost_model.h"
#include "maker/delta_writer.h"
#include "maker/match_finder.h"

namespace ztx {

struct ParseSettings {
  // Matches at least this long are taken as they are, without weighing
  // where else the bytes could come from.
  Index long_enough = 256;
};

// The commands for new bytes [start, end) of `s.to` (to its end when `end`
// is negative): copies without tails (TailLengthPeriod 0), inserts in chunks
// of `p.insert_block_size`. Only the whole file makes a delta the decoder can
// run; a part of it is parsed to estimate what the whole would cost.
std::vector<DeltaCommand> ParseCommands(const Space& s, const SuffixIndex& index, const Prices& prices,
                                        const DeltaParameters& p, const ParseSettings& settings, Index start = 0,
                                        Index end = -1);

}  // namespace ztx
