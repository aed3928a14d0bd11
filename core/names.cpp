#include "core/names.h"

#include <algorithm>
#include <vector>

#include "platform/big5.h"

namespace ztx {
namespace {

// The elements of a path, split at '\' and '/' outside Big5 characters. False
// when a byte outside a character is one no file name may hold.
bool SplitElements(const std::string& path, std::vector<std::string>* elements) {
  std::string element;
  PathScanner scanner;
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    const bool trail = scanner.InCharacter(c);
    if (!trail && (b == '\\' || b == '/')) {
      elements->push_back(element);
      element.clear();
      continue;
    }
    if (!trail && (b < 0x20 || b == 0x7F || std::string("<>:\"|?*").find(c) != std::string::npos)) {
      return false;
    }
    element += c;
  }
  elements->push_back(element);
  return true;
}

bool IsDeviceName(const std::string& element) {
  // A device name is one with or without an extension: "NUL" and "nul.txt" alike.
  std::string base = WindowsUpperCase(element.substr(0, element.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : kDevices) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '0' && base[3] <= '9';
}

// The depth below the start that the name ends at, or -1 when it is unsafe.
int SafeDepth(const std::string& name) {
  if (name.empty()) return -1;
  std::vector<std::string> elements;
  if (!SplitElements(name, &elements)) return -1;
  if (elements.front().empty()) return -1;  // a leading separator: rooted or network path
  int depth = 0;
  for (const std::string& e : elements) {
    if (e.empty() || e == ".") continue;  // "a\\b" and "a\.\b" stay where they are
    if (e == "..") {
      if (--depth < 0) return -1;
      continue;
    }
    // Windows drops trailing dots and blanks: ".. " would climb, "a." is "a".
    if (e.back() == '.' || e.back() == ' ') return -1;
    if (IsDeviceName(e)) return -1;
    ++depth;
  }
  return depth;
}

}  // namespace

bool IsSafeRelativeName(const std::string& name) { return SafeDepth(name) > 0; }

bool IsAbsolutePath(const std::string& path) {
  return (!path.empty() && (path[0] == '\\' || path[0] == '/')) || (path.size() > 1 && path[1] == ':');
}

size_t FullPathLength(const std::string& current_folder, const std::string& path) {
  const std::string full = IsAbsolutePath(path) ? path : current_folder + "\\" + path;
  // Every element counts with the separator before it; a drive stays before
  // them, and the first two elements of a network path (\\server\share)
  // are its root, which ".." never climbs above.
  size_t length = 0, root_elements = 0;
  std::string rest = full;
  if (full.size() > 1 && full[1] == ':') {
    length = 2;
    rest = full.substr(2);
  } else if (full.size() > 1 && (full[0] == '\\' || full[0] == '/') && (full[1] == '\\' || full[1] == '/')) {
    length = 1;
    root_elements = 2;
  }
  std::vector<std::string> elements, resolved;
  SplitElements(rest, &elements);
  for (const std::string& e : elements) {
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (resolved.size() > root_elements) resolved.pop_back();
      continue;
    }
    resolved.push_back(e);
  }
  for (const std::string& e : resolved) {
    PathScanner scanner;
    ++length;
    for (char c : e) length += scanner.InCharacter(c) ? 0 : 1;
  }
  return length;
}

std::vector<std::string> NormalizedElements(const std::string& name) {
  std::vector<std::string> elements, out;
  SplitElements(name, &elements);
  for (const std::string& e : elements) {
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(e);
  }
  return out;
}

std::string WindowsNameKey(const std::string& name) {
  std::string key;
  for (const std::string& element : NormalizedElements(name)) {
    if (!key.empty()) key += '\\';
    key += element;
  }
  return WindowsUpperCase(key);
}

bool IsStagingFolderName(const std::string& element) {
  const std::string e = WindowsUpperCase(element);
  if (e.size() < 10 || e.compare(0, 5, "PATCH") != 0 || e.compare(e.size() - 4, 4, ".TMP") != 0) {
    return false;
  }
  for (size_t i = 5; i < e.size() - 4; ++i) {
    if (e[i] < '0' || e[i] > '9') return false;
  }
  return true;
}

bool IsStagingFolderItself(const std::string& name) {
  const std::vector<std::string> elements = NormalizedElements(name);
  return elements.size() == 1 && IsStagingFolderName(elements.front());
}

bool NameKeys::Insert(const std::string& key) {
  const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (at != keys_.end() && *at == key) return false;
  keys_.insert(at, key);
  return true;
}

bool NameKeys::Contains(const std::string& key) const {
  const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
  return at != keys_.end() && *at == key;
}

bool IsStagingFolderOwnName(const std::string& name) {
  const std::string key = WindowsNameKey(name);
  return key == kChainFileNames[0] || key == kChainFileNames[1] || key == kWaitingMarkName;
}

bool IsSafeBackupFolder(const std::string& name) {
  if (SafeDepth(name) <= 0) return false;
  const std::vector<std::string> elements = NormalizedElements(name);
  return !elements.empty() && !IsStagingFolderName(elements.front());
}

bool LeadsIntoStagingFolderOf(const std::string& inner, const std::string& outer) {
  // Split at separators outside Big5 characters; any byte may be in a full
  // path (a drive's ':'), so SplitElements does not serve.
  auto resolved = [](const std::string& path) {
    std::vector<std::string> out;
    std::string element;
    PathScanner scanner;
    for (size_t i = 0; i <= path.size(); ++i) {
      if (i < path.size() && !scanner.IsSeparator(path[i])) {
        element += path[i];
        continue;
      }
      if (element == "..") {
        if (!out.empty()) out.pop_back();
      } else if (!element.empty() && element != ".") {
        out.push_back(element);
      }
      element.clear();
    }
    return out;
  };
  const std::vector<std::string> in = resolved(inner), out = resolved(outer);
  return in.size() > out.size() && std::equal(out.begin(), out.end(), in.begin()) &&
         IsStagingFolderName(in[out.size()]);
}

}  // namespace ztx
