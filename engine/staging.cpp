#include "engine/staging.h"

#include <cstring>
#include <vector>

#include "core/container.h"
#include "core/crc32.h"
#include "core/failure_reason.h"
#include "core/names.h"
#include "engine/cover_decoder.h"
#include "engine/delta_decoder.h"
#include "engine/obstacles.h"
#include "engine/stream_reader.h"

namespace ztx {
namespace {

constexpr std::uint32_t kPiece = 64 * 1024;

std::string StagedPath(Session& s, int group) {
  return JoinPath(s.staging_folders[group], s.record.file_name);
}

// A new file for the output of a chain step, under one of two names that
// alternate, so that a step never writes the file it reads.
FileHandle CreateChainFile(Session& s, const std::string& staging_folder, std::string* path) {
  *path = JoinPath(staging_folder, kChainFileNames[s.chain_file_toggle ? 0 : 1]);
  s.chain_file_toggle = !s.chain_file_toggle;
  s.files.DeleteFileForce(*path);  // a leftover of an interrupted run
  s.files.MakeParentFolders(*path);
  const FileHandle h = s.files.CreateNewFile(*path);
  if (h == kNullHandle) NoteFailure(s, *path, s.files.os().LastFailure());
  return h;
}

// A staged file is flushed before it is closed (a backend may only start the
// writing; the driver waits for it before the first move): after the commit
// moves it into place, a power cut must not leave a short or zero-filled
// program file.
bool FlushAndClose(FileLayer& files, ScopedFile& file) {
  const bool flushed = files.Flush(file.get());
  file.Reset();
  return flushed;
}

// One step of the chain: version v of the file into `output`.
MessageId RunStep(Session& s, int v, FileHandle input, FileHandle output, std::uint32_t output_size,
                  DeltaResult* result) {
  const VersionEntry& entry = s.record.versions[v];
  std::vector<ScriptRangeReader> readers;
  readers.reserve(kStreamCount);
  DeltaFiles io{input, output, {}};
  for (int i = 0; i < kStreamCount; ++i) {
    readers.emplace_back(s.script, entry.stream_offsets[i], entry.version.stream_lengths[i]);
    io.streams[i] = &readers.back();
  }
  *result = UsesCoverCoding(ReadsOwnCodings(s.header), entry.version)
                ? ApplyCoverDelta(s.files, io, entry.version, output_size, s.ui)
                : ApplyDelta(s.files, io, entry.version, output_size, s.ui);
  return result->result;
}

MessageId RunChain(Session& s, int group, int start, ScopedFile first_input) {
  const RecordState& r = s.record;
  ScopedFile input = std::move(first_input);
  std::string input_chain_file;  // the chain file that `input` reads, if any
  for (int v = start; v < r.file.version_count; ++v) {
    const bool last = v + 1 == r.file.version_count;
    if (!input) return msg::kBadStructure;

    std::string output_path;
    ScopedFile output;
    if (last) {
      output_path = StagedPath(s, group);
      s.files.MakeParentFolders(output_path);
      output = ScopedFile(s.files, s.files.CreateNewFile(output_path));
      if (!output) NoteFailure(s, output_path, s.files.os().LastFailure());
    } else {
      output = ScopedFile(s.files, CreateChainFile(s, s.staging_folders[group], &output_path));
    }
    MessageId result = msg::kDiskFull;
    if (output) {
      const std::uint32_t output_size = last ? r.file.new_size : r.versions[v + 1].version.size;
      DeltaResult delta;
      result = RunStep(s, v, input.get(), output.get(), output_size, &delta);
      if (result == msg::kOk && last) {
        // The new file's CRC leaves out its exclusion range, as NewCrc does.
        const std::uint32_t crc =
            r.file.new_exclude_length == 0
                ? delta.output_crc
                : FileCrc(s.files, output.get(), r.file.new_exclude_offset, r.file.new_exclude_length);
        if (crc != r.file.new_crc || delta.output_length != r.file.new_size) result = msg::kCrcMismatch;
        if (result == msg::kOk && !FlushAndClose(s.files, output)) result = msg::kDiskFull;
      }
    }
    input.Reset();
    output.Reset();
    if (!input_chain_file.empty()) s.files.DeleteFileForce(input_chain_file);
    if (result != msg::kOk) return result;
    if (!last) {
      input = ScopedFile(s.files, s.files.OpenForRead(output_path));
      input_chain_file = output_path;
    }
  }
  return msg::kOk;
}

MessageId StageFileRecord(Session& s, int group) {
  const FileRecordFields& f = s.record.file;
  LogMessage(msg::kWorkingOnFile, s.names, s.ui);
  VersionOnDisk on_disk = FindVersionOnDisk(s, true);
  switch (on_disk.found) {
    case VersionOnDisk::kAlreadyNew:
      LogMessage(msg::kAlreadyUpdated, s.names, s.ui);
      return msg::kOk;
    case VersionOnDisk::kVersion:
    case VersionOnDisk::kBackupCopy: {
      // The file found at its own name is there to back up; another is asked.
      const bool target_there = (on_disk.found == VersionOnDisk::kVersion &&
                                 s.record.versions[on_disk.version].source_name == s.record.file_name) ||
                                s.files.FilePresence(JoinPath(s.names.current_target_folder, s.record.file_name)) ==
                                    Presence::kPresent;
      if (MessageId r = FindObstacle(s, group, {true, target_there})) return r;
      const MessageId result = RunChain(s, group, on_disk.version, std::move(on_disk.file));
      if (result != msg::kOk) return result;
      s.staged.back() = Session::kStaged;
      LogMessage(msg::kDone, s.names, s.ui);
      return msg::kOk;
    }
    case VersionOnDisk::kUnreadable:
      NoteReason(s, UnreadableReason(on_disk.why), on_disk.unreadable, on_disk.why);
      return msg::kCannotReachFile;
    case VersionOnDisk::kNothing:
      break;
  }
  LogMessage(msg::kNoMatchingSource, s.names, s.ui);
  if (!f.optional()) return msg::kRequiredFileError;
  if (!f.quiet()) LogMessage(msg::kOptionalFileWarning, s.names, s.ui);
  return msg::kOk;
}

MessageId StageStoredFile(Session& s, int group) {
  if (StoredFileInPlace(s)) {
    LogMessage(msg::kAlreadyUpdated, s.names, s.ui);
    return msg::kOk;
  }
  const bool target_there =
      s.files.FilePresence(JoinPath(s.names.current_target_folder, s.record.file_name)) == Presence::kPresent;
  if (MessageId r = FindObstacle(s, group, {true, target_there})) return r;
  const std::string path = StagedPath(s, group);
  s.files.MakeParentFolders(path);
  ScopedFile staged(s.files, s.files.CreateNewFile(path));
  if (!staged) {
    NoteFailure(s, path, s.files.os().LastFailure());
    return msg::kDiskFull;
  }
  if (!ExtractScriptBytes(s, s.record.data_offset, s.record.data_size, staged.get()) ||
      !FlushAndClose(s.files, staged)) {
    return msg::kDiskFull;
  }
  s.staged.back() = Session::kStaged;
  LogMessage(msg::kDone, s.names, s.ui);
  return msg::kOk;
}

}  // namespace

VersionOnDisk FindVersionOnDisk(Session& s, bool keep_open) {
  const RecordState& r = s.record;
  const FileRecordFields& f = r.file;
  const std::string& target = s.names.current_target_folder;
  VersionOnDisk on_disk;
  // Notes the first file that is there but cannot be read.
  auto match = [&](const std::string& path, std::uint32_t size, std::uint32_t crc, std::uint32_t exclude_offset,
                   std::uint32_t exclude_length, ScopedFile* keep) {
    Failure why;
    const FileMatch m = MatchFile(s.files, path, size, crc, exclude_offset, exclude_length, keep, &why);
    if (m == FileMatch::kUnreadable && on_disk.unreadable.empty()) {
      on_disk.unreadable = path;
      on_disk.why = why;
    }
    return m == FileMatch::kMatches;
  };
  if (match(JoinPath(target, r.file_name), f.new_size, f.new_crc, f.new_exclude_offset, f.new_exclude_length,
            nullptr)) {
    on_disk.found = VersionOnDisk::kAlreadyNew;
    return on_disk;
  }
  // The first version in record order that is on disk, as the file itself or
  // as the copy in the backup folder. The backup copy counts also when the file
  // itself is missing: an apply that stopped between moving the old file aside
  // and moving the new one in leaves exactly that, and a new run must be able
  // to finish the job from there.
  ScopedFile* keep = keep_open ? &on_disk.file : nullptr;
  for (int v = 0; v < f.version_count; ++v) {
    const VersionEntry& e = r.versions[v];
    on_disk.version = v;
    on_disk.found = VersionOnDisk::kVersion;
    if (match(JoinPath(target, e.source_name), e.version.size, e.version.crc, e.exclude_offset, e.exclude_length,
              keep)) {
      return on_disk;
    }
    on_disk.found = VersionOnDisk::kBackupCopy;
    if (match(JoinPath(JoinPath(target, s.backup_folder), e.source_name), e.version.size, e.version.crc,
              e.exclude_offset, e.exclude_length, keep)) {
      return on_disk;
    }
  }
  // A file that could not be read may be a known version: that is no unknown
  // version, and telling the user so would send him the wrong way.
  on_disk.found = on_disk.unreadable.empty() ? VersionOnDisk::kNothing : VersionOnDisk::kUnreadable;
  on_disk.version = -1;
  return on_disk;
}

bool StoredFileInPlace(Session& s) {
  const RecordState& r = s.record;
  ScopedFile target(s.files, s.files.OpenForRead(JoinPath(s.names.current_target_folder, r.file_name)));
  if (!target || s.files.FileSize(target.get()) != r.data_size) return false;
  ScriptRangeReader stored(s.script, r.data_offset, r.data_size);
  std::uint8_t expected[4096], actual[4096];
  for (std::uint32_t left = r.data_size; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, sizeof expected);
    if (!stored.Read(expected, n) || !s.files.ReadBytes(target.get(), actual, n) ||
        std::memcmp(expected, actual, n) != 0) {
      return false;
    }
    left -= n;
  }
  return true;
}

