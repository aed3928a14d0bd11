// What is wrong with a file that does not open as a patch, in English for the
// author: the applier names only a message number and its Chinese text, and
// one number (16) stands for a foreign program, a cut download and bytes
// appended alike. Read here from the file's bytes, so the applier carries
// none of it.
#pragma once

#include <string>

#include "core/messages.h"

namespace ztx {

// "" for a file that holds whole patch data of ours at its end; otherwise
// what is wrong with it, such as "truncated: ..." or "12 bytes after the
// patch data". `path` is the native path.
std::string PatchFileProblem(const std::string& path);

// The same for a patch that did not open with message `r`: "" when `r` is
// about something else than the file (a scratch file, say).
std::string PatchFileProblem(const std::string& path, MessageId r);

// The reason a command gives for a patch that does not open with message `r`:
// "message 16: <its text> (<the problem in English>)". `names` fill the text;
// without them, the text names the file as given.
std::string PatchOpenFailure(const std::string& path, MessageId r, MessageNames names = {});

}  // namespace ztx
