// The writer of ztx's cover coding (engine/cover_decoder.h): the five streams
// of a step from its covers, and the covers that the format's delta commands
// describe, so that the parse made for those commands serves both codings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/script_format.h"
#include "maker/format/delta_writer.h"

namespace ztx {

// New bytes [new_position, new_position + length) made from the address space
// at `address` (the old file, then the new file as far as it is written), the
// differences added.
struct Cover {
  std::uint32_t new_position = 0;
  std::uint32_t address = 0;
  std::uint32_t length = 0;
};

// The covers of the commands, in order: copies, tails added to the bytes
// behind their copy, insert chunks added to the bytes at the insert's base.
// Plain tails and plain chunks stay uncovered. A cover that continues the one
// before, in the new file and in the space, is one with it.
std::vector<Cover> CoversOf(const DeltaParameters& p, const std::vector<DeltaCommand>& commands);

// A run of zero differences shorter than this stays among the difference
// bytes. Every zero run standing on its own codes smallest: on an MSVC
// addon and on 7-Zip's 7za.exe, 2 cost 0.4 to 0.8 % more, 8 1 to 2 %.
constexpr std::uint32_t kShortestZeroRun = 1;

// The five streams of the step from `from` to `to`. Throws
// std::invalid_argument for covers out of order, past the new file, or
// reading what the decoder could not read at that point.
std::array<std::string, kStreamCount> WriteCoverStreams(const std::string& from, const std::string& to,
                                                        const std::vector<Cover>& covers,
                                                        std::uint32_t shortest_zero_run = kShortestZeroRun);

}  // namespace ztx
