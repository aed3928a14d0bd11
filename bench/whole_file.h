// A file's bytes, for the benches that take old and new files by name.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace ztx::bench {

inline std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ztx::bench
