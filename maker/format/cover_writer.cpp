/*
 * Turns a parse's commands into covers, which are stretches of new bytes each differenced against
 * bytes at an address, and writes the cover coding's streams from them. CoversOf walks the
 * commands and merges covers that continue one another in both new position and address.
 * WriteStreams needs the covers sorted, apart and inside its range; it writes each cover's
 * placement and address, the uncovered bytes between covers, and the byte differences, which
 * RunWriter splits into zero runs and difference bytes. WriteCoverStreamsOfPart clips the covers
 * to a window so that one slice can be written alone. ReferenceStageFor builds, for two PE images,
 * a stage whose predictor changes the old bytes a cover is differenced against.
 */
#include "maker/format/cover_writer.h"

#include <algorithm>
#include <stdexcept>

#include "core/varint.h"
#include "engine/cover_decoder.h"
#include "engine/delta_decoder.h"

namespace ztx {
namespace {

// Zigzag keeps small negative differences as short as small positive ones; a value past 32 bits
// throws rather than being cut.
void PutSignedVarint(std::string& out, std::int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw std::invalid_argument("an address difference beyond 32 bits");
  AppendVarint(out, Zigzag(static_cast<std::int32_t>(v)));
}

// Splits the differences of the covered bytes, as they come, into pairs of
// runs: zeros, then difference bytes up to the next zero run long enough to
// stand on its own (or that ends them all).
class RunWriter {
 public:
  RunWriter(std::uint32_t shortest_zero_run, std::string& runs, std::string& bytes)
      : shortest_(shortest_zero_run), runs_(runs), bytes_(bytes) {}

  // With shortest 3, the differences 0 0 5 0 7 0 0 0 0 9 give pairs (2,3) and, at Finish, (4,1),
  // and the bytes 5 0 7 9: the single zero stays in line, the four zeros start a new pair.
  void Add(std::uint8_t difference) {
    if (difference == 0) {
      ++zeros_;
      return;
    }
    if (segment_ == 0) {
      lead_ += zeros_;
    } else if (zeros_ >= shortest_) {
      Pair();
      lead_ = zeros_;
    } else {
      bytes_.append(zeros_, '\0');
      segment_ += zeros_;
    }
    zeros_ = 0;
    bytes_ += static_cast<char>(difference);
    ++segment_;
  }

  // Trailing zeros become a last pair with an empty segment: differences 4 0 0 give (0,1) then
  // (2,0). No differences at all give no pair.
  void Finish() {
    if (segment_ > 0) Pair();
    if (lead_ + zeros_ > 0) {
      lead_ += zeros_;
      zeros_ = 0;
      Pair();
    }
  }

 private:
  void Pair() {
    AppendVarint(runs_, static_cast<std::uint32_t>(lead_));
    AppendVarint(runs_, static_cast<std::uint32_t>(segment_));
    lead_ = segment_ = 0;
  }

