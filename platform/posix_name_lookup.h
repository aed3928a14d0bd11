// Names on a POSIX file system found as Windows finds them. Windows tells two
// names apart by their ASCII letters without case and by every other character
// as it is; a Linux file system by every byte. A path that exists as spelled
// is taken as it is; otherwise each element that does not exist as spelled is
// looked for among the entries of its folder, and a new name keeps its spelling.
// Paths are native (UTF-8, '/'): a byte of a multibyte UTF-8 character is never
// an ASCII letter, so folding ASCII alone is Windows' rule for Big5 names too.
#pragma once

#include <string>

namespace ztx {

// The path that names what Windows would open for `native`.
std::string FindAsWindows(const std::string& native);

}  // namespace ztx
