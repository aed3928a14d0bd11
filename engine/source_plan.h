// The old bytes of a step's short covers, read ahead in one pass over the old
// file. The covers of a library's data or of a reordered program jump all
// over the old file, most of them a few dozen bytes long: read one by one
// through a block cache, each jump costs a read of a whole block and the
// cache thrashes (a 19 MB DLL of 70 000 covers was read seven times over, in
// 13 000 reads, through 4 MiB of cache). Read ahead, the shortest covers cost
// a few large reads in address order (that DLL then takes 3 500 reads in
// all); the longer ones, fewer and mostly in sequence, read well through the
// cache.
//
// An old file no larger than the plan's budget is read whole, in one read,
// and every read of the step is answered from it.
//
// The plan only ever holds bytes as the file has them. A read it cannot
// answer (a long cover, the output's past, a range whose read failed) is the
// caller's to make the usual way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/file_layer.h"
#include "platform/large_buffer.h"
#include "engine/reference_predictor.h"

namespace ztx {

class SourcePlan {
 public:
  // `available` is how many bytes of `source` exist.
  SourcePlan(FileLayer& files, FileHandle source, std::int64_t available);

  // Reads the old bytes of the shortest `covers` (with the few bytes on
  // either side the reference stage looks at), as many as the plan holds;
  // or the whole file, when it is no larger than kWholeFile. Where a read
  // fails, its bytes are left out.
  void Load(const std::vector<CoverSpan>& covers);

  // Copies [at, at + n) when the plan holds all of it.
  bool Read(std::int64_t at, std::uint32_t n, std::uint8_t* out) const;

  // What the plan holds at most: bytes (counted per cover, with its margins),
  // and covers.
  static constexpr std::uint32_t kMaxBytes = 2 * 1024 * 1024;
  static constexpr std::uint32_t kMaxRanges = 1u << 16;
  // Covers longer than this are never planned: they read well through the
  // cache, mostly in sequence. Planning covers up to 64 KiB (in 4 MiB) made
  // applies of Go executables 10 % slower, the first touch of the plan's
  // memory costing more than the reads it saved; 1 KiB measured as 256.
  static constexpr std::uint32_t kLongCover = 256;
  // An old file up to this size is held whole.
  static constexpr std::uint32_t kWholeFile = kMaxBytes;

 private:
  struct Range {
    std::uint32_t begin = 0, end = 0;
    std::uint32_t at = 0;  // in bytes_
  };

  // The longest cover length whose covers, with all shorter ones, fit; and
  // how many covers that takes.
  std::uint32_t LengthLimit(const std::vector<CoverSpan>& covers, size_t* count) const;
  void ReadRanges();

  FileLayer& files_;
  const FileHandle source_;
  const std::uint32_t available_;
  std::vector<Range> ranges_;  // by address, apart
  LargeBuffer bytes_;
};

}  // namespace ztx
