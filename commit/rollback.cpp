#include "commit/rollback.h"

#include <algorithm>

#include "commit/record_paths.h"

namespace ztx {

bool RollBack(Session& s, UnrestoredGroups* unrestored) {
  unrestored->fill(false);
  const MessageId walked = ForEachRecord(s, ForFileRecords(s, [&](int group, RecordKind kind, const FileRecordFate& fate) {
    const CommitRecord* done = fate.done;
    if (!done) return;
    const RecordPaths p = PathsOf(s, group);
    bool back = true;
    if (done->moved_old) {
      if (done->placed_new) s.files.DeleteFileForce(p.target);
      // The folder of a removed file went with it when it was its last.
      if (kind == RecordKind::kRemoveFile) s.files.MakeParentFolders(p.target);
      back = s.files.MoveFileTo(p.backup, p.target);
      s.files.PruneEmptyFolders(s.names.current_target_folder, p.backup_relative);
    } else if (done->placed_new) {
      back = s.files.DeleteFileForce(p.target);
    }
    if (!back) (*unrestored)[group] = true;
  }), false);
  // Without the script the walk may have left out any group that the commit
  // pass changed.
  if (walked != msg::kOk) {
    for (const CommitRecord& done : s.committed) {
      if (done.moved_old || done.placed_new) (*unrestored)[done.group] = true;
    }
  }
  return std::find(unrestored->begin(), unrestored->end(), true) == unrestored->end();
}

void RemoveCreatedFolders(Session& s) {
  for (auto it = s.created_folders.rbegin(); it != s.created_folders.rend(); ++it) s.files.RemoveFolder(*it);
}

void CleanUp(Session& s) {
  ForEachRecord(s, [&s](int group, RecordKind kind) {
    if (kind == RecordKind::kFile || kind == RecordKind::kStoredFile) {
      const RecordPaths p = PathsOf(s, group);
      s.files.DeleteFileForce(p.staged);
      s.files.PruneEmptyFolders(s.names.current_target_folder, p.staged_relative);
    }
    return msg::kOk;
  }, false);
  for (int i = 0; i <= s.locations.last_row; ++i) {
    const std::string& staging = s.staging_folders[i];
    if (staging.empty()) continue;
    for (const char* chain_file : kChainFileNames) s.files.DeleteFileForce(JoinPath(staging, chain_file));
    s.files.RemoveFolder(staging);
  }
}

}  // namespace ztx
