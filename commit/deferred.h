// Deferred replacement: when an old file is in use, the rest of the commit is
// handed to Windows, which carries out the moves at its next start (delayed moves
// on the NT family, the [rename] section of WININIT.INI on the 95 family).
#pragma once

#include <string>

#include "core/messages.h"
#include "core/names.h"
#include "core/session.h"

namespace ztx {

// Queues, for every file record the commit pass did not get through, the move
// of the old file into the backup folder (an older copy there is removed first)
// and, unless the record removes the file, the move of the staged file into
// place. The staging folders of those files are marked first, and the marks
// are queued to go last.
// 0 when every move is registered. 8 when one is not (a system without a next
// start to hand it to, a process without the right to register moves, a name
// the system cannot tell about): then *queued tells whether moves registered
// before it stand. Without any, the marks are gone again and nothing waits.
MessageId DeferRemainingRecords(Session& session, bool* queued);

// Queues one move for the next start of Windows; an empty `to` deletes `from`.
// False when it is not registered.
bool QueuePendingRename(Session& session, const std::string& from, const std::string& to);

}  // namespace ztx
