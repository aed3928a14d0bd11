// Where the bytes of a new file can be copied from: the decoder's address
// space (the old file, then the output as far as it is written) searched for
// the longest exact match at a position of the new file.
#pragma once

#include <divsufsort.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maker/encoder/block_matches.h"

namespace ztx {

using Index = std::int64_t;

// The decoder's address space while the new file is written: the old file,
// then the new file's bytes as far as they are written.
struct Space {
  const std::string& from;
  const std::string& to;
  // Old bytes [hidden_start, hidden_end) differ from copy to copy of the old
  // version (a build stamp): nothing of the new file may be made from them.
  Index hidden_start = 0, hidden_end = 0;
  Index source_size() const { return static_cast<Index>(from.size()); }
  Index new_size() const { return static_cast<Index>(to.size()); }
  std::uint8_t At(Index a) const {
    return static_cast<std::uint8_t>(a < source_size() ? from[a] : to[a - source_size()]);
  }
  std::uint8_t New(Index q) const { return static_cast<std::uint8_t>(to[q]); }
  // Whether the decoder can read `count` bytes at `address` once `written`
  // bytes of the output exist.
  bool Readable(Index address, Index count, Index written) const {
    return address >= 0 && address + count <= source_size() + written;
  }
  // Whether `count` bytes at `address` include hidden old bytes.
  bool Hides(Index address, Index count) const {
    return address < hidden_end && address + count > hidden_start;
  }
};

// A range of a file, [start, end).
struct Range {
  Index start, end;
};

// Parts of a file laid end to end, with where each came from: what an index
// holds when the rest of the file is matched otherwise.
class Excerpt {
 public:
  // The whole file, not copied.
  explicit Excerpt(const std::string& file) : file_(&file) {}
  // The parts of `file`, in order and apart.
  Excerpt(const std::string& file, const std::vector<Range>& parts);

  std::string_view bytes() const { return whole() ? std::string_view(*file_) : std::string_view(own_); }
  // The file's position of the excerpt's byte `at`.
  Index ToFile(Index at) const;
  // The excerpt's position of the file's byte `position`; -1 where no part
  // holds it.
  Index FromFile(Index position) const;

 private:
  bool whole() const { return starts_.empty(); }

  const std::string* file_;
  std::string own_;
  std::vector<Index> starts_;   // of each part, in the excerpt
  std::vector<Index> origins_;  // of each part, in the file
};

// The suffix array of some bytes, with where each run of suffixes that share
// their first two bytes starts: a search for the longest match starts inside
// that run instead of the whole array, which saves most of the steps of a
// binary search, the ones whose reads land all over the bytes. (A three-byte
// table, 64 MiB, made no file faster.)
struct SuffixIndex {
  static constexpr Index kPrefixBytes = 2;
  std::vector<saidx_t> suffixes;
  // By prefix, the first suffix not below it; empty for bytes too few for
  // the table to pay.
  std::vector<std::int32_t> run_start;

  static std::uint32_t Prefix(const char* p) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[0])) << 8 | static_cast<std::uint8_t>(p[1]);
  }
};

SuffixIndex IndexSuffixes(std::string_view bytes);

// For every position of some bytes, the nearest earlier one whose next 8
// bytes hash alike (-1 for none). Built in one pass over all of them, so that
// any part can be searched, by any thread, without hashing everything before
// that part first.
struct PastIndex {
  std::vector<std::int32_t> previous;
};

PastIndex IndexPast(std::string_view bytes);

// What a matcher searches. A pair whose old file is small has the whole old
// file's suffix array and the whole new file's past index (4 bytes per byte
// each). A larger one is matched first block by block (maker/encoder/
// block_matches.h), and only the bytes the long matches leave over, in both
// files, are indexed byte by byte.
struct MatchIndexes {
  std::vector<LongMatch> long_matches;
  Excerpt old_rest, new_rest;
  SuffixIndex old_suffixes;
  PastIndex past;
};

// An old file from this size on is matched block by block first. Below it,
// its suffix array and the new file's past index, 8 bytes per byte of each
// file, stay within a few hundred MiB.
constexpr Index kBlockMatchingFrom = Index{64} << 20;

// The indexes of the pair, made on up to two threads; the same whatever
// `threads` is. Tests lower `block_matching_from`.
MatchIndexes IndexForMatching(const std::string& from, const std::string& to, unsigned threads,
                              Index block_matching_from = kBlockMatchingFrom);

// A match: `length` new bytes equal the space from `address` on.
struct Match {
  Index address = 0;
  Index length = 0;
};

// Longest matches in the old file (through the long matches and the suffix
// array) and in the new file's past (through its past index). It keeps no
// state of its own: one matcher serves every thread.
class Matcher {
 public:
  Matcher(const Space& s, const MatchIndexes& indexes) : s_(s), x_(indexes) {}

  const Space& space() const { return s_; }

  // Searches count a match's length up to this: a parse takes a match that
  // long as it is and measures it whole. Without a bound, a long run of one
  // byte would cost a search its whole length at every position in it.
  static constexpr Index kSearchedLength = 1024;

  // The longest match in the old file for new[q...]. `rank`, when given, is
  // set to where the match stands in the suffix array (-1: found otherwise).
  Match LongestOld(Index q, Index* rank = nullptr) const;
  // Of the old matches as long as `longest` (found at `rank`), the one nearest
  // `near`, among the few the suffix array holds beside it: a copy nearer
  // where the last one ended costs fewer bits to address, and files that
  // differ by a shift (a package's twin builds) then choose alike.
  Match NearestAsLong(Index q, Match longest, Index rank, Index near) const;
  // The longest match in the output written before q (it may overlap the
  // bytes it produces); length 0 when there is none.
  Match LongestNew(Index q) const;

  // How many new bytes from q on equal the space from `address` on, counted
  // up to `limit`.
  Index MatchLength(Index address, Index q, Index limit = INT64_MAX) const;

 private:
  // The long match that holds new byte q, or null.
  const LongMatch* LongMatchAt(Index q) const;

  const Space& s_;
  const MatchIndexes& x_;
};

}  // namespace ztx