FileMatch MatchFile(FileLayer& files, const std::string& path, std::uint32_t size,
                    std::uint32_t crc, std::uint32_t exclude_offset, std::uint32_t exclude_length,
                    ScopedFile* matched, Failure* why) {
  ScopedFile file(files, files.OpenForRead(path));
  if (!file) {
    // A name that is missing costs no second question.
    const Failure failure = files.os().LastFailure();
    if (failure.kind == FailureKind::kNotFound || files.FilePresence(path) != Presence::kPresent) {
      return FileMatch::kAbsent;
    }
    if (why) *why = failure;
    return FileMatch::kUnreadable;
  }
  // A file of 2 GiB or more is no version of anything: sizes in a patch are
  // signed 32-bit, and an unknown size must not pass for an expected one.
  const std::uint32_t actual = files.FileSize(file.get());
  if (actual != size || actual > 0x7FFFFFFF) return FileMatch::kDiffers;
  if (FileCrc(files, file.get(), exclude_offset, exclude_length) != crc) return FileMatch::kDiffers;
  if (matched != nullptr) *matched = std::move(file);
  return FileMatch::kMatches;
}

bool ExtractScriptBytes(Session& s, std::uint32_t offset, std::uint32_t count,
                        FileHandle destination) {
  ScriptRangeReader reader(s.script, offset, count);
  std::vector<std::uint8_t> buffer(std::min(kPiece, std::max<std::uint32_t>(count, 1)));
  while (count > 0) {
    const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(buffer.size()));
    if (!reader.Read(buffer.data(), n) || !s.files.WriteBytes(destination, buffer.data(), n)) {
      return false;
    }
    count -= n;
  }
  return true;
}

MessageId StageRecord(Session& s, int group, RecordKind kind) {
  s.ui.PumpMessages();
  // The staging pass changes nothing but its staging folders: a confirmed
  // cancel stops it between records.
  if (s.ui.CancelRequested()) return msg::kCancelled;
  // One entry per file record, set when a new file is left for the commit.
  if (IsFileRecordKind(kind)) s.staged.push_back(0);
  switch (kind) {
    case RecordKind::kFile:
      return StageFileRecord(s, group);
    case RecordKind::kStoredFile:
      LogMessage(msg::kWorkingOnFile, s.names, s.ui);
      return StageStoredFile(s, group);
    case RecordKind::kRemoveFile:
      // A file to remove goes into the backup folder: nothing may stand in
      // the way of that either.
      if (s.files.FilePresence(JoinPath(s.names.current_target_folder, s.record.file_name)) == Presence::kPresent) {
        return FindObstacle(s, group, {false, true});
      }
      return msg::kOk;
    default:
      return msg::kOk;
  }
}

}  // namespace ztx
