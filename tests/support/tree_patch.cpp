/*
 * Writes tables of relative paths and contents as folder trees and turns them into patches.
 * FillTree is the shared step. MakeProvenPatch puts each old tree in its own numbered folder,
 * builds the patch data behind a short stub and checks it with the maker's verification.
 * PatchFileBytes puts the data behind a minimal header padded to kStandInApplierSize bytes.
 */
#include "tests/support/tree_patch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "maker/format/container_writer.h"

namespace ztx::testing {

namespace fs = std::filesystem;

void FillTree(const fs::path& root, const Tree& tree) {
  fs::create_directories(root);
  for (const auto& [name, content] : tree) {
    // The parent folder is made for each file, so a name such as "newdir/deep/fresh.dll" needs no
    // folder entries in the table.
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary | std::ios::trunc) << content;
  }
}

fs::path MakeProvenPatch(const fs::path& dir, const std::vector<Tree>& olds, const Tree& new_tree, MakeOptions& o) {
  // Clearing keeps trees from an earlier call on the same options out of this patch.
  o.old_trees.clear();
  for (size_t i = 0; i < olds.size(); ++i) {
    o.old_trees.push_back(dir / ("v" + std::to_string(i)));
    FillTree(o.old_trees.back(), olds[i]);
  }
  o.new_tree = dir / "new";
  FillTree(o.new_tree, new_tree);
  const std::vector<std::uint8_t> data = BuildPatchData(MakePatchContent(o));
  const fs::path patch = dir / "patch.exe";
  std::ofstream(patch, std::ios::binary) << "MZ stub" << std::string(data.begin(), data.end());
  EXPECT_EQ(VerifyPatch(patch, o), "");
  return patch;
}

std::string PatchFileBytes(const fs::path& dir, const Tree& old_tree, const Tree& new_tree) {
  MakeOptions o;
  o.old_trees = {dir / "old"};
  o.new_tree = dir / "new";
  FillTree(o.old_trees.front(), old_tree);
  FillTree(o.new_tree, new_tree);
  // "MZ", e_lfanew (offset 60) = 64, "PE\0\0", machine 0x8664.
  std::string program(64, '\0');
  program[0] = 'M';
  program[1] = 'Z';
  program[60] = 64;
  program += std::string("PE\0\0\x64\x86", 6);
  // Zero padding to kStandInApplierSize makes the patch data start at that byte, which the
  // callers' expected messages count on.
  program.resize(kStandInApplierSize);
  const std::vector<std::uint8_t> data = BuildPatchData(MakePatchContent(o));
  return program + std::string(data.begin(), data.end());
}

}  // namespace ztx::testing
