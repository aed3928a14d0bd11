// ztx info: what a patch holds, in full, for people or (--json) for programs.
#include <cstdio>

#include "core/messages.h"
#include "maker/trees/source_tree.h"
#include "tools/commands.h"
#include "tools/console_text.h"
#include "tools/patch_file_problem.h"
#include "tools/patch_json.h"
#include "tools/patch_summary.h"
#include "tools/tool_checks.h"

namespace ztx {
namespace {

// Describes the body kind in words, for the "patch data" line of Info.
const char* BodyText(BodyKind body) {
  switch (body) {
    case BodyKind::kLzma: return "LZMA (read by ztx's own applier)";
    case BodyKind::kDeflate: return "raw DEFLATE (read by every applier)";
    case BodyKind::kStored: return "stored";
  }
  // Reached only for a value outside the enum's named kinds.
  return "";
}

// Describes where a location group's files go, for the "location N" lines.
const char* LocationText(LocationKind kind) {
  switch (kind) {
    case LocationKind::kUserFolder: return "the folder the user names";
    case LocationKind::kRegistryPath: return "an install path from the registry";
    case LocationKind::kWindowsFolder: return "the Windows folder";
    case LocationKind::kSystemFolder: return "the system folder";
  }
  return "unknown";
}

// Prints one line for a record, indented under its location. File records add one line per source
// version, and registry records add one line per operation. A group end prints nothing.
void PrintRecord(const PatchSummary::Record& r) {
  const std::string name = ForConsole(r.name);
  switch (r.kind) {
    case RecordKind::kFile: {
      const FileRecordFields& f = r.file;
      std::printf("  file %s: new %u bytes, CRC %s, %u version(s)%s%s; record %u bytes\n", name.c_str(), f.new_size,
                  CrcText(f.new_crc).c_str(), f.version_count, f.optional() ? ", optional" : "",
                  f.quiet() ? " (quietly)" : "", r.bytes);
      // The excluded range is shown only when the record's flags say the CRCs leave part of the
      // new file out.
      if (f.file_flags & file_flags::kExcludeRanges) {
        std::printf("    CRCs leave out %u bytes at %u of the new file\n", f.new_exclude_length, f.new_exclude_offset);
      }
      for (const PatchSummary::Version& v : r.versions) {
        std::printf("    from %s: %u bytes, CRC %s; delta %u bytes\n", ForConsole(v.source_name).c_str(), v.size,
                    CrcText(v.crc).c_str(), v.delta_bytes);
      }
      break;
    }
    case RecordKind::kStoredFile:
      std::printf("  stored file %s: %u bytes; record %u bytes\n", name.c_str(), r.data_size, r.bytes);
      break;
    case RecordKind::kRemoveFile: std::printf("  remove %s; record %u bytes\n", name.c_str(), r.bytes); break;
    case RecordKind::kRegistry: {
      const RegistryBlockContents& b = r.registry;
      std::printf("  registry, if %s:%s holds an install path; record %u bytes\n",
                  RegistryKeyText(b.check_root, b.check_sub_key).c_str(), ForConsole(b.check_value).c_str(), r.bytes);
      for (const RegistryOperation& op : b.operations) {
        // An open operation shows only its key. Any other operation shows its value name, its data
        // in the form RegistryDataForm picks, and its type name.
        if (op.open) {
          std::printf("    open %s\n", RegistryKeyText(op.root, op.sub_key).c_str());
        } else {
          std::printf("    set %s = %s (%s)\n", ForConsole(op.name).c_str(), RegistryDataText(op.type, op.data).c_str(),
                      RegistryTypeName(op.type).c_str());
        }
      }
      break;
    }
    case RecordKind::kGroupEnd: break;
  }
}

}  // namespace

int Info(const InfoArgs& args) {
  // The temporary folder is checked before the patch is read, because reading it unpacks the
  // script into a scratch file there.
  CheckTemporaryFolder(TemporaryFolder());  // the script is read from a scratch file
  PatchSummary s;
  // A nonzero message id means the patch could not be read. It is thrown as a MakeError, which
  // main prints in one line with status 1.
  if (const MessageId r = ReadPatchSummary(args.patch, &s)) {
    throw MakeError(args.patch, PatchOpenFailure(args.patch, r));
  }
  // The JSON form replaces all the text below. It is indented by two spaces, and the command still
  // returns 0.
  if (args.json) {
    std::printf("%s\n", InfoJson(args.patch, s).dump(2).c_str());
    return 0;
  }
  std::printf("patch:        %s, %llu bytes\n", args.patch.c_str(), static_cast<unsigned long long>(s.file_size));
  // An applier_bits of zero means the applier part is not a Windows program, so it is shown
  // without bits or a version.
  if (s.applier_bits) {
    std::printf("applier:      %d-bit, %llu bytes, %s\n", s.applier_bits, static_cast<unsigned long long>(s.applier_size),
                s.applier_version.empty() ? "no version resource" : ("ztx " + s.applier_version).c_str());
  } else {
    std::printf("applier:      not a Windows program, %llu bytes\n", static_cast<unsigned long long>(s.applier_size));
  }
  std::printf("patch data:   %u bytes, body %s\n", s.data_size, BodyText(s.body));
  std::printf("script:       %u bytes unpacked\n", s.script_size);
  std::printf("description:\n%s\n", ForConsole(s.description).c_str());
  if (!s.link.text.empty()) std::printf("link:         %s <%s>\n", ForConsole(s.link.text).c_str(), s.link.address.c_str());
  // Locations are numbered from 1 in the order the patch holds its groups.
  for (size_t g = 0; g < s.groups.size(); ++g) {
    const PatchSummary::Group& group = s.groups[g];
    std::printf("location %zu: %s", g + 1, LocationText(group.location));
    // Only a registry-path location names the key and value its install path comes from.
    if (group.location == LocationKind::kRegistryPath) {
      std::printf(" %s:%s", RegistryKeyText(group.root, group.sub_key).c_str(), ForConsole(group.value_name).c_str());
    }
    std::printf("; backup folder %s\n", ForConsole(group.backup_folder).c_str());
    for (const PatchSummary::Record& r : group.records) PrintRecord(r);
  }
  return 0;
}

}  // namespace ztx
