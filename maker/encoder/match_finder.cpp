#include "maker/encoder/match_finder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "maker/encoder/common_prefix.h"

namespace ztx {
namespace {

constexpr int kMaxHashBits = 20;
constexpr Index kHashBytes = 8;
constexpr int kChainDepth = 8;
// Binary search compares at most this much: past it, any of the equal
// suffixes will do.
constexpr Index kCompareLimit = 1 << 16;
// Of matches as long, the nearest is looked for among this many suffixes on
// each side, and only for matches this long (shorter ones are rarely copied).
// On release executables and minified JavaScript, 32 made patches 1 to 3 %
// smaller; 128 another 0.2 % for half as much time again.
constexpr Index kNearestAmong = 32;
constexpr Index kNearestFrom = 4;
// The ranges of [0, size) that no range of `taken` (they may overlap) holds.
std::vector<Range> RangesLeft(std::vector<Range> taken, Index size) {
  std::sort(taken.begin(), taken.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<Range> left;
  Index at = 0;
  for (const Range& r : taken) {
    if (r.start > at) left.push_back({at, r.start});
    at = std::max(at, r.end);
  }
  if (at < size) left.push_back({at, size});
  return left;
}

}  // namespace

Excerpt::Excerpt(const std::string& file, const std::vector<Range>& parts) : file_(&file) {
  size_t total = 0;
  for (const Range& r : parts) total += static_cast<size_t>(r.end - r.start);
  own_.reserve(total);
  for (const Range& r : parts) {
    starts_.push_back(static_cast<Index>(own_.size()));
    origins_.push_back(r.start);
    own_.append(file, static_cast<size_t>(r.start), static_cast<size_t>(r.end - r.start));
  }
  // No parts at all is an empty excerpt, not the whole file.
  if (starts_.empty()) {
    starts_.push_back(0);
    origins_.push_back(0);
  }
}

Index Excerpt::ToFile(Index at) const {
  if (whole()) return at;
  const size_t part = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
  return origins_[part] + (at - starts_[part]);
}

Index Excerpt::FromFile(Index position) const {
  if (whole()) return position;
  const auto next = std::upper_bound(origins_.begin(), origins_.end(), position);
  if (next == origins_.begin()) return -1;
  const size_t part = static_cast<size_t>(next - origins_.begin()) - 1;
  const Index end = part + 1 < starts_.size() ? starts_[part + 1] : static_cast<Index>(own_.size());
  const Index at = starts_[part] + (position - origins_[part]);
  return at < end ? at : -1;
}

SuffixIndex IndexSuffixes(std::string_view bytes) {
  SuffixIndex index;
  index.suffixes.resize(bytes.size());
  if (!bytes.empty() && divsufsort(reinterpret_cast<const sauchar_t*>(bytes.data()), index.suffixes.data(),
                                   static_cast<saidx_t>(bytes.size())) != 0) {
    throw std::runtime_error("suffix sorting failed");
  }
  if (bytes.size() < (64u << 10)) return index;
  index.run_start.resize((size_t{1} << (8 * SuffixIndex::kPrefixBytes)) + 1);
  // The prefixes of the suffixes, in their sorted order, never go down (a
  // suffix shorter than a prefix has none and stays inside a neighbour's run).
  size_t next_prefix = 0;
  for (size_t i = 0; i < index.suffixes.size(); ++i) {
    const size_t a = static_cast<size_t>(index.suffixes[i]);
    if (a + SuffixIndex::kPrefixBytes > bytes.size()) continue;
    const size_t prefix = SuffixIndex::Prefix(bytes.data() + a);
    for (; next_prefix <= prefix; ++next_prefix) index.run_start[next_prefix] = static_cast<std::int32_t>(i);
  }
  for (; next_prefix < index.run_start.size(); ++next_prefix) {
    index.run_start[next_prefix] = static_cast<std::int32_t>(index.suffixes.size());
  }
  return index;
}

PastIndex IndexPast(std::string_view bytes) {
  PastIndex past;
  if (bytes.size() < static_cast<size_t>(kHashBytes)) return past;
  // About a bucket per position: a chain holds few positions of other 8-byte
  // strings, and each step along it is a cache miss. At most a million (4 MiB,
  // held while the suffix array is sorted): eight times as many, 32 MiB more,
  // made a 10 MB executable's patch no smaller.
  int hash_bits = 12;
  while (hash_bits < kMaxHashBits && (size_t{1} << hash_bits) < bytes.size()) ++hash_bits;
  std::vector<std::int32_t> head(size_t{1} << hash_bits, -1);
  past.previous.assign(bytes.size(), -1);
  for (size_t q = 0; q + kHashBytes <= bytes.size(); ++q) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + q, 8);
    const auto h = static_cast<std::uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - hash_bits));
    past.previous[q] = head[h];
    head[h] = static_cast<std::int32_t>(q);
  }
  return past;
}

