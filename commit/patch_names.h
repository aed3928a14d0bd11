// What the records of a patch name, noted as the records are read before the
// commit: which staging folders earlier applies left, and which folders the
// removals may empty.
//
// Staging folders that an earlier apply left behind: a run that was killed or
// lost its disk leaves its PATCH<n>.TMP with staged and chain files in the
// target folder. A folder counts as such a leftover only by name and by
// content, so that nothing else is ever removed: its name is PATCH<n>.TMP (n in
// decimal, as the staging pass names them) and no record of the group names a
// path through it; and everything in it is a file whose path is the name of a
// file record of the group (kinds 1 and 2, whose new files are staged under
// their names), a folder on the way to one, or one of the staging folder's own
// files at its top (a chain file). A folder marked as waiting for the next
// start of Windows is left alone for as long as it holds a file besides the
// mark: the moves queued for that start take their new files from it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/names.h"
#include "core/session.h"

namespace ztx {

// Whether the files of an earlier apply in a located target folder (then in
// *waiting_folder) wait for the next start of Windows: a staging folder of
// ours there holds the mark, and the system has moves out of it registered,
// or will not say. (A mark whose moves the system does not hold is an
// apply's that was stopped.)
bool EarlierApplyWaits(Session& session, std::string* waiting_folder);

class PatchNames {
 public:
  // Notes the record just read (session.record) of group `group`.
  void Note(const Session& session, int group);

  // Removes the staging folders that earlier applies left. Best effort: what
  // cannot be removed stays, and the apply stages in a staging folder of a
  // free name as always. The staging folders of this apply, once made, are
  // its own.
  void RemoveLeftoverStagingFolders(Session& session) const;

  // After a successful apply: the folders on the way to removed files go when
  // they are empty, innermost first; a folder that holds anything stays. Also
  // where an earlier run moved the file out (a killed one, or the next start
  // of Windows).
  void PruneFoldersOfRemovedFiles(Session& session) const;

  // The Windows keys of what a group's staging folder may hold, and the names
  // its removals remove.
  struct Group {
    NameKeys files;    // names of new files, relative to the staging folder
    NameKeys folders;  // the folders on their way
    NameKeys taken;    // first elements of every name the group uses
    std::vector<std::string> removed;
  };

 private:
  std::array<Group, kMaxLocations> groups_;
};

}  // namespace ztx
