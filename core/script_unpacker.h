// Unpacks the body of the patch data into the script's scratch file (stored,
// raw DEFLATE or LZMA) and, for a patch of ours, checks the script's size and
// CRC against the header.
//
// It runs either here, to its end, or on a second thread while the passes
// read what is already there: it is then the script's feed (core/patch_script.h).
// A read waits for its bytes; a failure (1: the body is damaged; 39: the
// scratch file cannot be written) ends every wait, and FinishPatchScript
// hands it to the driver, which reports it in place of whatever the waiting
// pass made of the missing bytes. The unpacking owns the container file and
// writes the script only under the feed's lock; nothing else of the session
// is touched by its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/container.h"
#include "core/patch_script.h"

namespace ztx {

class ScriptUnpacker final : public ScriptFeed {
 public:
  // The body: `length` bytes of the container file from its current position.
  ScriptUnpacker(Session& session, BodyKind body, std::int64_t length);
  // Stops the thread, if one runs, and waits for it.
  ~ScriptUnpacker() override;

  // Unpacks the whole body here: 0, 1 or 39.
  MessageId RunHere();
  // Starts the unpacking on a second thread, or runs it here when no thread
  // can be had.
  void Start();
  // Waits for the end (letting the window handle its messages): 0, 1 or 39;
  // 13 when the user cancels first.
  MessageId Finish();

  std::uint64_t WaitFor(std::uint64_t end) override;
  bool Reaches(std::uint64_t end) override;
  void Lock() override { monitor_->Lock(); }
  void Unlock() override { monitor_->Unlock(); }

  // Appends unpacked bytes to the script. 0, 1 (the script outgrows the
  // format, or the unpacking was stopped), 39.
  MessageId Append(const void* data, std::uint32_t count);

 private:
  static void ThreadMain(void* self);
  MessageId Run();
  void End(MessageId result);

  Session& s_;
  const BodyKind body_;
  const std::int64_t length_;
  // The script size the header declares; 0 without the signature of ours.
  const bool size_declared_;
  const std::uint32_t declared_size_;
  std::unique_ptr<Monitor> monitor_;
  // Under the monitor's lock: how much is in the file, and how it ended.
  std::uint32_t written_ = 0;
  bool ended_ = false;
  MessageId result_ = msg::kOk;
  std::uint32_t crc_ = 0xFFFFFFFF;  // of what is written, kept by the unpacking alone
  std::atomic<bool> stop_{false};
  std::unique_ptr<Thread> thread_;
};

}  // namespace ztx
