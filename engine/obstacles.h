// Obstacles that would stop the commit of a record and that can be seen
// before anything is changed, with no race: a file where a folder must go (on
// the way to the target, or to the backup path, the backup folder itself
// included), a path longer than Windows takes, a folder the user may not
// write in. The staging pass looks for them before it stages a record, so
// that such an apply stops while every file is as it was and says what
// stands in the way; a dry run asks the same and foresees the same.
#pragma once

#include "core/messages.h"
#include "core/session.h"

namespace ztx {

struct RecordChanges {
  bool puts_new = false;  // a new file goes to the target path
  bool backs_up = false;  // the file at the target path goes into the backup folder
};

// 0, or the message an apply ends with (37 for a file where a folder of the
// target must go, 8 for one on the way to the backup path or a folder the
// user may not write in, 38 for a path too long), with the line that names
// the obstacle noted in the session. For the record just read, in `group`.
MessageId FindObstacle(Session& session, int group, RecordChanges changes);

}  // namespace ztx
