/*
 * Validates what the command line names before any encoding starts, and each check throws
 * MakeError at the first problem. The path checks share PathBelow, which walks a resolved path up
 * folder by folder and compares each folder with a root by file identity. CheckOutput uses it to
 * keep the patch out of the trees, and CheckTreesApart uses it to find nested trees, which LeftOut
 * excuses when an exclusion glob covers the nested part. The name checks compare Windows name keys
 * of new files with the staging and backup folders and with the manifest's entries.
 */
#include "maker/command_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "core/container.h"
#include "core/messages.h"
#include "core/names.h"
#include "maker/trees/exclude_globs.h"
#include "maker/trees/file_record.h"
#include "maker/trees/source_tree.h"
#include "platform/fs_path.h"
#include "platform/tool_process.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// Our appliers are a few hundred kilobytes; anything far larger is not one.
constexpr std::uint64_t kLargestApplier = 64u << 20;

std::uint32_t U32At(const std::string& bytes, size_t at) {
  std::uint32_t v = 0;
  // Reads four bytes at `at` as a little-endian number, so 80 00 00 00 gives 128. The caller keeps
  // at + 4 within `bytes`.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Where `inner` lies below `outer` ("" when it is `outer` itself), or nothing
// when it lies elsewhere. Each folder on `inner`'s way up, as the system
// resolves it, is compared with `outer` by identity, so that neither a link,
// "..", nor case in either spelling hides one in the other; `inner` itself
// need not exist yet.
std::optional<fs::path> PathBelow(const fs::path& inner, const fs::path& outer) {
  fs::path up = FsPath(ResolvedPath(PathText(inner)));
  fs::path below;
  for (;;) {
    std::error_code ec;
    // Example: for inner /a/b/c and outer /a, /a/b/c and /a/b do not match but /a does, giving
    // b/c. A folder that does not exist fails equivalent through ec, and the walk goes on upward.
    if (fs::equivalent(up, outer, ec)) return below;
    if (!up.has_relative_path()) return std::nullopt;  // the root: below nothing else
    below = below.empty() ? up.filename() : up.filename() / below;
    up = up.parent_path();
  }
}

bool Inside(const fs::path& inner, const fs::path& outer) { return PathBelow(inner, outer).has_value(); }

// Whether a glob of `excluded` leaves out the folder at `below` in a tree, or
// a folder on its way there.
bool LeftOut(const fs::path& below, const std::vector<std::string>& excluded) {
  const ExcludeGlobs globs(excluded);
  std::vector<bool> matched(excluded.size());
  fs::path folder;
  // The prefixes of `below` are tried in turn, b and then b/c, so a glob on any folder along the
  // way leaves the whole nested tree out.
  for (const fs::path& element : below) {
    folder /= element;
    if (globs.Excludes(GenericPathText(folder), &matched)) return true;
  }
  return false;
}

}  // namespace

void CheckApplier(const fs::path& applier) {
  const std::string shown = PathText(applier);
  std::error_code ec;
  // Status and size take ec, so a missing or unreadable file ends in a MakeError rather than a
  // filesystem exception.
  const fs::file_status status = fs::status(applier, ec);
  if (!fs::exists(status)) throw MakeError(shown, "applier not found");
  if (!fs::is_regular_file(status)) throw MakeError(shown, "not a file; --applier names the applier program");
  const std::uint64_t size = fs::file_size(applier, ec);
  if (ec || size > kLargestApplier) throw MakeError(shown, "not an applier: too large for one");
  const std::string bytes = ReadTreeFile(applier, size);
  // The DOS header's "MZ", and at e_lfanew (offset 60) the PE signature.
  if (bytes.size() < 64 || bytes.compare(0, 2, "MZ") != 0) throw MakeError(shown, "not a Windows program");
  // At least 64 bytes are present here, so offset 60 can be read and bytes.size() - 4 below cannot
  // wrap.
  const std::uint32_t pe = U32At(bytes, 60);
  if (pe > bytes.size() - 4 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
    throw MakeError(shown, "not a Windows program");
  }
  // The applier has to carry the template text of the checking message somewhere in its bytes.
  if (bytes.find(MessageTemplate(msg::kChecking)) == std::string::npos) {
    throw MakeError(shown, "a Windows program, but not a ztx applier");
  }
  // Patch data of ours ends the file: its trailer names where its header starts.
  const std::uint32_t data_length = U32At(bytes, bytes.size() - kTrailerSize);
  if (data_length >= kMinDataLength && data_length <= bytes.size() &&
      bytes.compare(bytes.size() - data_length, sizeof kZtxSignature,
                    std::string(kZtxSignature, sizeof kZtxSignature)) == 0) {
    throw MakeError(shown, "already a patch; --applier names the applier alone");
  }
}

