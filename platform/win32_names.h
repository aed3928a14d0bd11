// <windows.h> defines DeleteFile, MoveFile, RegOpenKey, RegQueryValue,
// RegSetValue and WriteProfileString as macros for their A/W variants. They would rename the members of
// Os in every file that sees them, so this header (included right after
// <windows.h>) takes them back; code that means the Win32 functions names the
// ...A or ...ExA variant explicitly.
#pragma once

#include <windows.h>

#include <vector>

#undef DeleteFile
#undef MoveFile
#undef RegOpenKey
#undef RegQueryValue
#undef RegSetValue
#undef WriteProfileString

namespace ztx {

// The running program's full path as the system gives it, in UTF-16 and
// zero-terminated: a folder or name the ANSI code page cannot spell stays
// whole. Empty when it cannot be had.
std::vector<wchar_t> OwnProgramPath();

}  // namespace ztx
