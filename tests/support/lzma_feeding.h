// Feeds an LZMA body (header and stream) to the decoder a given number of bytes
// at a time: what the tests and the extract fuzz harness compare.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/lzma_decoder.h"

namespace ztx::testing {

struct LzmaFed {
  bool started = false;   // the header was accepted and the decoder allocated
  bool complete = false;  // the stream ended at the declared size, with the body
  bool progressed = true;  // every call that asked for more had consumed or produced
  std::uint64_t declared = 0;
  std::string bytes;
};

inline LzmaFed FeedLzma(const std::string& body, size_t piece) {
  LzmaFed r;
  const auto* data = reinterpret_cast<const std::uint8_t*>(body.data());
  LzmaHeader header;
  if (body.size() < kLzmaHeaderSize || !ParseLzmaHeader(data, &header)) return r;
  r.declared = header.unpacked_size;
  LzmaDecoder decoder;
  if (decoder.Start(header) != LzmaDecoder::Status::kMore) return r;
  r.started = true;
  LzmaDecoder::Status status = LzmaDecoder::Status::kMore;
  size_t at = kLzmaHeaderSize;
  while (at < body.size() && status == LzmaDecoder::Status::kMore) {
    size_t n = std::min(piece, body.size() - at);
    const std::uint8_t* out = nullptr;
    size_t produced = 0;
    status = decoder.Decode(data + at, &n, &out, &produced);
    if (n == 0 && produced == 0 && status == LzmaDecoder::Status::kMore) r.progressed = false;
    r.bytes.append(reinterpret_cast<const char*>(out), produced);
    at += n;
  }
  r.complete = status == LzmaDecoder::Status::kFinished && at == body.size();
  return r;
}

}  // namespace ztx::testing
