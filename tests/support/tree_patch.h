// Folder trees written from a table, made into a patch that the maker's
// verification proves on every old tree.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "maker/patch_maker.h"

namespace ztx::testing {

using Tree = std::map<std::string, std::string>;  // relative path -> content

// Writes `tree` under `root`, making the folders its paths need.
void FillTree(const std::filesystem::path& root, const Tree& tree);

// Writes `olds` (oldest first) as dir/v0, dir/v1, ... and `new_tree` as
// dir/new into `o`, makes the patch dir/patch.exe and verifies it (a failed
// verification fails the test). Returns the patch's path.
std::filesystem::path MakeProvenPatch(const std::filesystem::path& dir, const std::vector<Tree>& olds,
                                      const Tree& new_tree, MakeOptions& o);

// The bytes of a patch from `old_tree` to `new_tree` (written under `dir` as
// dir/old and dir/new), behind a stand-in for a 64-bit applier: a PE header
// that names the x86-64 machine and nothing else, kStandInApplierSize bytes.
constexpr size_t kStandInApplierSize = 270;
std::string PatchFileBytes(const std::filesystem::path& dir, const Tree& old_tree, const Tree& new_tree);

}  // namespace ztx::testing
