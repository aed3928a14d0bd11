// What the ztx command asks of the terminal it writes to.
#pragma once

#include <cstdio>

namespace ztx {

// Whether the stream is a terminal that a person watches.
bool IsTerminal(std::FILE* stream);
// Its width in columns; 80 when it does not say.
int TerminalWidth(std::FILE* stream);

}  // namespace ztx
