#include "commit/commit_pass.h"

#include "commit/record_paths.h"
#include "core/failure_reason.h"

namespace ztx {

MessageId MoveToBackup(Session& s, const std::string& target, const std::string& backup, bool* moved) {
  *moved = false;
  // A file that is there but cannot be opened (held by another program) is
  // still there: trying to move it tells whether it is in use. A name the
  // system cannot tell about is no absent file: taking it for one would leave
  // the old file in place and report success.
  switch (s.files.FilePresence(target)) {
    case Presence::kAbsent: return msg::kOk;
    case Presence::kUnknown: return msg::kCannotReachFile;
    case Presence::kPresent: break;
  }
  s.files.MakeParentFolders(backup, &s.created_folders);
  std::uint32_t attributes = 0;
  switch (s.files.PathPresence(backup, &attributes)) {
    case Presence::kAbsent: break;
    case Presence::kUnknown: return msg::kCannotReachFile;
    case Presence::kPresent:
      // An older copy goes; a folder of that name would stop the move for good.
      if ((attributes & attr::kDirectory) || !s.files.DeleteFileForce(backup)) return msg::kCannotReachFile;
      break;
  }
  if (!s.files.MoveFileTo(target, backup)) {
    // Said only when nothing carries the move out at the next start either.
    NoteFailure(s, target, s.files.os().LastFailure());
    return msg::kFileInUse;
  }
  *moved = true;
  return msg::kOk;
}

MessageId CommitRecordHandler(Session& s, int group, RecordKind kind) {
  if (!IsFileRecordKind(kind)) return msg::kOk;
  const RecordPaths p = PathsOf(s, group);
  const size_t index = s.committed.size();  // of this file record
  CommitRecord done;
  done.group = group;

  if (kind == RecordKind::kRemoveFile) {
    if (MessageId r = MoveToBackup(s, p.target, p.backup, &done.moved_old)) return r;
    s.committed.push_back(done);
    // A folder that held nothing else goes with it (a rollback makes it again).
    if (done.moved_old) s.files.PruneEmptyFolders(s.names.current_target_folder, s.record.file_name);
    return msg::kOk;
  }

  // The staging pass knows whether it left a new file; a staged file that the
  // system will not show now (a scanner holding it) is not thereby absent.
  if (s.Staged(index)) {
    s.files.MakeParentFolders(p.target, &s.created_folders);
    if (MessageId r = MoveToBackup(s, p.target, p.backup, &done.moved_old)) return r;
    s.committed.push_back(done);  // counted: its old file is aside now
    if (!s.files.MoveFileTo(p.staged, p.target)) {
      NoteFailure(s, p.target, s.files.os().LastFailure());
      return msg::kBadStructure;
    }
    s.committed.back().placed_new = true;
  } else {
    // Nothing staged: already the new version, or an optional file left out.
    s.committed.push_back(done);
  }

  const std::uint32_t stamp = kind == RecordKind::kFile ? s.record.file.new_timestamp : s.record.timestamp;
  if (stamp != 0) {
    ScopedFile file(s.files, s.files.OpenReadWrite(p.target));
    if (file) s.files.SetWriteTime(file.get(), stamp);
  }
  // The staging folder goes with its last file.
  s.files.PruneEmptyFolders(s.names.current_target_folder, p.staged_relative);
  return msg::kOk;
}

}  // namespace ztx
