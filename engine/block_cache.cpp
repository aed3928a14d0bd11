#include "engine/block_cache.h"

#include <algorithm>
#include <cstring>

namespace ztx {

BlockCache::BlockCache(FileLayer& files, FileHandle file, std::uint32_t block_size, std::uint32_t block_count,
                       std::uint64_t file_size)
    : files_(files),
      file_(file),
      block_size_(block_size),
      slots_(static_cast<size_t>(std::clamp<std::uint64_t>((file_size + block_size - 1) / block_size, 1, block_count))) {}

bool BlockCache::Read(std::uint32_t at, std::uint32_t n, std::uint32_t limit, std::uint8_t* out) {
  // Not zeroed: a slot's bytes are read only after the file filled them.
  if (!bytes_) bytes_.reset(new std::uint8_t[size_t{block_size_} * slots_.size()]);
  while (n > 0) {
    const std::uint32_t start = at & ~(block_size_ - 1);
    const std::uint32_t take = std::min(n, start + block_size_ - at);
    const size_t index = (start / block_size_) % slots_.size();
    Slot& slot = slots_[index];
    std::uint8_t* block = bytes_.get() + index * block_size_;
    if (slot.length == 0 || slot.start != start || slot.start + slot.length < at + take) {
      if (!Fill(start, index, limit)) return false;
    }
    std::memcpy(out, block + (at - start), take);
    at += take;
    out += take;
    n -= take;
  }
  return true;
}

// Reads the block at `start` into its slot. A miss right behind the previous
// one is taken for a sequential run (a long copy, or the inserts added to the
// bytes they follow): it reads the next blocks too, in the same call, as far
// as their slots follow on.
bool BlockCache::Fill(std::uint32_t start, size_t index, std::uint32_t limit) {
  const std::uint32_t block = start / block_size_;
  std::uint32_t blocks = 1;
  if (block == next_sequential_block_) {
    blocks = static_cast<std::uint32_t>(std::min<size_t>(kReadAheadBlocks, slots_.size() - index));
    blocks = std::min(blocks, (limit - start + block_size_ - 1) / block_size_);
  }
  const std::uint32_t length = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{blocks} * block_size_, limit - start));
  for (std::uint32_t i = 0; i < blocks; ++i) slots_[index + i].length = 0;
  if (!files_.SeekTo(file_, start) || !files_.ReadBytes(file_, bytes_.get() + index * block_size_, length)) {
    return false;
  }
  for (std::uint32_t i = 0; i < blocks; ++i) {
    slots_[index + i].start = start + i * block_size_;
    slots_[index + i].length = std::min(block_size_, length - i * block_size_);
  }
  next_sequential_block_ = block + blocks;
  return true;
}

}  // namespace ztx
