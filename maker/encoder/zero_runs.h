// How a step's zero differences are written in the cover coding: as runs of
// their own, or the short ones in line with the difference bytes. Which codes smaller
// depends on the compiler that built the file, so it is weighed per step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maker/format/cover_writer.h"

namespace ztx {

// kShortestZeroRun or kLongZeroRunsOnly, whichever LZMA codes smaller on a sample
// of the step (the whole of a small one); the runs apart on a tie, as they
// make the smaller script to compress. The choice does not depend on `threads`.
std::uint32_t ChooseShortestZeroRun(const std::string& from, const std::string& to, const std::vector<Cover>& covers,
                                    unsigned threads);

}  // namespace ztx
