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
#include <string>
#include <vector>

#include "platform/fs_path.h"
#include "platform/interrupt_cleanup.h"
#include "platform/tool_process.h"
#include "tools/cli.h"

// Every failure is one line, "ztx: <file or option>: <reason>", and a status
// other than 0; an interrupt removes what the command had made so far.
int main(int argc, char** argv) {
  ztx::WatchInterrupts();
  ztx::PrepareConsole();
  std::vector<std::string> arguments;
  std::string error;
  if (!ztx::Utf8Arguments(argc, argv, &arguments, &error)) {
    std::fprintf(stderr, "ztx: %s\n", error.c_str());
    return 2;
  }
  std::vector<char*> utf8_argv;
  for (std::string& argument : arguments) utf8_argv.push_back(argument.data());
  utf8_argv.push_back(nullptr);
  try {
    return ztx::RunCommandLine(static_cast<int>(arguments.size()), utf8_argv.data());
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "ztx: %s: %s\n", ztx::PathText(e.path1()).c_str(), e.code().message().c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ztx: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ztx: %s\n", e.what());
  }
  return 1;
}
