/*
 * Forecasts, record by record, what an apply would do and where it would stop. ForecastApply
 * locates the groups, stops early when an earlier apply still waits for a restart, then walks
 * every record through CheckRecordGroups. For each record, ForecastRecord picks a per-kind
 * forecaster that fills a RecordForecast with state, action, result and the pass that would meet a
 * failure. LookForObstacle then puts every file change to the staging pass's obstacle search. The
 * forecasts are tallied into counts, and the first failure of the earliest pass becomes the
 * result; CountApplied instead tallies what a real apply noted in session.committed.
 */
#include "commit/dry_run.h"

#include "commit/location.h"
#include "commit/patch_names.h"
#include "core/crc32.h"
#include "core/failure_reason.h"
#include "core/records.h"
#include "engine/obstacles.h"
#include "engine/staging.h"

namespace ztx {
namespace {

using State = RecordForecast::State;
using Action = RecordForecast::Action;

// What the commit pass does with a new file for the record: replace what is
// there (backed up first) or add it. A name the system cannot tell about stops
// the commit (8).
void PutsNewFile(Session& s, RecordForecast& f) {
  // The target's presence decides the action: a file there is replaced and backed up, a missing
  // one is added. kUnknown is marked as a commit failure (pass 1), so in the result it ranks after
  // every staging failure.
  switch (s.files.FilePresence(JoinPath(s.names.current_target_folder, f.name))) {
    case Presence::kPresent:
      f.action = Action::kReplace;
      f.backs_up = true;
      break;
    case Presence::kAbsent: f.action = Action::kAdd; break;
    case Presence::kUnknown:
      f.result = msg::kCannotReachFile;
      f.action = Action::kFail;
      f.pass = 1;
      break;
  }
}

// The record stops the apply before the commit with `r`, and the line `reason`.
void FailBeforeCommit(RecordForecast& f, MessageId r, const std::string& reason) {
  // backs_up is cleared so a failing record is never counted as backed up; pass 0 ranks the
  // failure with the staging pass.
  f.result = r;
  f.action = Action::kFail;
  f.backs_up = false;
  f.reason = reason;
  f.pass = 0;
}

// What the staging pass would find in the way of the record's changes.
void LookForObstacle(Session& s, int group, RecordForecast& f) {
  // Only records that would change a file are checked; failing, skipped, registry and already-new
  // records keep their forecast.
  if (f.action != Action::kReplace && f.action != Action::kAdd && f.action != Action::kRemove) return;
  // Cleared so that on failure the reason copied is the one FindObstacle sets, not one left over
  // from an earlier record.
  s.failure_reason.clear();
  // The pair says whether a new file goes in (every action but removal) and whether the file there
  // is backed up first.
  const MessageId r = FindObstacle(s, group, {f.action != Action::kRemove, f.backs_up});
  if (r != msg::kOk) FailBeforeCommit(f, r, s.failure_reason);
}

// The file there, when the record knows no version of it.
void DescribeUnknown(Session& s, RecordForecast& f) {
  const std::string target = JoinPath(s.names.current_target_folder, f.name);
  ScopedFile file(s.files, s.files.OpenForRead(target));
  if (file) {
    f.state = State::kUnknownVersion;
    f.readable = true;
    f.size = s.files.FileSize(file.get());
    f.crc = FileCrc(s.files, file.get(), 0, 0);
  } else {
    // A file that is there but will not open still counts as an unknown version; only an absent or
    // undeterminable file is kMissing.
    f.state = s.files.FilePresence(target) == Presence::kPresent ? State::kUnknownVersion : State::kMissing;
  }
}

void ForecastFile(Session& s, RecordForecast& f) {
  const RecordState& r = s.record;
  f.optional = r.file.optional();
  // Old versions go in their order, then the new version last, so known[v] matches versions[v] for
  // every old version.
  for (int v = 0; v < r.file.version_count; ++v) {
    f.known.push_back({r.versions[v].source_name, r.versions[v].version.size, r.versions[v].version.crc});
  }
  f.known.push_back({r.file_name, r.file.new_size, r.file.new_crc});
  const VersionOnDisk on_disk = FindVersionOnDisk(s, false);
  switch (on_disk.found) {
    case VersionOnDisk::kAlreadyNew: f.state = State::kAlreadyNew; return;
    case VersionOnDisk::kVersion:
    case VersionOnDisk::kBackupCopy:
      f.state = on_disk.found == VersionOnDisk::kVersion ? State::kVersion : State::kBackupCopy;
      f.version = on_disk.version;
      f.source_name = r.versions[on_disk.version].source_name;
      PutsNewFile(s, f);
      return;
    case VersionOnDisk::kUnreadable:
      // This failure leaves pass at 0, so it ranks as a staging failure.
      f.state = on_disk.why.kind == FailureKind::kInUse ? State::kInUse : State::kUnreadable;
      f.action = Action::kFail;
      f.result = msg::kCannotReachFile;
      f.reason = ReasonLine(UnreadableReason(on_disk.why), on_disk.unreadable, s.files.os().FailureText(on_disk.why));
      return;
    case VersionOnDisk::kNothing: break;
  }
  // No known version was found: the file there is described, an optional record is skipped, and
  // any other record fails.
  DescribeUnknown(s, f);
  if (f.optional) {
    f.action = Action::kSkipOptional;
  } else {
    f.action = Action::kFail;
    f.result = msg::kRequiredFileError;
  }
}

void ForecastStored(Session& s, RecordForecast& f) {
  // Already in place leaves the action at kNothing, so LookForObstacle passes over the record.
  if (StoredFileInPlace(s)) {
    f.state = State::kAlreadyNew;
    return;
  }
  PutsNewFile(s, f);
  // A kFail from an undeterminable presence also ends up as kAbsent here.
  f.state = f.action == Action::kReplace ? State::kPresent : State::kAbsent;
}

void ForecastRemoval(Session& s, RecordForecast& f) {
  // An absent file leaves the action at kNothing. An undeterminable one is treated as present and
  // fails in the commit pass.
  switch (s.files.FilePresence(JoinPath(s.names.current_target_folder, f.name))) {
    case Presence::kPresent:
      f.state = State::kPresent;
      f.action = Action::kRemove;
      f.backs_up = true;
      break;
    case Presence::kAbsent: f.state = State::kAbsent; break;
    case Presence::kUnknown:
      f.state = State::kPresent;
      f.action = Action::kFail;
      f.result = msg::kCannotReachFile;
      f.pass = 1;
      break;
  }
}

RecordForecast ForecastRecord(Session& s, int group) {
  RecordForecast f;
  f.group = group;
  f.kind = s.record.kind;
  // Registry and group-end records keep an empty name.
  if (IsFileRecordKind(f.kind)) f.name = s.record.file_name;
  switch (f.kind) {
    case RecordKind::kFile: ForecastFile(s, f); break;
    case RecordKind::kStoredFile: ForecastStored(s, f); break;
    case RecordKind::kRemoveFile: ForecastRemoval(s, f); break;
    // A registry failure is attributed to pass 2, after staging and commit.
    case RecordKind::kRegistry:
      f.state = State::kRegistry;
      f.result = ReadRegistryBlock(s, &s.files.os(), &f.registry);
      f.action = f.result == msg::kOk ? Action::kSetValues : Action::kFail;
      f.pass = 2;
      break;
    case RecordKind::kGroupEnd: break;
  }
  LookForObstacle(s, group, f);
  return f;
}

}  // namespace

Forecast ForecastApply(Session& s) {
  Forecast out;
  // Any failure here returns before a single record is forecast.
  BeginApply(s);
  out.result = RunLocationPass(s);
  if (out.result == msg::kOk) out.result = ReadBackupFolders(s);
  if (out.result != msg::kOk) return out;
  // An apply now would change nothing: an earlier one waits for the restart.
  if (EarlierApplyWaits(s, &s.names.current_target_folder)) {
    s.failure_reason = ExpandMessage(text::WaitingForRestart(), s.names);
    out.result = msg::kCannotReachFile;
    return out;
  }
  // The record check names no record; the forecast names the records that
  // clash, as the apply's check would meet them.
  NameClashCheck clashes;
  // Each record is forecast against its own group's folder. A name clash overrides the forecast as
  // a staging failure with kBadStructure and no reason line.
  const MessageId checked = CheckRecordGroups(s, [&](int group) {
    s.names.current_target_folder = s.locations.rows[group].folder;
    out.records.push_back(ForecastRecord(s, group));
    if (!clashes.Note(s.record, group)) FailBeforeCommit(out.records.back(), msg::kBadStructure, "");
  });
  // Rows 0 to last_row are copied even when the record check fails.
  for (int g = 0; g <= s.locations.last_row; ++g) out.locations.push_back(s.locations.rows[g]);
  if (checked != msg::kOk) {
    out.result = checked;
    return out;
  }
  // The passes run one after the other, each stopping at its first failure.
  MessageId first[3] = {msg::kOk, msg::kOk, msg::kOk};
  for (const RecordForecast& f : out.records) {
    MessageId& r = first[f.pass];
    if (r == msg::kOk) r = f.result;
    // Every record is counted, including those after the first failure.
    if (f.action == Action::kReplace) ++out.counts.updated;
    if (f.action == Action::kAdd) ++out.counts.added;
    if (f.action == Action::kRemove) ++out.counts.removed;
    if (f.backs_up) ++out.counts.backed_up;
  }
  for (MessageId r : first) {
    if (r != msg::kOk) {
      out.result = r;
      break;
    }
  }
  return out;
}

ApplyCounts CountApplied(const Session& s, MessageId result) {
  ApplyCounts counts;
  // Example: a record with both moved_old and placed_new counts once as updated and once as
  // backed_up.
  for (const CommitRecord& c : s.committed) {
    if (c.moved_old) ++counts.backed_up;
    if (c.moved_old && c.placed_new) ++counts.updated;
    if (!c.moved_old && c.placed_new) ++counts.added;
    if (c.moved_old && !c.placed_new) ++counts.removed;
  }
  // Only on these two results are the staged entries past the committed ones summed as deferred.
  if (result == msg::kFileInUse || result == msg::kRestartDeclined) {
    for (size_t i = s.committed.size(); i < s.staged.size(); ++i) counts.deferred += s.Staged(i);
  }
  return counts;
}

}  // namespace ztx
