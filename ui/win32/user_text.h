// Text the user gives the applier (the command line, the target box, the
// folder chooser) arrives in UTF-16 and goes to the file system through the
// ANSI calls, in the ANSI code page. Windows' own conversion fills in what the
// code page lacks with a look-alike ("ñ" becomes "n") or a "?", and the path
// then names another folder, or none: such a path must be noticed, not used.
//
// Wide text lives only at the edges, in zero-terminated buffers; inside, text
// is ANSI or, where the code page may not hold it, UTF-8.
#pragma once

#include "platform/win32_names.h"

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/session.h"

namespace ztx {

using WideText = std::vector<wchar_t>;  // zero-terminated

// From and to a code page: CP_UTF8, which loses nothing, or CP_ACP.
WideText Widen(const std::string& text, UINT code_page);
std::string Narrow(const wchar_t* text, UINT code_page);

// The text in the ANSI code page, when it has an exact spelling there: no
// best-fit letter, no default character.
bool ToAnsiExactly(const wchar_t* text, std::string* ansi);

// The output log carries ANSI bytes. A character the code page may lack
// travels in it as an escape, byte 0x1B and four hexadecimal digits of its
// UTF-16 unit: no Big5 text holds that byte. LogEscaped makes such a text;
// FromLogText turns a log line into what the list box shows.
constexpr char kLogEscape = 0x1B;
std::string LogEscaped(const wchar_t* text);
WideText FromLogText(const std::string& line);

// A target path the code page cannot spell (`target`, UTF-8, as the user gave
// it) is refused by name: the ANSI calls would reach another folder, or none.
// Logs message 5 and the line that says why; returns 5.
MessageId RefuseUnspellableTarget(Session& session, const std::string& target);

}  // namespace ztx
