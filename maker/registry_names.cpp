/*
 * Translates between registry root names and root numbers through the one table kRoots. A name
 * matches either its short or its long form, and is compared exactly, case included. A number with
 * no entry in the table is shown as 0x and eight hex digits.
 */
#include "maker/registry_names.h"

#include <cstdio>

#include "platform/os.h"

namespace ztx {
namespace {

struct RootName {
  const char* short_name;
  const char* long_name;
  std::uint32_t root;
};

constexpr RootName kRoots[] = {
    {"HKCR", "HKEY_CLASSES_ROOT", root_key::kClassesRoot},
    {"HKCU", "HKEY_CURRENT_USER", root_key::kCurrentUser},
    {"HKLM", "HKEY_LOCAL_MACHINE", root_key::kLocalMachine},
    {"HKU", "HKEY_USERS", root_key::kUsers},
    {"HKCC", "HKEY_CURRENT_CONFIG", root_key::kCurrentConfig},
};

}  // namespace

bool RootKeyByName(const std::string& name, std::uint32_t* root) {
  for (const RootName& r : kRoots) {
    if (name == r.short_name || name == r.long_name) {
      *root = r.root;
      return true;
    }
  }
  return false;
}

std::string RootKeyName(std::uint32_t root) {
  for (const RootName& r : kRoots) {
    if (r.root == root) return r.short_name;
  }
  // "0x%08X" writes at most 10 characters plus the terminator, so 16 bytes never cut it short.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", root);
  return hex;
}

}  // namespace ztx
