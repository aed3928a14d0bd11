// Writes the patch container: the bytes a patch maker appends to the applier.
// The counterpart of core/container.h, kept out of the applier's build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/container.h"
#include "maker/format/shared_bytes.h"

namespace ztx {

struct ContainerContent {
  std::string skipped_text;  // first text block, read past by the applier
  std::string description;   // Big5; '\n' is stored as the format's 0 byte
  SharedBytes records;       // the rest of the script: location block, record groups
  BodyKind body = BodyKind::kDeflate;
  // Bytes of `records` that repeat earlier records byte for byte (the content
  // of twin files): a hint for the body's compressor.
  std::uint64_t repeated_bytes = 0;
};

// The unpacked script: skipped text, description, records.
SharedBytes ScriptPieces(const ContainerContent& content);
std::string BuildScript(const ContainerContent& content);

// Raw DEFLATE (no zlib header, no checksum) at zlib's strongest level.
std::vector<std::uint8_t> DeflateRaw(const std::string& data);

// Turns the script into a compressed body of the given kind (kDeflate: a raw
// DEFLATE stream; kLzma: the LZMA header and stream). The maker passes
// stronger compressors than these defaults (zlib's level 9, the LZMA SDK with
// its default literal and position bits); this library stays free of them so
// that every build can link it.
using BodyCompressor = std::function<std::vector<std::uint8_t>(const SharedBytes& script, BodyKind kind)>;
std::vector<std::uint8_t> CompressBody(const SharedBytes& script, BodyKind kind);

// Header, body and trailer, ready to be appended to the applier.
std::vector<std::uint8_t> BuildPatchData(const ContainerContent& content,
                                         const BodyCompressor& compress = CompressBody);

}  // namespace ztx
