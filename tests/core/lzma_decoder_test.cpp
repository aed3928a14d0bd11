/*
 * Checks the LZMA decoder with two tests. The first encodes one sample under three dictionary
 * sizes, feeds each body to testing::FeedLzma in pieces of several sizes, and expects the same
 * bytes and a finished, progressing decode every time. The second builds 13-byte headers by hand
 * and checks which combinations of property byte, dictionary size and unpacked size
 * ParseLzmaHeader accepts.
 */
#include "core/lzma_decoder.h"

#include <gtest/gtest.h>

#include "maker/format/lzma_encoder.h"
#include "tests/support/lzma_feeding.h"

namespace ztx {
namespace {

std::string Sample() {
  std::string s;
  // 150000 bytes is larger than the 4096 and 65536 dictionaries, so their windows wrap, and
  // smaller than 4 MiB, so that window is the unpacked size.
  for (int i = 0; i < 150000; ++i) s += static_cast<char>(i % 251 == 0 ? i * 7 : (i / 97) & 0x3F);
  return s;
}

// The window is the unpacked size when that is smaller than the dictionary,
// and it wraps around when it is not: every feeding gives the same bytes.
TEST(LzmaDecoderTest, EveryFeedingGivesTheSameBytes) {
  const std::string data = Sample();
  for (std::uint32_t dictionary : {4096u, 65536u, 4u << 20}) {
    LzmaSettings settings;
    settings.dictionary = dictionary;
    const std::vector<std::uint8_t> encoded = LzmaBody(data, settings);
    const std::string body(encoded.begin(), encoded.end());
    // Pieces of 1 and 7 bytes cut the body at many boundaries, 4096 at fewer, and body.size()
    // hands it over whole.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, body.size()}) {
      const testing::LzmaFed fed = testing::FeedLzma(body, piece);
      EXPECT_EQ(fed.bytes, data) << dictionary << " " << piece;
      EXPECT_TRUE(fed.complete && fed.progressed) << dictionary << " " << piece;
    }
  }
}

TEST(LzmaDecoderTest, HeaderLimits) {
  struct Case {
    const char* name;
    std::uint8_t properties;
    std::uint32_t dictionary;
    std::uint64_t size;
    bool accepted;
  };
  // The property byte packs lc + 9*(lp + 5*pb), so 93 = 3 + 9*(0 + 5*2). The rows accept lc4_lp0
  // and lc0_lp4 but refuse lc4_lp1. They accept exactly 8 MiB and refuse one byte more.
  const Case cases[] = {
      {"lc3_lp0_pb2", 3 + 9 * (0 + 5 * 2), 1u << 20, 100, true},
      {"lc4_lp0_pb4", 4 + 9 * (0 + 5 * 4), 4096, 0, true},
      {"lc0_lp4_pb0", 0 + 9 * 4, 4096, 0, true},
      {"lc4_lp1", 4 + 9 * 1, 4096, 0, false},
      {"lc8", 8, 4096, 0, false},
      {"property_225", 225, 4096, 0, false},
      {"dictionary_8_MiB", 93, 8u << 20, 0, true},
      {"dictionary_above_8_MiB", 93, (8u << 20) + 1, 0, false},
      {"size_unknown", 93, 4096, ~std::uint64_t{0}, false},
  };
  for (const Case& c : cases) {
    // Only byte 0 is initialised from the case; the rest start at zero. The dictionary then goes
    // little-endian into bytes 1..4 and the size into bytes 5..12.
    std::uint8_t bytes[kLzmaHeaderSize] = {c.properties};
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<std::uint8_t>(c.dictionary >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[5 + i] = static_cast<std::uint8_t>(c.size >> (8 * i));
    LzmaHeader header;
    EXPECT_EQ(ParseLzmaHeader(bytes, &header), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace ztx
