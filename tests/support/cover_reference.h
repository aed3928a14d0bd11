// A second implementation of the cover coding's decoder (engine/cover_decoder.h)
// for the fuzz harness: byte by byte, in memory, straight from the
// description of the coding, sharing no code with the applier's decoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/script_format.h"

namespace ztx::testing {

struct CoverReferenceResult {
  bool accepted = false;
  std::string output;
};

class CoverReference {
 public:
  // `source`: the bytes the source file holds (SourceSize may claim more).
  CoverReference(const SourceVersion& v, const std::string& source, const std::array<std::string, kStreamCount>& s,
                 std::uint32_t output_size)
      : v_(v), source_(source), s_(s), output_size_(output_size) {}

  // Calls Decode once and copies out_ even on rejection; at_ and out_ are not reset, so a second
  // Run would continue from where the first stopped.
  CoverReferenceResult Run() {
    CoverReferenceResult r;
    r.accepted = Decode();
    r.output = out_;
    return r;
  }

 private:
  // Takes the next byte of one stream and advances its position; false at the stream's end.
  bool Byte(int stream, std::uint8_t* b) {
    if (at_[stream] >= s_[stream].size()) return false;
    *b = static_cast<std::uint8_t>(s_[stream][at_[stream]++]);
    return true;
  }
  // Little-endian base-128 with at most five bytes: 0x96 0x01 gives 0x16 | 1 << 7 = 150. A fifth
  // byte with its high bit set, or a value above 32 bits, is rejected.
  bool Varint(int stream, std::uint64_t* v) {
    *v = 0;
    for (int i = 0; i < 5; ++i) {
      std::uint8_t b = 0;
      if (!Byte(stream, &b)) return false;
      *v |= std::uint64_t{b & 0x7Fu} << (7 * i);
      if (!(b & 0x80)) return *v <= 0xFFFFFFFF;
    }
    return false;
  }
  // Every append to out_ is checked here first, so out_ never passes output_size_ and the
  // subtraction cannot wrap.
  bool Fits(std::uint64_t n) const { return n <= output_size_ - out_.size(); }

  // Stream 0 gives each cover's gap and length, 1 its zigzag address, 2 pairs of run counts, 3
  // difference bytes, 4 the uncovered bytes.
  bool Decode() {
    if (v_.size > 0x7FFFFFFF || output_size_ > 0x7FFFFFFF || v_.delta_flags != 0x80 || v_.tail_length_period ||
        v_.insert_block_size) {
      return false;
    }
    std::int64_t end = 0;
    std::uint64_t zeros = 0, differences = 0;
    while (at_[0] < s_[0].size()) {
      std::uint64_t gap = 0, length = 0, zigzag = 0;
      if (!Varint(0, &gap) || !Varint(0, &length) || length == 0 || !Varint(1, &zigzag)) return false;
      if (!Fits(gap)) return false;
      for (std::uint64_t i = 0; i < gap; ++i) {
        std::uint8_t b = 0;
        if (!Byte(4, &b)) return false;
        out_ += static_cast<char>(b);
      }
      // Zigzag decoding relative to the previous cover's end: 6 gives +3, 5 gives -3.
      const std::int64_t address = end + ((zigzag & 1) ? -static_cast<std::int64_t>(zigzag >> 1) - 1
                                                        : static_cast<std::int64_t>(zigzag >> 1));
      if (!Fits(length)) return false;
      for (std::uint64_t i = 0; i < length; ++i) {
        const std::int64_t a = address + static_cast<std::int64_t>(i);
        std::uint8_t old = 0;
        if (a < 0) return false;
        // Addresses below the source size read the source; higher ones read output already
        // written, so a cover may copy from itself.
        if (a < std::int64_t{v_.size}) {
          if (a >= static_cast<std::int64_t>(source_.size())) return false;
          old = static_cast<std::uint8_t>(source_[a]);
        } else {
          const std::int64_t k = a - v_.size;
          if (k >= static_cast<std::int64_t>(out_.size())) return false;
          old = static_cast<std::uint8_t>(out_[k]);
        }
        // A pair of zero and difference runs may span covers; a pair of two zeros is rejected.
        if (zeros == 0 && differences == 0) {
          if (!Varint(2, &zeros) || !Varint(2, &differences) || (zeros == 0 && differences == 0)) return false;
        }
        std::uint8_t d = 0;
        if (zeros > 0) {
          --zeros;
        } else {
          if (!Byte(3, &d)) return false;
          --differences;
        }
        // The difference is added modulo 256.
        out_ += static_cast<char>(old + d);
      }
      end = address + static_cast<std::int64_t>(length);
    }
    // Whatever stream 4 still holds becomes the tail after the last cover.
    if (!Fits(s_[4].size() - at_[4])) return false;
    out_.append(s_[4], at_[4], std::string::npos);
    at_[4] = s_[4].size();
    for (int i = 0; i < kStreamCount; ++i) {
      if (at_[i] != s_[i].size()) return false;
    }
    // Accepted only with every stream consumed, no run left pending and the exact output size.
    return zeros == 0 && differences == 0 && out_.size() == output_size_;
  }

  const SourceVersion& v_;
  const std::string& source_;
  const std::array<std::string, kStreamCount>& s_;
  const std::uint64_t output_size_;
  std::array<size_t, kStreamCount> at_{};
  std::string out_;
};

}  // namespace ztx::testing
