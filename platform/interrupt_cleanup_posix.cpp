// SIGINT and SIGTERM, taken by a thread of their own with sigwait, so that the
// cleanup runs as ordinary code, never inside a signal handler.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/interrupt_cleanup.h"
#include "platform/interrupt_watch.h"

namespace ztx {

void WatchInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    do {
      while (sigwait(&set, &signal) != 0) {
      }
    } while (TakeInterruptAsCancel());
    CleanUpAndExit(128 + signal);
  }).detach();
}

}  // namespace ztx
