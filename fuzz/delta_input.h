// What the two delta harnesses share: a step read from the fuzzer's bytes and
// run through a decoder on real files.
//
// Input: u8 mode, u32 output size, u16 TailLengthPeriod, u8 DeltaFlags, u8
// InsertBlockSize, u16 source length and the source bytes, then five times a
// u16 stream length and the stream's bytes. Mode bits 0-1 choose the declared
// SourceSize (0 the source's length, 1 longer, 2 shorter, 3 a value beyond what
// the format allows); bit 7 gives an output size beyond 2^31-1. Output sizes
// are otherwise kept below 256 KiB, so that an overlapping copy of legal length
// cannot turn every run into a long one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/crc32.h"
#include "fuzz/fuzz_support.h"
#include "platform/os_posix.h"
#include "tests/support/delta_runner.h"

namespace ztx::fuzz {

struct DeltaInput {
  std::uint8_t mode = 0;
  std::uint32_t output_size = 0;
  SourceVersion version;
  std::string source;
  std::array<std::string, kStreamCount> streams;
};

inline DeltaInput ReadDeltaInput(const std::uint8_t* data, size_t size) {
  constexpr std::uint32_t kOutputSizeLimit = 256 * 1024;
  Cursor in(data, size);
  DeltaInput d;
  d.mode = in.U8();
  d.output_size = in.U32();
  SourceVersion& v = d.version;
  v.tail_length_period = in.U16();
  v.delta_flags = in.U8();
  v.insert_block_size = in.U8();
  d.source = in.Bytes(in.U16());
  for (std::string& s : d.streams) s = in.Bytes(in.U16());
  for (int i = 0; i < kStreamCount; ++i) v.stream_lengths[i] = static_cast<std::uint32_t>(d.streams[i].size());

  const auto length = static_cast<std::uint32_t>(d.source.size());
  const std::uint8_t delta = static_cast<std::uint8_t>(d.output_size >> 24);
  switch (d.mode & 3) {
    case 0: v.size = length; break;
    case 1: v.size = length + delta; break;
    case 2: v.size = length - std::min<std::uint32_t>(length, delta); break;
    default: {
      static const std::uint32_t kOdd[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
      v.size = kOdd[delta % 3];
    }
  }
  d.output_size = (d.mode & 0x80) ? 0x80000000u | d.output_size : d.output_size % kOutputSizeLimit;
  return d;
}

struct DeltaOutcome {
  testing::StreamRun run;
  std::string written;  // the output file as the decoder left it
};

// Runs `decode` on the step with the source and the output in real files, and
// checks what holds whatever the input: never more than the size it was
// given, and never more than it says.
inline DeltaOutcome RunDeltaInput(const DeltaInput& d, testing::DeltaDecoderFunction decode) {
  PosixOs os;
  FileLayer files(os);
  UiHooks ui;
  const fs::path source_path = ScratchRoot() / "source", output_path = ScratchRoot() / "output";
  WriteFile(source_path, d.source);
  fs::remove(output_path);
  const FileHandle source_file = files.OpenForRead(source_path.string());
  const FileHandle output_file = files.CreateNewFile(output_path.string());
  FUZZ_CHECK(source_file != kNullHandle && output_file != kNullHandle);
  DeltaOutcome out;
  out.run = testing::RunDelta(files, source_file, output_file, d.streams, d.version, d.output_size, ui, decode);
  files.Close(source_file);
  files.Close(output_file);
  out.written = ReadFile(output_path);
  FUZZ_CHECK(out.run.result.output_length <= d.output_size);
  FUZZ_CHECK(out.written.size() <= out.run.result.output_length);
  return out;
}

// What a decoder that accepted the step says of its output holds of the file
// it wrote: the length, and the CRC of its bytes.
inline void CheckWrittenAsTold(const DeltaOutcome& got) {
  FUZZ_CHECK(got.run.result.output_length == got.written.size());
  FUZZ_CHECK(got.run.result.output_crc ==
             Crc32Update(kCrcInitial, got.written.data(), static_cast<std::uint32_t>(got.written.size())));
}

}  // namespace ztx::fuzz
