/*
 * Turns a PatchSummary or a Forecast into ordered JSON documents for the info, make and check
 * commands. Helpers in the unnamed namespace build the shared pieces (registry keys, data values,
 * operation lists, checks, records, locations), and the three public builders assemble them.
 * Because ordered_json keeps insertion order, the keys print in the order written here, with
 * "format" and "command" first in each document. Strings kept as Big5 pass through Big5ToUtf8 on
 * the way in, and descriptions and link texts pass through ForConsole.
 */
#include "tools/patch_json.h"

#include "platform/text_codec.h"
#include "tools/console_text.h"

namespace ztx {
namespace {

using json = nlohmann::ordered_json;

// A value outside the three named kinds falls past the switch and is also named "stored".
const char* BodyName(BodyKind body) {
  switch (body) {
    case BodyKind::kLzma: return "lzma";
    case BodyKind::kDeflate: return "deflate";
    case BodyKind::kStored: return "stored";
  }
  return "stored";
}

// The root goes through RegistryKeyText with an empty sub key, so "root" holds only the root's
// text; the sub key is converted on its own into "key".
json Key(std::uint32_t root, const std::string& sub_key) {
  return json{{"root", RegistryKeyText(root, "")}, {"key", Big5ToUtf8(sub_key)}};
}

// For a numeric data form, the text that RegistryDataText gives is parsed back with stoul, so
// "data" holds a JSON number such as 1 rather than "1"; every other form stays a string.
json Data(std::uint32_t type, const std::string& data) {
  const std::string text = RegistryDataText(type, data);
  return RegistryDataForm(type, data) == DataForm::kNumber ? json(std::stoul(text)) : json(text);
}

// An open operation names only its key. A set operation adds name, type and data. "result" is
// written only when it is not kOk, so an operation without it succeeded.
json Operations(const RegistryBlockContents& block) {
  json ops = json::array();
  for (const RegistryOperation& op : block.operations) {
    json o = Key(op.root, op.sub_key);
    o["op"] = op.open ? "open" : "set";
    if (!op.open) {
      o["name"] = Big5ToUtf8(op.name);
      o["type"] = RegistryTypeName(op.type);
      o["data"] = Data(op.type, op.data);
    }
    if (op.result != msg::kOk) o["result"] = op.result;
    ops.push_back(o);
  }
  return ops;
}

json Check(const RegistryBlockContents& block) {
  json check = Key(block.check_root, block.check_sub_key);
  check["value"] = Big5ToUtf8(block.check_value);
  return check;
}

// "bytes" is the record's length in the script, as ReadGroups measured it from the record's start
// to its end offset.
json RecordJson(const PatchSummary::Record& r) {
  json j{{"kind", RecordKindName(r.kind)}};
  if (!r.name.empty()) j["name"] = Big5ToUtf8(r.name);
  j["bytes"] = r.bytes;
  // Only file, stored-file and registry records get extra fields; remove and group-end records
  // carry just kind, optional name and bytes.
  switch (r.kind) {
    case RecordKind::kFile: {
      j["new_size"] = r.file.new_size;
      j["new_crc"] = CrcText(r.file.new_crc);
      j["optional"] = r.file.optional();
      j["quiet"] = r.file.quiet();
      if (r.file.file_flags & file_flags::kExcludeRanges) {
        j["exclude"] = {{"offset", r.file.new_exclude_offset}, {"length", r.file.new_exclude_length}};
      }
      json versions = json::array();
      for (const PatchSummary::Version& v : r.versions) {
        json version{{"source", Big5ToUtf8(v.source_name)}, {"size", v.size}, {"crc", CrcText(v.crc)},
                     {"delta_bytes", v.delta_bytes}};
        // The exclude range is shown on each version only when the record's flags carry
        // kExcludeRanges, the same test as for the new file's range above.
        if (r.file.file_flags & file_flags::kExcludeRanges) {
          version["exclude"] = {{"offset", v.exclude_offset}, {"length", v.exclude_length}};
        }
        versions.push_back(version);
      }
      j["versions"] = versions;
      break;
    }
    case RecordKind::kStoredFile: j["size"] = r.data_size; break;
    case RecordKind::kRegistry:
      j["check"] = Check(r.registry);
      j["operations"] = Operations(r.registry);
      break;
    default: break;
  }
  return j;
}

json LocationJson(const PatchSummary::Group& g) {
  json j{{"kind", LocationKindName(g.location)}, {"backup_folder", Big5ToUtf8(g.backup_folder)}};
  // Only a registry-path location carries root, sub key and value name, matching ReadGroups, which
  // reads those three fields for that kind alone.
  if (g.location == LocationKind::kRegistryPath) {
    json reg = Key(g.root, g.sub_key);
    reg["value"] = Big5ToUtf8(g.value_name);
    j["registry"] = reg;
  }
  return j;
}

}  // namespace

const char* RecordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kFile: return "file";
    case RecordKind::kStoredFile: return "stored";
    case RecordKind::kRemoveFile: return "remove";
    case RecordKind::kRegistry: return "registry";
    // kGroupEnd breaks out so that it shares the "end" name with any value outside the enum.
    case RecordKind::kGroupEnd: break;
  }
  return "end";
}

const char* LocationKindName(LocationKind kind) {
  switch (kind) {
    case LocationKind::kUserFolder: return "user";
    case LocationKind::kRegistryPath: return "registry";
    case LocationKind::kWindowsFolder: return "windows";
    case LocationKind::kSystemFolder: return "system";
  }
  return "unknown";
}

