#include "commit/leftovers.h"

#include <set>
#include <string>
#include <vector>

#include "core/names.h"

namespace ztx {
namespace {

std::string JoinKey(const std::string& parent, const std::string& name) {
  return parent.empty() ? WindowsNameKey(name) : parent + "\\" + WindowsNameKey(name);
}

std::string FirstElementKey(const std::string& name) {
  const std::vector<std::string> elements = NormalizedElements(name);
  return elements.empty() ? std::string() : WindowsNameKey(elements.front());
}

// PATCH<n>.TMP as MakeStagingFolder spells n: decimal without leading zeros.
bool IsStagingFolderOfOurs(const std::string& name) {
  const std::string key = WindowsNameKey(name);
  if (!IsStagingFolderName(key)) return false;
  const std::string digits = key.substr(5, key.size() - 9);
  return digits.size() <= 4 && (digits == "0" || digits[0] != '0');
}

// What a leftover holds, found by walking it.
struct Contents {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // parents before their sub-folders
  bool marked = false;               // it waits for the next start of Windows
};

using GroupNames = StagingLeftovers::GroupNames;

// Walks `folder` (whose key below the staging folder is `key`): false when it
// holds anything that the group would not have put there.
bool Recognise(FileLayer& files, const GroupNames& names, const std::string& folder, const std::string& key,
               Contents* contents) {
  std::vector<FolderEntry> entries;
  if (!files.ListFolder(folder, &entries)) return false;
  for (const FolderEntry& e : entries) {
    const std::string path = JoinPath(folder, e.name), entry_key = JoinKey(key, e.name);
    if (e.is_folder) {
      if (!names.folders.count(entry_key)) return false;
      contents->folders.push_back(path);
      if (!Recognise(files, names, path, entry_key, contents)) return false;
    } else if (key.empty() && entry_key == kWaitingMarkName) {
      contents->marked = true;
    } else if (names.files.count(entry_key) || (key.empty() && IsStagingFolderOwnName(entry_key))) {
      contents->files.push_back(path);
    } else {
      return false;
    }
  }
  return true;
}

// `own`: the staging folder of this apply, when it has one already.
void RemoveLeftovers(FileLayer& files, const std::string& target_folder, const GroupNames& names,
                     const std::string& own) {
  std::vector<FolderEntry> entries;
  if (!files.ListFolder(target_folder, &entries)) return;
  for (const FolderEntry& e : entries) {
    if (!e.is_folder || !IsStagingFolderOfOurs(e.name) || names.taken.count(WindowsNameKey(e.name))) continue;
    const std::string folder = JoinPath(target_folder, e.name);
    if (folder == own) continue;
    Contents contents;
    if (!Recognise(files, names, folder, "", &contents)) continue;
    if (contents.marked) {
      if (!contents.files.empty()) continue;  // new files still wait for the next start
      files.DeleteFileForce(JoinPath(folder, kWaitingMarkName));
    }
    for (const std::string& f : contents.files) files.DeleteFileForce(f);
    for (auto it = contents.folders.rbegin(); it != contents.folders.rend(); ++it) files.RemoveFolder(*it);
    files.RemoveFolder(folder);
  }
}

}  // namespace

void StagingLeftovers::Note(const Session& s, int group) {
  const RecordState& r = s.record;
  GroupNames& g = groups_[group];
  if (IsFileRecordKind(r.kind)) g.taken.insert(FirstElementKey(r.file_name));
  for (int v = 0; r.kind == RecordKind::kFile && v < r.file.version_count; ++v) {
    g.taken.insert(FirstElementKey(r.versions[v].source_name));
  }
  if (r.kind != RecordKind::kFile && r.kind != RecordKind::kStoredFile) return;
  const std::vector<std::string> elements = NormalizedElements(r.file_name);
  std::string key;
  for (size_t i = 0; i < elements.size(); ++i) {
    key = JoinKey(key, elements[i]);
    (i + 1 < elements.size() ? g.folders : g.files).insert(key);
  }
}

void StagingLeftovers::Remove(Session& s) const {
  for (int i = 0; i <= s.locations.last_row; ++i) {
    RemoveLeftovers(s.files, s.locations.rows[i].folder, groups_[i], s.staging_folders[i]);
  }
}

}  // namespace ztx
