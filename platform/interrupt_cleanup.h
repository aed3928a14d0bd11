// Files and folders that a command makes only while it works (a patch before
// its proof, the copies it is proved on) are removed when the process is
// interrupted, and the process then ends as shells expect: 130 after SIGINT,
// 143 after SIGTERM. The signals are taken by one thread of their own, so the
// removal runs as ordinary code, never inside a signal handler.
#pragma once

#include <atomic>
#include <string>

namespace ztx {

// Blocks SIGINT and SIGTERM in this thread and in every thread it starts later,
// and starts the thread that waits for them. Call first in main, before any
// other thread exists. Without it, nothing is watched.
void WatchInterrupts();

// For as long as the object lives, the first interrupt only sets `requested`:
// an apply reads it as the user's cancel, stops at the start of its next
// record group, rolls back and cleans up, so that nothing is lost and nothing
// left behind. A second interrupt ends the process as any interrupt does.
class CancelledOnInterrupt {
 public:
  explicit CancelledOnInterrupt(std::atomic<bool>& requested);
  ~CancelledOnInterrupt();
  CancelledOnInterrupt(const CancelledOnInterrupt&) = delete;
  CancelledOnInterrupt& operator=(const CancelledOnInterrupt&) = delete;
};

// For as long as the object lives, an interrupt first ends the line redrawn in
// place on descriptor `fd` (a progress line) while `showing` says one is
// there, so that what the shell prints next starts on a line of its own.
class LineEndedOnInterrupt {
 public:
  LineEndedOnInterrupt(int fd, const std::atomic<bool>& showing);
  ~LineEndedOnInterrupt();
  LineEndedOnInterrupt(const LineEndedOnInterrupt&) = delete;
  LineEndedOnInterrupt& operator=(const LineEndedOnInterrupt&) = delete;
};

// A path (native, as std::filesystem takes it) removed with all it holds on an
// interrupt, for as long as the object lives.
class RemovedOnInterrupt {
 public:
  explicit RemovedOnInterrupt(std::string path);
  ~RemovedOnInterrupt();
  RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
  RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

 private:
  std::string path_;
};

}  // namespace ztx