  const std::uint32_t shortest_;
  std::string& runs_;
  std::string& bytes_;
  std::uint64_t lead_ = 0;     // the zeros before the open segment
  std::uint64_t segment_ = 0;  // the bytes of the open segment, written
  std::uint64_t zeros_ = 0;    // zeros since, not yet placed
};

}  // namespace

// The new position q starts at `start`; fillers neither add covers nor move it.
std::vector<Cover> CoversOf(const DeltaParameters& p, const std::vector<DeltaCommand>& commands,
                            std::uint32_t start) {
  std::vector<Cover> covers;
  auto add = [&](std::uint32_t q, std::int64_t address, std::uint32_t length) {
    if (length == 0) return;
    if (address < 0 || address > UINT32_MAX) throw std::invalid_argument("a cover outside the address space");
    const auto at = static_cast<std::uint32_t>(address);
    if (!covers.empty()) {
      Cover& last = covers.back();
      // Merges into the last cover when both sides continue it: {100, 5000, 10} followed by (110,
      // 5010, 4) becomes {100, 5000, 14}.
      if (last.new_position + last.length == q && std::int64_t{last.address} + last.length == address) {
        last.length += length;
        return;
      }
    }
    covers.push_back({q, at, length});
  };
  // Unless tails are plain, a copy's tail bytes are covered too, against the bytes right after the
  // copy's source.
  const bool tails_added = !(p.delta_flags & delta_flags::kPlainTails);
  std::uint32_t q = start;
  std::int64_t last_address = 0, last_length = 0, tail_length = 0;
  bool copied = false;
  for (const DeltaCommand& c : commands) {
    switch (c.kind) {
      case DeltaCommand::Kind::kFiller:
        break;
      case DeltaCommand::Kind::kCopy: {
        // A copy's address is relative to the end of the previous copy's source, without its tail:
        // after 10 bytes at 5000, a relative address of -20 gives 4990.
        const std::int64_t address = last_address + last_length + c.relative_address;
        add(q, address, static_cast<std::uint32_t>(c.length));
        q += static_cast<std::uint32_t>(c.length);
        tail_length = static_cast<std::int64_t>(c.tail.size());
        if (tails_added) add(q, address + c.length, static_cast<std::uint32_t>(tail_length));
        q += static_cast<std::uint32_t>(tail_length);
        last_address = address;
        last_length = c.length;
        copied = true;
        break;
      }
      case DeltaCommand::Kind::kInsert: {
        // An insert is differenced against the source that continues after the last copy and its
        // tail, or from address `start` before any copy. Chunks marked plain get no cover and end
        // up among the uncovered bytes.
        const std::int64_t base = copied ? last_address + last_length + tail_length : std::int64_t{start};
        const std::vector<std::uint32_t> chunks =
            InsertChunks(static_cast<std::uint32_t>(c.insert.size()), p.insert_block_size);
        if (chunks.size() != c.chunk_plain.size()) throw std::invalid_argument("a mode missing for a chunk");
        std::uint32_t offset = 0;
        for (size_t k = 0; k < chunks.size(); ++k) {
          if (!c.chunk_plain[k]) add(q + offset, base + offset, chunks[k]);
          offset += chunks[k];
        }
        q += offset;
        break;
      }
    }
  }
  return covers;
}

namespace {

// The streams of new bytes [begin, end), which the covers lie within.
std::array<std::string, kStreamCount> WriteStreams(const std::string& from, const std::string& to,
                                                   const std::vector<Cover>& covers, std::uint32_t shortest_zero_run,
                                                   std::uint32_t begin, std::uint32_t end,
                                                   const ReferenceStage* stage) {
  std::array<std::string, kStreamCount> s;
  // With a stage, the new image's layout heads the placement stream.
  if (stage != nullptr) AppendLayoutHeader(s[kCoverPlacement], stage->new_layout);
  const ReadAt read_old = ReaderOf(from);
  std::vector<std::uint8_t> predicted;  // a cover's old bytes with its references predicted
  RunWriter runs(shortest_zero_run, s[kDifferenceRuns], s[kDifferenceBytes]);
  const std::int64_t source_size = static_cast<std::int64_t>(from.size());
  // Addresses up to the old file's size read the old file; those beyond read the new file, whose
  // earlier bytes serve as a source for copies from the past.
  auto space_at = [&](std::int64_t a) {
    return static_cast<std::uint8_t>(a < source_size ? from[a] : to[a - source_size]);
  };
  std::uint32_t q = begin;
  std::int64_t end_address = 0;
  for (const Cover& c : covers) {
    const std::int64_t address = c.address;
    // The first byte a cover reads from the new file must lie before the cover's own start.
    if (c.length == 0 || c.new_position < q || std::uint64_t{c.new_position} + c.length > end ||
        address >= source_size + c.new_position) {
      throw std::invalid_argument("a cover out of order, past the new file or ahead of the output");
    }
    // Each placement is the gap since the last cover's end and the cover's length; each address is
    // a signed step from where the last cover's source ended.
    AppendVarint(s[kCoverPlacement], c.new_position - q);
    AppendVarint(s[kCoverPlacement], c.length);
    PutSignedVarint(s[kCoverAddresses], address - end_address);
    s[kUncoveredBytes].append(to, q, c.new_position - q);
    // With a stage that scans this cover, the differences are taken against the old bytes with
    // their references predicted, not against the space as it stands.
    if (stage != nullptr && stage->predictor.Scans(c)) {
      predicted.assign(from.begin() + c.address, from.begin() + c.address + c.length);
      ReferencePredictor::Scan scan = stage->predictor.Start(c);
      stage->predictor.Predict(c, scan, 0, predicted.data(), c.length, read_old);
      for (std::uint32_t i = 0; i < c.length; ++i) {
        runs.Add(static_cast<std::uint8_t>(static_cast<std::uint8_t>(to[c.new_position + i]) - predicted[i]));
      }
    } else {
      for (std::uint32_t i = 0; i < c.length; ++i) {
        runs.Add(static_cast<std::uint8_t>(static_cast<std::uint8_t>(to[c.new_position + i]) - space_at(address + i)));
      }
    }
    q = c.new_position + c.length;
    end_address = address + c.length;
  }
  // The bytes after the last cover up to `end` are uncovered; runs are finished only once every
  // cover has been added.
  s[kUncoveredBytes].append(to, q, end - q);
  runs.Finish();
  return s;
}

}  // namespace

std::array<std::string, kStreamCount> WriteCoverStreams(const std::string& from, const std::string& to,
                                                        const std::vector<Cover>& covers,
                                                        std::uint32_t shortest_zero_run, const ReferenceStage* stage) {
  return WriteStreams(from, to, covers, shortest_zero_run, 0, static_cast<std::uint32_t>(to.size()), stage);
}

// Returns null, meaning no prediction, when there are too many covers, a file is beyond 31 bits,
// either file's PE layout cannot be read, or one image is 64-bit and the other is not.
std::unique_ptr<ReferenceStage> ReferenceStageFor(const std::string& from, const std::string& to,
                                                  const std::vector<Cover>& covers) {
  PeLayout old_layout, new_layout;
  std::vector<std::uint32_t> old_relocations;  // the new image's are not needed
  if (covers.size() > kMaxPredictedCovers || from.size() > 0x7FFFFFFF || to.size() > 0x7FFFFFFF ||
      !ReadPeLayout(ReaderOf(from), static_cast<std::uint32_t>(from.size()), &old_layout, &old_relocations) ||
      !ReadPeLayout(ReaderOf(to), static_cast<std::uint32_t>(to.size()), &new_layout, nullptr) ||
      old_layout.x64 != new_layout.x64) {
    return nullptr;
  }
  // The new layout is copied because the predictor takes one copy and the stage keeps the other
  // for the layout header.
  PeLayout carried = new_layout;
  return std::unique_ptr<ReferenceStage>(new ReferenceStage{
      std::move(carried), ReferencePredictor(std::move(old_layout), std::move(old_relocations),
                                             std::move(new_layout), covers, static_cast<std::uint32_t>(from.size()))});
}

std::array<std::string, kStreamCount> WriteCoverStreamsOfPart(const std::string& from, const std::string& to,
                                                              const std::vector<Cover>& covers,
                                                              std::uint32_t shortest_zero_run, std::uint32_t begin,
                                                              std::uint32_t end, const ReferenceStage* stage) {
  // The window is clamped to the new file; a begin past the end becomes an empty window.
  end = std::min(end, static_cast<std::uint32_t>(to.size()));
  begin = std::min(begin, end);
  std::vector<Cover> part;
  // Finds the first cover ending after `begin`; the covers must be sorted by new position.
  auto first = std::lower_bound(covers.begin(), covers.end(), begin, [](const Cover& c, std::uint32_t at) {
    return c.new_position + c.length <= at;
  });
  for (auto c = first; c != covers.end() && c->new_position < end; ++c) {
    const std::uint32_t from_q = std::max(c->new_position, begin);
    const std::uint32_t to_q = std::min(c->new_position + c->length, end);
    // A clipped cover's address moves by as much as its start: {100, 5000, 50} with begin 120
    // becomes {120, 5020, 30}.
    part.push_back({from_q, c->address + (from_q - c->new_position), to_q - from_q});
  }
  return WriteStreams(from, to, part, shortest_zero_run, begin, end, stage);
}

}  // namespace ztx
