// Checks of ztx's own before a command starts work, beside those of
// maker/command_checks.h: each throws MakeError (maker/trees/source_tree.h) naming
// the file or folder and the reason.
#pragma once

#include <string>

#include "platform/tool_process.h"

namespace ztx {

// The temporary folder (platform/tool_process.h) exists and takes a new file. Without it the applier's engine
// can only say "temporary disk full" (message 39), and the proof a bare
// "No such file or directory".
void CheckTemporaryFolder(const std::string& folder);

// What `-o` may replace: nothing, or a patch of ours (an applier with whole
// patch data behind it). Any other file, and the applier the patch is made
// from, only with --force: a mistyped -o must not cost the author a file.
void CheckReplaceable(const std::string& output, const std::string& applier, bool force);

}  // namespace ztx
