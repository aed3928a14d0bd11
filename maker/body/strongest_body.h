// The maker's body compressors: the strongest of each kind, on every core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/container.h"
#include "maker/support/make_progress.h"
#include "maker/format/shared_bytes.h"

namespace ztx {

// LZMA: the script encoded with the settings of the position bits that code
// it smallest (a large script: a sample of it). DEFLATE: libdeflate's strongest level, a
// part per core (maker/body/parallel_deflate.h). `progress` is told of the
// compressing phase, in bytes of the script: LZMA's as far as the slower
// encoder has read, DEFLATE's part by part. The body is the same with it or
// without. `repeated` bytes of the script repeat earlier ones byte for byte
// (the records of twin files).
std::vector<std::uint8_t> CompressBodyStrongest(const SharedBytes& script, BodyKind kind,
                                                const ProgressSink& progress = {}, std::uint64_t repeated = 0);

// The body kind that holds `script` in the fewest bytes: LZMA, unless a
// small script codes smaller as DEFLATE, or stored as it is.
BodyKind SmallestBodyKind(const SharedBytes& script);

}  // namespace ztx
