// The delayed moves Windows keeps for its next start, as one text (Windows
// builds only): what the deferred replacement registered.
#pragma once

#include "platform/win32_names.h"

#include <string>

namespace ztx::testing {

inline std::string PendingRenames() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return "";
  }
  // The list grows with every test run in the same prefix: ask for its size.
  DWORD size = 0;
  RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size);
  std::string data(size, '\0');
  const LONG r = RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  data.resize(r == ERROR_SUCCESS ? size : 0);
  return data;
}

}  // namespace ztx::testing