MatchIndexes IndexForMatching(const std::string& from, const std::string& to, unsigned threads,
                              Index block_matching_from) {
  MatchIndexes x{{}, Excerpt(from), Excerpt(to), {}, {}};
  if (static_cast<Index>(from.size()) >= block_matching_from) {
    x.long_matches = FindLongMatches(from, to);
    std::vector<Range> in_old, in_new;
    for (const LongMatch& m : x.long_matches) {
      in_old.push_back({m.address, m.address + m.length});
      in_new.push_back({m.q, m.end()});
    }
    x.old_rest = Excerpt(from, RangesLeft(std::move(in_old), static_cast<Index>(from.size())));
    x.new_rest = Excerpt(to, RangesLeft(std::move(in_new), static_cast<Index>(to.size())));
  }
  if (threads < 2) {
    x.old_suffixes = IndexSuffixes(x.old_rest.bytes());
    x.past = IndexPast(x.new_rest.bytes());
    return x;
  }
  std::thread past([&] { x.past = IndexPast(x.new_rest.bytes()); });
  try {
    x.old_suffixes = IndexSuffixes(x.old_rest.bytes());
  } catch (...) {
    past.join();
    throw;
  }
  past.join();
  return x;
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

const LongMatch* Matcher::LongMatchAt(Index q) const {
  const std::vector<LongMatch>& all = x_.long_matches;
  auto next = std::upper_bound(all.begin(), all.end(), q, [](Index v, const LongMatch& m) { return v < m.q; });
  if (next == all.begin()) return nullptr;
  --next;
  return q < next->end() ? &*next : nullptr;
}

Match Matcher::LongestOld(Index q, Index* rank) const {
  if (const LongMatch* m = LongMatchAt(q)) {
    const Index address = m->address + (q - m->q);
    return {address, MatchLength(address, q, kSearchedLength)};
  }
  const std::vector<saidx_t>& suffixes = x_.old_suffixes.suffixes;
  const std::vector<std::int32_t>& run_start = x_.old_suffixes.run_start;
  const std::string_view old_bytes = x_.old_rest.bytes();
  if (suffixes.empty()) return {};
  Index lo = 0, hi = static_cast<Index>(suffixes.size()) - 1;
  const Index rest = s_.new_size() - q;
  if (!run_start.empty() && rest >= SuffixIndex::kPrefixBytes) {
    const std::uint32_t prefix = SuffixIndex::Prefix(s_.to.data() + q);
    const Index start = run_start[prefix], end = run_start[prefix + 1];
    // No suffix shares the prefix: the whole array has the few-byte match.
    if (end > start) {
      lo = start;
      hi = end - 1;
    }
  }
  while (hi - lo >= 2) {
    const Index mid = lo + (hi - lo) / 2;
    const Index a = suffixes[mid];
    const Index n = std::min({static_cast<Index>(old_bytes.size()) - a, rest, kCompareLimit});
    if (std::memcmp(old_bytes.data() + a, s_.to.data() + q, n) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // The suffixes order the excerpt's bytes; the old file from the same place
  // may match further, past the end of an excerpt's part.
  const Index a = x_.old_rest.ToFile(suffixes[lo]), b = x_.old_rest.ToFile(suffixes[hi]);
  const Index x = MatchLength(a, q, kSearchedLength), y = MatchLength(b, q, kSearchedLength);
  if (rank != nullptr) *rank = x > y ? lo : hi;
  return x > y ? Match{a, x} : Match{b, y};
}

Match Matcher::NearestAsLong(Index q, Match longest, Index rank, Index near) const {
  if (rank < 0 || longest.length < kNearestFrom) return longest;
  const std::vector<saidx_t>& suffixes = x_.old_suffixes.suffixes;
  const Index size = static_cast<Index>(suffixes.size());
  Match best = longest;
  Index best_distance = std::abs(best.address - near);
  // The suffixes that share the match lie next to it, on both sides.
  for (const Index direction : {Index{-1}, Index{1}}) {
    for (Index i = rank + direction, seen = 0; i >= 0 && i < size && seen < kNearestAmong; i += direction, ++seen) {
      const Index c = x_.old_rest.ToFile(suffixes[i]);
      if (MatchLength(c, q, longest.length) < longest.length) break;
      if (std::abs(c - near) < best_distance) {
        best_distance = std::abs(c - near);
        best.address = c;
      }
    }
  }
  return best;
}

Match Matcher::LongestNew(Index q) const {
  Match best;
  const std::vector<std::int32_t>& previous = x_.past.previous;
  if (previous.empty()) return best;
  const Index at = x_.new_rest.FromFile(q);
  if (at < 0) return best;
  int depth = 0;
  for (Index j = previous[at]; j >= 0 && depth < kChainDepth; j = previous[j], ++depth) {
    const Index address = s_.source_size() + x_.new_rest.ToFile(j);
    // Where old and new file pass 2 GiB together, the new file's later
    // bytes lie too far from the old file's for a copy's signed 32-bit
    // distance: a match stays below that.
    const Index reach = std::min<Index>(kSearchedLength, INT32_MAX - address);
    if (reach <= 0) continue;
    const Index length = MatchLength(address, q, reach);
    if (length > best.length) best = {address, length};
    if (best.length == kSearchedLength) break;
  }
  return best;
}

}  // namespace ztx
