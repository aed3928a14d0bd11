// The maker's body compressors: the strongest of each kind, on every core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/container.h"

namespace ztx {

// LZMA: the script encoded with a few settings of the literal and position
// bits at once, the smallest kept. DEFLATE: libdeflate's strongest level, a
// part per core (maker/parallel_deflate.h).
std::vector<std::uint8_t> CompressBodyStrongest(const std::string& script, BodyKind kind);

}  // namespace ztx
