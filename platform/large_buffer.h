// Memory for a large buffer that is filled from its start: the LZMA window,
// the old bytes read ahead. On Linux one of 2 MiB or more lies on 2 MiB
// boundaries and asks for pages of that size where it fills them whole, so
// that filling 4 MiB costs 2 page faults rather than 1 024 (each about 8 us
// on the virtual machines applies are measured on). Elsewhere it is plain
// malloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ztx {

struct LargeBufferFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeBufferFree>;

// `size` bytes, not zeroed, or null; std::free releases them too.
inline LargeBuffer AllocateLargeBuffer(std::size_t size) {
#if defined(__linux__)
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (size >= kHugePage) {
    // Huge pages only where the buffer fills them whole: a part of one would
    // count as all of it in the applier's memory.
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, size) != 0) return nullptr;
    madvise(p, size & ~(kHugePage - 1), MADV_HUGEPAGE);
    return LargeBuffer(static_cast<std::uint8_t*>(p));
  }
#endif
  return LargeBuffer(static_cast<std::uint8_t*>(std::malloc(size)));
}

}  // namespace ztx
