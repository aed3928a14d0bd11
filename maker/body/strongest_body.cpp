#include "maker/body/strongest_body.h"

#include <algorithm>
#include <atomic>
#include <future>

#include "maker/body/parallel_deflate.h"
#include "maker/format/lzma_encoder.h"
#include "maker/support/progress_meter.h"

namespace ztx {
namespace {

// A script up to this size is encoded whole with each setting and the smaller
// body kept. A larger one is encoded once, with the setting that codes a
// sample of it smaller: one encoder's time and memory instead of two (the
// settings' bodies differ by 1 % at most, and on a sample as on the whole).
constexpr std::uint64_t kBothInFullBelow = 1u << 20;
constexpr std::uint64_t kSampleSlices = 4;
constexpr std::uint64_t kSliceBytes = 256u << 10;  // a multiple of 4: the slices keep their positions' alignment

// A script this small may code smaller as DEFLATE, or stored, than as LZMA,
// whose header alone is 13 bytes.
constexpr std::uint64_t kKindTrialBelow = 64u << 10;

// Slices spread over the script, joined.
SharedBytes SampleOf(const SharedBytes& script) {
  SharedBytes sample;
  const std::uint64_t step = script.size() / kSampleSlices / 4 * 4;
  for (std::uint64_t i = 0; i < kSampleSlices; ++i) sample.Append(script.Slice(i * step, kSliceBytes));
  return sample;
}

}  // namespace

std::vector<std::uint8_t> CompressBodyStrongest(const SharedBytes& script, BodyKind kind,
                                                const ProgressSink& progress, std::uint64_t repeated) {
  ProgressMeter meter(progress, MakeProgress::Phase::kCompressing, script.size(), 0);
  meter.Reach(0);
  if (kind != BodyKind::kLzma) {
    std::vector<std::uint8_t> body = DeflateRawStrongest(script.ToString(), [&](std::uint64_t part) { meter.Advance(part, ""); });
    meter.Reach(script.size());
    return body;
  }
  // Measured on release trees and executables: three literal context bits
  // always, and no position bits or two, whichever the data favours (up to 1 %
  // apart); the other settings gained nothing.
  LzmaSettings even, aligned;
  even.pb = 0;
  aligned.pb = 2;
  // Where twins are most of the script, the hash chain's speed over their
  // repeats outweighs what it loses on the rest (measured with 1 MB twins
  // beside a 12 MB executable: even at twice the executable's size the tree
  // takes a third longer, at three times 1.5 times, for 0.8 % less).
  const std::uint64_t rest = script.size() - std::min<std::uint64_t>(repeated, script.size());
  even.hash_chain = aligned.hash_chain = repeated > 2 * rest;
  if (script.size() >= kBothInFullBelow) {
    const SharedBytes sample = SampleOf(script);
    auto sample_aligned = std::async(std::launch::async, [&] { return LzmaBody(sample, aligned).size(); });
    const size_t sample_even = LzmaBody(sample, even).size();
    const LzmaSettings& chosen = sample_aligned.get() < sample_even ? aligned : even;
    std::vector<std::uint8_t> body = LzmaBody(script, chosen, [&](std::uint64_t read) { meter.Reach(read); });
    meter.Reach(script.size());
    return body;
  }
  // The body is done when both encoders are: the one behind says how far.
  std::atomic<std::uint64_t> read_even{0}, read_aligned{0};
  const auto told = [&](std::atomic<std::uint64_t>& read) {
    return [&](std::uint64_t n) {
      read = n;
      meter.Reach(std::min(read_even.load(), read_aligned.load()));
    };
  };
  auto other = std::async(std::launch::async, [&] { return LzmaBody(script, aligned, told(read_aligned)); });
  std::vector<std::uint8_t> best = LzmaBody(script, even, told(read_even));
  std::vector<std::uint8_t> second = other.get();
  meter.Reach(script.size());
  return second.size() < best.size() ? second : best;
}

BodyKind SmallestBodyKind(const SharedBytes& script) {
  if (script.size() >= kKindTrialBelow) return BodyKind::kLzma;
  const size_t lzma = CompressBodyStrongest(script, BodyKind::kLzma).size();
  const size_t deflate = DeflateRawStrongest(script.ToString()).size();
  if (script.size() <= std::min(lzma, deflate)) return BodyKind::kStored;
  return deflate < lzma ? BodyKind::kDeflate : BodyKind::kLzma;
}

}  // namespace ztx
