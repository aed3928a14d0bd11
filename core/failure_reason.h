// The line of ours that follows the table's message of a failure where that
// text alone would mislead: "disk full" for a path too long, "internal
// structure error" for a file where a folder must go, "no matching source"
// for a file another program holds. It names the file or folder and says the
// reason, in the system's own words where it has them.
#pragma once

#include <string>

#include "core/session.h"

namespace ztx {

enum class Reason {
  kInUse,         // another program holds the file
  kCannotRead,    // the file is there but cannot be opened, for another reason
  kNoWriteRight,  // the user may not write in the folder
  kPathTooLong,   // past the length Windows takes
  kFileInTheWay,  // a file where a folder must go
  kOther,
};

// Why a file that is there cannot be read: another program holds it, or
// another failure the system names.
inline Reason UnreadableReason(const Failure& why) {
  return why.kind == FailureKind::kInUse ? Reason::kInUse : Reason::kCannotRead;
}

// The line for `reason` about `path` (a file, or the folder for
// kNoWriteRight), with the system's words where the line takes them.
std::string ReasonLine(Reason reason, const std::string& path, const std::string& system_words);

// Notes the line as the reason of the failure that ends the apply, unless an
// earlier failure of the apply noted one.
void NoteReason(Session& s, Reason reason, const std::string& path, const Failure& failure = {});

// Notes why an operation on `path` failed, from what the system said: a
// file in use, no right to write in its folder, a path too long. A full disk
// and a missing name need no line: the table says those.
void NoteFailure(Session& s, const std::string& path, const Failure& failure);

// The folder that holds the last element of a path ("." for a name alone).
std::string FolderOf(const std::string& path);

}  // namespace ztx
