// Where the bytes of a new file can be copied from: the decoder's address
// space (the old file, then the output as far as it is written) searched for
// the longest exact match at a position of the new file.
#pragma once

#include <divsufsort.h>

#include <cstdint>
#include <string>
#include <vector>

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

// The suffix array of the old file, with where each run of suffixes that
// share their first two bytes starts: a search for the longest match starts
// inside that run instead of the whole array, which saves most of the steps
// of a binary search, the ones whose reads land all over the old file. (A
// three-byte table, 64 MiB, made no file faster.)
struct SuffixIndex {
  static constexpr Index kPrefixBytes = 2;
  std::vector<saidx_t> suffixes;
  // By prefix, the first suffix not below it; empty for an old file too small
  // for the table to pay.
  std::vector<std::int32_t> run_start;

  static std::uint32_t Prefix(const char* p) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(p[0])) << 8 | static_cast<std::uint8_t>(p[1]);
  }
};

SuffixIndex IndexSuffixes(const std::string& from);

// The new file's own past: for every position, the nearest earlier one whose
// next 8 bytes hash alike (-1 for none). Built in one pass over the whole new
// file, so that any part of it can be searched, by any thread, without
// hashing everything before that part first.
struct PastIndex {
  std::vector<std::int32_t> previous;
};

PastIndex IndexPast(const std::string& to);

// A match: `length` new bytes equal the space from `address` on.
struct Match {
  Index address = 0;
  Index length = 0;
};

// Longest matches in the old file (through its suffix array) and in the new
// file's past (through its past index). It keeps no state of its own: one
// matcher serves every thread.
class Matcher {
 public:
  Matcher(const Space& s, const SuffixIndex& index, const PastIndex& past) : s_(s), index_(index), past_(past) {}

  const Space& space() const { return s_; }

  // Searches count a match's length up to this: a parse takes a match that
  // long as it is and measures it whole. Without a bound, a long run of one
  // byte would cost a search its whole length at every position in it.
  static constexpr Index kSearchedLength = 1024;

  // The longest match in the old file for new[q...].
  Match LongestOld(Index q) const;
  // The longest match in the output written before q (it may overlap the
  // bytes it produces); length 0 when there is none.
  Match LongestNew(Index q) const;

  // How many new bytes from q on equal the space from `address` on, counted
  // up to `limit`.
  Index MatchLength(Index address, Index q, Index limit = INT64_MAX) const;

 private:
  const Space& s_;
  const SuffixIndex& index_;
  const PastIndex& past_;
};

}  // namespace ztx
