// The JSON that `ztx info`, `ztx make` and `ztx check` print with --json. The
// shapes are documented in docs/json-output.md; every document carries
// "format": kJsonFormat, raised only when a field changes its meaning or goes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "commit/dry_run.h"
#include "tools/patch_summary.h"

namespace ztx {

constexpr int kJsonFormat = 1;

// What a patch holds (`ztx info --json`).
nlohmann::ordered_json InfoJson(const std::string& patch, const PatchSummary& summary);

// What a patch would find and do (`ztx check --json`); `message` is the text
// of the message it would end with, unused when it would apply.
nlohmann::ordered_json CheckJson(const std::string& patch, const Forecast& forecast, const std::string& message);

// The files of a patch just made, by what the patch does with them.
struct FileTally {
  int changed = 0;    // file records: a delta from each old version
  int added = 0;      // records of files that no old version has
  int removed = 0;    // removal records
  int stored = 0;     // stored file records: the new file whole
  int unchanged = 0;  // files of the new tree that need no record
};

// The summary of `ztx make --json`: the patch read back, sums of its records.
nlohmann::ordered_json MakeJson(const std::string& patch, const PatchSummary& summary, const FileTally& files,
                        int verified_on);

// The kinds of records and locations as the JSON and the text name them.
const char* RecordKindName(RecordKind kind);
const char* LocationKindName(LocationKind kind);

}  // namespace ztx