json InfoJson(const std::string& patch, const PatchSummary& s) {
  json locations = json::array();
  for (const PatchSummary::Group& g : s.groups) {
    json location = LocationJson(g);
    json records = json::array();
    for (const PatchSummary::Record& r : g.records) records.push_back(RecordJson(r));
    location["records"] = records;
    locations.push_back(location);
  }
  // "link" is null when the link has no text. "applier.bits" is 0 when the applier is no x86 or
  // x86-64 program.
  return json{{"format", kJsonFormat},
              {"command", "info"},
              {"patch", patch},
              {"bytes", s.file_size},
              {"applier", {{"bits", s.applier_bits}, {"bytes", s.applier_size}, {"version", s.applier_version}}},
              {"patch_data_bytes", s.data_size},
              {"body", BodyName(s.body)},
              {"script_bytes", s.script_size},
              {"description", ForConsole(s.description)},
              {"link", s.link.text.empty() ? json(nullptr)
                                           : json{{"text", ForConsole(s.link.text)}, {"url", s.link.address}}},
              {"locations", locations}};
}

// Records from every group are flattened into one list. totals.records counts them, and
// totals.record_bytes adds up their script lengths. A negative verified_on prints as null.
json MakeJson(const std::string& patch, const PatchSummary& s, const FileTally& files, int verified_on) {
  json records = json::array();
  std::uint64_t record_bytes = 0;
  for (const PatchSummary::Group& g : s.groups) {
    for (const PatchSummary::Record& r : g.records) {
      json record{{"kind", RecordKindName(r.kind)}};
      if (!r.name.empty()) record["name"] = Big5ToUtf8(r.name);
      record["bytes"] = r.bytes;
      records.push_back(record);
      record_bytes += r.bytes;
    }
  }
  return json{{"format", kJsonFormat},
              {"command", "make"},
              {"patch", patch},
              {"body", BodyName(s.body)},
              {"verified_on", verified_on < 0 ? json(nullptr) : json(verified_on)},
              {"files",
               {{"changed", files.changed},
                {"added", files.added},
                {"removed", files.removed},
                {"stored", files.stored},
                {"unchanged", files.unchanged}}},
              {"records", records},
              {"totals",
               {{"records", records.size()},
                {"record_bytes", record_bytes},
                {"script_bytes", s.script_size},
                {"patch_data_bytes", s.data_size},
                {"applier_bytes", s.applier_size},
                {"patch_bytes", s.file_size}}}};
}

json CheckJson(const std::string& patch, const Forecast& f, const std::string& message) {
  // Both tables are indexed by the enum's integer value, so their order must follow the
  // declaration of RecordForecast's state and action enums, with one name for each value.
  static const char* kStates[] = {"already_new", "version", "backup_copy", "unknown_version",
                                  "missing",     "present", "absent",      "registry", "in_use", "unreadable"};
  static const char* kActions[] = {"nothing", "replace", "add", "remove", "skip_optional", "set_values", "fail"};
  json locations = json::array();
  for (const LocationRow& row : f.locations) {
    locations.push_back({{"folder", Big5ToUtf8(row.folder)}, {"backup_folder", Big5ToUtf8(row.backup_folder)}});
  }
  json records = json::array();
  for (const RecordForecast& r : f.records) {
    json j{{"location", r.group}, {"kind", RecordKindName(r.kind)}};
    if (!r.name.empty()) j["name"] = Big5ToUtf8(r.name);
    j["state"] = kStates[static_cast<int>(r.state)];
    j["action"] = kActions[static_cast<int>(r.action)];
    j["backs_up"] = r.backs_up;
    j["result"] = r.result;
    if (!r.reason.empty()) j["reason"] = OneLine(Big5ToUtf8(r.reason));
    if (r.version >= 0) {
      // The version index is zero-based with a negative value meaning none; the JSON shows it
      // one-based, so index 0 prints as 1.
      j["version"] = r.version + 1;
      j["source"] = Big5ToUtf8(r.source_name);
    }
    // The file's own size and CRC are shown only when it matched no known version and could be
    // read.
    if (r.state == RecordForecast::State::kUnknownVersion && r.readable) {
      j["on_disk"] = {{"size", r.size}, {"crc", CrcText(r.crc)}};
    }
    if (!r.known.empty()) {
      json known = json::array();
      for (const RecordForecast::Known& k : r.known) {
        known.push_back({{"source", Big5ToUtf8(k.source_name)}, {"size", k.size}, {"crc", CrcText(k.crc)}});
      }
      j["known"] = known;  // the old versions, then the new one
    }
    // For a registry record the check gains what the forecast found: the install path it resolved
    // and the check's result.
    if (r.kind == RecordKind::kRegistry) {
      json check = Check(r.registry);
      check["install_path"] = Big5ToUtf8(r.registry.install_path);
      check["result"] = r.registry.check_result;
      j["check"] = check;
      j["operations"] = Operations(r.registry);
    }
    records.push_back(j);
  }
  // "would_apply" is true exactly when the result is kOk, and then "message" is null; otherwise
  // the caller's message text is given.
  return json{{"format", kJsonFormat},
              {"command", "check"},
              {"patch", patch},
              {"would_apply", f.result == msg::kOk},
              {"result", f.result},
              {"message", f.result == msg::kOk ? json(nullptr) : json(message)},
              {"locations", locations},
              {"records", records},
              {"totals",
               {{"updated", f.counts.updated},
                {"added", f.counts.added},
                {"removed", f.counts.removed},
                {"backed_up", f.counts.backed_up}}}};
}

}  // namespace ztx
