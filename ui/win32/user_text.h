// Text the user gives the applier (the command line, the target box, the
// folder chooser) arrives in UTF-16 and goes to the file system through the
// ANSI calls, in the ANSI code page. Windows' own conversion fills in what the
// code page lacks with a look-alike ("ñ" becomes "n") or a "?", and the path
// then names another folder, or none: such a path must be noticed, not used.
#pragma once

#include "platform/win32_names.h"

#include <string>

namespace ztx {

// The text in the ANSI code page, when it has an exact spelling there: no
// best-fit letter, no default character, and back again it is the same text.
bool ToAnsiExactly(const std::wstring& text, std::string* ansi);

// UTF-8 and back, which lose nothing.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// The output log carries ANSI bytes. A character the code page lacks travels
// in it as an escape, byte 0x1B and four hexadecimal digits of its UTF-16
// unit: no Big5 text holds that byte. LogEscaped makes such a text;
// FromLogText turns a log line into what the list box shows.
constexpr char kLogEscape = 0x1B;
std::string LogEscaped(const std::wstring& text);
std::wstring FromLogText(const std::string& line);

}  // namespace ztx
