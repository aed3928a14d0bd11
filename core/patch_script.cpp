/*
 * Reads the unpacked patch script, either from a finished file or from one a second thread is
 * still writing. Reads of fewer than 2048 bytes go through a 4096-byte read-ahead window, and
 * larger ones go straight to the file. When a ScriptFeed is attached, each read first waits until
 * its bytes exist, and every file operation runs under the feed's lock. The fixed-width and varint
 * readers are built on Read, which advances the shared position only on success.
 */
#include "core/patch_script.h"

#include <algorithm>
#include <cstring>

#include "core/varint.h"

namespace ztx {
namespace {

// Holds the writer's lock for one operation on the file.
class FeedLock {
 public:
  // A null feed means the script is complete, and no lock is taken.
  explicit FeedLock(ScriptFeed* feed) : feed_(feed) {
    if (feed_ != nullptr) feed_->Lock();
  }
  ~FeedLock() {
    if (feed_ != nullptr) feed_->Unlock();
  }

 private:
  ScriptFeed* feed_;
};

}  // namespace

bool PatchScript::Read(void* buffer, std::uint32_t count) {
  if (!ReadAt(position_, buffer, count)) return false;
  position_ += count;
  return true;
}

bool PatchScript::ReadAt(std::uint32_t position, void* buffer, std::uint32_t count) {
  // The end is computed in 64 bits, so a position near 0xFFFFFFFF plus a count cannot wrap into a
  // small number.
  const std::uint64_t end = std::uint64_t{position} + count;
  if (position >= ahead_start_ && end <= std::uint64_t{ahead_start_} + ahead_size_) {
    std::memcpy(buffer, ahead_ + (position - ahead_start_), count);
    return true;
  }
  // A complete script needs no look at its size: a read past its end fails.
  const std::uint64_t there = feed_ != nullptr ? feed_->WaitFor(end) : 0;
  if (feed_ != nullptr && there < end) return false;
  // The seek and the read share the file position with the writer, so both must happen under one
  // lock.
  FeedLock lock(feed_);
  if (count >= sizeof ahead_ / 2) {
    return files_.SeekTo(file_.get(), position) && files_.ReadBytes(file_.get(), buffer, count);
  }
  // A small read, most likely a record's field: the bytes after it come
  // along, so that the next fields take no system call. Bytes once written
  // never change (the script only grows), so what is read ahead stays true.
  const std::uint64_t available = feed_ != nullptr ? there : files_.FileSize(file_.get());
  if (available == kFileSizeUnknown || available < end) return false;
  // The window is whatever is available, up to 4096 bytes. For example, a read at 10000 with 11000
  // bytes present fills 1000 bytes.
  const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizeof ahead_, available - position));
  // The window is emptied first, so a failed read leaves no stale bytes labelled with the old
  // start.
  ahead_size_ = 0;
  if (!files_.SeekTo(file_.get(), position) || !files_.ReadBytes(file_.get(), ahead_, size)) return false;
  ahead_start_ = position;
  ahead_size_ = size;
  std::memcpy(buffer, ahead_, count);
  return true;
}

std::uint32_t PatchScript::ReadSome(std::uint32_t position, void* buffer, std::uint32_t count) {
  if (count == 0) return 0;
  if (feed_ != nullptr) {
    // Only the first byte is waited for. With position 100, count 80 and 150 bytes present, 50
    // bytes are read.
    const std::uint64_t there = feed_->WaitFor(std::uint64_t{position} + 1);
    if (there <= position) return 0;
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, there - position));
  }
  return ReadAt(position, buffer, count) ? count : 0;
}

bool PatchScript::Reaches(std::uint64_t end) {
  if (feed_ != nullptr) return feed_->Reaches(end);
  // A complete script is judged by its file size alone, and an unknown size counts as not
  // reaching.
  const std::uint32_t size = files_.FileSize(file_.get());
  return size != kFileSizeUnknown && end <= size;
}

std::uint32_t PatchScript::Size() {
  // A request for every possible byte returns only once the writer has finished.
  if (feed_ != nullptr) feed_->WaitFor(~std::uint64_t{0});
  FeedLock lock(feed_);
  return files_.FileSize(file_.get());
}

bool PatchScript::Skip(std::uint32_t count) {
  // The count is consumed in 1024-byte chunks through Read. A failure partway leaves the position
  // after the chunks already read.
  char buffer[1024];
  while (count > 0) {
    const std::uint32_t n = std::min<std::uint32_t>(count, sizeof buffer);
    if (!Read(buffer, n)) return false;
    count -= n;
  }
  return true;
}

bool PatchScript::ReadString(std::string* text) {
  std::uint8_t length = 0;
  char buffer[256];
  if (!ReadU8(&length) || !Read(buffer, length)) return false;
  // A length of 0 reads nothing and gives an empty text, and bytes after an embedded zero are
  // dropped.
  text->assign(buffer, strnlen(buffer, length));
  return true;
}

bool PatchScript::ReadU16(std::uint16_t* value) {
  std::uint8_t b[2];
  if (!Read(b, sizeof b)) return false;
  *value = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool PatchScript::ReadU32(std::uint32_t* value) {
  std::uint8_t b[4];
  if (!Read(b, sizeof b)) return false;
  *value = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}

bool PatchScript::ReadVarint(std::uint32_t* value) {
  // Each byte goes through ReadU8, so the shared position advances one byte at a time.
  return ztx::ReadVarint([this](std::uint8_t* byte) { return ReadU8(byte); }, value);
}

}  // namespace ztx
