// The extraction of the patch body, stored, raw DEFLATE or LZMA, through the
// opener of a container whose text blocks are empty. The extractor reads the
// container in chunks; the same body is decoded here whole, in 1024-byte
// pieces and one byte at a time (zlib for DEFLATE; for LZMA our decoder, and
// xz's liblzma on the whole body as a second implementation). All must agree,
// and the extractor must succeed exactly when the stream is complete, with
// the same bytes. A stored body comes out unchanged.
//
// Input: u8 body kind (0 stored, 1 DEFLATE, 2 LZMA, modulo 3), then the body.
// An LZMA body gets a header of ours whose size and CRC are those of what the
// decoders make of it, so that the extractor's own checks are what is tested.
#include <lzma.h>
#include <zlib.h>

#include <cstdint>

#include "core/container.h"
#include "core/crc32.h"
#include "core/lzma_decoder.h"
#include "tests/support/lzma_feeding.h"
#include "fuzz/fuzz_support.h"
#include "platform/os_posix.h"

namespace ztx::fuzz {
namespace {

struct Inflated {
  bool complete = false;  // the stream reached its end
  std::string bytes;
};

// Inflates `body`, offering it `piece` bytes at a time, up to the end of the
// stream, the first error, or the end of the input.
Inflated InflateFed(const std::string& body, size_t piece) {
  Inflated r;
  z_stream z{};
  FUZZ_CHECK(inflateInit2(&z, -15) == Z_OK);
  size_t fed = 0;
  std::uint8_t out[64 * 1024];
  for (;;) {
    if (z.avail_in == 0 && fed < body.size()) {
      const size_t n = std::min(piece, body.size() - fed);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + fed));
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    z.next_out = out;
    z.avail_out = sizeof out;
    const int ret = inflate(&z, Z_NO_FLUSH);
    r.bytes.append(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
    if (ret == Z_STREAM_END) {
      r.complete = true;
      break;
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) break;  // damaged
    if (ret == Z_BUF_ERROR && z.avail_in == 0 && fed == body.size()) break;  // truncated
  }
  inflateEnd(&z);
  return r;
}

// LZMA bodies whose declared size is larger than this are not decoded here:
// a short input could ask for gigabytes of output.
constexpr std::uint64_t kMaxLzmaOutput = 4u << 20;

// Our decoder on `body` (header and stream), fed `piece` bytes at a time.
// Complete when the stream ended at the declared size with the body.
Inflated LzmaFed(const std::string& body, size_t piece) {
  const testing::LzmaFed fed = testing::FeedLzma(body, piece);
  FUZZ_CHECK(fed.progressed);
  FUZZ_CHECK(fed.bytes.size() <= fed.declared);
  Inflated r;
  r.complete = fed.complete;
  r.bytes = fed.bytes;
  return r;
}

// liblzma's raw LZMA1 decoder on the same stream, told the size.
Inflated LzmaByXz(const std::string& body) {
  Inflated r;
  const auto* b = reinterpret_cast<const std::uint8_t*>(body.data());
  std::uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | b[5 + i];
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 6)) return r;
  options.lc = b[0] % 9;
  options.lp = b[0] / 9 % 5;
  options.pb = b[0] / 45;
  options.dict_size = std::max<std::uint32_t>(4096, b[1] | b[2] << 8 | b[3] << 16 | std::uint32_t{b[4]} << 24);
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, size);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&z, filters) != LZMA_OK) return r;
  z.next_in = b + kLzmaHeaderSize;
  z.avail_in = body.size() - kLzmaHeaderSize;
  std::uint8_t out[64 * 1024];
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    z.next_out = out;
    z.avail_out = sizeof out;
    ret = lzma_code(&z, LZMA_FINISH);
    r.bytes.append(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
  }
  r.complete = ret == LZMA_STREAM_END && z.avail_in == 0;
  lzma_end(&z);
  return r;
}

