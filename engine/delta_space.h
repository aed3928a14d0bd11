// What every delta coding reads from and writes to: the address space (the
// source, then the output written so far) and the output with its CRC.
//
// Addresses are signed 32-bit in the format, held here in 64 bits. 0 ..
// SourceSize-1 are the bytes of the source file; an address a >= SourceSize
// is byte a - SourceSize of the output written so far in this call. The space
// is contiguous: a run that starts in the source and reaches past its end goes
// on in the output. A run that reaches below 0 or beyond the bytes that exist
// is a damaged delta. A copy from the output may overlap the bytes it writes
// itself when the caller moves it in pieces no longer than Available().
//
// The source and the output written so far are read through block caches, and
// the output is written through a buffer. Each buffer that reaches the file
// lets the window answer, and a confirmed cancel stops the rebuild there.
#pragma once

#include <cstdint>
#include <vector>

#include "core/file_layer.h"
#include "core/messages.h"
#include "core/ui_hooks.h"
#include "engine/block_cache.h"

namespace ztx {

struct DeltaResult {
  MessageId result = msg::kOk;
  std::uint32_t output_crc = 0xFFFFFFFF;  // register over every byte written
  std::uint32_t output_length = 0;
};

}  // namespace ztx

namespace ztx {

class DeltaSpace {
 public:
  // `source` open for reading, `output` new, empty, open for reading and
  // writing; `source_size` the SourceSize of the version (the file may hold
  // fewer bytes), `output_size` the most the output may hold.
  DeltaSpace(FileLayer& files, FileHandle source, FileHandle output, std::int64_t source_size,
             std::uint32_t output_size, UiHooks& ui);

  // Pieces that go to the file without a copy into the write buffer, and the
  // size callers move bulk data in.
  static constexpr std::uint32_t kBufferSize = 64 * 1024;

  // How many bytes from `address` on exist in its part of the space.
  std::int64_t Available(std::int64_t address) const;

  // Reads a run of the space; it may pass from the source into the output,
  // never below 0 or beyond what exists (1).
  MessageId Read(std::int64_t address, std::uint32_t count, std::uint8_t* out);

  // Appends to the output: 12 when it would hold more than output_size, 38
  // when the file cannot be written, 13 when the user cancels meanwhile.
  MessageId Write(const std::uint8_t* bytes, std::uint32_t n);

  // Writes what the buffer holds; the output file then holds every byte.
  MessageId Flush();

  // What a decoding that ended with `decoded` leaves: flushed when it
  // succeeded, with the CRC and length of what was written.
  DeltaResult Finish(MessageId decoded);

  std::int64_t source_size() const { return source_size_; }
  std::int64_t source_available() const { return source_available_; }
  std::uint32_t output_size() const { return output_size_; }
  std::uint32_t output_length() const { return output_length_; }

 private:
  MessageId ReadSource(std::uint32_t at, std::uint32_t n, std::uint8_t* out);
  MessageId ReadOutput(std::uint32_t at, std::uint32_t n, std::uint8_t* out);
  MessageId WriteFile(const std::uint8_t* bytes, std::uint32_t n);

  FileLayer& files_;
  UiHooks& ui_;
  const FileHandle output_;
  const std::int64_t source_size_;
  const std::uint32_t output_size_;
  const std::int64_t source_available_;  // source bytes that exist: SourceSize or fewer

  std::uint32_t crc_;
  std::uint32_t output_length_ = 0;
  std::vector<std::uint8_t> pending_;  // written, not yet in the file
  BlockCache source_cache_;
  BlockCache output_cache_;
  std::uint32_t file_length_ = 0;  // output bytes in the file; the rest are pending
  bool output_at_end_ = true;      // the output file's position is where the next write goes
};

}  // namespace ztx
