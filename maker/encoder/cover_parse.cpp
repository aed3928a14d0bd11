// The parse in the manner of an LZ optimal parser, over windows of the new
// file. Every position holds a few arrivals: the cheapest way found to have
// written the file up to there, one per alignment (the offset to the space of
// the latest copy, which inserts are added to). From each arrival the next
// byte is inserted plain or added to its alignment, or a copy starts: from
// the longest match in the old file, the longest in the output's past, or the
// alignment itself (a copy that resumes it after an insert, its relative
// address the insert's length). At the end of a window the cheapest arrival
// is followed back to the window's start and its copies are kept; a match
// long enough is taken at once and starts the next window behind it.
//
// Keeping several alignments per position is what lets an approximate match
// win: a copy that sets an alignment costs more than inserting its bytes, and
// pays only over the added bytes after it, which cost little where they are
// zero.
#include "maker/encoder/cover_parse.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "maker/support/parallel.h"

namespace ztx {
namespace {

constexpr double kUnreached = std::numeric_limits<double>::infinity();
constexpr int kSlots = 4;
constexpr Index kWindow = 4096;
constexpr Index kShortestCopy = 2;
// A copy may end at every length up to this; past it, at every eighth and
// at the match's end. Ends in between were seldom the cheapest way on, and
// without them the parse came out as small (0.2 % smaller on average over
// twelve executables, -1 % to +0.4 % each).
constexpr Index kEveryLengthUpTo = 32;
constexpr Index kLengthStep = 8;

Index NextCopyLength(Index k, Index longest) {
  if (k < kEveryLengthUpTo) return k + 1;
  return k == longest ? k + 1 : std::min(k + kLengthStep, longest);
}

// Inside an old match longer than this, its rest is taken for the longest.
constexpr Index kTrustedRest = 16;
// The output's past is searched only where the old file has nothing this long.
constexpr Index kSearchPastBelow = 16;
// How often a parse tells its progress.
constexpr Index kProgressStep = 64 << 10;
// The parts of a file parsed at once: large enough that the few bytes a part
// start costs (no alignment to resume, nothing to extend) do not count.
constexpr Index kPartBytes = 1 << 20;

enum class Step : std::uint8_t { kStart, kByte, kCopy };

struct Arrival {
  double cost = kUnreached;
  Index align = 0;          // inserts add the space at position + align
  Index last_end = 0;       // LastAddress + LastLength
  Index insert_start = -1;  // where the open insert began; -1 right after a copy
  Index copy_address = 0;   // kCopy: where the copy reads
  std::int32_t from = -1;   // the arrival this one came from, in the window's table
  Index rep = -1;           // the alignment's match length here, -1 until counted
  Step step = Step::kStart;
  bool zero_run = false;    // the byte before was an added zero
  bool reached() const { return cost < kUnreached; }
};

class Parser {
 public:
  Parser(const Matcher& matcher, const Prices& prices, const DeltaParameters& p, const ParseSettings& settings,
         const MatchMemo* memo)
      : s_(matcher.space()), matcher_(matcher), memo_(memo), prices_(prices), settings_(settings),
        block_size_(p.insert_block_size), mode_bit_(prices.mode_bit / p.insert_block_size) {}

  // The copies for new bytes [start, n).
  std::vector<CopyOp> Run(Index start, Index n, const ParseProgress& progress) {
    Arrival state;
    state.cost = 0;
    Index base = start, told = start;
    // A window's arrivals reach at most a copy's length past its end, and
    // never past the file's end (matches may run on past this part's).
    const auto used = [&](Index from) {
      return static_cast<size_t>(std::min(s_.new_size() - from, kWindow + settings_.long_enough) + 1) * kSlots;
    };
    table_.resize(used(start));
    // Each window clears only the positions the windows before reached: a
    // window that a long match ends at once reaches a few (clearing whole
    // windows was most of the time spent on a tree of small files, and on a
    // large file of few edits).
    reached_ = table_.size() / kSlots;
    while (base < n) {
      if (progress && base - told >= kProgressStep) {
        progress(base - told);
        told = base;
      }
      std::fill(table_.begin(), table_.begin() + static_cast<std::ptrdiff_t>(reached_ * kSlots), Arrival{});
      reached_ = 1;
      state.cost = 0;
      state.from = -1;
      state.step = Step::kStart;
      table_[0] = state;
      const Index end = std::min(n - base, kWindow);
      Index stop = end;
      Match long_match;
      base_ = base;
      for (Index cur = 0; cur < end; ++cur) {
        long_match = Expand(base, cur);
        if (long_match.length > 0) {
          stop = cur;
          break;
        }
      }
      const int slot = Cheapest(stop);
      Arrival last = table_[stop * kSlots + slot];
      TakePath(base, stop * kSlots + slot);
      base += stop;
      if (long_match.length > 0) {
        const Index length = matcher_.MatchLength(long_match.address, base, n - base);
        copies_.push_back({base, long_match.address, length});
        last.align = long_match.address - base;
        last.last_end = long_match.address + length;
        last.insert_start = -1;
        last.zero_run = false;
        last.step = Step::kCopy;
        last.rep = -1;
        base += length;
      }
      state = last;
    }
    if (progress && n > told) progress(n - told);
    return std::move(copies_);
  }

