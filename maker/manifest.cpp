/*
 * Reads a manifest's JSON text into MakeOptions and throws std::runtime_error on anything wrong.
 * ReadManifest parses with a DuplicateKeys callback that refuses a repeated key. It turns the
 * parser's own error into a line-and-column message through BrokenJson. Then it reads each
 * top-level section through small checkers (Object, Text, Number, Array, Name, Operation). Each
 * checker gets a "where" path built by Field and Item and refuses through Wrong with that path in
 * front. Options are written as each section is read, so a refusal partway leaves the earlier
 * sections already stored.
 */
#include "maker/manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "maker/registry_names.h"

namespace ztx {
namespace {

using nlohmann::json;

// Every refusal names the value's full place in the manifest, as jq would
// reach it: "location.registry.root", "registry[0].operations[1].set.dword".
std::string Field(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }
// Nested with Field, e.g. Field(Item("registry", 0), "check") gives "registry[0].check".
std::string Item(const std::string& where, size_t index) { return where + "[" + std::to_string(index) + "]"; }

// Marked noreturn: callers write a check and carry on past it, relying on the throw.
[[noreturn]] void Wrong(const std::string& where, const std::string& reason) {
  throw std::runtime_error(where.empty() ? reason : where + ": " + reason);
}

// What a value is, for a refusal that says what was expected instead.
std::string KindOf(const json& j) {
  if (j.is_object()) return "an object";
  if (j.is_array()) return "a list";
  if (j.is_string()) return "a string";
  if (j.is_boolean()) return "true or false";
  if (j.is_number()) return "a number";
  return "null";
}

// nlohmann's parser keeps the last of two values of one key; a manifest that
// gives a key twice is refused instead, at the second one's place. The
// parser's callback sees every key in order; this keeps the place it is at.
class DuplicateKeys {
 public:
  // Returns true for every event, so the parser keeps every value. A duplicate throws a
  // runtime_error out of json::parse; it is not a parse_error, so ReadManifest's catch lets it
  // through unchanged.
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: levels_.push_back({false}); break;
      case json::parse_event_t::array_start: levels_.push_back({true}); break;
      case json::parse_event_t::key:
        // Records the key before the duplicate test, so Place() names the repeated key itself:
        // {"a":1,"a":2} is refused at "a".
        levels_.back().key = parsed.get<std::string>();
        if (!levels_.back().keys.insert(levels_.back().key).second) {
          Wrong(Place(), "given twice; a key may appear once in an object");
        }
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // A finished object or list is popped first, then counted as one item of the list around
        // it, if any.
        levels_.pop_back();
        ValueEnded();
        break;
      case json::parse_event_t::value: ValueEnded(); break;
    }
    return true;
  }

 private:
  struct Level {
    bool list;
    // While the third item is being read this is 2, which Place() shows as "[2]".
    size_t items = 0;            // of a list: the values before the current one
    std::set<std::string> keys;  // of an object: the keys read so far
    std::string key;             // and the current one
  };
  void ValueEnded() {
    if (!levels_.empty() && levels_.back().list) ++levels_.back().items;
  }
  std::string Place() const {
    std::string place;
    // Walks from the outermost level inwards: an object at key "registry", a list with 1 item
    // done, an object at key "check" give "registry[1].check".
    for (const Level& l : levels_) place = l.list ? Item(place, l.items) : Field(place, l.key);
    return place;
  }
  std::vector<Level> levels_;
};

