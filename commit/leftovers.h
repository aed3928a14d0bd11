// Staging folders that an earlier apply left behind: a run that was killed or
// lost its disk leaves its PATCH<n>.TMP with staged and chain files in the
// target folder. A new apply removes them before it stages anything.
//
// A folder counts as such a leftover only by name and by content, so that
// nothing else is ever removed: its name is PATCH<n>.TMP (n in decimal, as the
// staging pass names them) and no record of the group names a path through
// it; and everything in it is a file whose path is the name of a file record
// of the group (kinds 1 and 2, whose new files are staged under their names),
// a folder on the way to one, or one of the staging folder's own files at its
// top (a chain file). A folder marked as waiting for the next start of Windows
// is left alone for as long as it holds a file besides the mark: the moves
// queued for that start take their new files from it.
#pragma once

#include <array>
#include <set>
#include <string>

#include "core/session.h"

namespace ztx {

class StagingLeftovers {
 public:
  // The Windows keys of what a group's staging folder may hold.
  struct GroupNames {
    std::set<std::string> files;    // names of new files, relative to the staging folder
    std::set<std::string> folders;  // the folders on their way
    std::set<std::string> taken;    // first elements of every name the group uses
  };

  // Notes the record just read (session.record) of group `group`: called for
  // every record while the groups are checked, before any file is touched.
  void Note(const Session& session, int group);
  // Best effort: what cannot be removed stays, and the apply stages in a
  // staging folder of a free name as always. The staging folders of this
  // apply, once made, are its own.
  void Remove(Session& session) const;

 private:
  std::array<GroupNames, kMaxLocations> groups_;
};

}  // namespace ztx
