// The commands of ztx, each with what its command line gave it
// (tools/cli.cpp parses it). Each returns the exit status: 0 after success;
// 1 after a failure, said in one line "ztx: <subject>: <reason>" (MakeError
// and file errors are thrown to main, which says them so); apply and check
// return the number of the message that ends (or would end) the apply.
#pragma once

#include <string>
#include <vector>

#include "tools/system_options.h"

namespace ztx {

// How much a command tells on the way (--quiet, --verbose).
enum class Verbosity { kQuiet, kNormal, kVerbose };

struct MakeArgs {
  std::vector<std::string> old_trees;
  std::string new_tree, output, applier, description, backup_folder, location, manifest, link_text, link_url;
  std::vector<std::string> optional, exclude;
  bool applier64 = false, lzma = false, deflate = false, stored = false, no_verify = false, json = false, force = false;
  bool description_given = false, backup_folder_given = false;
  unsigned threads = 0;  // 0: one per core
  Verbosity verbosity = Verbosity::kNormal;
};

struct VerifyArgs {
  std::string patch, new_tree, manifest;
  std::vector<std::string> old_trees, exclude;
};

struct ApplyArgs {
  std::string patch, target = ".";
  bool restart = false;
  bool json = false;  // check only
  SystemOptions system;
};

struct InfoArgs {
  std::string patch;
  bool json = false;
};

struct PackArgs {
  std::string stub, output, description_file, records;
  bool deflate = false, stored = false;
};

int Make(const MakeArgs& args);
int Verify(const VerifyArgs& args);
int Apply(const ApplyArgs& args);
int Check(const ApplyArgs& args);
int Info(const InfoArgs& args);
int Pack(const PackArgs& args);

}  // namespace ztx