// Where the parser stopped, as an editor counts: lines from 1, columns in
// characters from 1. nlohmann tells the byte (from 1) it last read.
std::string LineAndColumn(const std::string& text, size_t last_read) {
  // Converts the 1-based byte to a 0-based index, clamped to the text. Example: "{\n  ]" with byte
  // 5 gives at 4, the ']'.
  const size_t at = std::min(last_read > 0 ? last_read - 1 : 0, text.size());
  const size_t line_start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
  const size_t line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  // UTF-8 continuation bytes (10xxxxxx) belong to the character before them.
  const size_t column = 1 + std::count_if(text.begin() + static_cast<std::ptrdiff_t>(line_start),
                                          text.begin() + static_cast<std::ptrdiff_t>(at),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A parse error in plain words: where, as an editor counts, and what the
// parser found there, without its exception's number, the context it was
// parsing and its grammar's names ("... while parsing value - unexpected ']';
// expected '[', '{', or a literal" says "unexpected ']'; expected a value").
std::string BrokenJson(const std::string& text, const json::parse_error& e) {
  std::string found = e.what();
  const size_t dash = found.find(" - ");
  // Keeps what follows the parser's " - ". Without one, it keeps what follows its "] " tag.
  found = dash != std::string::npos ? found.substr(dash + 3) : found.substr(found.find("] ") + 2);
  // Applied in this order, so "'[', '{', or a literal" becomes "a value" before the bare "
  // literal" is struck out.
  static const std::pair<const char*, const char*> kPlain[] = {
      {"'[', '{', or a literal", "a value"}, {"invalid literal", "not a value"}, {" literal", ""},
      {"end of input", "end of the text"},   {"; last read: ", ": "}};
  for (const auto& [grammar, plain] : kPlain) {
    // Searching resumes after the inserted plain text, so that text is never matched again.
    for (size_t at = found.find(grammar); at != std::string::npos; at = found.find(grammar, at + std::strlen(plain))) {
      found.replace(at, std::strlen(grammar), plain);
    }
  }
  return LineAndColumn(text, e.byte) + ": not valid JSON: " + found;
}

// An object whose keys are all among `known`; a misspelt key is an error, not
// a setting silently left at its default.
const json& Object(const json& j, const std::string& where, std::initializer_list<const char*> known) {
  if (!j.is_object()) {
    // The top-level value gets a message showing what a manifest looks like; Wrong does not
    // return, so the next line is reached only for nested places.
    if (where.empty()) Wrong("", "a manifest is a JSON object ({\"key\": value, ...}), not " + KindOf(j));
    Wrong(where, "must be an object, not " + KindOf(j));
  }
  for (const auto& [key, value] : j.items()) {
    // An unknown key is refused with every key allowed at that place, listed in the order given.
    if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      Wrong(Field(where, key), "unknown key; known here: " + list);
    }
  }
  return j;
}

std::string Text(const json& j, const std::string& where) {
  if (!j.is_string()) Wrong(where, "must be a string, not " + KindOf(j));
  return j.get<std::string>();
}

// A whole number from 0 to 2^32 - 1: no sign, no fraction, no wrapping.
std::uint32_t Number(const json& j, const std::string& where) {
  // A value written with a fraction or exponent parses as a float and is refused even when whole,
  // e.g. 1.0. A negative integer passes this test and is caught next.
  if (!j.is_number_integer() || j.is_number_float()) Wrong(where, "must be a whole number from 0 to 4294967295");
  if (j.is_number_integer() && !j.is_number_unsigned()) Wrong(where, "must not be negative");
  const std::uint64_t v = j.get<std::uint64_t>();
  // E.g. 4294967296 is refused as "4294967296 is past 4294967295".
  if (v > 0xFFFFFFFFu) Wrong(where, std::to_string(v) + " is past 4294967295");
  return static_cast<std::uint32_t>(v);
}

const json& Array(const json& j, const std::string& where) {
  if (!j.is_array()) Wrong(where, "must be a list, not " + KindOf(j));
  return j;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any other character gives -1, which Operation refuses.
  return -1;
}

std::uint32_t Root(const json& j, const std::string& where) {
  const std::string name = Text(j, where);
  std::uint32_t root = 0;
  if (!RootKeyByName(name, &root)) Wrong(where, "unknown registry root " + name + " (" + kRootKeyNames + ")");
  return root;
}

// "value" is allowed only with with_value, and even then it may be absent, leaving n.value as
// RegistryName sets it.
RegistryName Name(const json& j, const std::string& where, bool with_value) {
  if (with_value) {
    Object(j, where, {"root", "key", "value"});
  } else {
    Object(j, where, {"root", "key"});
  }
  RegistryName n;
  // Presence is checked after Object, so a misspelt key is reported before a missing one.
  if (!j.contains("root") || !j.contains("key")) Wrong(where, "needs root and key");
  n.root = Root(j["root"], Field(where, "root"));
  n.key = Text(j["key"], Field(where, "key"));
  if (with_value && j.contains("value")) n.value = Text(j["value"], Field(where, "value"));
  return n;
}

RegistrySpec::Operation Operation(const json& j, const std::string& where) {
  Object(j, where, {"open", "set"});
  RegistrySpec::Operation op;
  // Exactly one of the two: both, or neither, is refused.
  if (j.contains("open") == j.contains("set")) Wrong(where, "is either an open or a set");
  if (j.contains("open")) {
    op.open = true;
    op.key = Name(j["open"], Field(where, "open"), false);
    return op;
  }
  // A set fills only key.value; root and key stay as RegistryName sets them.
  const std::string at = Field(where, "set");
  const json& set = Object(j["set"], at, {"name", "sz", "dword", "binary"});
  if (!set.contains("name")) Wrong(at, "needs a name");
  op.key.value = Text(set["name"], Field(at, "name"));
  // Each bool counts as 0 or 1, so this is the number of data kinds present.
  const int kinds = set.contains("sz") + set.contains("dword") + set.contains("binary");
  if (kinds != 1) Wrong(at, "needs one of sz, dword or binary");
  if (set.contains("sz")) {
    op.type = 1;  // REG_SZ, with its terminating zero byte
    // E.g. "1.2" becomes 4 bytes.
    op.data = Text(set["sz"], Field(at, "sz")) + '\0';
  } else if (set.contains("dword")) {
    op.type = 4;  // REG_DWORD, little-endian
    const std::uint32_t v = Number(set["dword"], Field(at, "dword"));
    // E.g. 1203 (0x4B3) gives the bytes B3 04 00 00.
    for (int i = 0; i < 4; ++i) op.data += static_cast<char>(v >> (8 * i));
  } else {
    op.type = 3;  // REG_BINARY, given in hex
    const std::string hex = Text(set["binary"], Field(at, "binary"));
    // Refused before the loop, so hex[i + 1] always exists.
    if (hex.size() % 2) Wrong(Field(at, "binary"), "an odd number of hex digits");
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
      if (high < 0 || low < 0) Wrong(Field(at, "binary"), "\"" + hex.substr(i, 2) + "\" is not a hex byte");
      // E.g. "0a0b0c" gives the bytes 0A 0B 0C.
      op.data += static_cast<char>(high * 16 + low);
    }
  }
  return op;
}

