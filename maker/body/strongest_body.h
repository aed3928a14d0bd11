// The maker's body compressors: the strongest of each kind, on every core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/container.h"
#include "maker/support/make_progress.h"
#include "maker/format/shared_bytes.h"

namespace ztx {

// LZMA: the script encoded with a few settings of the literal and position
// bits at once, the smallest kept. DEFLATE: libdeflate's strongest level, a
// part per core (maker/body/parallel_deflate.h). `progress` is told of the
// compressing phase, in bytes of the script: LZMA's as far as the slower
// encoder has read, DEFLATE's part by part. The body is the same with it or
// without. `repeated` bytes of the script repeat earlier ones byte for byte
// (the records of twin files).
std::vector<std::uint8_t> CompressBodyStrongest(const SharedBytes& script, BodyKind kind,
                                                const ProgressSink& progress = {}, std::uint64_t repeated = 0);

}  // namespace ztx
