#include "platform/posix_name_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/big5.h"
#include "platform/native_name.h"

namespace ztx {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A native name as Windows tells names apart: in Big5, upper-cased as Windows
// compares names. False for a name that Big5 cannot hold. ztx asks for no such
// name (its names come from Big5); one made by others is taken for none of
// its names, which is Windows' answer unless a character outside Big5 has its
// uppercase inside (the final ς is Σ to Windows, and so is σ).
bool WindowsKey(const char* native, std::string* key) {
  if (!NativeNameToBig5(native, key)) return false;
  *key = WindowsUpperCase(*key);
  return true;
}

bool IsAscii(const char* name) {
  for (; *name != '\0'; ++name) {
    if (static_cast<unsigned char>(*name) >= 0x80) return false;
  }
  return true;
}

// ASCII letters without case: all the rule has for two ASCII names.
bool SameAscii(const char* a, const std::string& b) {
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
// No letter beyond ASCII folds into ASCII, so an ASCII name is compared only
// with ASCII entries, letter by letter, and any other only with the others.
std::string FindEntry(const std::string& folder, const std::string& element) {
  const bool ascii = IsAscii(element.c_str());
  std::string key, entry_key;
  if (!ascii && !WindowsKey(element.c_str(), &key)) return "";
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return "";
  std::string found;
  while (const dirent* entry = readdir(dir)) {
    // (An entry beyond ASCII never matches an ASCII name letter by letter.)
    const bool same = ascii ? SameAscii(entry->d_name, element)
                            : !IsAscii(entry->d_name) && WindowsKey(entry->d_name, &entry_key) && entry_key == key;
    if (same) {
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
