#include "maker/manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "maker/registry_names.h"

namespace ztx {
namespace {

using nlohmann::json;

[[noreturn]] void Wrong(const std::string& key, const std::string& reason) {
  throw std::runtime_error("manifest: " + key + ": " + reason);
}

// An object whose keys are all among `known`; a misspelt key is an error, not
// a setting silently left at its default.
const json& Object(const json& j, const std::string& where, std::initializer_list<const char*> known) {
  if (!j.is_object()) Wrong(where, "must be an object");
  for (const auto& [key, value] : j.items()) {
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      Wrong(where.empty() ? key : where + "." + key, "unknown key; known here: " + list);
    }
  }
  return j;
}

std::string Text(const json& j, const std::string& key) {
  if (!j.is_string()) Wrong(key, "must be a string");
  return j.get<std::string>();
}

// A whole number from 0 to 2^32 - 1: no sign, no fraction, no wrapping.
std::uint32_t Number(const json& j, const std::string& key) {
  if (!j.is_number_integer() || j.is_number_float()) Wrong(key, "must be a whole number from 0 to 4294967295");
  if (j.is_number_integer() && !j.is_number_unsigned()) Wrong(key, "must not be negative");
  const std::uint64_t v = j.get<std::uint64_t>();
  if (v > 0xFFFFFFFFu) Wrong(key, std::to_string(v) + " is past 4294967295");
  return static_cast<std::uint32_t>(v);
}

const json& Array(const json& j, const std::string& key) {
  if (!j.is_array()) Wrong(key, "must be a list");
  return j;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t Root(const std::string& name) {
  std::uint32_t root = 0;
  if (!RootKeyByName(name, &root)) Wrong("root", "unknown registry root " + name + " (" + kRootKeyNames + ")");
  return root;
}

RegistryName Name(const json& j, const std::string& where, bool with_value) {
  if (with_value) {
    Object(j, where, {"root", "key", "value"});
  } else {
    Object(j, where, {"root", "key"});
  }
  RegistryName n;
  if (!j.contains("root") || !j.contains("key")) Wrong(where, "needs root and key");
  n.root = Root(Text(j["root"], where + ".root"));
  n.key = Text(j["key"], where + ".key");
  if (with_value && j.contains("value")) n.value = Text(j["value"], where + ".value");
  return n;
}

RegistrySpec::Operation Operation(const json& j, const std::string& where) {
  Object(j, where, {"open", "set"});
  RegistrySpec::Operation op;
  if (j.contains("open") == j.contains("set")) Wrong(where, "is either an open or a set");
  if (j.contains("open")) {
    op.open = true;
    op.key = Name(j["open"], where + ".open", false);
    return op;
  }
  const json& set = Object(j["set"], where + ".set", {"name", "sz", "dword", "binary"});
  if (!set.contains("name")) Wrong(where + ".set", "needs a name");
  op.key.value = Text(set["name"], where + ".set.name");
  const int kinds = set.contains("sz") + set.contains("dword") + set.contains("binary");
  if (kinds != 1) Wrong(where + ".set", "needs one of sz, dword or binary");
  if (set.contains("sz")) {
    op.type = 1;  // REG_SZ, with its terminating zero byte
    op.data = Text(set["sz"], where + ".set.sz") + '\0';
  } else if (set.contains("dword")) {
    op.type = 4;  // REG_DWORD, little-endian
    const std::uint32_t v = Number(set["dword"], where + ".set.dword");
    for (int i = 0; i < 4; ++i) op.data += static_cast<char>(v >> (8 * i));
  } else {
    op.type = 3;  // REG_BINARY, given in hex
    const std::string hex = Text(set["binary"], where + ".set.binary");
    if (hex.size() % 2) Wrong(where + ".set.binary", "an odd number of hex digits");
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
      if (high < 0 || low < 0) Wrong(where + ".set.binary", "\"" + hex.substr(i, 2) + "\" is not a hex byte");
      op.data += static_cast<char>(high * 16 + low);
    }
  }
  return op;
}

std::vector<std::string> Names(const json& j, const std::string& key) {
  std::vector<std::string> out;
  for (const json& f : Array(j, key)) out.push_back(Text(f, key + "[]"));
  return out;
}

}  // namespace

void ReadManifest(const std::string& json_text, MakeOptions* o) {
  try {
    const json m = Object(json::parse(json_text), "",
                          {"description", "backup_folder", "location", "optional", "quiet_optional", "exclude",
                           "registry"});
    if (m.contains("description")) o->description_utf8 = Text(m["description"], "description");
    if (m.contains("backup_folder")) o->backup_folder = Text(m["backup_folder"], "backup_folder");
    if (m.contains("location")) {
      const json& l = m["location"];
      if (l.is_object()) {
        Object(l, "location", {"registry"});
        if (!l.contains("registry")) Wrong("location", "an object names a registry install path");
        o->location = LocationKind::kRegistryPath;
        o->install_path = Name(l["registry"], "location.registry", true);
      } else if (l == "user") {
        o->location = LocationKind::kUserFolder;
      } else if (l == "windows") {
        o->location = LocationKind::kWindowsFolder;
      } else if (l == "system") {
        o->location = LocationKind::kSystemFolder;
      } else {
        Wrong("location", "is user, windows, system or {\"registry\": ...}");
      }
    }
    if (m.contains("optional")) {
      for (std::string& f : Names(m["optional"], "optional")) o->optional_files.push_back(std::move(f));
    }
    if (m.contains("quiet_optional")) {
      for (std::string& f : Names(m["quiet_optional"], "quiet_optional")) o->quiet_optional_files.push_back(std::move(f));
    }
    if (m.contains("exclude")) {
      for (const json& e : Array(m["exclude"], "exclude")) {
        if (e.is_string()) {
          o->excluded.push_back(e.get<std::string>());
          continue;
        }
        if (!e.is_object()) Wrong("exclude[]", "must be a glob (a string) or an object with file, offset and length");
        Object(e, "exclude[]", {"file", "offset", "length"});
        if (!e.contains("file") || !e.contains("offset") || !e.contains("length")) {
          Wrong("exclude[]", "needs file, offset and length");
        }
        o->exclusions.push_back({Text(e["file"], "exclude[].file"), Number(e["offset"], "exclude[].offset"),
                                 Number(e["length"], "exclude[].length")});
      }
    }
    if (m.contains("registry")) {
      for (const json& r : Array(m["registry"], "registry")) {
        Object(r, "registry[]", {"check", "operations"});
        if (!r.contains("check")) Wrong("registry[]", "needs a check");
        RegistrySpec spec;
        spec.check = Name(r["check"], "registry[].check", true);
        if (r.contains("operations")) {
          for (const json& op : Array(r["operations"], "registry[].operations")) {
            spec.operations.push_back(Operation(op, "registry[].operations[]"));
          }
        }
        o->registry.push_back(std::move(spec));
      }
    }
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("manifest: ") + e.what());
  }
}

}  // namespace ztx
