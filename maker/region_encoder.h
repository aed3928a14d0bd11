// The region encoder: approximate matches in the manner of bsdiff, cut into
// copies, tails and inserts, with the parameters that DEFLATE codes smallest.
// At its best on machine code that moved as a whole, where nearly every byte
// is a zero difference to the old file.
#pragma once

#include <vector>

#include "maker/match_finder.h"
#include "maker/script_writer.h"

namespace ztx {

// The step from `s.from` to `s.to` (size and streams; the CRC is left 0).
VersionSpec EncodeByRegions(const Space& s, const SuffixIndex& index);

// Every encoding the region encoder ranks: both scans with every shape of
// copies and tails, every chunk size and every DeltaFlags value.
std::vector<VersionSpec> EveryRegionShape(const Space& s, const SuffixIndex& index);

}  // namespace ztx