 private:
  int Cheapest(Index t) const {
    int best = 0;
    for (int i = 1; i < kSlots; ++i) {
      if (table_[t * kSlots + i].cost < table_[t * kSlots + best].cost) best = i;
    }
    return best;
  }

  // Keeps `a` at window position t if it is the cheapest for its alignment
  // there, or cheaper than the dearest one kept.
  void Relax(Index t, const Arrival& a) {
    reached_ = std::max(reached_, static_cast<size_t>(t) + 1);
    Arrival* slots = &table_[t * kSlots];
    int free = -1, dearest = 0;
    for (int i = 0; i < kSlots; ++i) {
      if (!slots[i].reached()) {
        if (free < 0) free = i;
        continue;
      }
      if (slots[i].align == a.align) {
        if (a.cost < slots[i].cost) slots[i] = a;
        return;
      }
      if (slots[i].cost > slots[dearest].cost) dearest = i;
    }
    if (free >= 0) {
      slots[free] = a;
    } else if (a.cost < slots[dearest].cost) {
      slots[dearest] = a;
    }
  }

  // What inserting the byte at q adds: the insert's length grows by one.
  double InsertByte(const Arrival& a, Index q) const {
    const NumberModel& m = prices_.insert_length;
    if (a.insert_start < 0) return m.Price(1, true) + mode_bit_;
    const auto length = static_cast<std::uint64_t>(q - a.insert_start);
    return m.Price(length + 1, true) - m.Price(length, true) + mode_bit_;
  }

  // The longest old match at q. Inside a long match the rest of it stands in
  // for a search: a longer one that starts there is rare, and the searches
  // are most of the parse's time.
  // With `near` -1, the suffix array's first.
  Match LongestOld(Index q, Index near) {
    if (memo_) {
      const MatchMemo::Entry* e = memo_->At(q);
      const Match m{e->old_address, e->old_length};
      return near < 0 ? m : matcher_.NearestAsLong(q, m, e->old_rank, near);
    }
    Index rank = -1;
    if (q == last_old_q_ + 1 && last_old_.length > kTrustedRest) {
      last_old_ = {last_old_.address + 1, last_old_.length - 1};
    } else {
      last_old_ = matcher_.LongestOld(q, &rank);
    }
    last_old_q_ = q;
    return near < 0 ? last_old_ : matcher_.NearestAsLong(q, last_old_, rank, near);
  }

  // The longest match in the output's past, searched only where the old file
  // has nothing long.
  Match LongestPast(Index q, const Match& old) const {
    if (!settings_.copy_from_past || old.length >= kSearchPastBelow) return {};
    if (memo_) {
      const MatchMemo::Entry* e = memo_->At(q);
      return {e->past_address, e->past_length};
    }
    return matcher_.LongestNew(q);
  }

