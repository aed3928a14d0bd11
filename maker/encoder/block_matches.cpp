#include "maker/encoder/block_matches.h"

#include <algorithm>
#include <cstring>

#include "maker/encoder/common_prefix.h"

namespace ztx {
namespace {

using Index = std::int64_t;
constexpr Index kB = kMatchBlockBytes;

// A polynomial hash of kB bytes that rolls: one byte leaves, one comes in.
constexpr std::uint64_t kMultiplier = 0x100000001B3ull;

std::uint64_t HashOf(const char* p) {
  std::uint64_t h = 0;
  for (Index i = 0; i < kB; ++i) h = h * kMultiplier + static_cast<std::uint8_t>(p[i]);
  return h;
}

std::uint64_t PowerOfBlock() {
  std::uint64_t power = 1;
  for (Index i = 1; i < kB; ++i) power *= kMultiplier;
  return power;
}

// Mixed, so that the table's slot and the tag kept in it take well spread
// bits (the polynomial's low bits hang on the last bytes alone).
std::uint64_t Mixed(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// The old file's blocks by hash: open addressing, each slot the block's
// position plus one (0: empty) over a 32-bit tag of its hash. A block whose
// bytes are already in the table (padding, repeated data) keeps its first
// position only.
class BlockTable {
 public:
  explicit BlockTable(const std::string& from) : from_(from) {
    const Index blocks = static_cast<Index>(from.size()) / kB;
    while ((Index{1} << bits_) < 2 * blocks) ++bits_;
    slots_.assign(size_t{1} << bits_, 0);
    for (Index b = 0; b < blocks; ++b) {
      const char* p = from.data() + b * kB;
      const std::uint64_t m = Mixed(HashOf(p));
      size_t slot = Slot(m);
      for (;; slot = (slot + 1) & Mask()) {
        if (slots_[slot] == 0) {
          slots_[slot] = static_cast<std::uint64_t>(b * kB + 1) << 32 | Tag(m);
          break;
        }
        if (static_cast<std::uint32_t>(slots_[slot]) == Tag(m) && std::memcmp(p, At(slots_[slot]), kB) == 0) break;
      }
    }
  }

  // An old block equal to the kB bytes at p, whose hash is h; -1 for none.
  Index Find(const char* p, std::uint64_t h) const {
    const std::uint64_t m = Mixed(h);
    for (size_t slot = Slot(m); slots_[slot] != 0; slot = (slot + 1) & Mask()) {
      if (static_cast<std::uint32_t>(slots_[slot]) == Tag(m) && std::memcmp(p, At(slots_[slot]), kB) == 0) {
        return static_cast<Index>(slots_[slot] >> 32) - 1;
      }
    }
    return -1;
  }

 private:
  size_t Mask() const { return slots_.size() - 1; }
  size_t Slot(std::uint64_t m) const { return static_cast<size_t>(m >> (64 - bits_)); }
  static std::uint32_t Tag(std::uint64_t m) { return static_cast<std::uint32_t>(m); }
  const char* At(std::uint64_t slot) const { return from_.data() + (slot >> 32) - 1; }

  const std::string& from_;
  int bits_ = 10;
  std::vector<std::uint64_t> slots_;
};

}  // namespace

std::vector<LongMatch> FindLongMatches(const std::string& from, const std::string& to) {
  std::vector<LongMatch> matches;
  const auto n = static_cast<Index>(to.size()), m = static_cast<Index>(from.size());
  if (n < kB || m < kB) return matches;
  const BlockTable table(from);
  const std::uint64_t power = PowerOfBlock();
  // Where the last match left its alignment: after an edit the old bytes
  // usually go on where they left off, and trying that first finds the
  // match where a block of it repeats elsewhere in the old file.
  Index align = 0, covered = 0;
  Index q = 0;
  std::uint64_t h = HashOf(to.data());
  while (q + kB <= n) {
    Index address = -1;
    const Index resumed = q + align;
    if (resumed >= 0 && resumed + kB <= m && std::memcmp(to.data() + q, from.data() + resumed, kB) == 0) {
      address = resumed;
    } else {
      address = table.Find(to.data() + q, h);
    }
    if (address < 0) {
      if (q + kB < n) {
        h = (h - static_cast<std::uint8_t>(to[q]) * power) * kMultiplier + static_cast<std::uint8_t>(to[q + kB]);
      }
      ++q;
      continue;
    }
    // As far back as the bytes agree, not into the match before.
    Index start = q, at = address;
    while (start > covered && at > 0 && to[start - 1] == from[at - 1]) --start, --at;
    const Index after = CommonPrefix(to.data() + q + kB, from.data() + address + kB, std::min(n - q, m - address) - kB);
    const Index length = (q - start) + kB + after;
    matches.push_back({start, at, length});
    covered = start + length;
    align = at - start;
    q = covered;
    if (q + kB <= n) h = HashOf(to.data() + q);
  }
  return matches;
}

}  // namespace ztx
