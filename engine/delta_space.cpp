#include "engine/delta_space.h"

#include <algorithm>
#include <cstring>

#include "core/crc32.h"

namespace ztx {
namespace {

// Copies of executables jump between many places of the old file and come
// back to them: small blocks, many of them, catch most returns. 512 KiB in
// all: 4 MiB caught more, but its pages' first touches cost more than the
// reads (Go executables applied 10 % faster with 1 MiB); and with the short
// covers read ahead (source_plan.h), 1 MiB was no faster than 512 KiB while
// the applier's memory peaks, as the script unpacks beside the first file.
// Reads of the output's own past are rarer.
constexpr std::uint32_t kCacheBlockSize = 8 * 1024;
constexpr std::uint32_t kSourceBlocks = 64;
constexpr std::uint32_t kOutputBlocks = 64;
// How much output is written before the disk is asked to start on it.
constexpr std::uint32_t kWritingStep = 4 * 1024 * 1024;

}  // namespace

DeltaSpace::DeltaSpace(FileLayer& files, FileHandle source, FileHandle output, std::int64_t source_size,
                       std::uint32_t output_size, UiHooks& ui)
    : files_(files),
      ui_(ui),
      output_(output),
      source_size_(source_size),
      output_size_(output_size),
      source_available_(std::min<std::int64_t>(source_size, files.FileSize(source))),
      crc_(kCrcInitial),
      source_cache_(files, source, kCacheBlockSize, kSourceBlocks,
                    static_cast<std::uint64_t>(std::max<std::int64_t>(0, source_available_))),
      output_cache_(files, output, kCacheBlockSize, kOutputBlocks, output_size) {
  pending_.reserve(kBufferSize);
}

std::int64_t DeltaSpace::Available(std::int64_t address) const {
  if (address < 0) return 0;
  if (address < source_size_) return source_size_ - address;
  return std::int64_t{output_length_} - (address - source_size_);
}

MessageId DeltaSpace::Read(std::int64_t address, std::uint32_t count, std::uint8_t* out) {
  while (count > 0) {
    const std::int64_t available = Available(address);
    if (available <= 0) return msg::kPatchDamaged;
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count, available));
    const MessageId r = address < source_size_
                            ? ReadSource(static_cast<std::uint32_t>(address), n, out)
                            : ReadOutput(static_cast<std::uint32_t>(address - source_size_), n, out);
    if (r != msg::kOk) return r;
    address += n;
    out += n;
    count -= n;
  }
  return msg::kOk;
}

MessageId DeltaSpace::ReadSource(std::uint32_t at, std::uint32_t n, std::uint8_t* out) {
  // A source shorter than its SourceSize (an unverified chain step) is damaged
  // where a run needs a byte it lacks, and only there.
  if (at >= source_available_ || n > source_available_ - at) return msg::kPatchDamaged;
  return source_cache_.Read(at, n, static_cast<std::uint32_t>(source_available_), out) ? msg::kOk
                                                                                       : msg::kPatchDamaged;
}

// Output bytes: from the write buffer when they are still there, else from the
// file (bytes once written never change, so their blocks stay valid).
MessageId DeltaSpace::ReadOutput(std::uint32_t at, std::uint32_t n, std::uint8_t* out) {
  const std::uint32_t flushed = file_length_;
  if (at < flushed) {
    const std::uint32_t from_file = std::min(n, flushed - at);
    output_at_end_ = false;
    if (!output_cache_.Read(at, from_file, flushed, out)) return msg::kDiskFull;
    at += from_file;
    out += from_file;
    n -= from_file;
  }
  if (n > 0) std::memcpy(out, pending_.data() + (at - flushed), n);
  return msg::kOk;
}

MessageId DeltaSpace::Write(const std::uint8_t* bytes, std::uint32_t n) {
  if (n > output_size_ - output_length_) return msg::kCrcMismatch;  // more than the file holds
  output_length_ += n;
  if (n >= kBufferSize / 2) {
    // A large piece goes to the file directly, without a copy into the buffer.
    if (MessageId r = Flush()) return r;
    crc_ = Crc32Update(crc_, bytes, n);
    return WriteFile(bytes, n);
  }
  while (n > 0) {
    const auto take = std::min<std::uint32_t>(n, kBufferSize - static_cast<std::uint32_t>(pending_.size()));
    pending_.insert(pending_.end(), bytes, bytes + take);
    bytes += take;
    n -= take;
    if (pending_.size() == kBufferSize) {
      if (MessageId r = Flush()) return r;
    }
  }
  return msg::kOk;
}

// The CRC runs over the buffer when it is written: one call per buffer rather
// than one per command.
MessageId DeltaSpace::Flush() {
  if (pending_.empty()) return msg::kOk;
  crc_ = Crc32Update(crc_, pending_.data(), static_cast<std::uint32_t>(pending_.size()));
  const MessageId r = WriteFile(pending_.data(), static_cast<std::uint32_t>(pending_.size()));
  pending_.clear();
  return r;
}

DeltaResult DeltaSpace::Finish(MessageId decoded) {
  DeltaResult out;
  out.result = decoded == msg::kOk ? Flush() : decoded;
  out.output_crc = crc_;
  out.output_length = output_length_;
  return out;
}

// Appends to the output file; reads of it may have moved the position.
// Between these writes (64 KiB at most, or one large piece) a long command
// keeps the window answering, and a confirmed cancel stops the rebuild: it
// has changed nothing but its own output.
MessageId DeltaSpace::WriteFile(const std::uint8_t* bytes, std::uint32_t n) {
  ui_.PumpMessages();
  if (ui_.CancelRequested()) return msg::kCancelled;
  if (!output_at_end_) {
    if (!files_.SeekTo(output_, file_length_)) return msg::kDiskFull;
    output_at_end_ = true;
  }
  if (!files_.WriteBytes(output_, bytes, n)) return msg::kDiskFull;
  // The disk writes a long output while the rest is made.
  if (file_length_ / kWritingStep != (file_length_ + n) / kWritingStep) files_.StartWriting(output_);
  file_length_ += n;
  return msg::kOk;
}

}  // namespace ztx
