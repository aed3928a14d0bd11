/*
 * Gives the command its process facts on POSIX: argv bytes pass through unchanged, the console
 * needs no setup, TMPDIR or /tmp gives scratch space, and /proc/self/exe gives the program file.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs_path.h"
#include "platform/tool_process.h"

namespace ztx {

bool Utf8Arguments(int argc, char** argv, std::vector<std::string>* arguments, std::string*) {
  arguments->assign(argv, argv + argc);
  return true;
}

void PrepareConsole() {}

std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

const char* TemporaryFolderVariable() { return "TMPDIR"; }

std::string ProgramFile() {
  std::string path(4096, '\0');
  // readlink writes no terminating zero, so only its first n bytes are kept; -1 or 0 yields an
  // empty path.
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  return n > 0 ? path.substr(0, static_cast<size_t>(n)) : "";
}

std::string ResolvedPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(FsPath(path), ec);
  // After an error from absolute, weakly_canonical is skipped; any error at all returns the path
  // as given.
  const std::filesystem::path resolved = ec ? absolute : std::filesystem::weakly_canonical(absolute, ec);
  return ec ? path : PathText(resolved);
}

}  // namespace ztx
