#include "core/records.h"

#include "core/container.h"
#include "core/failure_reason.h"
#include "core/names.h"
#include "core/text.h"
#include "core/varint.h"

namespace ztx {
namespace {

// More staging folders than this in one folder means something is wrong there.
constexpr int kMaxStagingFolders = 10000;

// Moves the script position past a payload of `length` bytes, which must lie
// inside the script: a length from a damaged patch never sends a pass beyond it.
bool SkipPayload(PatchScript& in, std::uint32_t length) {
  const std::uint64_t end = std::uint64_t{in.Position()} + length;
  return end <= 0x7FFFFFFF && in.Reaches(end) && in.SeekTo(static_cast<std::uint32_t>(end));
}

bool ReadName(PatchScript& in, std::string* name) {
  return in.ReadString(name) && IsSafeRelativeName(*name);
}

// How a file record's numbers are written: at the format's fixed widths, or
// as varints in ztx's compact form. CRCs and single bytes are the same in both.
class RecordNumbers {
 public:
  RecordNumbers(PatchScript& in, bool compact) : in_(in), compact_(compact) {}
  bool Number(std::uint32_t* value) { return compact_ ? in_.ReadVarint(value) : in_.ReadU32(value); }
  bool Short(std::uint16_t* value) {
    if (!compact_) return in_.ReadU16(value);
    std::uint32_t wide = 0;
    if (!in_.ReadVarint(&wide) || wide > 0xFFFF) return false;
    *value = static_cast<std::uint16_t>(wide);
    return true;
  }

