/*
 * Keeps two applies out of one folder by taking a lock under each key of each group's target and
 * backup folder. Locks are appended to session.folder_locks in the order they are taken.
 * KeepLocksForWaitingFiles marks every held lock as waiting, and ReleaseApplyLocks pops only
 * unmarked locks from the back, which relies on the waiting locks all lying before this apply's
 * own. A key already held with waiting set means files of an earlier apply in this process await a
 * restart.
 */
#include "commit/folder_locks.h"

#include <algorithm>

#include "core/names.h"
#include "core/records.h"

namespace ztx {
namespace {

// A linear search by exact key; the first match is returned.
const FolderLock* HeldBefore(const Session& s, const std::string& key) {
  const auto held = std::find_if(s.folder_locks.begin(), s.folder_locks.end(),
                                 [&](const FolderLock& l) { return l.key == key; });
  return held == s.folder_locks.end() ? nullptr : &*held;
}

// The keys of a group's folders: the target folder's and the backup folder's.
std::vector<std::string> KeysOfGroup(Session& s, const LocationRow& row) {
  Os& os = s.files.os();
  std::vector<std::string> keys = os.FolderKeys(row.folder);
  // The backup folder is joined onto the target folder, and its keys follow the target's.
  for (std::string& key : os.FolderKeys(JoinPath(row.folder, row.backup_folder))) keys.push_back(std::move(key));
  return keys;
}

MessageId AnotherApplyWorksIn(Session& s, const std::string& folder) {
  // This apply's locks are released before the message is logged, so none of them outlives the
  // failure.
  ReleaseApplyLocks(s);
  s.names.current_target_folder = folder;
  LogMessage(msg::kCannotReachFile, s.names, s.ui);
  LogText(ExpandMessage(text::AnotherApply(), s.names), s.ui);
  return msg::kCannotReachFile;
}

}  // namespace

MessageId LockApplyFolders(Session& s) {
  for (int g = 0; g <= s.locations.last_row; ++g) {
    const LocationRow& row = s.locations.rows[g];
    for (const std::string& key : KeysOfGroup(s, row)) {
      // A key held and not waiting was taken by this apply for another group or another spelling
      // of the same folder, so it is skipped.
      if (const FolderLock* held = HeldBefore(s, key)) {
        if (!held->waiting) continue;  // an earlier group of this apply took it
        // An earlier apply's files wait in this folder. This apply's locks are given up, the
        // waiting files are logged, and 10 is returned.
        ReleaseApplyLocks(s);
        LogWaitingFiles(s);
        return msg::kRestartDeclined;
      }
      std::unique_ptr<HeldLock> lock;
      switch (s.files.os().TakeLock(key, &lock)) {
        case LockResult::kTaken: s.folder_locks.push_back({key, std::move(lock), false}); break;
        case LockResult::kBusy: return AnotherApplyWorksIn(s, row.folder);
        // No lock is recorded, so ReleaseApplyLocks has nothing to give up for this key.
        case LockResult::kFailed: break;  // as an apply always went before locks
      }
    }
  }
  return msg::kOk;
}

void KeepLocksForWaitingFiles(Session& s) {
  // Every held lock is marked, including ones kept from earlier applies.
  for (FolderLock& l : s.folder_locks) l.waiting = true;
}

// An apply's own locks come after the kept ones of earlier applies.
void ReleaseApplyLocks(Session& s) {
  while (!s.folder_locks.empty() && !s.folder_locks.back().waiting) s.folder_locks.pop_back();
}

void LogWaitingFiles(Session& s) {
  // Each waiting file is expanded through the pattern with a names set holding only that file, and
  // the block ends with '\r'.
  std::string lines = ExpandMessage(text::WaitingFiles(), s.names);
  MessageNames names;
  for (const std::string& file : s.waiting_files) {
    names.current_file_name = file;
    lines += ExpandMessage("%n  %m", names);
  }
  LogText(lines + '\r', s.ui);
}

}  // namespace ztx
