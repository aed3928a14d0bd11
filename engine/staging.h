// The staging pass: for every FileRecord it finds which known old version is in
// the target folder, rebuilds the new version through the chain of deltas into
// the group's staging folder and verifies it; for every StoredFileRecord it
// writes the stored bytes there, unless the target holds them already. The
// target folder is only read.
#pragma once

#include <cstdint>
#include <string>

#include "core/messages.h"
#include "core/records.h"
#include "core/session.h"

namespace ztx {

// The handler of the pass. 0; 33 (no known version of a required file), 8
// (a file of the record is there but cannot be read, or an obstacle that
// engine/obstacles.h finds), 37 (a chain step cannot read the previous
// step's output; a file where a folder of the target must go), 38 (a staged
// or chain file cannot be made or written; a path too long), 12 (the rebuilt
// file is not the new version), 1 (damaged delta).
MessageId StageRecord(Session& session, int group, RecordKind kind);

inline RecordHandler StagingHandler(Session& session) {
  return [&session](int group, RecordKind kind) { return StageRecord(session, group, kind); };
}

// How a file on disk compares with an expected version.
enum class FileMatch {
  kAbsent,
  kUnreadable,  // there, but it cannot be opened: another program holds it, or no right
  kDiffers,
  kMatches,
};

// Absent when it is not there; unreadable when it is there but cannot be opened
// for reading with read sharing (`*why` says why, when given); matches when
// its size is the expected one and its CRC, with the exclusion range left out,
// is the expected one (the CRC is computed only when the size is right). A
// file that matches stays open in `*matched`, when given.
FileMatch MatchFile(FileLayer& files, const std::string& path, std::uint32_t size,
                    std::uint32_t crc, std::uint32_t exclude_offset, std::uint32_t exclude_length,
                    ScopedFile* matched = nullptr, Failure* why = nullptr);

// What the staging pass finds on disk for the file record just read
// (session.record) in the group's target folder: the new version already; else
// the first version in record order that is there, as its own file or as the
// copy in the backup folder; else nothing it knows. A dry run asks the same
// question the pass does, so that both answer alike.
// When no version is found, a file that is there but cannot be read may be
// one: kUnreadable names it, and the failure the system gave.
struct VersionOnDisk {
  enum Found { kAlreadyNew, kVersion, kBackupCopy, kUnreadable, kNothing };
  Found found = kNothing;
  int version = -1;  // the entry that matched: kVersion and kBackupCopy
  ScopedFile file;   // the file that matched, open for the first step, when asked
  std::string unreadable;  // kUnreadable: the first file that could not be read
  Failure why;             // and why
};
VersionOnDisk FindVersionOnDisk(Session& session, bool keep_open);

// Whether the target file of the StoredFileRecord just read holds the stored
// content already: an earlier run that was stopped after it moved the file in
// left it so. Staging it again would make the commit move it into the backup
// folder, over the copy of the file it replaced.
bool StoredFileInPlace(Session& session);

// Copies `count` bytes of the patch script from `offset` to the file's current
// position. False when the script cannot be read or the file written.
bool ExtractScriptBytes(Session& session, std::uint32_t offset, std::uint32_t count,
                        FileHandle destination);

}  // namespace ztx
