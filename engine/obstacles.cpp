#include "engine/obstacles.h"

#include "core/failure_reason.h"
#include "core/names.h"

namespace ztx {
namespace {

// The folders on the way from `base` through the folder elements of
// `relative` (its last element, the file, left out).
std::vector<std::string> FoldersOnTheWay(const std::string& base, const std::string& relative) {
  std::vector<std::string> folders{base};
  std::vector<std::string> elements = NormalizedElements(relative);
  if (!elements.empty()) elements.pop_back();
  for (const std::string& e : elements) folders.push_back(JoinPath(folders.back(), e));
  return folders;
}

// Walks the folders down to the first one that is not there yet (the apply
// makes it and those below). A file on the way: `in_the_way`. The last one
// there: `nearest`.
bool WalkFolders(Session& s, const std::vector<std::string>& folders, std::string* nearest,
                 std::string* in_the_way) {
  Session::FolderFacts& facts = s.folder_facts;
  for (const std::string& folder : folders) {
    if (facts.missing.Contains(folder)) return true;
    if (!facts.folders.Contains(folder)) {
      std::uint32_t attributes = 0;
      const Presence p = s.files.PathPresence(folder, &attributes);
      // Made by the apply (nothing makes it before the commit), or not known now.
      if (p == Presence::kAbsent) facts.missing.Insert(folder);
      if (p != Presence::kPresent) return true;
      if (!(attributes & attr::kDirectory)) {
        *in_the_way = folder;
        return false;
      }
      facts.folders.Insert(folder);
    }
    *nearest = folder;
  }
  return true;
}

bool MayWriteIn(Session& s, const std::string& folder) {
  Session::FolderFacts& facts = s.folder_facts;
  if (folder.empty() || facts.writable.Contains(folder)) return true;
  // Only a clear no stops the apply; where the system will not say, the
  // apply finds out.
  if (s.files.os().CanWriteInFolder(folder) == Answer::kNo) return false;
  facts.writable.Insert(folder);
  return true;
}

// The folders of one path: a file in the way is `file_in_the_way_result`, a
// folder the user may not write in is 8.
MessageId CheckFolders(Session& s, const std::vector<std::string>& folders, MessageId file_in_the_way_result) {
  std::string nearest, in_the_way;
  if (!WalkFolders(s, folders, &nearest, &in_the_way)) {
    NoteReason(s, Reason::kFileInTheWay, in_the_way);
    return file_in_the_way_result;
  }
  if (!MayWriteIn(s, nearest)) {
    NoteReason(s, Reason::kNoWriteRight, nearest);
    return msg::kCannotReachFile;
  }
  return msg::kOk;
}

bool TooLong(Session& s, const std::string& path) {
  if (!s.windows_path_limit) return false;
  std::string& current = s.folder_facts.current_folder;
  if (current.empty() && !IsAbsolutePath(path)) current = s.files.os().CurrentFolder();
  if (FullPathLength(current, path) <= kMaxFilePathLength) return false;
  NoteReason(s, Reason::kPathTooLong, path);
  return true;
}

}  // namespace

MessageId FindObstacle(Session& s, int group, RecordChanges changes) {
  const std::string& target_folder = s.names.current_target_folder;
  const std::string& name = s.record.file_name;
  const std::string target = JoinPath(target_folder, name);
  const std::string backup_relative = JoinPath(s.backup_folder, name);
  // A dry run makes no staging folder: the first one an apply would make.
  const std::string& staging = s.staging_folders[group];
  const std::string staged = JoinPath(staging.empty() ? JoinPath(target_folder, "PATCH0.TMP") : staging, name);
  if (changes.puts_new && (TooLong(s, staged) || TooLong(s, target))) {
    return msg::kDiskFull;
  }
  if (changes.backs_up && TooLong(s, JoinPath(target_folder, backup_relative))) return msg::kDiskFull;
  if (MessageId r = CheckFolders(s, FoldersOnTheWay(target_folder, name), msg::kBadStructure)) return r;
  if (changes.backs_up) {
    if (MessageId r = CheckFolders(s, FoldersOnTheWay(target_folder, backup_relative), msg::kCannotReachFile)) {
      return r;
    }
  }
  return msg::kOk;
}

}  // namespace ztx
