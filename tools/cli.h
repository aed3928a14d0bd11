// The ztx command line: subcommands with their options, help and examples,
// parsed with CLI11. Help and the version go to standard output with status
// 0; a usage error (an unknown command or option, an option given twice or
// without its value, a value it does not take) is one line on standard error,
// "ztx: <option>: <reason>", with status 2.
#pragma once

namespace ztx {

// Parses the command line and runs the command it names; the exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace ztx
