#include "maker/body/strongest_body.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "maker/body/parallel_deflate.h"
#include "tests/support/lzma_feeding.h"

namespace ztx {
namespace {

// Text of `size` bytes that LZMA codes to a small fraction of it, held in
// pieces of `piece` bytes, as a script of many records is.
SharedBytes Script(size_t size, size_t piece) {
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < size) text += "record " + std::to_string(rng() % 5000) + " of a script\n";
  text.resize(size);
  SharedBytes script;
  for (size_t at = 0; at < size; at += piece) script.Append(text.substr(at, piece));
  return script;
}

TEST(StrongestBodyTest, LzmaBodiesUnpackToTheScript) {
  // Below the size that is encoded with both settings, and above it, where a
  // sample of slices across the pieces chooses.
  for (const size_t size : {size_t{100} << 10, size_t{3} << 20}) {
    const SharedBytes script = Script(size, 40000);
    const std::vector<std::uint8_t> body = CompressBodyStrongest(script, BodyKind::kLzma);
    const testing::LzmaFed fed = testing::FeedLzma(std::string(body.begin(), body.end()), 1 << 16);
    EXPECT_TRUE(fed.complete) << size;
    EXPECT_TRUE(fed.bytes == script.ToString()) << size;
  }
}

TEST(StrongestBodyTest, ASmallScriptGetsTheKindThatHoldsItInFewestBytes) {
  struct Case {
    std::string script;
    BodyKind expected;
  };
  const Case cases[] = {
      // Nothing repeats: stored beats both headers.
      {"\x01\x7f\x33\xc4", BodyKind::kStored},
      // A few hundred bytes that repeat: DEFLATE, without LZMA's 13-byte header.
      {std::string(40, 'a') + "bcdefgh" + std::string(40, 'a') + "bcdefgh", BodyKind::kDeflate},
      // At 64 KiB and above no other kind is tried.
      {std::string(64 << 10, 'z'), BodyKind::kLzma},
  };
  for (const Case& c : cases) {
    const SharedBytes script(c.script);
    const BodyKind kind = SmallestBodyKind(script);
    EXPECT_EQ(kind, c.expected) << c.script.size();
    if (c.script.size() < (64u << 10)) {
      const size_t lzma = CompressBodyStrongest(script, BodyKind::kLzma).size();
      const size_t deflate = DeflateRawStrongest(c.script).size();
      const size_t chosen = kind == BodyKind::kStored ? c.script.size() : kind == BodyKind::kDeflate ? deflate : lzma;
      EXPECT_LE(chosen, std::min({lzma, deflate, c.script.size()})) << c.script.size();
    }
  }
}

TEST(StrongestBodyTest, SlicesCrossPieces) {
  SharedBytes bytes;
  for (const char* piece : {"abc", "", "defg", "h"}) bytes.Append(std::string(piece));
  EXPECT_EQ(bytes.Slice(0, 8), "abcdefgh");
  EXPECT_EQ(bytes.Slice(2, 3), "cde");
  EXPECT_EQ(bytes.Slice(6, 10), "gh");
  EXPECT_EQ(bytes.Slice(8, 2), "");
}

}  // namespace
}  // namespace ztx
