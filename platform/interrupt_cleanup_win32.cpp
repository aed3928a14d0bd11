// Console control events: Ctrl-C and Ctrl-Break, and the console window
// closed (or the user logging off, Windows shutting down). Windows calls the
// handler on a thread of its own, so the cleanup runs as ordinary code. The
// statuses are the ones shells expect after SIGINT and SIGTERM, as on Linux.
#include "platform/win32_names.h"

#include "platform/interrupt_cleanup.h"
#include "platform/interrupt_watch.h"

namespace ztx {
namespace {

constexpr int kInterrupted = 128 + 2, kTerminated = 128 + 15;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (TakeInterruptAsCancel()) {
    // The apply stops at its next record group, rolls back and ends the
    // process itself. Returning from a close event would end it at once, so
    // the handler waits there (Windows ends the process after a few seconds).
    if (!keyboard) ::Sleep(INFINITE);
    return TRUE;
  }
  CleanUpAndExit(keyboard ? kInterrupted : kTerminated);
}

}  // namespace

void WatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace ztx
