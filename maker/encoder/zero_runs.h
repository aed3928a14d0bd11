// How a step's streams are written in the cover coding: its zero differences
// as runs of their own or the short ones in line with the difference bytes,
// and, between two Windows images, with their references predicted or not
// (engine/reference_predictor.h). Which codes smaller depends on the compiler
// that built the file, so it is weighed per step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maker/format/cover_writer.h"

namespace ztx {

struct CoverWriting {
  std::uint32_t shortest_zero_run = kShortestZeroRun;
  bool predicted = false;
};

// kShortestZeroRun or kLongZeroRunsOnly, whichever LZMA codes smaller on a
// sample of the step (the whole of a small one), the runs apart on a tie, as
// they make the smaller script to compress; then, with `stage` (when not
// null), the references predicted where that codes the sample smaller still.
// The choice does not depend on `threads`.
CoverWriting ChooseCoverWriting(const std::string& from, const std::string& to, const std::vector<Cover>& covers,
                                const ReferenceStage* stage, unsigned threads);

}  // namespace ztx
