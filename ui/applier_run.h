// One run of the applier, with or without its window: an apply, or a check
// that tells what the apply would find and do, changing nothing.
#pragma once

#include "core/messages.h"
#include "core/session.h"

namespace ztx {

// An apply (commit/apply_driver.h) that logs message 24 after a success.
// The result is the apply's: 0, 7, 10 or the failure that ended it.
MessageId ApplyAndReport(Session& session);

// The dry run (commit/dry_run.h) on the whole script, its answer written to
// the log: for each record, what is on the disk and what the apply would do;
// then the failure the apply would end with, if any, as the apply logs it.
// The result is the apply's as foreseen: 0, or that failure.
MessageId CheckAndReport(Session& session);

}  // namespace ztx
