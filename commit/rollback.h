// The passes that close a failed or finished apply: the rollback puts back what
// the commit pass moved, the cleanup removes what the staging pass left.
#pragma once

#include <array>

#include "core/records.h"
#include "core/session.h"

namespace ztx {

// Per row of the location table: whether its group keeps old files in its
// backup folder that the rollback could not put back (or new files it could not
// remove).
using UnrestoredGroups = std::array<bool, kMaxLocations>;

// For each file record the commit pass got through: an old file it moved aside
// goes back to its place (the new file there is deleted first); a file it added
// where none was is deleted again. Copies that earlier applies left in the backup
// folder are never touched. True when every file is as it was; otherwise
// *unrestored says where it is not.
bool RollBack(Session& session, UnrestoredGroups* unrestored);

// Deletes the staged files of every group, the chain files a failed step left,
// and the staging folders as far as they are then empty.
void CleanUp(Session& session);

// Removes the folders this apply made, newest first, as far as they are empty.
void RemoveCreatedFolders(Session& session);

}  // namespace ztx
