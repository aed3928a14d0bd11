#include "maker/strongest_body.h"

#include <future>

#include "maker/lzma_encoder.h"
#include "maker/parallel_deflate.h"

namespace ztx {

std::vector<std::uint8_t> CompressBodyStrongest(const std::string& script, BodyKind kind) {
  if (kind != BodyKind::kLzma) return DeflateRawStrongest(script);
  // Measured on release trees and executables: three literal context bits
  // always, and no position bits or two, whichever the data favours (up to 1 %
  // apart); the other settings gained nothing.
  LzmaSettings even, aligned;
  even.pb = 0;
  aligned.pb = 2;
  auto other = std::async(std::launch::async, [&] { return LzmaBody(script, aligned); });
  std::vector<std::uint8_t> best = LzmaBody(script, even);
  std::vector<std::uint8_t> second = other.get();
  return second.size() < best.size() ? second : best;
}

}  // namespace ztx
