// The registry pass: each RegistryRecord holds a block (commit/registry_block.h)
// that first checks the target software's install path in the registry, then
// opens existing keys and writes values into them.
#pragma once

#include "core/messages.h"
#include "core/records.h"
#include "core/session.h"
#include "commit/registry_block.h"

namespace ztx {

// 0; 1 (the block cannot be read, or a value is longer than 1001 bytes), 40 (the
// install path is missing or empty), 41 (a key cannot be opened for writing, a
// value cannot be written, or a value comes before any OpenKey).
MessageId RegistryRecordHandler(Session& session, int group, RecordKind kind);

}  // namespace ztx
