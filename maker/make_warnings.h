// Warnings for a patch that is probably not what its author meant. They never
// stop the patch: each is one line for the author to read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "maker/patch_maker.h"
#include "maker/trees/source_tree.h"

namespace ztx {

// A typical install folder, "C:\Program Files (x86)\" and a folder of the
// program's own: what a path on the user's machine starts with.
constexpr size_t kTypicalInstallFolderLength = 48;
// The longest path the ANSI calls of Windows take, without the terminating zero.
constexpr size_t kWindowsPathLimit = 259;

// The folders of a tree that hold nothing, not even a folder (one that holds
// only empty folders is named by them): a patch makes no folder but a file's,
// so these are left out.
std::vector<std::string> EmptyFolders(const SourceTree& tree);

// Tells `warn` of an empty new tree, its empty folders, an old tree that is
// the new one (or has just its files), old trees apparently given newest
// first, and names whose paths may pass Windows' limit in a typical install
// folder.
void WarnAboutTrees(const MakeOptions& options, const std::vector<SourceTree>& olds, const SourceTree& new_tree,
                    const std::function<void(const std::string&)>& warn);

}  // namespace ztx
