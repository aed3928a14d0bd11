/*
 * Answers the terminal questions on POSIX: isatty for whether a person watches, and the TIOCGWINSZ
 * ioctl for the width in columns.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace ztx {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int TerminalWidth(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace ztx
