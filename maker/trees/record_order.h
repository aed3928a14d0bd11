// The order of the files in the patch script. Whatever the order, the applier
// does the same; the compressed body is smaller when files that resemble each
// other stand near each other, inside one compressor window: the twins of a
// package (dist/cjs/x.js beside dist/esm/x.mjs), then files of the same name
// and kind, then the folder.
#pragma once

#include <string>
#include <vector>

namespace ztx {

// `files` (relative paths with '/') ordered by name without extensions, then
// by extensions, then by folder.
std::vector<std::string> OrderForCompression(std::vector<std::string> files);

}  // namespace ztx
