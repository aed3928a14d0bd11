// A dry run of an apply, for `ztx check`: the location pass and the applier's
// own check of every record, then for each record the questions the passes
// would ask of the disk and the registry -- which known version of a file is
// there (the staging pass's own search), whether a stored file is in place,
// whether a file to remove is there, whether the install path and the keys
// are -- with nothing written, made or moved.
//
// What an apply changes follows from the same answers: a file record with a
// version found (or a stored file not in place) puts a new file in, backing up
// the file there first; a removal record whose file is there moves it into the
// backup folder; a registry record sets its values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commit/registry_block.h"
#include "core/messages.h"
#include "core/session.h"

namespace ztx {

struct RecordForecast {
  enum class State {
    kAlreadyNew,      // the new version is there already
    kVersion,         // a known old version, at its own name
    kBackupCopy,      // a known old version, as the copy in the backup folder
    kUnknownVersion,  // a file is there, but no version the record knows (or it cannot be read)
    kMissing,         // no file, and no copy of a known version
    kPresent,         // the file to remove (or to replace with a stored one) is there
    kAbsent,          // it is not
    kRegistry,        // a registry record
    kInUse,           // a file is there that another program holds: its version cannot be told
    kUnreadable,      // a file is there that cannot be read for another reason
  };
  enum class Action { kNothing, kReplace, kAdd, kRemove, kSkipOptional, kSetValues, kFail };

  int group = 0;
  RecordKind kind = RecordKind::kFile;
  std::string name;  // Big5, as the patch names it
  State state = State::kMissing;
  Action action = Action::kNothing;
  bool backs_up = false;  // the file there goes into the backup folder first
  // What the apply would end with at this record; 0 when it goes on. The
  // line of ours that would follow its message, naming what stands in the
  // way (Big5, ends with a line break); empty when the message says it all.
  MessageId result = msg::kOk;
  std::string reason;
  // The pass that meets the failure: 0 staging, 1 commit, 2 registry.
  int pass = 0;

  // File records: the entry found and its name.
  int version = -1;
  std::string source_name;
  // Of the file there, when it is no known version (readable: size and CRC known).
  bool readable = false;
  std::uint32_t size = 0, crc = 0;
  // The versions the record knows: each old version, then the new one.
  struct Known {
    std::string source_name;
    std::uint32_t size = 0, crc = 0;
  };
  std::vector<Known> known;
  bool optional = false;

  RegistryBlockContents registry;  // registry records
};

// How many files an apply changes.
struct ApplyCounts {
  int updated = 0;    // replaced by a new version; the old one backed up
  int added = 0;      // new files where there was none
  int removed = 0;    // moved into the backup folder
  int backed_up = 0;  // old files moved into the backup folder
  int deferred = 0;   // new files waiting for the next start of Windows
  bool operator==(const ApplyCounts&) const = default;
};

struct Forecast {
  // What the apply would end with: 0 when it would apply, else the message of
  // the first failure in the order of its passes (location, the check of the
  // records, staging, commit, registry).
  MessageId result = msg::kOk;
  std::vector<LocationRow> locations;  // folder and backup folder of each group
  std::vector<RecordForecast> records;
  ApplyCounts counts;
};

// The dry run on an opened patch (the whole script unpacked). Touches no file
// and writes nothing to the registry.
Forecast ForecastApply(Session& session);

// What the apply just run on `session` did, from what its passes noted.
ApplyCounts CountApplied(const Session& session, MessageId result);

}  // namespace ztx
