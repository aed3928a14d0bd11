// Twins: files of the new tree with the same bytes that the patch brings about
// the same way (a library copied into several folders, a template repeated).
// One of each set is planned; the others take its plan under their own names,
// so a file copied 200 times is encoded once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "maker/trees/source_tree.h"

namespace ztx {

// The byte range a file's CRCs leave out, as the manifest gives it.
struct ExcludedRange {
  std::uint32_t offset = 0, length = 0;
  bool operator==(const ExcludedRange&) const = default;
};

// For each of `files` (of `new_tree`), the index in `files` of the first file
// it is a twin of, or its own index. Twins have the same size and bytes, the
// same excluded range, and in every old tree either both their old versions
// have the same size and CRC or both are missing. Only files that share a
// size with another are read.
std::vector<size_t> FindTwins(const std::vector<const TreeFile*>& files, const SourceTree& new_tree,
                              const std::vector<SourceTree>& olds,
                              const std::function<ExcludedRange(const TreeFile&)>& excluded);

}  // namespace ztx
