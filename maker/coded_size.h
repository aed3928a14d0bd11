// What bytes cost once the patch body codes them: raw LZMA1 (the body's coder)
// and raw DEFLATE. The encoder ranks its candidates by these sizes, and the
// benches report them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ztx {

// The settings of a raw LZMA1 stream: literal context and position bits, the
// dictionary, and how hard the match finder works.
struct LzmaSettings {
  std::uint32_t lc = 3, lp = 0, pb = 2;
  std::uint32_t dictionary = 8u << 20;
  // Preset 9 extreme; otherwise a match finder that searches less deep, for
  // estimates (a few per cent larger, twice as fast).
  bool strongest = true;
};

// The coded bytes.
std::vector<std::uint8_t> LzmaRaw(const std::string& data, const LzmaSettings& settings);

// The size of the coded bytes, without keeping them.
size_t LzmaCodedSize(const std::string& data, const LzmaSettings& settings);

// The lc/lp/pb of a few that code `data` smallest (each tried at the
// strongest level), and that size.
struct LzmaChoice {
  LzmaSettings settings;
  size_t size = 0;
};
LzmaChoice BestLzmaSettings(const std::string& data);

}  // namespace ztx
