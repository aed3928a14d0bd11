// Between the shared part of the interrupt cleanup (interrupt_cleanup.cpp) and
// the watcher of each system, which takes the interrupts as the system sends
// them: signals on POSIX, console control events on Windows.
#pragma once

namespace ztx {

// True when the interrupt was taken as a cancel request: the first one while
// an apply listens.
bool TakeInterruptAsCancel();

// Ends the line on show, removes what is registered and ends the process
// with `status`.
[[noreturn]] void CleanUpAndExit(int status);

}  // namespace ztx
