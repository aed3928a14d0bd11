// What Linux does not have, given on the command line of `ztx apply` and
// `ztx check` so that a patch located through the registry or the Windows
// folder can be tried there: the Windows folder, the system folder and
// registry values, which stand in for the system's (platform/stand_in_os.h).
// On Windows, a system part not given is the machine's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stand_in_os.h"

namespace ztx {

struct SystemOptions {
  std::string windows_dir, system_dir;  // UTF-8, as given
  std::vector<std::string> registry;    // 'ROOT\Key\Path:Value=Data' or 'ROOT\Key\Path'
};

// One --registry value: ROOT\Key\Path (ROOT as HKLM or HKEY_LOCAL_MACHINE...),
// then optionally ':' Value '=' Data, which sets a REG_SZ value (its data with
// the terminating zero); without it, the key alone is made. The first ':'
// ends the key path (key names have none); the first '=' after it ends the
// value name (":=Data" sets the key's default value); the data is the rest,
// ':' and '=' included. Names and data are Big5, as the applier reads them.
struct RegistrySetting {
  std::uint32_t root = 0;
  std::string sub_key;
  bool has_value = false;
  std::string value_name, data;
};

// Throws MakeError naming the setting and what is wrong with it.
RegistrySetting ParseRegistrySetting(const std::string& text);

// A path given in UTF-8 as the applier's engine takes it: Big5. Throws
// MakeError naming it when Big5 cannot hold it.
std::string EnginePath(const std::string& utf8);

// Sets the folders and registry values into `os`; throws MakeError.
void ApplySystemOptions(const SystemOptions& options, StandInOs& os);

}  // namespace ztx
