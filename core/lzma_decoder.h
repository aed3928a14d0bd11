// A streaming decoder of one LZMA stream whose unpacked size is known, over the
// LZMA SDK's C decoder. The stream is preceded by the classic 13-byte LZMA
// header, the layout the SDK documents (and `xz --format=lzma` reads):
//
//   offset 0  u8   properties: lc + 9 * (lp + 5 * pb)
//   offset 1  u32  dictionary size
//   offset 5  u64  unpacked size
//
// Only what the patch maker writes is accepted: lc + lp at most 4 (as LZMA2
// asks), pb at most 4, a dictionary of at most kMaxLzmaDictionary, and a
// known unpacked size (not the "unknown" value, all ones). The window the
// decoder allocates is the dictionary, or the unpacked size when that is
// smaller: a hostile header can never ask for more than kMaxLzmaDictionary.
//
// This file includes nothing of the project but its own header: the SDK's
// Types.h pulls in <windows.h> on Windows, whose macros must meet no names of ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ztx {

constexpr std::uint32_t kLzmaHeaderSize = 13;
constexpr std::uint32_t kMaxLzmaDictionary = 8u << 20;

struct LzmaHeader {
  std::uint8_t properties = 0;
  std::uint32_t dictionary_size = 0;
  std::uint64_t unpacked_size = 0;
};

// False when the header holds properties, a dictionary or a size that the
// decoder does not accept.
bool ParseLzmaHeader(const std::uint8_t* bytes, LzmaHeader* header);

class LzmaDecoder {
 public:
  enum class Status {
    kMore,      // give it more input
    kFinished,  // the declared size is out and the stream ended there
    kDamaged,   // corrupt data, or a stream that ends before the declared size
    kNoMemory,
  };

  LzmaDecoder();
  ~LzmaDecoder();
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  // Allocates the window and the probabilities for a header ParseLzmaHeader
  // accepted. kMore, or kNoMemory.
  Status Start(const LzmaHeader& header);

  // Decodes from `in` (up to `*in_size` bytes; on return, how many were
  // consumed) into the window, at most 256 KiB a call. The bytes produced are
  // at `*out`, `*out_size` of them, valid until the next call. A call that returns kMore has consumed
  // or produced something unless it was given no input.
  Status Decode(const std::uint8_t* in, std::size_t* in_size, const std::uint8_t** out,
                std::size_t* out_size);

  std::uint64_t produced() const { return produced_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t unpacked_size_ = 0;
  std::uint64_t produced_ = 0;
};

}  // namespace ztx
