// The delta encoder: the five streams that turn one version of a file into the
// next.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "maker/encoder/cover_parse.h"
#include "maker/format/script_writer.h"

namespace ztx {

struct EncodeOptions {
  // How many threads the step may use; its streams are the same whatever the number.
  unsigned threads = 1;
  // Told of the new file's bytes as the parse finishes them, from any of the
  // step's threads (the callee serialises).
  ParseProgress progress;
  // Old bytes [exclude_offset, exclude_offset + exclude_length) that differ
  // from copy to copy of the old version: the step never reads them.
  std::uint32_t exclude_offset = 0;
  std::uint32_t exclude_length = 0;
  // The coding of the step: the format's five streams, or ztx's cover coding
  // (engine/cover_decoder.h), which only a patch with ztx's signature and an
  // LZMA body may carry.
  enum class Coding { kFormat, kCover };
  Coding coding = Coding::kFormat;
  // An old file from this size on is matched block by block first
  // (maker/encoder/match_finder.h); tests lower it.
  std::int64_t block_matching_from = kBlockMatchingFrom;
};

// A VersionSpec (size, CRC, decoder parameters and streams) for the step from
// `from` to `to`, in the coding options.coding names, from the one parse. The
// source name is left empty (the record's own name).
VersionSpec EncodeDelta(const std::string& from, const std::string& to, const EncodeOptions& options = {});

// The step in both codings, from the one parse: the format's, then the cover
// coding (options.coding is not looked at).
std::array<VersionSpec, 2> EncodeDeltaBothWays(const std::string& from, const std::string& to,
                                               const EncodeOptions& options = {});

// Every encoding the encoder may keep for the step, each as it would be
// written: the tuned parse, and the parse at each starting price with the
// smallest, the usual and the largest chunk size. For tests, which decode
// each of them.
std::vector<VersionSpec> EncodeEveryShape(const std::string& from, const std::string& to);

// The number of bytes the step takes in the patch before compression.
size_t EncodedSize(const VersionSpec& v);

}  // namespace ztx
