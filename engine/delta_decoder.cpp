// The delta format.
//
// Address space: engine/delta_space.h (the source, then the output written so
// far; a copy from the output may overlap the bytes it writes itself, carried
// out in pieces that never read ahead of what is written).
//
// Numbers: byte 0 from the number stream; then, when NumberBound allows wider
// numbers, a second-byte flag (stream B) and byte 1, a third-byte flag (stream
// A) and byte 2, a fourth-byte flag (stream A) and byte 3, each flag read only
// when the byte before it was; last a sign bit (stream B). Flag bits are taken
// least significant bit first, each flag stream with its own current byte.
//
// Commands, each starting with a number n, until the number stream is used up:
//   n > 0  copy n bytes from LastAddress + LastLength + d (d: the next number);
//          when PeriodLeft is exactly 0 a tail-length byte is read first and
//          PeriodLeft restarts at TailLengthPeriod; then TailLength bytes of the
//          tail stream follow, added to the source bytes behind the copied run
//          unless tails are plain
//   n < 0  insert -n bytes from the insert stream in chunks of InsertBlockSize
//          (the last chunk takes the rest when it is below twice the size), each
//          chunk added to the bytes at LastAddress + LastLength + TailLength +
//          offset unless its mode bit (stream A) is 1
//   n = 0  counts PeriodLeft down by one
//
// The state lives in one object per call; the streams are read through their
// own read-ahead buffers, the address space and the output through DeltaSpace.
#include "engine/delta_decoder.h"

#include <algorithm>
#include <vector>

#include "engine/delta_space.h"

namespace ztx {
namespace {

constexpr std::uint32_t kBufferSize = DeltaSpace::kBufferSize;

class FlagReader {
 public:
  explicit FlagReader(ByteSource& stream) : stream_(stream) {}
  bool Next(bool* bit) {
    if (position_ == 0 && !stream_.ReadByte(&current_)) return false;
    *bit = (current_ >> position_) & 1;
    position_ = (position_ + 1) & 7;
    return true;
  }

 private:
  ByteSource& stream_;
  std::uint8_t current_ = 0;
  int position_ = 0;
};

class DeltaDecoder {
 public:
  DeltaDecoder(FileLayer& files, const DeltaFiles& io, const SourceVersion& v,
               std::uint32_t output_size, UiHooks& ui)
      : ui_(ui),
        io_(io),
        space_(files, io.source, io.output, v.size, output_size, ui),
        numbers_(*io.streams[kNumberStream]),
        flags_a_(*io.streams[kFlagStreamA]),
        flags_b_(*io.streams[kFlagStreamB]),
        source_size_(v.size),
        output_size_(output_size),
        tail_length_period_(v.tail_length_period),
        tails_added_(!(v.delta_flags & delta_flags::kPlainTails)),
        insert_block_size_(v.insert_block_size),
        number_bound_(v.delta_flags & delta_flags::kBoundCountsOutput
                          ? std::int64_t{v.size} + output_size
                          : std::max<std::int64_t>(v.size, output_size)),
        copy_buffer_(kBufferSize) {}

  DeltaResult Run() { return space_.Finish(Decode()); }

 private:
  MessageId Decode() {
    // Sizes are signed 32-bit in the format; a chunk size of 0 never ends.
    if (source_size_ > 0x7FFFFFFF || output_size_ > 0x7FFFFFFF || insert_block_size_ == 0) {
      return msg::kPatchDamaged;
    }
    while (numbers_.remaining() > 0) {
      ui_.PumpMessages();
      std::int64_t n = 0;
      if (!ReadNumber(&n)) return msg::kPatchDamaged;
      MessageId r = msg::kOk;
      if (n > 0) {
        r = Copy(n);
      } else if (n < 0) {
        r = Insert(-n);
      } else {
        --period_left_;
      }
      if (r != msg::kOk) return r;
    }
    return msg::kOk;
  }

  bool ReadNumber(std::int64_t* value) {
    std::uint8_t bytes[4] = {};
    int count = 1;
    bool flag = false;
    if (!numbers_.ReadByte(&bytes[0])) return false;
    if (number_bound_ > 255) {
      if (!flags_b_.Next(&flag)) return false;
      if (flag) {
        if (!numbers_.ReadByte(&bytes[count++])) return false;
        if (number_bound_ > 65535) {
          if (!flags_a_.Next(&flag)) return false;
          if (flag) {
            if (!numbers_.ReadByte(&bytes[count++])) return false;
            if (number_bound_ > 16777215) {
              if (!flags_a_.Next(&flag)) return false;
              if (flag && !numbers_.ReadByte(&bytes[count++])) return false;
            }
          }
        }
      }
    }
    const std::uint32_t magnitude = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                    (static_cast<std::uint32_t>(bytes[3]) << 24);
    bool negative = false;
    if (!flags_b_.Next(&negative)) return false;
    // Two's complement of 32 bits, as the format stores it.
    *value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
  }

