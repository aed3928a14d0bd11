#include "maker/body/strongest_body.h"

#include <algorithm>
#include <atomic>
#include <future>

#include "maker/format/lzma_encoder.h"
#include "maker/body/parallel_deflate.h"
#include "maker/support/progress_meter.h"

namespace ztx {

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

}  // namespace ztx
