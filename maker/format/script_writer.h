// The format writer for the patch script: location entries, record groups and
// every record kind, encoded exactly as core/records.cpp and commit/location.cpp
// read them. Tests build their patches with it; the patch maker grows from it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/script_format.h"
#include "maker/format/shared_bytes.h"

namespace ztx {

// Little-endian numbers and length-prefixed strings.
class ByteWriter {
 public:
  ByteWriter& U8(std::uint32_t v);
  ByteWriter& U16(std::uint32_t v);
  ByteWriter& U32(std::uint32_t v);
  // A varint of ztx's compact records (core/varint.h).
  ByteWriter& Varint(std::uint32_t v);
  // One length byte and the bytes; a string over 255 bytes cannot be written.
  ByteWriter& String(const std::string& s);
  ByteWriter& Bytes(const std::string& s);
  const std::string& bytes() const { return out_; }
  // The bytes so far; the writer is left empty.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

struct LocationSpec {
  LocationKind kind = LocationKind::kUserFolder;
  std::uint32_t root = 0;  // RegistryPath only
  std::string sub_key;
  std::string value_name;
};

struct VersionSpec {
  std::string source_name;  // empty: the record's FileName
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
  std::uint16_t tail_length_period = 0;
  std::uint8_t delta_flags = 0;
  std::uint8_t insert_block_size = 0;
  std::uint32_t exclude_offset = 0;  // written only with ExcludeRanges
  std::uint32_t exclude_length = 0;
  std::array<std::string, kStreamCount> streams;  // their lengths are written too
};

// A version's five streams, held once however many records carry them
// (twin files).
struct SharedStreams {
  std::array<std::shared_ptr<const std::string>, kStreamCount> streams;
};

// Moves the streams of `v` into shared pieces; `v` keeps none.
SharedStreams ShareStreams(VersionSpec& v);

// How a group writes its file records: the format's form, or one of ztx's
// compact forms, which only a patch that reads ztx's own codings may carry.
enum class RecordForm { kFormat, kCompact, kStreamed };

struct FileRecordSpec {
  std::string file_name;
  std::uint32_t new_crc = 0;
  std::uint32_t new_size = 0;
  std::uint32_t new_timestamp = 0;
  std::uint8_t file_flags = 0;
  std::uint32_t new_exclude_offset = 0;  // written only with ExcludeRanges
  std::uint32_t new_exclude_length = 0;
  std::vector<VersionSpec> versions;
};

// One record group: the backup folder name, records, GroupEnd.
class GroupWriter {
 public:
  explicit GroupWriter(std::string backup_folder, RecordForm form = RecordForm::kFormat)
      : backup_folder_(std::move(backup_folder)), form_(form) {}

  GroupWriter& File(const FileRecordSpec& spec);
  // The same record with each version's streams taken from `streams`, not
  // from `spec`: held, not copied.
  GroupWriter& File(const FileRecordSpec& spec, const std::vector<SharedStreams>& streams);
  GroupWriter& StoredFile(const std::string& name, const std::string& content,
                          std::uint32_t timestamp = 0);
  // The same record holding `content` itself, not a copy of it.
  GroupWriter& StoredFile(const std::string& name, std::shared_ptr<const std::string> content,
                          std::uint32_t timestamp);
  GroupWriter& RemoveFile(const std::string& name);
  GroupWriter& Registry(const std::string& block);
  // Bytes as they are, for records no writer method makes.
  GroupWriter& Raw(const std::string& bytes);

  std::string Bytes() const;
  SharedBytes Pieces() const;
  // The bytes of the records so far.
  size_t Size() const { return shared_.size() + records_.bytes().size(); }

 private:
  std::string backup_folder_;
  RecordForm form_ = RecordForm::kFormat;
  SharedBytes shared_;  // the records up to the last shared content, with it
  ByteWriter records_;  // the records after it
};

// A registry block: the install-path check, then operations, then End.
class RegistryBlockWriter {
 public:
  RegistryBlockWriter(std::uint32_t check_root, const std::string& check_sub_key,
                      const std::string& check_value_name);
  RegistryBlockWriter& OpenKey(std::uint32_t root, const std::string& sub_key);
  RegistryBlockWriter& SetValue(const std::string& name, std::uint32_t type, const std::string& data);
  // Bytes as they are, for operations no method makes.
  RegistryBlockWriter& Raw(const std::string& bytes);
  // The block with its End code.
  std::string Bytes() const;
  // The block without End.
  std::string BytesWithoutEnd() const { return out_.bytes(); }

 private:
  ByteWriter out_;
};

struct LocatedGroup {
  LocationSpec location;
  GroupWriter group;
};

// The location block and the groups: each entry followed by its group, every
// entry but the last with MoreEntries set.
std::string BuildRecords(const std::vector<LocatedGroup>& groups);
SharedBytes BuildRecordPieces(const std::vector<LocatedGroup>& groups);

}  // namespace ztx
