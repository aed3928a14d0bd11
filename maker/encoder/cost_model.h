// What each piece of a delta costs once the patch body codes it, in bits:
// the prices by which the parse chooses between copying, adding to the bytes
// of the current alignment and inserting plain bytes.
//
// Numbers (lengths, relative addresses) cost what their values cost in the
// body's coder: a value that comes often (the short relative address of a
// copy that resumes an alignment, a common length) costs a few bits, a far
// address most of its bytes. Each kind of number has its own distribution,
// fitted to the commands of an earlier parse of the same file. Insert bytes
// cost what the coder makes of them: difference bytes that are zero cost
// almost nothing once a run of them has begun, the others about as much as a
// byte the coder has not seen before; plain bytes cost what the new file's own
// text costs (little in a text file that repeats itself, most of a byte in
// machine code).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "maker/format/delta_writer.h"

namespace ztx {

// The prices of one kind of number: by value below 256, by width above.
class NumberModel {
 public:
  // Before any fitting: every byte of a number nearly 8 bits.
  explicit NumberModel(int allowed_width = 4);

  static int Width(std::uint64_t magnitude) {
    return magnitude > 0xFFFFFF ? 4 : magnitude > 0xFFFF ? 3 : magnitude > 0xFF ? 2 : 1;
  }
  // Whether a number of this magnitude can be written: in the bytes the
  // bound allows, and a signed 32-bit value (the distance between two places
  // of a space over 2 GiB may not be).
  bool Fits(std::uint64_t magnitude) const { return Width(magnitude) <= allowed_width_ && magnitude <= 0x7FFFFFFF; }

  double Price(std::uint64_t magnitude, bool negative) const {
    const double sign = negative ? negative_ : positive_;
    return sign + (magnitude < 256 ? small_[magnitude] : wide_[Width(magnitude)]);
  }

  // Prices from the values seen: their frequencies, with a little weight on
  // every value so that none is free or impossible. For the first number of
  // a command the sign says copy or insert: `kind_share` is then the share of
  // commands of this kind, and prices the sign.
  void Fit(const std::vector<std::int64_t>& values, double kind_share = 0);
  // Every price times `factor`: what the coder makes of the numbers, against
  // what their frequencies say.
  void Scale(double factor);

 private:
  int allowed_width_;
  double negative_ = 0.7, positive_ = 0.7;
  std::array<double, 256> small_{};
  std::array<double, 5> wide_{};
};

struct Prices {
  explicit Prices(int allowed_width = 4)
      : copy_length(allowed_width), copy_distance(allowed_width), insert_length(allowed_width) {}

  NumberModel copy_length, copy_distance, insert_length;
  double mode_bit = 0.7;  // per insert chunk
  double plain_byte = 6.0;
  double zero_starting_run = 2.0;  // a zero difference after a non-zero one
  double zero_in_run = 0.1;
  double nonzero_difference = 6.0;
};

// The widest number NumberBound allows.
int AllowedWidth(const DeltaParameters& p);

// The bits the prices give the commands: numbers with their flag and sign
// bits, and insert bytes.
struct PricedBits {
  double numbers = 0;
  double inserts = 0;
};
PricedBits PriceCommands(const std::vector<DeltaCommand>& commands, const DeltaParameters& p, const Prices& prices);

// Number prices fitted to the frequencies of the commands' numbers, scaled
// to what the body's coder makes of them.
void FitNumbers(const std::vector<DeltaCommand>& commands, const DeltaParameters& p, Prices* prices);

}  // namespace ztx
