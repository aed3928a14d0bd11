#include "maker/make_warnings.h"

#include <algorithm>

#include "maker/trees/file_record.h"
#include "platform/fs_path.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

bool SameFiles(const SourceTree& a, const SourceTree& b) {
  if (a.files().size() != b.files().size()) return false;
  for (const TreeFile& f : a.files()) {
    const TreeFile* g = b.FindFile(f.key);
    if (!g || g->size != f.size) return false;
  }
  for (const TreeFile& f : a.files()) {
    const TreeFile& g = *b.FindFile(f.key);
    if (ReadTreeFile(a.PathOf(f), f.size) != ReadTreeFile(b.PathOf(g), g.size)) return false;
  }
  return true;
}

// The time of the newest file of a tree: what tells releases apart in order.
fs::file_time_type Newest(const SourceTree& tree) {
  fs::file_time_type newest = fs::file_time_type::min();
  for (const TreeFile& f : tree.files()) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(tree.PathOf(f), ec);
    if (!ec) newest = std::max(newest, t);
  }
  return newest;
}

// How many files a tree has as the new tree has them, by name and size: later
// releases are more like the newest.
size_t Likeness(const SourceTree& tree, const SourceTree& new_tree) {
  size_t alike = 0;
  for (const TreeFile& f : tree.files()) {
    const TreeFile* g = new_tree.FindFile(f.key);
    if (g && g->size == f.size) ++alike;
  }
  return alike;
}

// Whether the old trees look given newest first: by the times of their newest
// files where those tell them apart (packages often stamp every file alike),
// otherwise by how like the new tree each is.
bool NewestFirst(const std::vector<SourceTree>& olds, const SourceTree& new_tree) {
  if (olds.size() < 2) return false;
  std::vector<fs::file_time_type> times;
  for (const SourceTree& t : olds) times.push_back(Newest(t));
  const bool times_differ = std::adjacent_find(times.begin(), times.end()) == times.end();
  for (size_t i = 1; i < olds.size(); ++i) {
    const bool older = times_differ ? times[i] < times[i - 1]
                                    : Likeness(olds[i], new_tree) < Likeness(olds[i - 1], new_tree);
    if (!older) return false;
  }
  return true;
}

// Whether a sorted list holds a path below `folder`.
bool HoldsBelow(const std::vector<std::string>& sorted, const std::string& folder) {
  const std::string prefix = folder + "/";
  const auto at = std::lower_bound(sorted.begin(), sorted.end(), prefix);
  return at != sorted.end() && at->compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<std::string> EmptyFolders(const SourceTree& tree) {
  std::vector<std::string> files;
  for (const TreeFile& f : tree.files()) files.push_back(f.relative);
  const std::vector<std::string> folders = tree.folders();
  std::vector<std::string> empty;
  for (const std::string& folder : folders) {
    if (!HoldsBelow(files, folder) && !HoldsBelow(folders, folder)) empty.push_back(folder);
  }
  return empty;
}

void WarnAboutTrees(const MakeOptions& o, const std::vector<SourceTree>& olds, const SourceTree& new_tree,
                    const std::function<void(const std::string&)>& warn) {
  const std::string shown_new = PathText(new_tree.root());
  if (new_tree.files().empty()) warn(shown_new + ": the new tree has no file; the patch removes every file");
  for (const std::string& folder : EmptyFolders(new_tree)) {
    warn(new_tree.Shown(folder) + ": an empty folder; no record makes a folder, so the patch leaves it out");
  }
  for (const SourceTree& old : olds) {
    std::error_code ec;
    if (fs::equivalent(old.root(), new_tree.root(), ec)) {
      warn(PathText(old.root()) + ": --old names the new tree itself");
    } else if (SameFiles(old, new_tree)) {
      warn(PathText(old.root()) + ": the same files as the new tree; the patch changes nothing there");
    }
  }
  // Given newest first, the chain runs backwards and the patch grows.
  if (NewestFirst(olds, new_tree)) {
    warn("--old: the old trees seem given newest first; give them oldest first, the patch is smaller so");
  }
  // On the user's machine a file is reached as the install folder, a staging
  // or backup folder, and its name.
  const size_t extra = kTypicalInstallFolderLength + 1 + std::max<size_t>(o.backup_folder.size(), 10) + 1;
  for (const TreeFile& f : new_tree.files()) {
    if (extra + f.name.size() > kWindowsPathLimit) {
      warn(new_tree.Shown(f.relative) + ": " + std::to_string(f.name.size()) +
           " bytes of name; below a typical install folder its path may pass the " +
           std::to_string(kWindowsPathLimit) + " characters Windows takes");
    }
  }
}

}  // namespace ztx
