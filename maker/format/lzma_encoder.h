// LZMA bodies: the 13-byte LZMA header that core/lzma_decoder.h reads, then a
// raw LZMA stream without end marker, made with the LZMA SDK's encoder (the
// same code in every build, so that the tests of the Windows builds can make
// LZMA patches too).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/lzma_decoder.h"
#include "maker/format/shared_bytes.h"

namespace ztx {

struct LzmaSettings {
  int lc = 3;  // literal context bits
  int lp = 0;  // literal position bits
  int pb = 2;  // position bits
  // At most kMaxLzmaDictionary; a smaller script gets a dictionary no larger
  // than itself (4 KiB at least, the format's smallest). 4 MiB: on release
  // trees and large executables 8 MiB made bodies no smaller (the twins a
  // larger window would reach stand next to each other in the script), and
  // the applier's window is the dictionary: half of its memory at 8 MiB.
  std::uint32_t dictionary = 4u << 20;
  int nice_length = 273;  // the longest match the encoder looks for
  // A hash-chain match finder in place of the binary tree: about 1 % larger
  // and no faster on varied data, but over a byte-for-byte repeat of earlier
  // data (twin files) some 15 times faster, where the tree compares up to
  // `nice_length` bytes at every position.
  bool hash_chain = false;
};

// Told, from the encoding thread, how many bytes of the data the encoder has
// read so far: after each of its blocks, a few hundred kilobytes at most.
using LzmaProgress = std::function<void(std::uint64_t read)>;

// The header and the stream of `data`. Throws std::runtime_error when the
// encoder fails (out of memory, settings out of range). The progress is only
// watched: the stream is the same with it or without.
std::vector<std::uint8_t> LzmaBody(const SharedBytes& data, const LzmaSettings& settings = {},
                                   const LzmaProgress& progress = {});

}  // namespace ztx