std::vector<std::string> Names(const json& j, const std::string& where) {
  std::vector<std::string> out;
  const json& list = Array(j, where);
  for (size_t i = 0; i < list.size(); ++i) out.push_back(Text(list[i], Item(where, i)));
  return out;
}

// Strings go to the glob list and objects to the byte ranges; each list keeps manifest order.
void ReadExclude(const json& list, MakeOptions* o) {
  Array(list, "exclude");
  for (size_t i = 0; i < list.size(); ++i) {
    const json& e = list[i];
    const std::string where = Item("exclude", i);
    if (e.is_string()) {
      o->excluded.push_back(e.get<std::string>());
      continue;
    }
    // Tested before Object so that the message names both accepted forms.
    if (!e.is_object()) Wrong(where, "must be a glob (a string) or an object with file, offset and length");
    Object(e, where, {"file", "offset", "length"});
    if (!e.contains("file") || !e.contains("offset") || !e.contains("length")) {
      Wrong(where, "needs file, offset and length");
    }
    o->exclusions.push_back({Text(e["file"], Field(where, "file")), Number(e["offset"], Field(where, "offset")),
                             Number(e["length"], Field(where, "length"))});
  }
}

void ReadRegistry(const json& list, MakeOptions* o) {
  Array(list, "registry");
  for (size_t i = 0; i < list.size(); ++i) {
    const json& r = list[i];
    const std::string where = Item("registry", i);
    Object(r, where, {"check", "operations"});
    if (!r.contains("check")) Wrong(where, "needs a check");
    RegistrySpec spec;
    spec.check = Name(r["check"], Field(where, "check"), true);
    // "operations" may be left out, giving a spec with only its check.
    if (r.contains("operations")) {
      const std::string at = Field(where, "operations");
      const json& operations = Array(r["operations"], at);
      for (size_t k = 0; k < operations.size(); ++k) spec.operations.push_back(Operation(operations[k], Item(at, k)));
    }
    // A spec is stored only once all its operations have been read.
    o->registry.push_back(std::move(spec));
  }
}

}  // namespace

// List settings are appended to whatever o already holds; scalar settings present here replace it.
void ReadManifest(const std::string& json_text, MakeOptions* o) {
  json parsed;
  try {
    parsed = json::parse(json_text, DuplicateKeys());
  } catch (const json::parse_error& e) {
    // Only parse errors are reworded; the duplicate-key refusal already carries its place.
    throw std::runtime_error(BrokenJson(json_text, e));
  }
  const json& m = Object(parsed, "",
                         {"description", "backup_folder", "location", "optional", "quiet_optional", "exclude",
                          "registry"});
  // Kept in UTF-8 here.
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
    // Each entry must be a string; a wrong one is named by its index, e.g. "optional[1]".
    for (std::string& f : Names(m["optional"], "optional")) o->optional_files.push_back(std::move(f));
  }
  if (m.contains("quiet_optional")) {
    for (std::string& f : Names(m["quiet_optional"], "quiet_optional")) o->quiet_optional_files.push_back(std::move(f));
  }
  if (m.contains("exclude")) ReadExclude(m["exclude"], o);
  if (m.contains("registry")) ReadRegistry(m["registry"], o);
}

}  // namespace ztx
