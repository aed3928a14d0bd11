// What a patch holds, read as the applier reads it: the applier in front of
// the patch data, the body, the description, each location and every record
// of its group with its versions, and registry blocks decoded. `ztx info`
// shows it; `ztx make --json` sums up the patch it has just written from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commit/registry_block.h"
#include "core/author_link.h"
#include "core/container.h"
#include "core/messages.h"
#include "core/script_format.h"

namespace ztx {

struct PatchSummary {
  std::uint64_t file_size = 0;
  std::uint64_t applier_size = 0;  // the program in front of the patch data
  int applier_bits = 0;            // 32 or 64; 0 when it is no Windows program we know
  std::string applier_version;     // "0.9.0" from its version resource; empty without one
  AuthorLink link;                 // the author's, when the patch has one
  std::uint32_t data_size = 0;     // the patch data: header, body, trailer
  BodyKind body = BodyKind::kStored;
  std::uint32_t script_size = 0;   // unpacked
  std::string description;         // Big5, 0x01 for each line break

  struct Version {
    std::string source_name;  // Big5
    std::uint32_t size = 0, crc = 0;
    std::uint32_t delta_bytes = 0;  // its five streams
    std::uint32_t exclude_offset = 0, exclude_length = 0;
  };
  struct Record {
    RecordKind kind = RecordKind::kGroupEnd;
    std::string name;        // Big5
    std::uint32_t bytes = 0; // of the record in the script
    FileRecordFields file;   // kFile
    std::vector<Version> versions;
    std::uint32_t data_size = 0;     // kStoredFile
    RegistryBlockContents registry;  // kRegistry
  };
  struct Group {
    LocationKind location = LocationKind::kUserFolder;
    std::uint32_t root = 0;  // kRegistryPath
    std::string sub_key, value_name;  // Big5
    std::string backup_folder;        // Big5
    std::vector<Record> records;
  };
  std::vector<Group> groups;
};

// Reads the patch at `path` (UTF-8, as given on the command line). 0, or the message that the applier would give
// for it (15, 16, 1, 14...); 1 also when its records cannot be read whole.
MessageId ReadPatchSummary(const std::string& path, PatchSummary* summary);

// The little-endian u32 at `at` in `bytes`, which holds 4 bytes there.
std::uint32_t U32At(const std::string& bytes, size_t at);

// The file version a Windows program's version resource gives ("0.9.0", the
// fourth part when it is not 0), found by the resource's key and the
// signature of its fixed part; empty when there is none.
std::string ProgramVersion(const std::string& program);

// 32 or 64 for a Windows program for x86 or x86-64, from its PE header; 0 otherwise.
int ProgramBits(const std::string& program_start);

}  // namespace ztx
