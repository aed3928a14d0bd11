#include "platform/interrupt_cleanup.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "platform/fs_path.h"
#include "platform/interrupt_watch.h"

namespace ztx {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::multiset<std::string>& Paths() {
  static std::multiset<std::string> paths;
  return paths;
}

// The request of an apply that the next interrupt only asks to stop.
std::atomic<bool>*& CancelRequest() {
  static std::atomic<bool>* requested = nullptr;
  return requested;
}

// The line to end on an interrupt: its descriptor, and whether it shows.
struct OpenLine {
  int fd = -1;
  const std::atomic<bool>* showing = nullptr;
};
OpenLine& LineToEnd() {
  static OpenLine line;
  return line;
}

}  // namespace

bool TakeInterruptAsCancel() {
  std::lock_guard<std::mutex> hold(Lock());
  std::atomic<bool>* requested = CancelRequest();
  if (!requested || requested->exchange(true)) return false;
  return true;
}

// The lock is never given back: no other thread may register or release a
// path from now on. Work still going on may add files while a folder is
// removed, or (on Windows) hold one open for a moment, so the removal is tried
// a few times.
void CleanUpAndExit(int status) {
  Lock().lock();
  const OpenLine& line = LineToEnd();
  if (line.showing && *line.showing && write(line.fd, "\n", 1) != 1) {
    // Nothing more to do about a terminal that is gone.
  }
  for (const std::string& path : Paths()) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::error_code ec;
      std::filesystem::remove_all(FsPath(path), ec);
      if (!std::filesystem::exists(std::filesystem::symlink_status(FsPath(path), ec))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  _exit(status);
}

CancelledOnInterrupt::CancelledOnInterrupt(std::atomic<bool>& requested) {
  std::lock_guard<std::mutex> hold(Lock());
  CancelRequest() = &requested;
}

CancelledOnInterrupt::~CancelledOnInterrupt() {
  std::lock_guard<std::mutex> hold(Lock());
  CancelRequest() = nullptr;
}

LineEndedOnInterrupt::LineEndedOnInterrupt(int fd, const std::atomic<bool>& showing) {
  std::lock_guard<std::mutex> hold(Lock());
  LineToEnd() = {fd, &showing};
}

LineEndedOnInterrupt::~LineEndedOnInterrupt() {
  std::lock_guard<std::mutex> hold(Lock());
  LineToEnd() = {};
}

RemovedOnInterrupt::RemovedOnInterrupt(std::string path) : path_(std::move(path)) {
  std::lock_guard<std::mutex> hold(Lock());
  Paths().insert(path_);
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
  std::lock_guard<std::mutex> hold(Lock());
  Paths().erase(Paths().find(path_));
}

}  // namespace ztx
