/*
 * Runs two checks before a command starts work, each throwing MakeError that names the path. The
 * temporary folder must exist, be a folder and take a new file. The -o output may be replaced only
 * when it is absent, --force is given, or it reads back as a patch summary with applier bits.
 */
#include "tools/tool_checks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "maker/trees/source_tree.h"
#include "platform/fs_path.h"
#include "tools/patch_summary.h"

namespace ztx {
namespace fs = std::filesystem;

void CheckTemporaryFolder(const std::string& folder) {
  const std::string variable = TemporaryFolderVariable();
  const std::string what = "the temporary folder (" + variable + ")";
  std::error_code ec;
  const fs::file_status status = fs::status(FsPath(folder), ec);
  if (!fs::exists(status)) throw MakeError(folder, what + " does not exist; make it or set " + variable + " to a folder");
  if (!fs::is_directory(status)) throw MakeError(folder, what + " is not a folder; set " + variable + " to a folder");
  // Whether a file can be made there: try, with a name of our own.
  const fs::path probe = FsPath(folder) / ("ztx-probe-" + std::to_string(std::random_device{}()));
  std::ofstream test(probe, std::ios::binary);
  // Saved at once, before the message strings are built, so that strerror reports the failed open.
  const int error = errno;
  if (!test) throw MakeError(folder, what + " takes no new file: " + std::strerror(error));
  test.close();
  // The error_code overload: a probe that cannot be removed is left behind without failing the
  // check.
  fs::remove(probe, ec);
}

void CheckReplaceable(const std::string& output, const std::string& applier, bool force) {
  std::error_code ec;
  // symlink_status: a link whose target is missing still counts as an existing output.
  if (force || !fs::exists(fs::symlink_status(FsPath(output), ec))) return;
  if (fs::equivalent(FsPath(output), FsPath(applier), ec)) {
    throw MakeError(output, "the applier the patch is made from; -o would replace it (--force to do so)");
  }
  PatchSummary summary;
  if (ReadPatchSummary(output, &summary) == msg::kOk && summary.applier_bits) return;
  throw MakeError(output, "exists and is not a patch made by ztx; -o replaces only a patch (--force replaces any file)");
}

}  // namespace ztx
