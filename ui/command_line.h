// The applier's command line: the program name, at most one argument, the
// target folder, and switches beside it. The line is taken as one text,
// exactly as the process got it, and split here:
// - a double quote toggles quoting anywhere, also inside a token, and is never
//   part of one; a blank outside quotes ends a token; tabs do not;
// - empty tokens (runs of blanks, "") do not count;
// - "-h", "/?" or "-?" anywhere, or a second argument, asks for the usage box;
// - a token whose quote is never closed is ignored.
// Byte by byte is exact for Big5: its trail bytes are never 0x20 or 0x22.
//
// Switches, for unattended runs: /quiet, /restart (with /quiet only), /log
// FILE and /check. Their names are case-insensitive and take "-" for "/". A
// token starting with "/" that names no switch is refused by name; one
// starting with "-" is a target folder, as it always was ("-H" included).
#pragma once

#include <string>

namespace ztx {

struct CommandLine {
  bool show_usage = false;
  // The token that asked for the usage box because it is no switch we know
  // (or a switch given twice, or /log without its file); empty otherwise.
  std::string bad_switch;
  std::string requested_target = ".";
  bool quiet = false;    // no window, no box; the exit status tells the result
  bool restart = false;  // with quiet: a restart that is needed is granted
  bool check = false;    // tell what an apply would do, change nothing
  bool log = false;      // the log goes to log_file too
  std::string log_file;
};

CommandLine ParseCommandLine(const std::string& text);

}  // namespace ztx
