#include "tools/patch_summary.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/records.h"
#include "core/session.h"
#include "platform/os.h"
#include "platform/text_codec.h"
#include "platform/fs_path.h"

namespace ztx {

std::uint32_t U32At(const std::string& bytes, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

namespace {

// The file's first `count` bytes (fewer when it is shorter).
std::string ReadStart(const std::string& path, std::uint64_t count) {
  std::ifstream in(FsPath(path), std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// The patch data's length, from the trailer in front of `data_end`.
std::uint32_t DataLength(const std::string& path, std::uint32_t data_end) {
  if (data_end < kTrailerSize) return 0;
  std::ifstream in(FsPath(path), std::ios::binary);
  in.seekg(data_end - kTrailerSize);
  char trailer[4] = {};
  if (!in.read(trailer, 4)) return 0;
  return U32At(std::string(trailer, 4), 0);
}

PatchSummary::Record ReadOne(Session& s) {
  const RecordState& r = s.record;
  PatchSummary::Record out;
  out.kind = r.kind;
  if (IsFileRecordKind(r.kind)) out.name = r.file_name;
  if (r.kind == RecordKind::kFile) {
    out.file = r.file;
    for (int v = 0; v < r.file.version_count; ++v) {
      const VersionEntry& e = r.versions[v];
      std::uint32_t delta = 0;
      for (std::uint32_t length : e.version.stream_lengths) delta += length;
      out.versions.push_back({e.source_name, e.version.size, e.version.crc, delta, e.exclude_offset, e.exclude_length});
    }
  }
  if (r.kind == RecordKind::kStoredFile) out.data_size = r.data_size;
  if (r.kind == RecordKind::kRegistry) ReadRegistryBlock(s, nullptr, &out.registry);
  return out;
}

// Every location entry and the records of its group, as the applier reads them.
bool ReadGroups(Session& s, PatchSummary* summary) {
  PatchScript& in = s.script;
  if (!in.SeekTo(s.location_block_start)) return false;
  for (int entry = 0; entry < kMaxLocations; ++entry) {
    PatchSummary::Group group;
    std::uint8_t kind = 0, flags = 0;
    if (!in.ReadU8(&kind) || !in.ReadU8(&flags)) return false;
    group.location = static_cast<LocationKind>(kind);
    if (group.location == LocationKind::kRegistryPath &&
        (!in.ReadU32(&group.root) || !in.ReadString(&group.sub_key) || !in.ReadString(&group.value_name))) {
      return false;
    }
    if (!in.ReadString(&group.backup_folder)) return false;
    for (;;) {
      const std::uint32_t start = in.Position();
      if (!ReadRecord(s)) return false;
      if (s.record.kind == RecordKind::kGroupEnd) break;
      PatchSummary::Record record = ReadOne(s);
      record.bytes = s.record.end_offset - start;
      group.records.push_back(std::move(record));
      if (!in.SeekTo(s.record.end_offset)) return false;
    }
    summary->groups.push_back(std::move(group));
    if (!(flags & kMoreEntries)) return true;
  }
  return false;
}

}  // namespace

int ProgramBits(const std::string& start) {
  // The DOS header's "MZ", at e_lfanew (offset 60) "PE\0\0" and the machine.
  if (start.size() < 64 || start.compare(0, 2, "MZ") != 0) return 0;
  const std::uint32_t pe = U32At(start, 60);
  if (pe > start.size() - 6 || start.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
  const unsigned machine = static_cast<unsigned char>(start[pe + 4]) | static_cast<unsigned char>(start[pe + 5]) << 8;
  return machine == 0x14C ? 32 : machine == 0x8664 ? 64 : 0;
}

std::string ProgramVersion(const std::string& program) {
  // VS_VERSIONINFO: three u16 fields, its key in UTF-16, padding to 4 bytes
  // (2, as the structure starts 4-aligned), then VS_FIXEDFILEINFO: the
  // signature 0xFEEF04BD, its own version, the file version (most significant
  // half, then least significant).
  static const std::string kKey("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32);
  for (size_t at = program.find(kKey); at != std::string::npos; at = program.find(kKey, at + 1)) {
    const size_t fixed = at + kKey.size() + 2;
    if (program.size() < fixed || program.size() - fixed < 16 || U32At(program, fixed) != 0xFEEF04BD) continue;
    const std::uint32_t high = U32At(program, fixed + 8), low = U32At(program, fixed + 12);
    std::string version = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16);
    if ((low & 0xFFFF) != 0) version += "." + std::to_string(low & 0xFFFF);
    return version;
  }
  return "";
}

MessageId ReadPatchSummary(const std::string& path, PatchSummary* summary) {
  *summary = PatchSummary{};
  std::unique_ptr<Os> os = MakeNativeOs();
  UiHooks no_window;
  Session session(*os, no_window);
  // The engine takes Big5 paths; the files read here take the native one.
  if (!Utf8ToBig5(path, &session.names.program_path)) session.names.program_path = path;
  if (MessageId r = OpenPatchContainer(session)) return r;
  std::error_code ec;
  summary->file_size = std::filesystem::file_size(FsPath(path), ec);
  summary->data_size = DataLength(path, session.data_end);
  summary->applier_size = session.data_end - summary->data_size;
  // (Appliers are some hundred KiB; the version resource is near their end.)
  const std::string applier = ReadStart(path, std::min<std::uint64_t>(summary->applier_size, 16 << 20));
  summary->applier_bits = ProgramBits(applier);
  summary->applier_version = ProgramVersion(applier);
  summary->link = session.link;
  BodyKindOf(session.header, &summary->body);  // the opening has refused a header that names no body
  summary->script_size = session.script.Size();
  summary->description = session.description;
  return ReadGroups(session, summary) ? msg::kOk : msg::kPatchDamaged;
}

}  // namespace ztx