// Runs the three feedings of our decoder and the second implementation, checks
// that they agree, and returns the result.
Inflated CheckedLzma(const std::string& body) {
  const Inflated whole = LzmaFed(body, body.size() + 1);
  const Inflated pieces = LzmaFed(body, 1024);
  const Inflated bytes = LzmaFed(body, 1);
  FUZZ_CHECK(whole.complete == pieces.complete && whole.complete == bytes.complete);
  // What a damaged stream yields before its damage shows depends on how it is fed.
  if (whole.complete) FUZZ_CHECK(whole.bytes == pieces.bytes && whole.bytes == bytes.bytes);
  const Inflated xz = LzmaByXz(body);
  FUZZ_CHECK(xz.complete == whole.complete);
  if (whole.complete) FUZZ_CHECK(xz.bytes == whole.bytes);
  return whole;
}

void PutU32(std::string& bytes, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

int Run(const std::uint8_t* data, size_t size) {
  Cursor in(data, size);
  const auto kind = static_cast<BodyKind>(in.U8() % 3);
  const bool compressed = kind != BodyKind::kStored;
  const std::string body = in.Rest();

  std::string header(PatchHeader::kSize, '\0');
  header[9] = kind == BodyKind::kDeflate ? PatchHeader::kBodyCompressed : 0;
  Inflated lzma;
  if (kind == BodyKind::kLzma) {
    LzmaHeader h;
    if (body.size() < kLzmaHeaderSize || !ParseLzmaHeader(reinterpret_cast<const std::uint8_t*>(body.data()), &h) ||
        h.unpacked_size > kMaxLzmaOutput) {
      return 0;
    }
    lzma = CheckedLzma(body);
    header.replace(0, sizeof kZtxSignature, kZtxSignature, sizeof kZtxSignature);
    header[9] = header[kFieldCopyOffset] = PatchHeader::kBodyLzma;
    PutU32(header, kScriptCrcOffset, Crc32Update(kCrcInitial, lzma.bytes.data(), static_cast<std::uint32_t>(lzma.bytes.size())));
    PutU32(header, kScriptSizeOffset, static_cast<std::uint32_t>(h.unpacked_size));
  }
  const auto data_length = static_cast<std::uint32_t>(header.size() + body.size() + kTrailerSize);
  std::string trailer(kTrailerSize, '\0');
  for (int i = 0; i < 4; ++i) trailer[i] = static_cast<char>(data_length >> (8 * i));
  const std::string program = "MZ" + std::string(30, '\x90');
  const fs::path path = ScratchRoot() / "patch.exe";
  WriteFile(path, program + header + body + trailer);

  // Through the opener, with both text blocks empty: the script is the body.
  PosixOs os;
  UiHooks ui;
  Session s(os, ui);
  s.names.program_path = path.string();
  const MessageId r = OpenPatchContainer(s);
  std::string script;
  if (r == msg::kOk) {
    script.resize(s.script.Size());
    FUZZ_CHECK(s.script.SeekTo(0) && s.script.Read(script.data(), static_cast<std::uint32_t>(script.size())));
  }

  if (!compressed) {
    FUZZ_CHECK(r == msg::kOk && script == body);
    return 0;
  }
  FUZZ_CHECK(r == msg::kOk || r == msg::kPatchDamaged);
  if (kind == BodyKind::kLzma) {
    FUZZ_CHECK((r == msg::kOk) == lzma.complete);
    if (r == msg::kOk) FUZZ_CHECK(script == lzma.bytes);
    return 0;
  }
  const Inflated whole = InflateFed(body, body.size() + 1);
  const Inflated chunks = InflateFed(body, 1024);
  const Inflated bytes = InflateFed(body, 1);
  FUZZ_CHECK(whole.complete == chunks.complete && whole.complete == bytes.complete);
  FUZZ_CHECK((r == msg::kOk) == whole.complete);
  if (whole.complete) {
    FUZZ_CHECK(whole.bytes == chunks.bytes && whole.bytes == bytes.bytes);
    FUZZ_CHECK(script == whole.bytes);
  }
  return 0;
}

}  // namespace
}  // namespace ztx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  return ztx::fuzz::Run(data, size);
}