void CheckOutput(const fs::path& output, const MakeOptions& options) {
  const std::string shown = PathText(output);
  std::error_code ec;
  if (fs::is_directory(output, ec)) throw MakeError(shown, "a folder; -o names the patch file to write");
  for (const fs::path& tree : options.old_trees) {
    if (Inside(output, tree)) throw MakeError(shown, "inside the old tree " + PathText(tree));
  }
  if (Inside(output, options.new_tree)) throw MakeError(shown, "inside the new tree " + PathText(options.new_tree));
  // A bare file name is written into the current folder.
  const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, ec)) throw MakeError(shown, "its folder " + PathText(folder) + " does not exist");
  // Whether a file can be made there: try, with a name of our own.
  const fs::path probe = FsPath(PathText(output) + ".unverified");
  const bool existed = fs::exists(fs::symlink_status(probe, ec));
  // Append mode leaves an existing probe file's contents untouched. errno is read at once, before
  // later calls can change it, and the probe is removed only when this check created it.
  std::ofstream test(probe, std::ios::binary | std::ios::app);
  const int error = errno;
  if (!test) throw MakeError(shown, std::string("cannot be written: ") + std::strerror(error));
  test.close();
  if (!existed) fs::remove(probe, ec);
}

void CheckTreesApart(const MakeOptions& options) {
  struct Tree {
    const fs::path& root;
    const char* kind;
  };
  // Each Tree holds references into `options`, which outlives this loop.
  std::vector<Tree> trees;
  for (const fs::path& old : options.old_trees) trees.push_back({old, "old"});
  trees.push_back({options.new_tree, "new"});
  // Every ordered pair is tried, including each tree with itself. That pairing yields an empty
  // path and is skipped.
  for (const Tree& inner : trees) {
    for (const Tree& outer : trees) {
      const std::optional<fs::path> below = PathBelow(inner.root, outer.root);
      // The same folder twice is no nesting (an old tree that is the new one is warned of).
      if (!below || below->empty() || LeftOut(*below, options.excluded)) continue;
      // The suggested exclusion is the inner tree's path below the outer root, with '/' separators
      // and a trailing slash, for example sub/new/.
      const std::string glob = GenericPathText(*below) + "/";
      throw MakeError(PathText(inner.root), std::string("the ") + inner.kind + " tree lies inside the " + outer.kind +
                                                " tree " + PathText(outer.root) + ", so the " + outer.kind +
                                                " tree holds its files too; give each tree a folder of its own, or "
                                                "leave it out with --exclude " + glob);
    }
  }
}

