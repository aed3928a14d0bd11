#include "maker/encoder/coded_size.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace ztx {
namespace {

struct Encoder {
  lzma_stream z = LZMA_STREAM_INIT;
  ~Encoder() { lzma_end(&z); }
};

}  // namespace

size_t LzmaEstimate(const std::string& data) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma_lzma_preset failed");
  // As the body: the longest matches, three literal context bits; no
  // position bits, as delta streams have no alignment of their own.
  options.nice_len = 273;
  options.depth = 8;
  options.lc = 3;
  options.lp = 0;
  options.pb = 0;
  // A dictionary larger than the data only costs memory.
  options.dict_size = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::min<size_t>(data.size(), 4u << 20)),
                                                LZMA_DICT_SIZE_MIN, 4u << 20);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // One encoder per thread, set up anew for each estimate: it keeps its match
  // finder's tables where their size allows, instead of asking the system for
  // fresh pages each time (a tree of small files makes thousands of
  // estimates, and the page faults were a tenth of its make).
  thread_local Encoder encoder;
  lzma_stream& z = encoder.z;
  if (lzma_raw_encoder(&z, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder failed");
  std::uint8_t buffer[1 << 16];
  z.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  z.avail_in = data.size();
  size_t size = 0;
  for (;;) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const lzma_ret ret = lzma_code(&z, LZMA_FINISH);
    size += sizeof buffer - z.avail_out;
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) throw std::runtime_error("lzma_code failed");
  }
  return size;
}

}  // namespace ztx
