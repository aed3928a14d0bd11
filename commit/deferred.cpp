#include "commit/deferred.h"

#include <array>
#include <vector>

#include "commit/record_paths.h"
#include "core/failure_reason.h"

namespace ztx {
namespace {

bool IsAbsolute(const std::string& path) {
  return (!path.empty() && path[0] == '\\') || (path.size() > 1 && path[1] == ':');
}

// WININIT.INI takes absolute paths, the source in its short form; a line
// "NUL=source" deletes the source.
bool QueueInWininit(Session& s, std::string from, std::string to) {
  Os& os = s.files.os();
  if (!IsAbsolute(from) || (!to.empty() && !IsAbsolute(to))) {
    const std::string current = os.CurrentFolder();
    if (current.empty()) return false;
    if (!IsAbsolute(from)) from = JoinPath(current, from);
    if (!to.empty() && !IsAbsolute(to)) {
      const std::string short_current = os.ShortPath(current);
      if (short_current.empty()) return false;
      to = JoinPath(short_current, to);
    }
  }
  from = os.ShortPath(from);
  if (from.empty()) return false;
  return os.WriteProfileString("rename", to.empty() ? "NUL" : to, from, "WININIT.INI");
}

// The moves of one apply's deferred records, in script order. The first move
// that cannot be registered ends the queueing.
class Deferral {
 public:
  explicit Deferral(Session& s) : s_(s) {}
  bool failed() const { return failed_; }
  bool queued() const { return queued_; }

  void Record(int group, RecordKind kind, const FileRecordFate& fate) {
    if (failed_ || fate.done) return;  // what the commit pass got through is done
    const bool new_file = kind != RecordKind::kRemoveFile;
    if (new_file && !fate.staged) return;  // nothing to put in place
    if (new_file && !Mark(group)) return;
    const RecordPaths p = PathsOf(s_, group);
    bool moved_aside = false;
    switch (s_.files.FilePresence(p.target)) {
      case Presence::kUnknown: failed_ = true; return;
      case Presence::kAbsent: break;  // a file the patch adds
      case Presence::kPresent:
        if (!ClearBackupPath(p.backup) || !MakeFoldersFor(p.backup) || !Queue(p.target, p.backup)) return;
        moved_aside = true;
        break;
    }
    if (!new_file) {
      if (moved_aside) s_.waiting_files.push_back(p.target);  // a removal waits too
      return;
    }
    // Without its new file the old one must not go aside: it comes back at the
    // same start.
    if (MakeFoldersFor(p.target) && Queue(p.staged, p.target)) {
      s_.waiting_files.push_back(p.target);
      NoteStagingFolders(group, p.staged);
    } else if (moved_aside) {
      QueuePendingRename(s_, p.backup, p.target);
    }
  }

  // When moves are queued, the marks go at the same start, behind them: from
  // then on a later apply may clear what is left in the staging folders. When
  // nothing is queued, they go now: nothing waits for a restart.
  void EndMarks() {
    for (int g = 0; g < kMaxLocations; ++g) {
      if (!marked_[g]) continue;
      const std::string mark = JoinPath(s_.staging_folders[g], kWaitingMarkName);
      if (queued_) {
        QueuePendingRename(s_, mark, "");  // else a later apply removes the folder once only the mark is left
      } else {
        s_.files.DeleteFileForce(mark);
      }
    }
    if (queued_) QueueFolderRemovals();
  }

 private:
  bool Queue(const std::string& from, const std::string& to) {
    if (!QueuePendingRename(s_, from, to)) {
      failed_ = true;
      return false;
    }
    queued_ = true;
    return true;
  }

  // A move at the restart into a folder that is not there would fail.
  bool MakeFoldersFor(const std::string& path) {
    s_.files.MakeParentFolders(path, &s_.created_folders);
    failed_ = !s_.files.HasParentFolder(path);
    return !failed_;
  }

  // The mark goes in before the first move out of the folder is registered.
  bool Mark(int group) {
    if (marked_[group]) return true;
    ScopedFile mark(s_.files, s_.files.CreateNewFile(JoinPath(s_.staging_folders[group], kWaitingMarkName)));
    marked_[group] = static_cast<bool>(mark);
    failed_ = !mark;
    return marked_[group];
  }

  // A copy an earlier apply left at the backup path would stop the move of the
  // old file, and then the new file could not take its place either: it goes
  // now, or first thing at the restart.
  bool ClearBackupPath(const std::string& backup) {
    std::uint32_t attributes = 0;
    switch (s_.files.PathPresence(backup, &attributes)) {
      case Presence::kAbsent: return true;
      case Presence::kUnknown: failed_ = true; return false;
      case Presence::kPresent: break;
    }
    if (attributes & attr::kDirectory) {
      failed_ = true;
      return false;
    }
    return s_.files.DeleteFileForce(backup) || Queue(backup, "");
  }

  // The staging folder and the folders in it that a staged file leaves,
  // kept longest first: a folder's path is longer than its parent's.
  void NoteStagingFolders(int group, std::string path) {
    const std::string& staging = s_.staging_folders[group];
    while (path.size() > staging.size()) {
      path = FolderOf(path);
      auto at = emptied_.begin();
      while (at != emptied_.end() && at->size() >= path.size() && *at != path) ++at;
      if (at == emptied_.end() || *at != path) emptied_.insert(at, path);
    }
  }

  // Emptied by the moves, the folders go at the same start, behind the marks,
  // innermost first; a folder that still holds anything stays. (Only the NT
  // family removes folders.)
  void QueueFolderRemovals() {
    if (s_.files.os().Version() >= 0x80000000u) return;
    for (const std::string& folder : emptied_) QueuePendingRename(s_, folder, "");
  }

  Session& s_;
  std::vector<std::string> emptied_;
  bool failed_ = false;
  bool queued_ = false;
  std::array<bool, kMaxLocations> marked_{};
};

}  // namespace

bool QueuePendingRename(Session& s, const std::string& from, const std::string& to) {
  Os& os = s.files.os();
  const bool nt_family = os.Version() < 0x80000000u;
  return nt_family ? os.DelayedMove(from, to) : QueueInWininit(s, from, to);
}

MessageId DeferRemainingRecords(Session& s, bool* queued) {
  Deferral deferral(s);
  const MessageId walked = ForEachRecord(
      s, ForFileRecords(s, [&deferral](int group, RecordKind kind, const FileRecordFate& fate) {
        deferral.Record(group, kind, fate);
      }),
      false);
  *queued = deferral.queued();
  deferral.EndMarks();
  return walked == msg::kOk && !deferral.failed() ? msg::kOk : msg::kCannotReachFile;
}

}  // namespace ztx