void CheckNewFileNames(const SourceTree& new_tree, const std::string& backup_folder) {
  // The backup folder's key is built once, in the same Windows key form that each file carries.
  const std::string backup_key = WindowsNameKey(PatchName(backup_folder, "the backup folder " + backup_folder));
  for (const TreeFile& f : new_tree.files()) {
    if (!f.Named()) continue;  // no record names it (maker/patch_maker.cpp CheckUnnamed)
    const std::vector<std::string> elements = NormalizedElements(f.name);
    const std::string shown = new_tree.Shown(f.relative);
    if (IsStagingFolderOwnName(f.name)) {
      throw MakeError(shown, "named like a file the applier keeps in its staging folder; rename it");
    }
    if (IsStagingFolderItself(f.name)) {
      throw MakeError(shown, "named like the applier's staging folders (PATCH<n>.TMP), which it makes at the top "
                             "of the target; rename it");
    }
    // A file at the top of the tree has a single element, so only deeper files are checked for a
    // staging-folder first element.
    if (elements.size() > 1 && IsStagingFolderName(elements.front())) {
      throw MakeError(shown, "inside a folder named like the applier's staging folders (PATCH<n>.TMP); rename the folder");
    }
    // Matches the backup folder itself or a folder on its way. With backup key B\C, a file keyed B
    // matches because B\C begins with B\.
    if (f.key == backup_key || backup_key.rfind(f.key + "\\", 0) == 0) {
      throw MakeError(shown, "named like the backup folder " + backup_folder +
                                 " (or a folder on its way), which the applier makes for the old files; rename it "
                                 "or choose another --backup-folder");
    }
    // Matches files under the backup folder, since key B\C\x begins with B\C\. The trailing
    // separator keeps a sibling such as B\CD from matching.
    if (f.key.rfind(backup_key + "\\", 0) == 0) {
      throw MakeError(shown, "inside the backup folder " + backup_folder +
                                 ", where the applier puts the old files; rename the folder or choose another "
                                 "--backup-folder");
    }
  }
}

const TreeFile& NamedNewFile(const SourceTree& new_tree, const std::string& relative, const std::string& subject) {
  // The author's path becomes a patch name and is looked up by the same Windows key that the
  // tree's files carry.
  const TreeFile* file = new_tree.FindFile(WindowsNameKey(PatchName(relative, subject)));
  if (!file) throw MakeError(subject, "not a file of the new tree " + PathText(new_tree.root()));
  return *file;
}

void CheckManifestNames(const MakeOptions& o, const SourceTree& new_tree, const std::string& manifest) {
  for (const auto& [field, files] : {std::pair{"optional", &o.optional_files},
                                     std::pair{"quiet_optional", &o.quiet_optional_files}}) {
    // Only the throw matters here; the file that is found is discarded.
    for (const std::string& f : *files) NamedNewFile(new_tree, f, manifest + ": " + field + " " + f);
  }
  for (const MakeOptions::Exclusion& e : o.exclusions) {
    const std::string subject = manifest + ": exclude " + e.file + " " + std::to_string(e.offset) + "+" +
                                std::to_string(e.length);
    const TreeFile& file = NamedNewFile(new_tree, e.file, subject);
    // The sum is widened to 64 bits before the comparison. A 100-byte file accepts offset 90 with
    // length 10, which ends at 100, but not with length 20, which ends at 110.
    if (std::uint64_t{e.offset} + e.length > file.size) {
      throw MakeError(subject, "past the end of " + new_tree.Shown(file.relative) + " (" +
                                   std::to_string(file.size) + " bytes)");
    }
  }
}

void CheckExcludesMatch(const std::vector<SourceTree>& trees, const std::vector<std::string>& globs,
                        const std::string& subject) {
  for (const std::string& glob : globs) {
    // A glob passes if any one tree leaves something out with it, and the first glob that no tree
    // uses is reported.
    if (std::none_of(trees.begin(), trees.end(), [&](const SourceTree& t) { return t.LeftOut(glob); })) {
      throw MakeError(subject + Printable(glob), "matches no file or folder of the old and new trees");
    }
  }
}

void CheckApplyTarget(const std::string& target) {
  std::error_code ec;
  // An error from exists counts as not found.
  if (!fs::exists(FsPath(target), ec)) throw MakeError(target, "target folder not found");
}

}  // namespace ztx
