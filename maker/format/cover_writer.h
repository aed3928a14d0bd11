// The writer of ztx's cover coding (engine/cover_decoder.h): the five streams
// of a step from its covers, and the covers that the format's delta commands
// describe, so that the parse made for those commands serves both codings.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "core/script_format.h"
#include "engine/reference_predictor.h"
#include "maker/format/delta_writer.h"

namespace ztx {

// New bytes [new_position, new_position + length) made from the address space
// at `address` (the old file, then the new file as far as it is written), the
// differences added.
using Cover = CoverSpan;

// The reference stage of a step (engine/reference_predictor.h): what
// predicts, and the new image's layout that the patch carries for it.
struct ReferenceStage {
  PeLayout new_layout;
  ReferencePredictor predictor;
};

// The stage for the step from `from` to `to` with these covers, or null where
// it cannot run: either file no x86 or x86-64 image, the two of different
// kinds, or more covers than the applier holds.
std::unique_ptr<ReferenceStage> ReferenceStageFor(const std::string& from, const std::string& to,
                                                  const std::vector<Cover>& covers);

// The covers of the commands, in order: copies, tails added to the bytes
// behind their copy, insert chunks added to the bytes at the insert's base.
// Plain tails and plain chunks stay uncovered. A cover that continues the one
// before, in the new file and in the space, is one with it.
//
// Commands made for a part of a file on its own (maker/encoder/cover_parse.h)
// begin at its `start`: an insert before their first copy is added to the
// bytes from `start` on, and the first copy's address is absolute.
std::vector<Cover> CoversOf(const DeltaParameters& p, const std::vector<DeltaCommand>& commands,
                            std::uint32_t start = 0);

// A run of zero differences shorter than this stays among the difference
// bytes. Every zero run standing on its own codes smallest on Rust and MinGW
// builds (1 % smaller than none), the short ones in line on Go and MSVC ones,
// whose differences repeat in patterns that LZMA finds with the zeros in line
// and loses with them apart (Go executables 8 % smaller, MSVC 1 to 2 %). Runs
// of 4, 16 or 64 apart were worse than both. Runs of 512 or more apart code
// as small as all zeros in line (+0.1 % on a Go executable, up to 1 % smaller
// on MSVC and MinGW ones), and keep a file that is mostly copied from
// reaching LZMA as a stream of zeros the size of the file, which it codes
// slowly. The encoder weighs the two for each step (maker/encoder/zero_runs.h).
constexpr std::uint32_t kShortestZeroRun = 1;
constexpr std::uint32_t kLongZeroRunsOnly = 512;

// The five streams of the step from `from` to `to`. Throws
// std::invalid_argument for covers out of order, past the new file, or
// reading what the decoder could not read at that point.
// With `stage`, the differences are taken from the predicted bytes and
// stream 0 begins with the new image's layout.
std::array<std::string, kStreamCount> WriteCoverStreams(const std::string& from, const std::string& to,
                                                        const std::vector<Cover>& covers,
                                                        std::uint32_t shortest_zero_run = kShortestZeroRun,
                                                        const ReferenceStage* stage = nullptr);

// The streams of the covers' part that lies within new bytes [begin, end),
// the covers clipped to it, and of the uncovered bytes within it: for weighing
// codings on a sample of a step; the part alone is no step a decoder reads.
std::array<std::string, kStreamCount> WriteCoverStreamsOfPart(const std::string& from, const std::string& to,
                                                              const std::vector<Cover>& covers,
                                                              std::uint32_t shortest_zero_run, std::uint32_t begin,
                                                              std::uint32_t end, const ReferenceStage* stage = nullptr);

}  // namespace ztx
