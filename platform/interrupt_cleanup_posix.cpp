#include "platform/interrupt_cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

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

// True when the interrupt was taken as a cancel request: the first one while
// an apply listens.
bool AskToCancel() {
  std::lock_guard<std::mutex> hold(Lock());
  std::atomic<bool>* requested = CancelRequest();
  if (!requested || requested->exchange(true)) return false;
  return true;
}

sigset_t Watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Removes what is registered and ends the process. The lock is never given
// back: no other thread may register or release a path from now on. Work still
// going on may add files while a folder is removed, so the removal is tried
// a few times.
[[noreturn]] void CleanUpAndExit(int signal) {
  Lock().lock();
  const OpenLine& line = LineToEnd();
  if (line.showing && *line.showing && write(line.fd, "\n", 1) != 1) {
    // Nothing more to do about a terminal that is gone.
  }
  for (const std::string& path : Paths()) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) break;
    }
  }
  _exit(128 + signal);
}

}  // namespace

void WatchInterrupts() {
  const sigset_t set = Watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    do {
      while (sigwait(&set, &signal) != 0) {
      }
    } while (AskToCancel());
    CleanUpAndExit(signal);
  }).detach();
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
