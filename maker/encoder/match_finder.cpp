#include "maker/encoder/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace ztx {
namespace {

constexpr int kMaxHashBits = 20;
constexpr Index kHashBytes = 8;
constexpr int kChainDepth = 8;
// Binary search compares at most this much: past it, any of the equal
// suffixes will do.
constexpr Index kCompareLimit = 1 << 16;

static_assert(std::endian::native == std::endian::little, "CommonPrefix reads the first byte as the lowest");

// How many of the first `limit` bytes at a and b are equal, compared eight
// at a time: match lengths are counted at every position the parse visits.
Index CommonPrefix(const char* a, const char* b, Index limit) {
  Index i = 0;
  for (; i + 8 <= limit; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + std::countr_zero(x ^ y) / 8;  // little-endian: the first byte is the lowest
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

SuffixIndex IndexSuffixes(const std::string& from) {
  SuffixIndex index;
  index.suffixes.resize(from.size());
  if (!from.empty() && divsufsort(reinterpret_cast<const sauchar_t*>(from.data()), index.suffixes.data(),
                                  static_cast<saidx_t>(from.size())) != 0) {
    throw std::runtime_error("suffix sorting failed");
  }
  if (from.size() < (64u << 10)) return index;
  index.run_start.resize((size_t{1} << (8 * SuffixIndex::kPrefixBytes)) + 1);
  // The prefixes of the suffixes, in their sorted order, never go down (a
  // suffix shorter than a prefix has none and stays inside a neighbour's run).
  size_t next_prefix = 0;
  for (size_t i = 0; i < index.suffixes.size(); ++i) {
    const size_t a = static_cast<size_t>(index.suffixes[i]);
    if (a + SuffixIndex::kPrefixBytes > from.size()) continue;
    const size_t prefix = SuffixIndex::Prefix(from.data() + a);
    for (; next_prefix <= prefix; ++next_prefix) index.run_start[next_prefix] = static_cast<std::int32_t>(i);
  }
  for (; next_prefix < index.run_start.size(); ++next_prefix) {
    index.run_start[next_prefix] = static_cast<std::int32_t>(index.suffixes.size());
  }
  return index;
}

PastIndex IndexPast(const std::string& to) {
  PastIndex past;
  if (to.size() < static_cast<size_t>(kHashBytes)) return past;
  // About a bucket per position: a chain holds few positions of other 8-byte
  // strings, and each step along it is a cache miss. At most a million (4 MiB,
  // held while the suffix array is sorted): eight times as many, 32 MiB more,
  // made a 10 MB executable's patch no smaller.
  int hash_bits = 12;
  while (hash_bits < kMaxHashBits && (size_t{1} << hash_bits) < to.size()) ++hash_bits;
  std::vector<std::int32_t> head(size_t{1} << hash_bits, -1);
  past.previous.assign(to.size(), -1);
  for (size_t q = 0; q + kHashBytes <= to.size(); ++q) {
    std::uint64_t v;
    std::memcpy(&v, to.data() + q, 8);
    const auto h = static_cast<std::uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - hash_bits));
    past.previous[q] = head[h];
    head[h] = static_cast<std::int32_t>(q);
  }
  return past;
}

Index Matcher::MatchLength(Index address, Index q, Index limit) const {
  // The new file's end, or the limit's.
  const Index n = std::min(limit, s_.new_size() - q);
  if (address < s_.source_size()) {
    // Within the old file.
    return CommonPrefix(s_.from.data() + address, s_.to.data() + q, std::min(s_.source_size() - address, n));
  }
  // Within the output: it may overlap the bytes it produces, which the new
  // file already holds.
  return CommonPrefix(s_.to.data() + (address - s_.source_size()), s_.to.data() + q, n);
}

Match Matcher::LongestOld(Index q) const {
  const std::vector<saidx_t>& suffixes = index_.suffixes;
  if (suffixes.empty()) return {};
  Index lo = 0, hi = static_cast<Index>(suffixes.size()) - 1;
  const Index rest = s_.new_size() - q;
  if (!index_.run_start.empty() && rest >= SuffixIndex::kPrefixBytes) {
    const std::uint32_t prefix = SuffixIndex::Prefix(s_.to.data() + q);
    const Index start = index_.run_start[prefix], end = index_.run_start[prefix + 1];
    // No suffix shares the prefix: the whole array has the few-byte match.
    if (end > start) {
      lo = start;
      hi = end - 1;
    }
  }
  while (hi - lo >= 2) {
    const Index mid = lo + (hi - lo) / 2;
    const Index a = suffixes[mid];
    const Index n = std::min({s_.source_size() - a, rest, kCompareLimit});
    if (std::memcmp(s_.from.data() + a, s_.to.data() + q, n) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const Index x = MatchLength(suffixes[lo], q, kSearchedLength), y = MatchLength(suffixes[hi], q, kSearchedLength);
  return x > y ? Match{suffixes[lo], x} : Match{suffixes[hi], y};
}

Match Matcher::LongestNew(Index q) const {
  Match best;
  if (past_.previous.empty()) return best;
  int depth = 0;
  for (Index j = past_.previous[q]; j >= 0 && depth < kChainDepth; j = past_.previous[j], ++depth) {
    const Index length = MatchLength(s_.source_size() + j, q, kSearchedLength);
    if (length > best.length) best = {s_.source_size() + j, length};
    if (best.length == kSearchedLength) break;
  }
  return best;
}

}  // namespace ztx
