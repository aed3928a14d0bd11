// The patch maker: compares old and new versions of a program folder and writes
// the records that bring any of the old versions to the new one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "maker/format/container_writer.h"
#include "maker/support/make_progress.h"
#include "maker/format/script_writer.h"

namespace ztx {

// A registry key as the author names it (UTF-8).
struct RegistryName {
  std::uint32_t root = 0;  // a predefined root, e.g. 0x80000002 for HKEY_LOCAL_MACHINE
  std::string key;
  std::string value;
};

// One registry record: the install-path check, then keys opened and values set.
struct RegistrySpec {
  RegistryName check;
  struct Operation {
    bool open = false;      // open `key` (root, key) for the values that follow
    RegistryName key;       // for an open; `value` names the value of a set
    std::uint32_t type = 0; // for a set: REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3, REG_DWORD 4...
    std::string data;       // for a set: the bytes as written
  };
  std::vector<Operation> operations;
};

struct MakeOptions {
  std::vector<std::filesystem::path> old_trees;  // oldest first
  std::filesystem::path new_tree;
  std::string description_utf8;
  // The author's link, which the applier's credit line shows and opens
  // (core/author_link.h); none when the text is empty.
  std::string link_text_utf8, link_address;
  std::string backup_folder = "BACKUP";
  // Where the patch applies: the user's folder by default, an install path from
  // the registry (`install_path`), the Windows folder or the system folder.
  LocationKind location = LocationKind::kUserFolder;
  RegistryName install_path;
  // Files (relative paths with '/') whose absence is a warning, or nothing at
  // all when quiet, instead of an error.
  std::vector<std::string> optional_files, quiet_optional_files;
  // Byte ranges that the CRCs of a file leave out, in every version of it.
  struct Exclusion {
    std::string file;
    std::uint32_t offset = 0, length = 0;
  };
  std::vector<Exclusion> exclusions;
  // Files and folders left out of every tree, by glob (maker/trees/exclude_globs.h):
  // the manifest's, then --exclude's.
  std::vector<std::string> excluded;
  std::vector<RegistrySpec> registry;
  // Told of a patch that is probably not what the author meant (maker/make_warnings.h).
  std::function<void(const std::string& warning)> warn;
  // Told how the work goes (maker/support/make_progress.h).
  ProgressSink progress;
  // How many threads encode; 0: one per core. The patch is the same whatever the number.
  unsigned threads = 0;
  // Whether a file whose chain of steps codes larger than the file itself
  // (builds that differ almost everywhere) may come whole in its last step
  // instead (maker/trees/file_record.h). Off keeps every record the chain of
  // real steps, byte for byte as before: `--deflate` and `--stored` do.
  bool whole_file_chains = true;
  // Whether a step may take ztx's cover coding where it codes smaller
  // (engine/cover_decoder.h). Only an LZMA body may then carry the patch.
  bool cover_coding = false;
};

// Everything about the options that can be checked before a file is read: the
// trees are folders, the description, backup folder, location and registry
// texts fit the format. Throws MakeError (maker/trees/source_tree.h).
void CheckMakeOptions(const MakeOptions& options);

// The container content for the patch; throws MakeError with a message a patch
// author can act on (a file too large, two names that are one to Windows, every
// name Big5 cannot hold where a record would name it...). Files are paired
// across versions as Windows pairs names: a file whose name changed only in
// case is updated, and keeps its new spelling.
ContainerContent MakePatchContent(const MakeOptions& options);

// The relative paths of the files below `root`, with '/' separators, sorted.
std::vector<std::string> ListFiles(const std::filesystem::path& root);

// Applies the patch executable with the applier's engine to a temporary copy of
// each old tree, names found as Windows finds them, and compares the result
// with the new tree file by file as Windows tells files apart, byte for byte
// (the backup folder left aside). Empty when every old tree gives the new one;
// otherwise what went wrong, one line per old tree. Throws MakeError when the
// proof itself cannot run (a missing tree, a full temporary disk).
std::string VerifyPatch(const std::filesystem::path& patch, const MakeOptions& options);

}  // namespace ztx
