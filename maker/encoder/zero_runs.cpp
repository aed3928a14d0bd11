#include "maker/encoder/zero_runs.h"

#include <array>

#include "maker/format/lzma_encoder.h"
#include "maker/support/parallel.h"

namespace ztx {
namespace {

// A new file up to this size is weighed whole; a larger one on slices spread
// over it. With the short zero runs in line the script can be several times
// larger, and LZMA codes it at under 2 MB/s: the slices bound that cost.
constexpr std::uint32_t kWholeUpTo = 1u << 20;
constexpr std::uint32_t kSlices = 4;
constexpr std::uint32_t kSliceBytes = 256u << 10;

// The step's streams over the sample, one after the other.
std::string SampleScript(const std::string& from, const std::string& to, const std::vector<Cover>& covers,
                         std::uint32_t shortest_zero_run) {
  const auto size = static_cast<std::uint32_t>(to.size());
  std::string script;
  auto append = [&](std::uint32_t begin, std::uint32_t end) {
    for (const std::string& s : WriteCoverStreamsOfPart(from, to, covers, shortest_zero_run, begin, end)) {
      script += s;
    }
  };
  if (size <= kWholeUpTo) {
    append(0, size);
  } else {
    for (std::uint32_t i = 0; i < kSlices; ++i) {
      const std::uint32_t start = static_cast<std::uint32_t>(std::uint64_t{size} * i / kSlices);
      append(start, start + kSliceBytes);
    }
  }
  return script;
}

}  // namespace

std::uint32_t ChooseShortestZeroRun(const std::string& from, const std::string& to, const std::vector<Cover>& covers,
                                    unsigned threads) {
  const std::array<std::uint32_t, 2> sides = {kShortestZeroRun, kLongZeroRunsOnly};
  std::array<size_t, 2> coded{};
  ParallelFor(sides.size(), threads, [&](size_t k) {
    coded[k] = LzmaBody(SampleScript(from, to, covers, sides[k])).size();
  });
  return coded[1] < coded[0] ? kLongZeroRunsOnly : kShortestZeroRun;
}

}  // namespace ztx
