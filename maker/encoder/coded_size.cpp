#include "maker/encoder/coded_size.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ztx {
namespace {

// Encoders kept between estimates, each set up anew for the next one: an
// encoder keeps its match finder's tables where their size allows, instead
// of asking the system for fresh pages each time (a tree of small files
// makes thousands of estimates, and the page faults were a tenth of its
// make). A pool rather than one per thread: the Windows build's runtime
// crashes ending a thread whose thread_local has a destructor.
class EncoderPool {
 public:
  ~EncoderPool() {
    for (lzma_stream* z : idle_) {
      lzma_end(z);
      delete z;
    }
  }
  lzma_stream* Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return new lzma_stream(LZMA_STREAM_INIT);
    lzma_stream* z = idle_.back();
    idle_.pop_back();
    return z;
  }
  void Give(lzma_stream* z) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(z);
  }

 private:
  std::mutex mutex_;
  std::vector<lzma_stream*> idle_;
};

EncoderPool& Pool() {
  static EncoderPool pool;
  return pool;
}

// An encoder of the pool, given back at the end of the scope.
class PooledEncoder {
 public:
  PooledEncoder() : z_(Pool().Take()) {}
  ~PooledEncoder() { Pool().Give(z_); }
  PooledEncoder(const PooledEncoder&) = delete;
  PooledEncoder& operator=(const PooledEncoder&) = delete;
  lzma_stream& operator*() const { return *z_; }

 private:
  lzma_stream* z_;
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
  const PooledEncoder encoder;
  lzma_stream& z = *encoder;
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
