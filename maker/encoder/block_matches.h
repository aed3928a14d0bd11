// Long exact matches of a new file in an old one, found through a table of the
// old file's blocks: a few bytes per block instead of a suffix array's four
// per byte. A large file is matched this way first, and only the bytes these
// matches leave over are indexed byte by byte (maker/encoder/match_finder.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ztx {

// New bytes [q, q + length) equal old bytes [address, address + length).
struct LongMatch {
  std::int64_t q = 0, address = 0, length = 0;
  std::int64_t end() const { return q + length; }
};

// The old file is cut into blocks of this many bytes; a match holds at least
// one whole block.
constexpr std::int64_t kMatchBlockBytes = 64;

// Matches of at least kMatchBlockBytes, in order of q and not overlapping in
// the new file, each as long as the bytes around it allow. The same files give
// the same matches on any machine.
std::vector<LongMatch> FindLongMatches(const std::string& from, const std::string& to);

}  // namespace ztx
