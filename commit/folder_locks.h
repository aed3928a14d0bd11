// One apply at a time in a folder. A patch started twice on one folder (a
// double click on a slow patch), or two patches at once, would each move the
// other's files: the old file that one puts in the backup folder, the other
// takes for its own and replaces.
//
// Before an apply changes anything, even an earlier apply's leftover staging
// folders, it takes a lock for every folder it works in: each group's target
// folder and its backup folder, under each of the keys the system gives the
// folder (its full path in Windows' case, its identity on the volume), so
// that two spellings of one folder, two groups of one folder, or two target
// folders that share a backup folder meet. The locks are named kernel
// objects, which the end of a process takes along however it ends; no file
// of ours is left in a user's folder.
#pragma once

#include "core/messages.h"
#include "core/session.h"

namespace ztx {

// Takes the locks of the folders of the located groups. 0; or, with the
// table's message 8 and a line of ours logged, 8 when another apply works in
// one of them; or 10, with the files logged, when files of one of them wait
// for the next start of Windows after an earlier apply of this program.
// Where the system cannot lock, the apply goes on without.
MessageId LockApplyFolders(Session& s);

// Keeps the locks of this apply until the program ends: files of its
// folders wait for the next start of Windows.
void KeepLocksForWaitingFiles(Session& s);

// Gives up the locks this apply took, except the ones kept.
void ReleaseApplyLocks(Session& s);

// Logs which files wait for the next start of Windows.
void LogWaitingFiles(Session& s);

}  // namespace ztx
