// Names on a POSIX file system found as Windows finds them. Windows tells two
// names apart by their characters without case (WindowsUpperCase: ASCII and
// fullwidth Latin letters, Greek letters); a Linux file system by every byte.
// A path that exists as spelled is taken as it is; otherwise each element that
// does not exist as spelled is looked for among the entries of its folder,
// compared in Big5 as the rest of ztx compares names, and a new name keeps its
// spelling. Paths are native (UTF-8, '/'); an entry whose name is Big5 and not
// UTF-8 is found by its Big5 name.
#pragma once

#include <string>

namespace ztx {

// The path that names what Windows would open for `native`.
std::string FindAsWindows(const std::string& native);

}  // namespace ztx
