// Registry roots by the names authors write: the short forms (HKLM) and the
// long ones (HKEY_LOCAL_MACHINE), for the manifest, the command line and what
// ztx shows of a patch.
#pragma once

#include <cstdint>
#include <string>

namespace ztx {

// False for a name that is no root.
bool RootKeyByName(const std::string& name, std::uint32_t* root);
// The short name of a root (HKLM); "0x" and the number for one without a name.
std::string RootKeyName(std::uint32_t root);
// The short names, for a message that lists them.
constexpr const char kRootKeyNames[] = "HKCR, HKCU, HKLM, HKU, HKCC";

}  // namespace ztx
