// The parse: which bytes of the new file are copied, from where, and which
// are inserted (added to the bytes of the current alignment, or plain),
// chosen by what each choice costs in the coded patch.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "maker/encoder/cost_model.h"
#include "maker/format/delta_writer.h"
#include "maker/encoder/match_finder.h"

namespace ztx {

struct ParseSettings {
  // Matches at least this long are taken as they are, without weighing
  // where else the bytes could come from.
  Index long_enough = 256;
  // Copies from the new file's own past, where the old file has little. They
  // pay where the new bytes repeat what the inserts do not hold as they are,
  // and cost where the body's coder would find those repeats itself and the
  // copy only moves the alignment the inserts are added to: without them the
  // patches of Go executables were 10 to 19 % smaller, those of Rust, C++ and
  // MinGW ones up to 11 % larger. The tuning tries both on its sample.
  bool copy_from_past = true;
  // Of old matches as long as each other, the one nearest where the last copy
  // ended (Matcher::NearestAsLong); off, the suffix array's first. Off for the
  // format's coding, whose patches (any applier of the format reads them)
  // stay the bytes they were.
  bool nearest_of_equal = true;
};

// A copy the parse chose: new bytes [q, q + length) from the space at `address`.
struct CopyOp {
  Index q, address, length;
};

// The old and past matches at every position of some ranges of the new file,
// searched once for the several parses that tune the prices on those ranges.
// Read-only once made: any thread may parse with it.
class MatchMemo {
 public:
  MatchMemo(const Matcher& matcher, const std::vector<Range>& ranges, unsigned threads);

  // The matches at q; null when q is in none of the ranges.
  struct Entry {
    std::uint32_t old_address = 0;
    std::int32_t old_length = 0;
    std::int32_t old_rank = -1;  // where the old match stands in the suffix array (Matcher::NearestAsLong)
    std::uint32_t past_address = 0;  // the past is searched only where the old match is short
    std::int32_t past_length = 0;
  };
  const Entry* At(Index q) const;

 private:
  std::vector<Range> ranges_;
  std::vector<size_t> first_;  // index in entries_ of each range's first position
  std::vector<Entry> entries_;
};

// Told how many bytes of the new file a parse has finished since it last told.
using ParseProgress = std::function<void(Index bytes)>;

// The copies for new bytes [start, end); `memo`, when given, must cover the
// range. Part of a file can be parsed on its own: the parse starts there as
// if nothing had been copied yet.
std::vector<CopyOp> ParseCopies(const Matcher& matcher, const Prices& prices, const DeltaParameters& p,
                                const ParseSettings& settings, Range range, const MatchMemo* memo = nullptr,
                                const ParseProgress& progress = {});

// The commands for new bytes [start, end) given its copies, in order: copies
// without tails (TailLengthPeriod 0), and between them inserts in chunks of
// `p.insert_block_size`, each chunk added to the alignment of the copy before
// it or plain, whichever the prices say costs less.
std::vector<DeltaCommand> LowerCopies(const Space& s, const std::vector<CopyOp>& copies, const Prices& prices,
                                      const DeltaParameters& p, Range range);

// The copies for the whole new file: its parts (of a size that depends on
// the file alone, so that the copies never depend on `threads`) parsed at
// once on up to `threads` threads.
std::vector<CopyOp> ParseWholeFileCopies(const Matcher& matcher, const Prices& prices, const DeltaParameters& p,
                                         const ParseSettings& settings, unsigned threads,
                                         const ParseProgress& progress = {});

// Those copies lowered to the commands of the whole file.
std::vector<DeltaCommand> ParseWholeFile(const Matcher& matcher, const Prices& prices, const DeltaParameters& p,
                                         const ParseSettings& settings, unsigned threads,
                                         const ParseProgress& progress = {});

}  // namespace ztx
