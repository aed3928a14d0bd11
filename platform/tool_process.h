// What the ztx command asks of its own process beyond the Os interface: its
// arguments and console in UTF-8, its temporary folder and its program file.
// Paths here are UTF-8 (platform/fs_path.h).
#pragma once

#include <string>
#include <vector>

namespace ztx {

// The command line in UTF-8. On Windows it is read as UTF-16 (the arguments
// `argv` holds are in the ANSI code page, which cannot hold every name) and
// converted without loss; false, with `error` saying which argument, when one
// holds what UTF-8 cannot (an unpaired surrogate).
bool Utf8Arguments(int argc, char** argv, std::vector<std::string>* arguments, std::string* error);

// Standard output and error pass UTF-8 bytes on unchanged, '\n' as it is; a
// Windows console is told to show them as UTF-8 and to take the escape
// sequences the progress line is drawn with.
void PrepareConsole();

// The folder that scratch files and the proof's copies go to, without a
// separator at its end: TMPDIR, else /tmp; on Windows the folder of TMP or
// TEMP (GetTempPath).
std::string TemporaryFolder();
// The variable an author sets to move it: "TMPDIR", "TEMP".
const char* TemporaryFolderVariable();

// The running program's file; empty when the system does not tell.
std::string ProgramFile();

// The path as the system resolves it: absolute, with "..", links (and on
// Windows junctions, short names and case) as the file system has them. Of
// a path that does not exist yet, the part that does is resolved and the
// rest kept as given. As given when the system cannot tell.
std::string ResolvedPath(const std::string& path);

}  // namespace ztx
