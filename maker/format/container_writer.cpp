/*
 * Builds the patch container's bytes. ScriptPieces joins the skipped text, the description with
 * its newlines turned to zero bytes, and the records into the unpacked script. BuildPatchData
 * writes a fixed-size header, then that script either compressed by the given compressor or stored
 * as it is, then a trailer of two 32-bit words. The header holds the script's CRC and unpacked
 * size, both taken from the pieces without joining them. CompressBody is the default compressor
 * and picks LZMA or raw DEFLATE by body kind.
 */
#include "maker/format/container_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "core/container.h"
#include "core/crc32.h"
#include "maker/format/lzma_encoder.h"

namespace ztx {
namespace {

// Writes the low 16 bits little-endian into bytes already allocated; PutU32 writes its two halves
// through it, low half first.
void PutU16(std::vector<std::uint8_t>& out, size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Unlike PutU32, grows the vector, least significant byte first.
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutU32(std::vector<std::uint8_t>& out, size_t at, std::uint32_t v) {
  PutU16(out, at, v & 0xFFFF);
  PutU16(out, at + 2, v >> 16);
}

// The trailer's second word, which the applier does not read: "ZTX1" for a
// person reading a hex dump.
constexpr std::uint32_t kTrailerSignature = 0x3158545A;

}  // namespace

SharedBytes ScriptPieces(const ContainerContent& content) {
  std::string description = content.description;
  std::replace(description.begin(), description.end(), '\n', '\0');
  SharedBytes script(content.skipped_text + description);
  script.Append(content.records);
  return script;
}

std::string BuildScript(const ContainerContent& content) { return ScriptPieces(content).ToString(); }

std::vector<std::uint8_t> DeflateRaw(const std::string& data) {
  z_stream z{};
  // Negative window bits select zlib's raw DEFLATE with a 32 KB window; memLevel 9 gives the
  // compressor its most memory.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound leaves room for the whole output, so one deflate call with Z_FINISH can end the
  // stream; if it does not, ret is not Z_STREAM_END and the call throws.
  std::vector<std::uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int ret = deflate(&z, Z_FINISH);
  // total_out is read before deflateEnd releases the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::vector<std::uint8_t> CompressBody(const SharedBytes& script, BodyKind kind) {
  return kind == BodyKind::kLzma ? LzmaBody(script) : DeflateRaw(script.ToString());
}

std::vector<std::uint8_t> BuildPatchData(const ContainerContent& content, const BodyCompressor& compress) {
  // Checked before anything is written, as PutU16 would keep only 16 bits: a 70000-byte skipped
  // text would be recorded as 4464.
  if (content.skipped_text.size() > 0xFFFF || content.description.size() > kMaxDescriptionLength) {
    throw std::length_error("text block too long for the patch header");
  }
  std::vector<std::uint8_t> out(PatchHeader::kSize, 0);
  std::copy(std::begin(kZtxSignature), std::end(kZtxSignature), out.begin());
  // Byte 9 flags the body kind; a stored body leaves it 0.
  out[9] = content.body == BodyKind::kDeflate ? PatchHeader::kBodyCompressed
            : content.body == BodyKind::kLzma  ? PatchHeader::kBodyLzma
                                               : 0;
  PutU16(out, 74, static_cast<std::uint32_t>(content.skipped_text.size()));
  PutU16(out, 76, static_cast<std::uint32_t>(content.description.size()));

  const SharedBytes script = ScriptPieces(content);
  std::uint32_t crc = kCrcInitial;
  // The CRC is fed the pieces in order, so the joined script never needs building.
  for (const auto& piece : script.pieces()) {
    crc = Crc32Update(crc, piece->data(), static_cast<std::uint32_t>(piece->size()));
  }
  PutU32(out, kScriptCrcOffset, crc);
  PutU32(out, kScriptSizeOffset, static_cast<std::uint32_t>(script.size()));
  // The flag byte and the two 16-bit lengths at 74 to 77 are repeated right after
  // kFieldCopyOffset.
  out[kFieldCopyOffset] = out[9];
  std::copy(out.begin() + 74, out.begin() + 78, out.begin() + kFieldCopyOffset + 1);
  if (content.body != BodyKind::kStored) {
    const std::vector<std::uint8_t> body = compress(script, content.body);
    out.insert(out.end(), body.begin(), body.end());
  } else {
    for (const auto& piece : script.pieces()) out.insert(out.end(), piece->begin(), piece->end());
  }
  // The length counts the header, the body and kTrailerSize for the trailer appended below, and
  // must fit in 31 bits.
  const std::uint64_t data_length = out.size() + kTrailerSize;
  if (data_length > 0x7FFFFFFF) throw std::length_error("patch data too large");
  AppendU32(out, static_cast<std::uint32_t>(data_length));
  AppendU32(out, kTrailerSignature);
  return out;
}

}  // namespace ztx