  MessageId Copy(std::int64_t n) {
    std::int64_t d = 0;
    if (!ReadNumber(&d)) return msg::kPatchDamaged;
    const std::int64_t address = last_address_ + last_length_ + d;
    if (period_left_ == 0) {
      std::uint8_t length = 0;
      if (!numbers_.ReadByte(&length)) return msg::kPatchDamaged;
      tail_length_ = length;
      period_left_ = tail_length_period_;
    }
    --period_left_;
    last_length_ = n;
    last_address_ = address;
    // A run longer than the rest of the file is refused before a byte of it is
    // written: a hostile length cannot fill the disk.
    if (n > std::int64_t{output_size_} - space_.output_length()) return msg::kCrcMismatch;

    // In pieces that never read ahead of the output written so far.
    for (std::int64_t done = 0; done < n;) {
      const std::int64_t at = address + done;
      const std::int64_t available = space_.Available(at);
      if (available <= 0) return msg::kPatchDamaged;
      const auto piece =
          static_cast<std::uint32_t>(std::min<std::int64_t>({n - done, kBufferSize, available}));
      if (MessageId r = space_.Read(at, piece, copy_buffer_.data())) return r;
      if (MessageId r = space_.Write(copy_buffer_.data(), piece)) return r;
      done += piece;
    }

    if (tail_length_ == 0) return msg::kOk;
    std::uint8_t tail[255], added[255];
    if (!io_.streams[kTailStream]->Read(tail, tail_length_)) return msg::kPatchDamaged;
    if (tails_added_) {
      if (MessageId r = space_.Read(address + n, tail_length_, added)) return r;
      for (std::uint32_t i = 0; i < tail_length_; ++i) tail[i] = static_cast<std::uint8_t>(tail[i] + added[i]);
    }
    return space_.Write(tail, tail_length_);
  }

  MessageId Insert(std::int64_t m) {
    if (m > std::int64_t{output_size_} - space_.output_length()) return msg::kCrcMismatch;
    const std::int64_t base = last_address_ + last_length_ + tail_length_;
    const std::int64_t block = insert_block_size_;
    std::uint8_t chunk[2 * 255], added[2 * 255];
    for (std::int64_t offset = 0;;) {
      const std::int64_t rest = m - offset;
      const bool last = rest >= block && rest < 2 * block;
      const auto size = static_cast<std::uint32_t>(last ? rest : std::min(block, rest));
      if (!io_.streams[kInsertStream]->Read(chunk, size)) return msg::kPatchDamaged;
      bool plain = false;
      if (!flags_a_.Next(&plain)) return msg::kPatchDamaged;
      if (!plain) {
        if (MessageId r = space_.Read(base + offset, size, added)) return r;
        for (std::uint32_t i = 0; i < size; ++i) chunk[i] = static_cast<std::uint8_t>(chunk[i] + added[i]);
      }
      if (MessageId r = space_.Write(chunk, size)) return r;
      if (last) return msg::kOk;
      offset += block;
      if (offset >= m) return msg::kOk;
    }
  }

  UiHooks& ui_;
  const DeltaFiles& io_;
  DeltaSpace space_;
  ByteSource& numbers_;
  FlagReader flags_a_;
  FlagReader flags_b_;
  const std::int64_t source_size_;
  const std::uint32_t output_size_;
  const std::int64_t tail_length_period_;
  const bool tails_added_;
  const std::uint32_t insert_block_size_;
  const std::int64_t number_bound_;

  std::int64_t last_address_ = 0;
  std::int64_t last_length_ = 0;
  std::uint32_t tail_length_ = 0;
  std::int64_t period_left_ = 0;

  std::vector<std::uint8_t> copy_buffer_;
};

}  // namespace

DeltaResult ApplyDelta(FileLayer& files, const DeltaFiles& io, const SourceVersion& version,
                       std::uint32_t output_size, UiHooks& ui) {
  DeltaDecoder decoder(files, io, version, output_size, ui);
  return decoder.Run();
}

}  // namespace ztx
