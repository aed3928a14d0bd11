#include "maker/trees/record_order.h"

#include <algorithm>
#include <tuple>

namespace ztx {
namespace {

// "dist/esm/index.d.ts" -> ("index", ".d.ts", "dist/esm").
std::tuple<std::string, std::string, std::string> OrderKey(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A leading dot names a file (".npmignore"), it starts no extension.
  const size_t dot = name.find('.', 1);
  if (dot == std::string::npos) return {name, "", folder};
  return {name.substr(0, dot), name.substr(dot), folder};
}

}  // namespace

std::vector<std::string> OrderForCompression(std::vector<std::string> files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const std::string& a, const std::string& b) { return OrderKey(a) < OrderKey(b); });
  return files;
}

}  // namespace ztx
