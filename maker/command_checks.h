// Checks of what a patch author names on the command line, made before any
// work starts: a mistake found after minutes of encoding, or after a folder
// was made, is found too late. Each throws MakeError (maker/trees/source_tree.h)
// naming the option's value and the reason.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "maker/patch_maker.h"
#include "maker/trees/source_tree.h"

namespace ztx {

// An applier of ours for Windows: a PE executable that carries our message
// texts, and no patch data yet.
void CheckApplier(const std::filesystem::path& applier);

// Where `ztx make` may write the patch: not a folder, not inside an old or new
// tree (it would become part of the next patch made from there), in a folder
// that exists and takes a new file.
void CheckOutput(const std::filesystem::path& output, const MakeOptions& options);

// No tree lies inside another (the new tree unpacked into a folder of the
// old one, or the other way round): the outer tree would take the inner one's
// files for its own, and the patch would remove them from every install, or
// add them there. Folders are compared as the system resolves them (links,
// "..", case). A nested tree that the exclusions leave out of the outer one
// is no part of it, and allowed. Throws MakeError naming both trees.
void CheckTreesApart(const MakeOptions& options);

// The new files of a patch must be files the applier can put in place without
// meeting its own: none named like a staging folder's own files at the top of
// the target (the chain files and the mark of a folder waiting for a restart),
// none named like a staging folder (PATCH<n>.TMP) or inside a folder so named,
// none that is the backup folder, where the old files go, or a folder on its
// way, none inside it. Names compare as Windows compares them. Throws
// MakeError naming the file and the reason.
void CheckNewFileNames(const SourceTree& new_tree, const std::string& backup_folder);

// The file of the new tree that an author names (a relative path with '/'),
// found as Windows finds names. Throws MakeError naming `subject` when the new
// tree has none: a typo would make a patch that quietly does less.
const TreeFile& NamedNewFile(const SourceTree& new_tree, const std::string& relative, const std::string& subject);

// What the manifest `manifest` names among the new files: each optional file
// and each file with a range the CRCs leave out is a file of the new tree,
// and each range ends within the file. Throws MakeError naming the manifest,
// the entry and the reason.
void CheckManifestNames(const MakeOptions& options, const SourceTree& new_tree, const std::string& manifest);

// Each of `globs` left out a file or folder of some tree (trees listed with
// them among their exclusions): one that leaves out nothing is a typo, and the
// patch would carry what the author meant to leave out. Throws MakeError
// naming `subject` and the glob.
void CheckExcludesMatch(const std::vector<SourceTree>& trees, const std::vector<std::string>& globs,
                        const std::string& subject);

// The target of `ztx apply`: an existing folder (or a file, whose folder the
// patch then applies to). Nothing is made for a target that does not exist.
void CheckApplyTarget(const std::string& target);

}  // namespace ztx
