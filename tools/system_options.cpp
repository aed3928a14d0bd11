#include "tools/system_options.h"

#include "maker/registry_names.h"
#include "maker/trees/source_tree.h"
#include "platform/text_codec.h"

namespace ztx {
namespace {

// The type code of a REG_SZ value, the only kind of value a registry text sets.
constexpr std::uint32_t kRegSz = 1;

std::string Big5Of(const std::string& utf8, const std::string& subject, const char* what) {
  std::string big5;
  if (!Utf8ToBig5(utf8, &big5)) throw MakeError(subject, std::string(what) + " has a character that Big5 cannot hold");
  return big5;
}

}  // namespace

RegistrySetting ParseRegistrySetting(const std::string& text) {
  const std::string& subject = text;
  RegistrySetting s;
  const size_t root_end = text.find('\\');
  if (!RootKeyByName(text.substr(0, root_end), &s.root)) {
    throw MakeError(subject, "starts with no registry root (" + std::string(kRootKeyNames) + ")");
  }
  // With no backslash, as in "HKLM", only the root is set and the key stays empty.
  if (root_end == std::string::npos) return s;  // the root itself
  const size_t colon = text.find(':', root_end);
  // The length is the span between backslash and colon: for "HKLM\A\B:V=D", root_end 4 and colon 8
  // give "A\B"; with no colon, npos makes the count huge and substr takes the rest.
  s.sub_key = Big5Of(text.substr(root_end + 1, colon - root_end - 1), subject, "the key");
  if (colon == std::string::npos) return s;
  const size_t equals = text.find('=', colon);
  if (equals == std::string::npos) throw MakeError(subject, "a value is set as :Value=Data");
  s.has_value = true;
  s.value_name = Big5Of(text.substr(colon + 1, equals - colon - 1), subject, "the value name");
  s.data = Big5Of(text.substr(equals + 1), subject, "the data");
  return s;
}

std::string EnginePath(const std::string& utf8) { return Big5Of(utf8, utf8, "the path"); }

void ApplySystemOptions(const SystemOptions& options, StandInOs& os) {
  if (!options.windows_dir.empty()) os.SetWindowsFolder(EnginePath(options.windows_dir));
  if (!options.system_dir.empty()) os.SetSystemFolder(EnginePath(options.system_dir));
  for (const std::string& text : options.registry) {
    const RegistrySetting s = ParseRegistrySetting(text);
    if (s.has_value) {
      os.registry().Put(s.root, s.sub_key, s.value_name, kRegSz, s.data + '\0');
    } else {
      os.registry().AddKey(s.root, s.sub_key);
    }
  }
}

}  // namespace ztx