  // The arrivals that leave window position `cur`. Returns a match to take at
  // once from the cheapest arrival there, or one of length 0.
  Match Expand(Index base, Index cur) {
    const Index q = base + cur;
    const int cheapest = Cheapest(cur);
    // Of matches as long, the one nearest where the cheapest arrival's last
    // copy ended costs the fewest bits to address.
    const Match old = LongestOld(q, settings_.nearest_of_equal ? table_[cur * kSlots + cheapest].last_end : -1);
    const Match past = LongestPast(q, old);
    // Old and past matches start the same alignment whichever arrival they
    // leave from: only the cheapest start counts.
    double old_start = kUnreached, past_start = kUnreached;
    int old_slot = -1, past_slot = -1;
    for (int slot = 0; slot < kSlots; ++slot) {
      Arrival& a = table_[cur * kSlots + slot];
      if (!a.reached()) continue;
      const std::int32_t from = static_cast<std::int32_t>(cur * kSlots + slot);
      const Index aligned = q + a.align;
      Match rep;
      if (a.step != Step::kCopy && s_.Readable(aligned, 1, q)) {
        rep = {aligned, a.rep >= 0 ? a.rep : matcher_.MatchLength(aligned, q, settings_.long_enough)};
      }
      if (slot == cheapest) {
        Match longest = rep;
        if (old.length > longest.length) longest = old;
        if (past.length > longest.length) longest = past;
        if (longest.length >= settings_.long_enough && DistanceFits(longest.address - a.last_end)) return longest;
      }
      // The next byte, inserted.
      Arrival next = a;
      next.from = from;
      next.step = Step::kByte;
      // The alignment's match goes on one byte shorter, if it was counted.
      next.rep = rep.length > 0 && rep.length < settings_.long_enough ? rep.length - 1 : -1;
      if (a.insert_start < 0) next.insert_start = q;
      const double insert = a.cost + InsertByte(a, q);
      next.cost = insert + prices_.plain_byte;
      next.zero_run = false;
      if (s_.Readable(aligned, block_size_, q)) {
        const bool zero = s_.At(aligned) == s_.New(q);
        const double added =
            insert + (!zero ? prices_.nonzero_difference : a.zero_run ? prices_.zero_in_run : prices_.zero_starting_run);
        if (added < next.cost) {
          next.cost = added;
          next.zero_run = zero;
        }
      }
      Relax(cur + 1, next);
      // A copy that resumes the alignment. Not from behind an added zero: the
      // copy from the zero on costs about the same and was weighed there.
      if (rep.length >= kShortestCopy && !a.zero_run) Copies(a.cost + DistancePrice(rep.address - a.last_end), from, cur, rep);
      // Where an old or past copy would leave from.
      if (old.length >= kShortestCopy && DistanceFits(old.address - a.last_end)) {
        const double start = a.cost + DistancePrice(old.address - a.last_end);
        if (start < old_start) old_start = start, old_slot = slot;
      }
      if (past.length >= kShortestCopy && DistanceFits(past.address - a.last_end)) {
        const double start = a.cost + DistancePrice(past.address - a.last_end);
        if (start < past_start) past_start = start, past_slot = slot;
      }
    }
    if (old_slot >= 0) Copies(old_start, static_cast<std::int32_t>(cur * kSlots + old_slot), cur, old);
    if (past_slot >= 0) Copies(past_start, static_cast<std::int32_t>(cur * kSlots + past_slot), cur, past);
    return {};
  }

  bool DistanceFits(Index d) const { return prices_.copy_distance.Fits(static_cast<std::uint64_t>(d < 0 ? -d : d)); }
  double DistancePrice(Index d) const {
    return prices_.copy_distance.Price(static_cast<std::uint64_t>(d < 0 ? -d : d), d < 0);
  }

  // Copies of every length of match `m` from window position `cur`, leaving
  // from arrival `from` at the cost `start` (its relative address paid).
  void Copies(double start, std::int32_t from, Index cur, const Match& m) {
    Arrival next;
    next.from = from;
    next.step = Step::kCopy;
    next.align = m.address - (base_ + cur);
    next.copy_address = m.address;
    const Index longest = std::min(m.length, settings_.long_enough - 1);
    for (Index k = kShortestCopy; k <= longest; k = NextCopyLength(k, longest)) {
      next.cost = start + prices_.copy_length.Price(static_cast<std::uint64_t>(k), false);
      next.last_end = m.address + k;
      Relax(cur + k, next);
    }
  }

  // Follows the arrivals back from table index `at` and keeps their copies.
  void TakePath(Index base, std::int32_t at) {
    std::vector<CopyOp> found;
    while (at >= 0) {
      const Arrival& a = table_[at];
      if (a.step == Step::kCopy) {
        const Index start = a.from / kSlots, end = at / kSlots;
        found.push_back({base + start, a.copy_address, end - start});
      }
      at = a.from;
    }
    copies_.insert(copies_.end(), found.rbegin(), found.rend());
  }

