#include "commit/patch_names.h"

namespace ztx {
namespace {

std::string JoinKey(const std::string& parent, const std::string& name) {
  return parent.empty() ? WindowsNameKey(name) : parent + "\\" + WindowsNameKey(name);
}

std::string FirstElementKey(const std::string& name) {
  const std::vector<std::string> elements = NormalizedElements(name);
  return elements.empty() ? std::string() : WindowsNameKey(elements.front());
}

// Whether a name of a folder listing is a folder's; takes off its mark.
bool IsFolderEntry(std::string* name) {
  if (name->empty() || name->back() != '/') return false;
  name->pop_back();
  return true;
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

using GroupNames = PatchNames::Group;

// Walks `folder` (whose key below the staging folder is `key`): false when it
// holds anything that the group would not have put there.
bool Recognise(FileLayer& files, const GroupNames& names, const std::string& folder, const std::string& key,
               Contents* contents) {
  std::vector<std::string> entries;
  if (!files.ListFolder(folder, &entries)) return false;
  for (std::string name : entries) {
    const bool is_folder = IsFolderEntry(&name);
    const std::string path = JoinPath(folder, name), entry_key = JoinKey(key, name);
    if (is_folder) {
      if (!names.folders.Contains(entry_key)) return false;
      contents->folders.push_back(path);
      if (!Recognise(files, names, path, entry_key, contents)) return false;
    } else if (key.empty() && entry_key == kWaitingMarkName) {
      contents->marked = true;
    } else if (names.files.Contains(entry_key) || (key.empty() && IsStagingFolderOwnName(entry_key))) {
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
  std::vector<std::string> entries;
  if (!files.ListFolder(target_folder, &entries)) return;
  for (std::string name : entries) {
    if (!IsFolderEntry(&name) || !IsStagingFolderOfOurs(name) || names.taken.Contains(WindowsNameKey(name))) continue;
    const std::string folder = JoinPath(target_folder, name);
    if (folder == own) continue;
    Contents contents;
    if (!Recognise(files, names, folder, "", &contents)) continue;
    if (contents.marked) {
      // New files still wait for the next start, unless the system says no
      // move waits for them: the mark of an apply that was stopped.
      if (!contents.files.empty() && files.os().MovesWaitFrom(folder) != Answer::kNo) continue;
      files.DeleteFileForce(JoinPath(folder, kWaitingMarkName));
    }
    for (const std::string& f : contents.files) files.DeleteFileForce(f);
    for (auto it = contents.folders.rbegin(); it != contents.folders.rend(); ++it) files.RemoveFolder(*it);
    files.RemoveFolder(folder);
  }
}

}  // namespace

bool EarlierApplyWaits(Session& s, std::string* waiting_folder) {
  for (int g = 0; g <= s.locations.last_row; ++g) {
    const std::string& target_folder = s.locations.rows[g].folder;
    std::vector<std::string> entries;
    if (!s.files.ListFolder(target_folder, &entries)) continue;
    for (std::string name : entries) {
      if (!IsFolderEntry(&name) || !IsStagingFolderOfOurs(name)) continue;
      const std::string folder = JoinPath(target_folder, name);
      if (s.files.FilePresence(JoinPath(folder, kWaitingMarkName)) == Presence::kAbsent) continue;
      if (s.files.os().MovesWaitFrom(folder) == Answer::kNo) continue;
      *waiting_folder = target_folder;
      return true;
    }
  }
  return false;
}

void PatchNames::Note(const Session& s, int group) {
  const RecordState& r = s.record;
  Group& g = groups_[group];
  if (IsFileRecordKind(r.kind)) g.taken.Insert(FirstElementKey(r.file_name));
  for (int v = 0; r.kind == RecordKind::kFile && v < r.file.version_count; ++v) {
    g.taken.Insert(FirstElementKey(r.versions[v].source_name));
  }
  if (r.kind == RecordKind::kRemoveFile) g.removed.push_back(r.file_name);
  if (r.kind != RecordKind::kFile && r.kind != RecordKind::kStoredFile) return;
  const std::vector<std::string> elements = NormalizedElements(r.file_name);
  std::string key;
  for (size_t i = 0; i < elements.size(); ++i) {
    key = JoinKey(key, elements[i]);
    (i + 1 < elements.size() ? g.folders : g.files).Insert(key);
  }
}

void PatchNames::RemoveLeftoverStagingFolders(Session& s) const {
  for (int i = 0; i <= s.locations.last_row; ++i) {
    RemoveLeftovers(s.files, s.locations.rows[i].folder, groups_[i], s.staging_folders[i]);
  }
}

void PatchNames::PruneFoldersOfRemovedFiles(Session& s) const {
  for (int i = 0; i <= s.locations.last_row; ++i) {
    for (const std::string& name : groups_[i].removed) s.files.PruneEmptyFolders(s.locations.rows[i].folder, name);
  }
}

}  // namespace ztx
