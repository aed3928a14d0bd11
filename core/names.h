// Names from a patch stay inside the target folder. A damaged or hostile patch
// must not reach any file outside it, so every FileName, SourceName and
// BackupFolder is checked before it is used.
#pragma once

#include <string>
#include <vector>

namespace ztx {

// A path relative to the target folder that stays inside it: not empty, not
// absolute (no leading separator, drive letter, network or device prefix, no ':'
// at all), no ".." that climbs above the start, no Windows device name (CON,
// NUL, COM1...) as any element, no element that Windows would quietly change
// (trailing dot or blank), no wildcard or control character.
bool IsSafeRelativeName(const std::string& name);

// A backup folder name: a safe relative name that names a folder below the
// target folder (not the target itself, as "." or "a\.." would) and leads
// into none of the staging folders PATCH<n>.TMP, judged as Windows resolves
// the name ("x\..\PATCH0.TMP" is the staging folder).
bool IsSafeBackupFolder(const std::string& name);

// Whether the full path `inner` leads into a staging folder of the folder
// `outer` (outer\PATCH<n>.TMP, or below it). Both are full paths in one
// spelling, as a folder's path key gives them; "." and ".." are resolved.
bool LeadsIntoStagingFolderOf(const std::string& inner, const std::string& outer);

// The elements of a safe relative name with "." and ".." resolved: "a\.\b\..\c"
// gives {"a", "c"}.
std::vector<std::string> NormalizedElements(const std::string& name);

// A path that does not start from the current folder: a leading separator or
// a drive ("C:").
bool IsAbsolutePath(const std::string& path);

// How many characters Windows counts in the full form of a path: the current
// folder before a relative one, "." and ".." resolved, one separator between
// elements; a Big5 double-byte character is one character.
size_t FullPathLength(const std::string& current_folder, const std::string& path);

// The longest full path of a file that Windows' ANSI calls take (MAX_PATH
// less the terminating zero), and of a folder that CreateDirectory makes
// (room left for an 8.3 name).
constexpr size_t kMaxFilePathLength = 259;
constexpr size_t kMaxFolderPathLength = 247;

// Paths are built by joining with exactly one backslash; nothing is normalised.
inline std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

// The name as Windows tells names apart: the elements of a safe relative name
// ("." and ".." resolved, separators made '\\') with every character upper-cased
// as Windows compares names (WindowsUpperCase: ASCII letters and the letters
// of Big5 with a case, such as fullwidth Latin and Greek; a trail byte in
// 0x40..0x7E looks like a letter but is none). Two names with the same key
// name one file on Windows, whatever their spelling.
std::string WindowsNameKey(const std::string& name);

// A set of name keys (WindowsNameKey), kept as a sorted list: small code for
// the applier, and a search that stays quick for tens of thousands of names.
class NameKeys {
 public:
  // False when the key is there already.
  bool Insert(const std::string& key);
  bool Contains(const std::string& key) const;

 private:
  std::vector<std::string> keys_;
};

// True when the first element of the name is a staging folder name, PATCH<n>.TMP.
bool IsStagingFolderName(const std::string& element);

// Whether a name relative to the target folder is, by Windows' rule, a staging
// folder's own name (PATCH<n>.TMP at the top): the applier makes its staging
// folder there and moves a new file of that name from inside it onto it.
bool IsStagingFolderItself(const std::string& name);

// A staging folder's own files, at its top: the two chain files that the steps
// of a version chain alternate between, and the mark of a folder whose new
// files wait for the next start of Windows.
inline constexpr const char* kChainFileNames[] = {"ZTXTMP1.TMP", "ZTXTMP2.TMP"};
inline constexpr char kWaitingMarkName[] = "ZTXWAIT.TMP";
// Whether a name relative to a staging folder is one of them, by Windows' rule:
// a file staged under it would meet them.
bool IsStagingFolderOwnName(const std::string& name);

}  // namespace ztx
