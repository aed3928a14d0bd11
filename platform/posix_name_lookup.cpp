#include "platform/posix_name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

namespace ztx {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool SameToWindows(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The entry of `folder` that is `element` to Windows; empty when there is none.
std::string FindEntry(const std::string& folder, const std::string& element) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return "";
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    if (SameToWindows(entry->d_name, element)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::string FindAsWindows(const std::string& native) {
  if (native.empty() || Exists(native)) return native;
  // Most often only the last element is missing (a file about to be made):
  // its folder exists as spelled, and only that folder is looked through.
  const size_t slash = native.rfind('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < native.size()) {
    const std::string folder = native.substr(0, slash), element = native.substr(slash + 1);
    if (element != "." && element != ".." && Exists(folder)) {
      const std::string other = FindEntry(folder, element);
      return other.empty() ? native : folder + "/" + other;
    }
  }
  std::string resolved = native[0] == '/' ? "/" : "";
  bool folder_exists = true;  // once an element is missing, nothing below it can exist
  size_t start = resolved.size();
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    const std::string element = native.substr(start, end - start);
    start = end + 1;
    if (element.empty()) continue;
    const std::string folder = resolved;
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    if (!folder_exists || element == "." || element == "..") {
      resolved += element;
      continue;
    }
    if (Exists(resolved + element)) {
      resolved += element;
      continue;
    }
    const std::string other = FindEntry(folder, element);
    resolved += other.empty() ? element : other;
    folder_exists = !other.empty();
  }
  if (!native.empty() && native.back() == '/' && resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace ztx