 private:
  PatchScript& in_;
  bool compact_;
};

bool ReadSourceVersion(PatchScript& in, RecordNumbers& numbers, SourceVersion* v) {
  if (!in.ReadU32(&v->crc) || !numbers.Number(&v->size)) return false;
  for (std::uint32_t& length : v->stream_lengths) {
    if (!numbers.Number(&length)) return false;
  }
  return numbers.Short(&v->tail_length_period) && in.ReadU8(&v->delta_flags) && in.ReadU8(&v->insert_block_size);
}

// A version's streams, which start at the script position, in `order`.
bool PlaceStreams(PatchScript& in, const std::array<int, kStreamCount>& order, VersionEntry& v) {
  for (int k : order) {
    v.stream_offsets[k] = in.Position();
    if (!SkipPayload(in, v.version.stream_lengths[k])) return false;
  }
  return true;
}

// The header of version `i` of a record whose fixed part `f` is read, its name too.
bool ReadVersionHeader(PatchScript& in, RecordNumbers& numbers, const FileRecordFields& f, RecordState& r, int i) {
  VersionEntry& v = r.versions[i];
  v = VersionEntry{};
  if (!in.ReadString(&v.source_name)) return false;
  if (v.source_name.empty()) v.source_name = r.file_name;
  if (!IsSafeRelativeName(v.source_name) || !ReadSourceVersion(in, numbers, &v.version)) return false;
  const bool exclude = f.file_flags & file_flags::kExcludeRanges;
  return !exclude || (numbers.Number(&v.exclude_offset) && numbers.Number(&v.exclude_length));
}

// The version entries of a record whose fixed part `f` is read, each header
// followed by its streams.
bool ReadVersions(PatchScript& in, RecordNumbers& numbers, const FileRecordFields& f, RecordState& r) {
  for (int i = 0; i < f.version_count; ++i) {
    if (!ReadVersionHeader(in, numbers, f, r, i) || !PlaceStreams(in, kFormatOrder, r.versions[i])) return false;
  }
  return true;
}

bool ReadFileRecord(PatchScript& in, RecordState& r) {
  FileRecordFields f;
  std::uint16_t reserved16;
  std::uint8_t reserved8;
  if (!in.ReadU32(&f.new_crc) || !in.ReadU32(&f.new_size) || !in.ReadU32(&f.new_timestamp) ||
      !in.ReadU16(&reserved16) || !in.ReadU16(&f.version_count) || !in.ReadU8(&f.file_flags) ||
      !in.ReadU8(&reserved8)) {
    return false;
  }
  if (f.version_count > kMaxVersions) return false;  // before any version slot is written
  const bool exclude = f.file_flags & file_flags::kExcludeRanges;
  if (exclude && (!in.ReadU32(&f.new_exclude_offset) || !in.ReadU32(&f.new_exclude_length))) {
    return false;
  }
  if (!ReadName(in, &r.file_name)) return false;
  r.file = f;
  RecordNumbers numbers(in, false);
  return ReadVersions(in, numbers, f, r);
}

// The new size, as its difference from the last version's size.
bool ReadNewSize(PatchScript& in, RecordState& r, FileRecordFields* f) {
  std::uint32_t difference = 0;
  if (!in.ReadVarint(&difference)) return false;
  const std::int64_t base = f->version_count > 0 ? std::int64_t{r.versions[f->version_count - 1].version.size} : 0;
  const std::int64_t new_size = base + Unzigzag(difference);
  if (new_size < 0 || new_size > 0xFFFFFFFF) return false;
  f->new_size = static_cast<std::uint32_t>(new_size);
  return true;
}

// The compact forms: the name first, no reserved fields, sizes and lengths as
// varints, and the new size as a difference. Kind 6 puts each version's
// streams after its header and the new size last; the streamed kind puts the
// new size after the last header, then the streams, in the order they are used.
bool ReadCompactFileRecord(PatchScript& in, RecordState& r, bool streamed) {
  FileRecordFields f;
  std::uint8_t version_count = 0;
  if (!ReadName(in, &r.file_name) || !in.ReadU32(&f.new_crc) || !in.ReadU32(&f.new_timestamp) ||
      !in.ReadU8(&f.file_flags) || !in.ReadU8(&version_count)) {
    return false;
  }
  if (version_count > kMaxVersions) return false;
  f.version_count = version_count;
  RecordNumbers numbers(in, true);
  const bool exclude = f.file_flags & file_flags::kExcludeRanges;
  if (exclude && (!numbers.Number(&f.new_exclude_offset) || !numbers.Number(&f.new_exclude_length))) {
    return false;
  }
  if (streamed) {
    for (int i = 0; i < f.version_count; ++i) {
      if (!ReadVersionHeader(in, numbers, f, r, i)) return false;
    }
    if (!ReadNewSize(in, r, &f)) return false;
    for (int i = 0; i < f.version_count; ++i) {
      if (!PlaceStreams(in, kStreamedOrder, r.versions[i])) return false;
    }
  } else if (!ReadVersions(in, numbers, f, r) || !ReadNewSize(in, r, &f)) {
    return false;
  }
  r.file = f;
  return true;
}

bool ReadStoredFileRecord(PatchScript& in, RecordState& r) {
  std::uint16_t reserved;
  if (!ReadName(in, &r.file_name) || !in.ReadU32(&r.data_size) || !in.ReadU32(&r.timestamp) ||
      !in.ReadU16(&reserved)) {
    return false;
  }
  r.data_offset = in.Position();
  return SkipPayload(in, r.data_size);
}

bool ReadRegistryRecord(PatchScript& in, RecordState& r) {
  if (!in.ReadU32(&r.block_length)) return false;
  r.block_offset = in.Position();
  return SkipPayload(in, r.block_length);
}

// The name at the start of a group. 1 when it cannot be read, and when it
// would put the old files anywhere but in a folder of their own below the
// target: a patch of ours never holds such a name.
MessageId ReadBackupFolder(Session& s) {
  std::string name;
  if (!s.script.ReadString(&name)) return msg::kPatchDamaged;
  if (!IsSafeBackupFolder(name)) return msg::kPatchDamaged;
  s.backup_folder = name;
  return msg::kOk;
}

}  // namespace

bool ReadRecord(Session& s) {
  PatchScript& in = s.script;
  RecordState& r = s.record;
  std::uint8_t kind = 0;
  if (!in.ReadU8(&kind)) return false;
  bool ok = false;
  switch (static_cast<RecordKind>(kind)) {
    case RecordKind::kGroupEnd: ok = true; break;
    case RecordKind::kFile: ok = ReadFileRecord(in, r); break;
    case RecordKind::kStoredFile: ok = ReadStoredFileRecord(in, r); break;
    case RecordKind::kRemoveFile: ok = ReadName(in, &r.file_name); break;
    case RecordKind::kRegistry: ok = ReadRegistryRecord(in, r); break;
  }
  if ((kind == kCompactFileRecord || kind == kStreamedFileRecord) && ReadsOwnCodings(s.header)) {
    ok = ReadCompactFileRecord(in, r, kind == kStreamedFileRecord);
    kind = static_cast<std::uint8_t>(RecordKind::kFile);
  }
  if (!ok) return false;
  r.kind = static_cast<RecordKind>(kind);
  if (IsFileRecordKind(r.kind)) s.names.current_file_name = r.file_name;
  r.end_offset = in.Position();
  return r.end_offset != 0xFFFFFFFF;
}

MessageId MakeStagingFolder(Session& s, const std::string& base, std::string* name) {
  s.files.MakeParentFolders(base + "\\x", &s.created_folders);  // base and its parents; x is never made
  for (int n = 0; n < kMaxStagingFolders; ++n) {
    *name = base + "\\PATCH" + DecimalText(n) + ".TMP";
    if (!s.files.IsPlainFolder(*name)) {
      if (s.files.MakeFolder(*name)) return msg::kOk;
      NoteFailure(s, *name, s.files.os().LastFailure());
      return msg::kStagingFolderFailed;
    }
  }
  return msg::kStagingFolderFailed;
}

MessageId RunGroup(Session& s, int group, const RecordHandler& handler) {
  std::string& staging = s.staging_folders[group];
  if (staging.empty()) {
    if (MessageId r = MakeStagingFolder(s, s.names.current_target_folder, &staging)) return r;
  }
  for (;;) {
    if (!ReadRecord(s)) return msg::kBadStructure;
    if (s.record.kind == RecordKind::kGroupEnd) return msg::kOk;
    if (MessageId r = handler(group, s.record.kind)) return r;
    // The next record starts where this one ended, whatever its handler read:
    // every pass sees the same records.
    if (!s.script.SeekTo(s.record.end_offset)) return msg::kBadStructure;
  }
}

MessageId ForEachRecord(Session& s, const RecordHandler& handler, bool stop_at_error) {
  MessageId first_error = msg::kOk;
  for (int i = 0; i <= s.locations.last_row; ++i) {
    const LocationRow& row = s.locations.rows[i];
    if (!s.script.SeekTo(row.group_position)) return msg::kPatchDamaged;
    if (stop_at_error && s.ui.CancelRequested()) return msg::kCancelled;
    if (MessageId r = ReadBackupFolder(s)) return r;
    s.names.current_target_folder = row.folder;
    const MessageId r = RunGroup(s, i, handler);
    if (r == msg::kOk) continue;
    if (stop_at_error) return r;
    if (first_error == msg::kOk) first_error = r;
  }
  return first_error;
}

MessageId SkipGroup(Session& s) {
  if (MessageId r = ReadBackupFolder(s)) return r;
  do {
    if (!ReadRecord(s)) return msg::kBadStructure;
  } while (s.record.kind != RecordKind::kGroupEnd);
  return msg::kOk;
}

bool NameClashCheck::Note(const RecordState& record, int group) {
  if (!IsFileRecordKind(record.kind)) return true;
  if (record.kind != RecordKind::kRemoveFile &&
      (IsStagingFolderOwnName(record.file_name) || IsStagingFolderItself(record.file_name))) {
    return false;
  }
  return names_[group].Insert(WindowsNameKey(record.file_name));
}

MessageId ReadBackupFolders(Session& s) {
  for (int i = 0; i <= s.locations.last_row; ++i) {
    if (!s.script.SeekTo(s.locations.rows[i].group_position)) return msg::kPatchDamaged;
    if (MessageId r = ReadBackupFolder(s)) return r;
    s.locations.rows[i].backup_folder = s.backup_folder;
  }
  // A group's target folder may lie in another's: judged by where it leads, a
  // backup folder is no other group's staging folder either.
  if (s.locations.last_row == 0) return msg::kOk;
  Os& os = s.files.os();
  std::vector<std::vector<std::string>> targets;  // each target folder's keys, asked once
  for (int j = 0; j <= s.locations.last_row; ++j) targets.push_back(os.FolderKeys(s.locations.rows[j].folder));
  for (int i = 0; i <= s.locations.last_row; ++i) {
    const LocationRow& row = s.locations.rows[i];
    const std::vector<std::string> backup = os.FolderKeys(JoinPath(row.folder, row.backup_folder));
    for (const std::vector<std::string>& target : targets) {
      if (!backup.empty() && !target.empty() && LeadsIntoStagingFolderOf(backup.front(), target.front())) {
        return msg::kPatchDamaged;
      }
    }
  }
  return msg::kOk;
}

MessageId CheckRecordGroups(Session& s, const RecordVisitor& visit) {
  NameClashCheck names;
  bool clash = false;
  for (int i = 0; i <= s.locations.last_row; ++i) {
    if (!s.script.SeekTo(s.locations.rows[i].group_position)) return msg::kPatchDamaged;
    if (MessageId r = ReadBackupFolder(s)) return r;
    s.locations.rows[i].backup_folder = s.backup_folder;
    for (;;) {
      if (!ReadRecord(s)) return msg::kBadStructure;
      if (s.record.kind == RecordKind::kGroupEnd) break;
      if (visit) visit(i);
      if (!names.Note(s.record, i)) clash = true;
    }
  }
  return clash ? msg::kBadStructure : msg::kOk;
}

void BeginApply(Session& s) {
  s.staging_folders.fill(std::string());
  s.staged.clear();
  s.committed.clear();
  s.created_folders.clear();
  s.failure_reason.clear();
  s.folder_facts = Session::FolderFacts();
}

}  // namespace ztx
