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
                         const CoverWriting& writing, const ReferenceStage* stage) {
  const auto size = static_cast<std::uint32_t>(to.size());
  std::string script;
  auto append = [&](std::uint32_t begin, std::uint32_t end) {
    for (const std::string& s : WriteCoverStreamsOfPart(from, to, covers, writing.shortest_zero_run, begin, end,
                                                        writing.predicted ? stage : nullptr)) {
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

CoverWriting ChooseCoverWriting(const std::string& from, const std::string& to, const std::vector<Cover>& covers,
                                const ReferenceStage* stage, unsigned threads) {
  const auto coded = [&](const CoverWriting& way) { return LzmaBody(SampleScript(from, to, covers, way, stage)).size(); };
  // The zero runs are weighed without the stage: weighed with it, the
  // sample of a Go executable and of an MSVC addon put every zero run apart,
  // where the whole step codes 4.5 % and 1.5 % smaller with the short ones in
  // line.
  const std::array<CoverWriting, 2> sides = {CoverWriting{kShortestZeroRun, false}, CoverWriting{kLongZeroRunsOnly, false}};
  std::array<size_t, 2> sizes{};
  ParallelFor(sides.size(), threads, [&](size_t k) { sizes[k] = coded(sides[k]); });
  CoverWriting chosen = sizes[1] < sizes[0] ? sides[1] : sides[0];
  if (stage != nullptr) {
    const CoverWriting predicted{chosen.shortest_zero_run, true};
    if (coded(predicted) < std::min(sizes[0], sizes[1])) chosen = predicted;
  }
  return chosen;
}

}  // namespace ztx
