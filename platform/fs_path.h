// Paths in ztx's own commands are UTF-8 strings: what the command line gave,
// what messages show. std::filesystem takes and gives them only through these
// two, because its narrow strings are UTF-8 on Linux but the C library's code
// page on Windows, which cannot hold every name.
#pragma once

#include <filesystem>
#include <string>

namespace ztx {

inline std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// With '/' between its elements on every system, as a tree's relative names are kept.
inline std::string GenericPathText(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace ztx
