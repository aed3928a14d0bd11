/*
 * Holds the buffered readers' refill logic: a read larger than what is buffered checks that the
 * stream holds enough, then alternates copying and refilling. The range reader refills from its
 * script position, taking at most one buffer or what is left of the range.
 */
#include "engine/stream_reader.h"

#include <algorithm>

namespace ztx {

bool ByteSource::ReadSlow(std::uint8_t* out, std::uint32_t count) {
  // Checking first means a short stream fails before any byte is consumed.
  if (count > remaining()) return false;
  while (count > 0) {
    if (next_ == end_ && !Refill()) return false;
    const auto n = std::min(count, static_cast<std::uint32_t>(end_ - next_));
    std::memcpy(out, next_, n);
    next_ += n;
    out += n;
    count -= n;
  }
  return true;
}

ScriptRangeReader::ScriptRangeReader(PatchScript& script, std::uint32_t offset, std::uint32_t length,
                                     std::uint32_t buffer_size)
    : script_(script),
      position_(offset),
      left_(length),
      buffer_(std::min(buffer_size, std::max<std::uint32_t>(length, 1))) {
  next_ = end_ = buffer_.data();
}

bool ScriptRangeReader::Refill() {
  const auto wanted = std::min<std::uint32_t>(left_, static_cast<std::uint32_t>(buffer_.size()));
  const std::uint32_t n = script_.ReadSome(position_, buffer_.data(), wanted);
  // ReadSome yielding nothing ends the stream.
  if (n == 0) return false;
  position_ += n;
  left_ -= n;
  next_ = buffer_.data();
  end_ = next_ + n;
  return true;
}

}  // namespace ztx
