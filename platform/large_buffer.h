// Memory for a large buffer that is filled from its start: the LZMA window,
// the old bytes read ahead. On Linux one of 2 MiB or more lies on 2 MiB
// boundaries and asks for pages of that size where it fills them whole, so
// that filling 4 MiB costs 2 page faults rather than 1 024 (each about 8 us
// on the virtual machines applies are measured on); a smaller one has its
// pages made in one call, at about half the cost of a fault each (a patch
// of a 400 KB file: 300 faults rather than 470, 6 % faster). Elsewhere it is
// plain malloc.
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
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kPopulated = 64 * 1024;
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, which older headers lack
  if (size >= kHugePage) {
    // Huge pages only where the buffer fills them whole: a part of one would
    // count as all of it in the applier's memory.
    void* p = nullptr;
    if (posix_memalign(&p, kHugePage, size) != 0) return nullptr;
    madvise(p, size & ~(kHugePage - 1), MADV_HUGEPAGE);
    return LargeBuffer(static_cast<std::uint8_t*>(p));
  }
  if (size >= kPopulated) {
    void* p = nullptr;
    if (posix_memalign(&p, kPage, size) != 0) return nullptr;
    // Kernels before 5.14 refuse it; the pages then come as it is filled.
    madvise(p, size, kPopulateWrite);
    return LargeBuffer(static_cast<std::uint8_t*>(p));
  }
#endif
  return LargeBuffer(static_cast<std::uint8_t*>(std::malloc(size)));
}

}  // namespace ztx
