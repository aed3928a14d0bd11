/*
 * Turns delta commands into the bit prices the parse uses. A NumberModel prices a sign, then each
 * value below 256 on its own and larger values by byte width. It starts from fixed guesses and is
 * refitted from the commands of an earlier parse. FitNumbers first fits the three number models to
 * frequencies, then prices those same commands and scales every number price by one factor. That
 * factor makes the total match what LZMA makes of the written number and flag streams. The
 * insert-byte prices in Prices are not fitted here.
 */
#include "maker/encoder/cost_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "maker/encoder/coded_size.h"
#include "maker/support/portable_log2.h"

namespace ztx {
namespace {

// The flag bits of a number of `width` bytes under a bound that allows
// `allowed` bytes: one per byte the bound allows beyond the first, read as
// long as the byte before was there.
int FlagBits(int width, int allowed) {
  // Example: width 2 under allowed 3 passes the first two tests and fails the third, so it has 2
  // flag bits.
  int flags = 0;
  if (allowed >= 2) ++flags;
  if (allowed >= 3 && width >= 2) ++flags;
  if (allowed >= 4 && width >= 3) ++flags;
  return flags;
}

constexpr double kUnfittedByte = 7.6, kUnfittedFlag = 0.7;

}  // namespace

NumberModel::NumberModel(int allowed_width) : allowed_width_(allowed_width) {
  // Every value below 256 is one byte wide, so all of them start at the width-1 price.
  small_.fill(kUnfittedByte + FlagBits(1, allowed_width) * kUnfittedFlag);
  for (int width = 1; width <= 4; ++width) {
    wide_[width] = width * kUnfittedByte + FlagBits(width, allowed_width) * kUnfittedFlag;
  }
}

void NumberModel::Fit(const std::vector<std::int64_t>& values, double kind_share) {
  // Classes: each value below 256, then one per width; a wide value's bytes
  // are taken as uniform.
  std::array<double, 256 + 5> counts;
  // Starting each class at 0.05 keeps an unseen class priced finitely, at log2(total / 0.05),
  // rather than impossible.
  counts.fill(0.05);
  double negatives = 0.5, positives = 0.5;
  for (std::int64_t v : values) {
    const std::uint64_t magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
    // A magnitude of 256 or more has width 2 to 4, so it lands in slots 258 to 260.
    counts[magnitude < 256 ? magnitude : 256 + Width(magnitude)] += 1;
    (v < 0 ? negatives : positives) += 1;
  }
  double total = 0;
  for (double c : counts) total += c;
  for (size_t v = 0; v < 256; ++v) small_[v] = PortableLog2(total / counts[v]);
  // A wide value's bits are its class price plus 8 per byte. Example: a width-3 class seen in one
  // sixteenth of the total costs 4 + 24 = 28 bits.
  for (int width = 2; width <= 4; ++width) wide_[width] = PortableLog2(total / counts[256 + width]) + 8.0 * width;
  if (kind_share > 0) {
    // When the sign tells the command kind, both signs cost the same. A share of 0.25 prices
    // either at 2 bits.
    negative_ = positive_ = -PortableLog2(kind_share);
  } else {
    // Both sign counts start at 0.5, so a sign never seen still gets a finite price.
    negative_ = PortableLog2((negatives + positives) / negatives);
    positive_ = PortableLog2((negatives + positives) / positives);
  }
}

void NumberModel::Scale(double factor) {
  negative_ *= factor;
  positive_ *= factor;
  for (double& price : small_) price *= factor;
  for (double& price : wide_) price *= factor;
}

// Example: a bound of 70000 exceeds 65535 but not 16777215, so the width is 3.
int AllowedWidth(const DeltaParameters& p) {
  const std::int64_t bound = NumberBound(p);
  return bound > 16777215 ? 4 : bound > 65535 ? 3 : bound > 255 ? 2 : 1;
}

namespace {

// Enough bytes for a price to mean something.
constexpr size_t kFitMinimum = 4096;

// Each kind of number's prices from its frequencies in `commands`.
void FitFrequencies(const std::vector<DeltaCommand>& commands, Prices* prices) {
  std::vector<std::int64_t> lengths, distances, inserts;
  for (const DeltaCommand& c : commands) {
    if (c.kind == DeltaCommand::Kind::kCopy) {
      lengths.push_back(c.length);
      distances.push_back(c.relative_address);
    } else if (c.kind == DeltaCommand::Kind::kInsert) {
      // Insert lengths are fitted as negatives, matching PriceCommands, which prices them with the
      // negative sign.
      inserts.push_back(-static_cast<std::int64_t>(c.insert.size()));
    }
  }
  // The +1 and +0.5 keep each kind's share strictly between 0 and 1, even when one kind has no
  // commands.
  const double all = static_cast<double>(lengths.size() + inserts.size()) + 1;
  prices->copy_length.Fit(lengths, (lengths.size() + 0.5) / all);
  prices->copy_distance.Fit(distances);
  prices->insert_length.Fit(inserts, (inserts.size() + 0.5) / all);
}

}  // namespace

PricedBits PriceCommands(const std::vector<DeltaCommand>& commands, const DeltaParameters& p, const Prices& prices) {
  PricedBits bits;
  for (const DeltaCommand& c : commands) {
    if (c.kind == DeltaCommand::Kind::kCopy) {
      const std::int64_t d = c.relative_address;
      bits.numbers += prices.copy_length.Price(static_cast<std::uint64_t>(c.length), false) +
                      prices.copy_distance.Price(static_cast<std::uint64_t>(d < 0 ? -d : d), d < 0);
    } else if (c.kind == DeltaCommand::Kind::kInsert) {
      bits.numbers += prices.insert_length.Price(c.insert.size(), true);
      const std::vector<std::uint32_t> chunks = InsertChunks(static_cast<std::uint32_t>(c.insert.size()), p.insert_block_size);
      size_t offset = 0;
      bool run = false;
      // Each chunk pays a mode bit. A plain chunk pays per byte and ends any zero run. In a
      // difference chunk, a zero after a nonzero byte starts a run and later zeros cost the in-run
      // price. The run carries across difference chunks of the same insert.
      for (size_t k = 0; k < chunks.size(); ++k) {
        bits.inserts += prices.mode_bit;
        for (size_t i = offset; i < offset + chunks[k]; ++i) {
          if (c.chunk_plain[k]) {
            bits.inserts += prices.plain_byte;
            run = false;
          } else if (c.insert[i] == 0) {
            bits.inserts += run ? prices.zero_in_run : prices.zero_starting_run;
            run = true;
          } else {
            bits.inserts += prices.nonzero_difference;
            run = false;
          }
        }
        offset += chunks[k];
      }
    }
  }
  return bits;
}

void FitNumbers(const std::vector<DeltaCommand>& commands, const DeltaParameters& p, Prices* prices) {
  FitFrequencies(commands, prices);
  // Their frequencies against the coded numbers stream and the flag stream
  // that holds their sign and second-byte bits.
  const std::array<std::string, kStreamCount> streams = WriteDeltaStreams(p, commands);
  const double priced = PriceCommands(commands, p, *prices).numbers;
  // Too few stream bytes, or nothing priced, leaves the frequency prices unscaled. Example: a
  // 20000-byte estimate against 200000 priced bits gives a factor of 0.8.
  if (streams[0].size() >= kFitMinimum && priced > 0) {
    const double factor = 8.0 * static_cast<double>(LzmaEstimate(streams[0] + streams[2])) / priced;
    prices->copy_length.Scale(factor);
    prices->copy_distance.Scale(factor);
    prices->insert_length.Scale(factor);
  }
}


}  // namespace ztx
