/*
 * Codes bytes with raw LZMA1, either keeping the output or only counting it, and searches
 * literal-context settings for the smallest count. LzmaRaw and LzmaCodedSize both go through
 * RunLzma and differ only in the sink, so for equal settings LzmaCodedSize equals the size of
 * LzmaRaw's result. BestLzmaSettings calls LzmaCodedSize once per candidate, each on its own
 * thread.
 */
#include "maker/coded_size.h"

#include <lzma.h>

#include <algorithm>
#include <future>
#include <stdexcept>

namespace ztx {
namespace {

// Runs the raw LZMA1 encoder over `data`; every piece of output goes to `sink`.
template <typename Sink>
void RunLzma(const std::string& data, const LzmaSettings& s, Sink sink) {
  lzma_options_lzma options;
  // lzma_lzma_preset returns true on failure. The weaker setting starts from preset 6, then widens
  // nice_len to 273 and limits the search depth to 8.
  if (lzma_lzma_preset(&options, s.strongest ? 9 | LZMA_PRESET_EXTREME : 6)) {
    throw std::runtime_error("lzma_lzma_preset failed");
  }
  if (!s.strongest) {
    options.nice_len = 273;
    options.depth = 8;
  }
  options.lc = s.lc;
  options.lp = s.lp;
  options.pb = s.pb;
  // A dictionary larger than the data only costs memory.
  options.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN,
                                              static_cast<std::uint32_t>(std::min<size_t>(s.dictionary, data.size())));
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&z, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder failed");
  std::uint8_t buffer[1 << 16];
  z.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  z.avail_in = data.size();
  // Each call asks the encoder to finish and drains up to 64 KiB into the buffer. The sink sees
  // every piece, empty ones too, until LZMA_STREAM_END.
  for (;;) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const lzma_ret ret = lzma_code(&z, LZMA_FINISH);
    sink(buffer, sizeof buffer - z.avail_out);
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) {
      // The encoder is ended before throwing, so its memory is released.
      lzma_end(&z);
      throw std::runtime_error("lzma_code failed");
    }
  }
  lzma_end(&z);
}

}  // namespace

std::vector<std::uint8_t> LzmaRaw(const std::string& data, const LzmaSettings& settings) {
  std::vector<std::uint8_t> out;
  RunLzma(data, settings, [&](const std::uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

size_t LzmaCodedSize(const std::string& data, const LzmaSettings& settings) {
  size_t size = 0;
  RunLzma(data, settings, [&](const std::uint8_t*, size_t n) { size += n; });
  return size;
}

LzmaChoice BestLzmaSettings(const std::string& data) {
  // Delta streams have no alignment of their own; what differs is how much
  // of the previous byte predicts the next.
  constexpr std::uint32_t kLiteralContexts[] = {0, 1, 2, 3, 4};
  std::vector<std::future<LzmaChoice>> tries;
  // Five tries, lc 0 to 4, each with pb 0 and the default lp, dictionary and strongest level.
  for (std::uint32_t lc : kLiteralContexts) {
    tries.push_back(std::async(std::launch::async, [&data, lc] {
      LzmaSettings s;
      s.lc = lc;
      s.pb = 0;
      return LzmaChoice{s, LzmaCodedSize(data, s)};
    }));
  }
  LzmaChoice best;
  for (auto& t : tries) {
    // Each get() waits for its thread, so `data`, captured by reference, stays in use until every
    // try is done.
    LzmaChoice c = t.get();
    // Strict less keeps the earliest lc on a tie: sizes 900, 880 and 880 for lc 0, 1 and 2 keep lc
    // 1.
    if (best.size == 0 || c.size < best.size) best = c;
  }
  return best;
}

}  // namespace ztx
