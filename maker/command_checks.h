// Checks of what a patch author names on the command line, made before any
// work starts: a mistake found after minutes of encoding, or after a folder
// was made, is found too late. Each throws MakeError (maker/source_tree.h)
// naming the option's value and the reason.
#pragma once

#include <filesystem>
#include <string>

#include "maker/patch_maker.h"
#include "maker/source_tree.h"

namespace ztx {

// An applier of ours for Windows: a PE executable that carries our message
// texts, and no patch data yet.
void CheckApplier(const std::filesystem::path& applier);

// Where `ztx make` may write the patch: not a folder, not inside an old or new
// tree (it would become part of the next patch made from there), in a folder
// that exists and takes a new file.
void CheckOutput(const std::filesystem::path& output, const MakeOptions& options);

// The new files of a patch must be files the applier can put in place without
// meeting its own: none named like a staging folder's own files at the top of
// the target (the chain files and the mark of a folder waiting for a restart),
// none inside a folder named like a staging folder (PATCH<n>.TMP), none inside
// the backup folder, where the old files go. Names compare as Windows compares
// them. Throws MakeError naming the file and the reason.
void CheckNewFileNames(const SourceTree& new_tree, const std::string& backup_folder);

// The target of `ztx apply`: an existing folder (or a file, whose folder the
// patch then applies to). Nothing is made for a target that does not exist.
void CheckApplyTarget(const std::string& target);

}  // namespace ztx