  const Space& s_;
  const Matcher& matcher_;
  const MatchMemo* memo_;
  const Prices& prices_;
  const ParseSettings settings_;
  const Index block_size_;
  const double mode_bit_;
  std::vector<Arrival> table_;
  size_t reached_ = 0;  // window positions that may hold arrivals
  Index base_ = 0;  // the new file's position of the window's start
  Match last_old_;
  Index last_old_q_ = -2;
  std::vector<CopyOp> copies_;
};

// `copies` with what they would take from hidden old bytes left out: those
// new bytes go into the inserts.
std::vector<CopyOp> CopiesAroundHidden(const Space& s, const std::vector<CopyOp>& copies) {
  if (s.hidden_end <= s.hidden_start) return copies;
  std::vector<CopyOp> kept;
  for (const CopyOp& c : copies) {
    if (!s.Hides(c.address, c.length)) {
      kept.push_back(c);
      continue;
    }
    if (c.address < s.hidden_start) kept.push_back({c.q, c.address, s.hidden_start - c.address});
    const Index skipped = s.hidden_end - c.address;
    if (skipped < c.length) kept.push_back({c.q + skipped, s.hidden_end, c.length - skipped});
  }
  return kept;
}

// Insert chunks whose differences are nearly all non-zero, one after another
// over this many bytes or more, are added to bytes they have nothing to do
// with: such differences are noise, which the coder cannot shrink, where the
// new bytes themselves have the patterns of their kind (new code appended to
// an executable: 3.3 MB added against 2.3 MB plain). The prices cannot tell,
// as they are the same for all of a file's inserts. Shorter stretches stay
// with the prices: Go executables have tables whose differences are all
// non-zero and regular, and coded plain they made a patch 2.5 % larger.
constexpr Index kNoiseNumerator = 7, kNoiseDenominator = 8;
constexpr Index kNoiseStretch = 4096;

// Which of an insert's chunks lie in a stretch of noise.
std::vector<bool> NoiseChunks(const Space& s, Index start, Index align, const std::vector<std::uint32_t>& chunks) {
  std::vector<bool> noise(chunks.size());
  size_t first = 0;
  Index q = start, stretch = 0;
  for (size_t k = 0; k <= chunks.size(); ++k) {
    bool noisy = false;
    if (k < chunks.size() && s.Readable(q + align, chunks[k], q) && !s.Hides(q + align, chunks[k])) {
      Index nonzero = 0;
      for (Index i = 0; i < chunks[k]; ++i) nonzero += s.At(q + align + i) != s.New(q + i);
      noisy = nonzero * kNoiseDenominator >= Index{chunks[k]} * kNoiseNumerator;
    }
    if (noisy) {
      stretch += chunks[k];
    } else {
      if (stretch >= kNoiseStretch) std::fill(noise.begin() + first, noise.begin() + k, true);
      first = k + 1;
      stretch = 0;
    }
    if (k < chunks.size()) q += chunks[k];
  }
  return noise;
}

// `copies` without those whose address is too far from where the copy before
// ended for a command to say (a signed 32-bit distance): possible only when
// the old and the new file together pass 2 GiB, where parts of the new file
// parsed apart each start as if nothing had been copied. Their bytes are
// inserted instead.
std::vector<CopyOp> CopiesWithinReach(const std::vector<CopyOp>& copies) {
  std::vector<CopyOp> kept;
  Index last_end = 0;
  for (const CopyOp& c : copies) {
    const Index d = c.address - last_end;
    if (d < INT32_MIN || d > INT32_MAX) continue;
    kept.push_back(c);
    last_end = c.address + c.length;
  }
  return kept;
}

}  // namespace

// The bytes between two copies are one insert.
std::vector<DeltaCommand> LowerCopies(const Space& s, const std::vector<CopyOp>& copies, const Prices& prices,
                                      const DeltaParameters& p, Range range) {
  std::vector<DeltaCommand> commands;
  Index written = range.start, align = 0, last_end = 0;
  auto insert = [&](Index end) {
    if (end <= written) return;
    std::string bytes = s.to.substr(written, end - written);
    std::vector<bool> plain;
    Index offset = 0;
    bool zero_run = false;
    const std::vector<std::uint32_t> chunks =
        InsertChunks(static_cast<std::uint32_t>(end - written), p.insert_block_size);
    const std::vector<bool> noise = NoiseChunks(s, written, align, chunks);
    for (size_t k = 0; k < chunks.size(); ++k) {
      const std::uint32_t chunk = chunks[k];
      const Index q = written + offset;
      bool added = !noise[k] && s.Readable(q + align, chunk, q) && !s.Hides(q + align, chunk);
      if (added) {
        double plain_cost = chunk * prices.plain_byte, added_cost = 0;
        bool run = zero_run;
        for (Index i = 0; i < chunk; ++i) {
          const bool zero = s.At(q + align + i) == s.New(q + i);
          added_cost += !zero ? prices.nonzero_difference : run ? prices.zero_in_run : prices.zero_starting_run;
          run = zero;
        }
        added = added_cost < plain_cost;
        if (added) zero_run = run;
      }
      if (added) {
        for (Index i = 0; i < chunk; ++i) bytes[offset + i] = static_cast<char>(s.New(q + i) - s.At(q + align + i));
      } else {
        zero_run = false;
      }
      plain.push_back(!added);
      offset += chunk;
    }
    commands.push_back(DeltaCommand::Insert(std::move(bytes), std::move(plain)));
    written = end;
  };
  for (const CopyOp& c : CopiesWithinReach(CopiesAroundHidden(s, copies))) {
    insert(c.q);
    commands.push_back(DeltaCommand::Copy(static_cast<std::int32_t>(c.length),
                                          static_cast<std::int32_t>(c.address - last_end)));
    last_end = c.address + c.length;
    align = c.address - c.q;
    written = c.q + c.length;
  }
  insert(range.end);
  return commands;
}

MatchMemo::MatchMemo(const Matcher& matcher, const std::vector<Range>& ranges, unsigned threads) : ranges_(ranges) {
  size_t total = 0;
  for (const Range& r : ranges_) {
    first_.push_back(total);
    total += static_cast<size_t>(r.end - r.start);
  }
  entries_.resize(total);
  // As the parse searches: inside a long old match its rest stands in for a
  // search, and the past is searched only where the old file has little.
  ParallelFor(ranges_.size(), threads, [&](size_t k) {
    Match old;
    for (Index q = ranges_[k].start; q < ranges_[k].end; ++q) {
      Index rank = -1;
      old = old.length > kTrustedRest ? Match{old.address + 1, old.length - 1} : matcher.LongestOld(q, &rank);
      const Match past = old.length < kSearchPastBelow ? matcher.LongestNew(q) : Match{};
      entries_[first_[k] + static_cast<size_t>(q - ranges_[k].start)] = {
          static_cast<std::uint32_t>(old.address), static_cast<std::int32_t>(old.length),
          static_cast<std::int32_t>(rank), static_cast<std::uint32_t>(past.address),
          static_cast<std::int32_t>(past.length)};
    }
  });
}

const MatchMemo::Entry* MatchMemo::At(Index q) const {
  for (size_t k = 0; k < ranges_.size(); ++k) {
    if (q >= ranges_[k].start && q < ranges_[k].end) return &entries_[first_[k] + static_cast<size_t>(q - ranges_[k].start)];
  }
  return nullptr;
}

std::vector<CopyOp> ParseCopies(const Matcher& matcher, const Prices& prices, const DeltaParameters& p,
                                const ParseSettings& settings, Range range, const MatchMemo* memo,
                                const ParseProgress& progress) {
  ParseSettings checked = settings;
  checked.long_enough = std::clamp<Index>(checked.long_enough, kShortestCopy + 1, Matcher::kSearchedLength);
  return Parser(matcher, prices, p, checked, memo).Run(range.start, range.end, progress);
}

std::vector<CopyOp> ParseWholeFileCopies(const Matcher& matcher, const Prices& prices, const DeltaParameters& p,
                                         const ParseSettings& settings, unsigned threads,
                                         const ParseProgress& progress) {
  const Index n = matcher.space().new_size();
  const size_t parts = static_cast<size_t>(std::max<Index>(1, (n + kPartBytes - 1) / kPartBytes));
  std::vector<std::vector<CopyOp>> copies(parts);
  ParallelFor(parts, threads, [&](size_t k) {
    const Index start = static_cast<Index>(k) * kPartBytes;
    copies[k] = ParseCopies(matcher, prices, p, settings, {start, std::min(n, start + kPartBytes)}, nullptr, progress);
  });
  std::vector<CopyOp> all;
  for (std::vector<CopyOp>& part : copies) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<DeltaCommand> ParseWholeFile(const Matcher& matcher, const Prices& prices, const DeltaParameters& p,
                                         const ParseSettings& settings, unsigned threads,
                                         const ParseProgress& progress) {
  const std::vector<CopyOp> copies = ParseWholeFileCopies(matcher, prices, p, settings, threads, progress);
  return LowerCopies(matcher.space(), copies, prices, p, {0, matcher.space().new_size()});
}

}  // namespace ztx
