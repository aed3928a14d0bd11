#include "commit/apply_driver.h"

#include "commit/commit_pass.h"
#include "commit/deferred.h"
#include "commit/folder_locks.h"
#include "commit/patch_names.h"
#include "commit/location.h"
#include "commit/registry_pass.h"
#include "commit/rollback.h"
#include "core/container.h"
#include "core/records.h"
#include "engine/staging.h"

namespace ztx {
namespace {

// Logs the message of the failure that ends the apply, and the line of ours
// that names what stopped it where the message alone would mislead.
MessageId Fail(Session& s, MessageId r) {
  LogMessage(r, s.names, s.ui);
  if (!s.failure_reason.empty()) LogText(s.failure_reason, s.ui);
  return r;
}

// The apply's folder locks go with the apply, whichever way it ends.
class ApplyLocks {
 public:
  explicit ApplyLocks(Session& s) : s_(s) {}
  ~ApplyLocks() { ReleaseApplyLocks(s_); }
  ApplyLocks(const ApplyLocks&) = delete;
  ApplyLocks& operator=(const ApplyLocks&) = delete;

 private:
  Session& s_;
};

// When the body unpacks beside the passes and its unpacking fails, that
// failure stands for whatever a pass made of the bytes that never came: it is
// the message the opening gives when it unpacks the whole body first.
MessageId UnpackingFailureOr(Session& s, MessageId r) {
  const MessageId unpacked = FinishPatchScript(s);
  return unpacked != msg::kOk ? unpacked : r;
}

bool FinishFlushes(Session& s) {
  for (const std::string& folder : s.staging_folders) {
    if (!folder.empty() && !s.files.os().FinishFlushes(folder)) return false;
  }
  return true;
}

// Reads and checks every record, noting what they name, removes the staging
// folders that earlier applies left, stages every new file and waits until
// the staged files are on the disk. 0, or the failure that ends the apply
// before the commit, with what the staging pass made cleaned up.
MessageId CheckAndStage(Session& s, PatchNames* names) {
  const RecordVisitor note = [&](int group) { names->Note(s, group); };
  // Every record is read once before any file is touched: a damaged or
  // hostile record, or names that clash, stop the apply while the folders are
  // as they were. A script still being unpacked is not waited for here: the
  // staging pass, which changes nothing but its staging folders, reads and
  // checks every record before the commit.
  const bool checked_first = !s.unpacker;
  if (checked_first) {
    if (MessageId r = CheckRecordGroups(s, note)) return r;
    names->RemoveLeftoverStagingFolders(s);
  }
  NameClashCheck clashes;
  MessageId staged = ForEachRecord(s, [&](int group, RecordKind kind) {
    if (!checked_first) {
      note(group);
      if (!clashes.Note(s.record, group)) return msg::kBadStructure;
    }
    return StageRecord(s, group, kind);
  }, true);
  // Nothing is committed before the whole script is there and has proved its
  // CRC.
  staged = UnpackingFailureOr(s, staged);
  if (staged == msg::kOk && !checked_first) names->RemoveLeftoverStagingFolders(s);
  // Every staged file is on the disk before the first one is moved into place.
  if (staged == msg::kOk && !FinishFlushes(s)) staged = msg::kDiskFull;
  if (staged != msg::kOk) {
    CleanUp(s);
    RemoveCreatedFolders(s);
  }
  return staged;
}

// The files of an earlier apply that wait for the next start of Windows take
// their new versions from its staging folder then: an apply before that
// start changes nothing and queues nothing (it would queue the moves a
// second time), and says that a restart finishes the update.
MessageId RefuseWhileAnEarlierApplyWaits(Session& s) {
  if (!EarlierApplyWaits(s, &s.names.current_target_folder)) return msg::kOk;
  LogMessage(msg::kCannotReachFile, s.names, s.ui);
  LogText(ExpandMessage(text::WaitingForRestart(), s.names), s.ui);
  return msg::kCannotReachFile;
}

// Rolls back after the failure `r`, already logged. When the rollback cannot
// put everything back, the log says so for each folder, with the backup
// folder that keeps the old files, and the apply ends with 17.
MessageId RollBackAfter(Session& s, MessageId r) {
  UnrestoredGroups unrestored;
  const bool restored = RollBack(s, &unrestored);
  CleanUp(s);
  RemoveCreatedFolders(s);
  if (restored) return r;
  for (int g = 0; g <= s.locations.last_row; ++g) {
    if (!unrestored[g]) continue;
    const LocationRow& row = s.locations.rows[g];
    s.names.current_target_folder = row.folder;
    LogMessage(msg::kCannotUpdate, s.names, s.ui);
    s.names.current_file_name = row.backup_folder;
    LogText(ExpandMessage(text::RollbackFailed(), s.names), s.ui);
  }
  return msg::kCannotUpdate;
}

}  // namespace

MessageId ApplyPatch(Session& s) {
  BeginApply(s);
  LogMessage(msg::kChecking, s.names, s.ui);

  if (MessageId r = RunLocationPass(s)) return Fail(s, UnpackingFailureOr(s, r));
  if (MessageId r = ReadBackupFolders(s)) return Fail(s, UnpackingFailureOr(s, r));
  // Nothing is touched, not even an earlier apply's staging folders, before
  // this apply is the only one in its folders.
  ApplyLocks locks(s);
  if (MessageId r = LockApplyFolders(s)) return r;
  if (MessageId r = RefuseWhileAnEarlierApplyWaits(s)) return r;
  PatchNames names;
  if (MessageId r = CheckAndStage(s, &names)) return Fail(s, r);

  MessageId r = ForEachRecord(s, [&s](int g, RecordKind k) { return CommitRecordHandler(s, g, k); }, true);
  if (r == msg::kOk) {
    r = ForEachRecord(s, [&s](int g, RecordKind k) { return RegistryRecordHandler(s, g, k); }, true);
  }
  if (r == msg::kOk) {
    CleanUp(s);
    names.PruneFoldersOfRemovedFiles(s);
    return msg::kOk;
  }

  if (r == msg::kFileInUse) {
    bool queued = false;
    r = DeferRemainingRecords(s, &queued);
    // Until the restart no apply of this program works in these folders
    // again: it would queue the waiting files a second time.
    if (queued) KeepLocksForWaitingFiles(s);
    if (r == msg::kOk) {
      const bool restart = s.ui.AskYesNo(MessageText(msg::kRestartQuestion, s.names), RestartCaption()) &&
                           s.files.os().RequestRestart();
      if (restart) return msg::kFileInUse;
      LogWaitingFiles(s);
      return msg::kRestartDeclined;
    }
    // Moves that are queued take their files from the staging folders at the
    // next start: nothing may be rolled back or cleaned up under them.
    if (queued) return Fail(s, r);
    // Nothing waits for a restart: a failure like any other.
  }

  Fail(s, r);
  return RollBackAfter(s, r);
}

}  // namespace ztx
