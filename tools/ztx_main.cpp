// ztx: the command-line tool for patch authors (tools/cli.cpp lists its
// commands and options; `ztx --help` shows them).
//
// The patch data's body is LZMA by default: the smallest download, which only
// ztx's own applier reads (a small script: whichever kind holds it in fewest
// bytes). --deflate writes a raw DEFLATE body, the one every applier of the
// format reads; --stored writes the script as it is.
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "platform/interrupt_cleanup.h"
#include "tools/cli.h"

// Every failure is one line, "ztx: <file or option>: <reason>", and a status
// other than 0; an interrupt removes what the command had made so far.
int main(int argc, char** argv) {
  ztx::WatchInterrupts();
  try {
    return ztx::RunCommandLine(argc, argv);
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "ztx: %s: %s\n", e.path1().string().c_str(), e.code().message().c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ztx: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ztx: %s\n", e.what());
  }
  return 1;
}
