// The unpacked patch script: an anonymous scratch file that every pass reads in
// order through one shared position. All integers are little-endian; a string is
// one length byte and that many Big5 bytes. Every read either delivers all the
// bytes asked for or fails, so a pass over a truncated script ends instead of
// reading the same bytes again.
//
// The script may still be growing while it is read: the body is unpacked on a
// second thread while the passes run (core/script_unpacker.h). A read then
// waits until its bytes are there, and fails when they never come.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_layer.h"

namespace ztx {

// What writes the script while it is read.
class ScriptFeed {
 public:
  virtual ~ScriptFeed() = default;
  // Returns once the first `end` bytes of the script are in its file, or once
  // no more will come, with how many bytes the file holds then.
  virtual std::uint64_t WaitFor(std::uint64_t end) = 0;
  // Whether the script will hold `end` bytes, as far as can be told without
  // waiting: a patch of ours declares its script's size, and a script that
  // falls short of it is a failure of the unpacking. Otherwise it waits.
  virtual bool Reaches(std::uint64_t end) = 0;
  // Around every operation on the script's file, which the writer shares.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class PatchScript {
 public:
  explicit PatchScript(FileLayer& files) : files_(files) {}

  // Takes ownership of an open scratch file; `feed`, when given, is still
  // writing it.
  void Attach(FileHandle scratch, ScriptFeed* feed = nullptr) {
    file_ = ScopedFile(files_, scratch);
    feed_ = feed;
    position_ = 0;
    ahead_size_ = 0;
  }
  // The writer is done with the file (or gone): reads no longer wait.
  void Detach() { feed_ = nullptr; }
  FileHandle handle() const { return file_.get(); }

  bool Read(void* buffer, std::uint32_t count);
  // `count` bytes from `position`, leaving the shared position alone.
  bool ReadAt(std::uint32_t position, void* buffer, std::uint32_t count);
  // At least one and at most `count` bytes from `position`: as many as are
  // there when the first is. 0 when there are none.
  std::uint32_t ReadSome(std::uint32_t position, void* buffer, std::uint32_t count);
  // Reads `count` bytes and forgets them.
  bool Skip(std::uint32_t count);
  // One script string. A 0 byte inside the stored bytes ends the text there,
  // but all of them are consumed.
  bool ReadString(std::string* text);
  bool ReadU8(std::uint8_t* value) { return Read(value, 1); }
  bool ReadU16(std::uint16_t* value);
  bool ReadU32(std::uint32_t* value);
  // A varint of ztx's own record form (core/varint.h).
  bool ReadVarint(std::uint32_t* value);

  // Whether the script holds at least `end` bytes, or will (see ScriptFeed).
  bool Reaches(std::uint64_t end);
  std::uint32_t Position() const { return position_; }
  // The whole script's size; waits for the end of a growing script.
  std::uint32_t Size();
  // Positions are signed 32-bit, as the format's: false beyond that.
  bool SeekTo(std::uint32_t position) {
    if (position > 0x7FFFFFFF) return false;
    position_ = position;
    return true;
  }

 private:
  FileLayer& files_;
  ScopedFile file_;
  ScriptFeed* feed_ = nullptr;
  std::uint32_t position_ = 0;
  // Script bytes [ahead_start_, ahead_start_ + ahead_size_), read ahead.
  std::uint8_t ahead_[4096];
  std::uint32_t ahead_start_ = 0, ahead_size_ = 0;
};

}  // namespace ztx
