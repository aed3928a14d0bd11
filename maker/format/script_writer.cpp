/*
 * Writes patch-script records byte by byte, with little-endian numbers and length-prefixed
 * strings, and builds record groups and location entries from them. A GroupWriter collects records
 * in a ByteWriter. When a record carries content that stays shared (a stored file or shared
 * version streams), the bytes written so far are moved into a SharedBytes row and the shared piece
 * is appended after them. This keeps the byte order without copying the content. Pieces wraps a
 * group in its backup folder name and GroupEnd, and BuildRecordPieces puts a location entry before
 * each group.
 */
#include "maker/format/script_writer.h"

#include <stdexcept>

#include "core/varint.h"

namespace ztx {

ByteWriter& ByteWriter::U8(std::uint32_t v) {
  out_ += static_cast<char>(v & 0xFF);
  return *this;
}

// The order is little-endian because the low part is written first: U16(0x1234) writes 0x34 and
// then 0x12, and U32 writes its low half first.
ByteWriter& ByteWriter::U16(std::uint32_t v) { return U8(v).U8(v >> 8); }

ByteWriter& ByteWriter::U32(std::uint32_t v) { return U16(v).U16(v >> 16); }

ByteWriter& ByteWriter::Varint(std::uint32_t v) {
  AppendVarint(out_, v);
  return *this;
}

ByteWriter& ByteWriter::String(const std::string& s) {
  if (s.size() > 255) throw std::length_error("script string over 255 bytes: " + s);
  U8(static_cast<std::uint32_t>(s.size()));
  return Bytes(s);
}

ByteWriter& ByteWriter::Bytes(const std::string& s) {
  out_ += s;
  return *this;
}

// Each moved-from string is set empty explicitly, because a moved-from string is only guaranteed
// to be valid, not empty.
SharedStreams ShareStreams(VersionSpec& v) {
  SharedStreams out;
  for (size_t k = 0; k < kStreamCount; ++k) {
    out.streams[k] = std::make_shared<const std::string>(std::move(v.streams[k]));
    v.streams[k] = std::string();
  }
  return out;
}

GroupWriter& GroupWriter::File(const FileRecordSpec& spec) { return File(spec, {}); }

GroupWriter& GroupWriter::File(const FileRecordSpec& spec, const std::vector<SharedStreams>& shared) {
  const bool compact = form_ != RecordForm::kFormat;
  const bool streamed = form_ == RecordForm::kStreamed;
  // Shared streams are not copied into records_. The pending record bytes are moved into shared_
  // first, so the shared piece follows them in order.
  const auto streams = [&](size_t i) {
    for (int k : streamed ? kStreamedOrder : kFormatOrder) {
      if (i < shared.size()) {
        shared_.Append(records_.Take());
        shared_.Append(shared[i].streams[k]);
      } else {
        records_.Bytes(spec.versions[i].streams[k]);
      }
    }
  };
  const auto length = [&](size_t i, size_t k) {
    return static_cast<std::uint32_t>(i < shared.size() ? shared[i].streams[k]->size()
                                                        : spec.versions[i].streams[k].size());
  };
  // Sizes and lengths: at the format's fixed widths, or as varints in the
  // compact forms (as core/records.cpp reads them).
  const auto number = [&](std::uint32_t v) { compact ? records_.Varint(v) : records_.U32(v); };
  const bool exclude = spec.file_flags & file_flags::kExcludeRanges;
  // The compact forms leave the new size out of the header and write it later as a difference from
  // the last version's size. The format form puts it in the header and writes the name after the
  // exclude range.
  if (compact) {
    records_.U8(streamed ? kStreamedFileRecord : kCompactFileRecord)
        .String(spec.file_name)
        .U32(spec.new_crc)
        .U32(spec.new_timestamp)
        .U8(spec.file_flags)
        .U8(static_cast<std::uint32_t>(spec.versions.size()));
  } else {
    records_.U8(static_cast<std::uint8_t>(RecordKind::kFile))
        .U32(spec.new_crc)
        .U32(spec.new_size)
        .U32(spec.new_timestamp)
        .U16(0)  // reserved
        .U16(static_cast<std::uint32_t>(spec.versions.size()))
        .U8(spec.file_flags)
        .U8(0);  // reserved
  }
  if (exclude) {
    number(spec.new_exclude_offset);
    number(spec.new_exclude_length);
  }
  if (!compact) records_.String(spec.file_name);
  // The new size as its difference from the last version's size: most
  // files change their size by little.
  const auto new_size = [&] {
    // With no versions the base is 0, so the whole new size is written. A difference outside the
    // 32-bit signed range throws.
    const std::int64_t base = spec.versions.empty() ? 0 : std::int64_t{spec.versions.back().size};
    const std::int64_t difference = std::int64_t{spec.new_size} - base;
    if (difference < INT32_MIN || difference > INT32_MAX) throw std::length_error("a file of 2 GiB or more");
    records_.Varint(Zigzag(static_cast<std::int32_t>(difference)));
  };
  for (size_t i = 0; i < spec.versions.size(); ++i) {
    const VersionSpec& v = spec.versions[i];
    records_.String(v.source_name).U32(v.crc);
    number(v.size);
    for (size_t k = 0; k < kStreamCount; ++k) number(length(i, k));
    compact ? records_.Varint(v.tail_length_period) : records_.U16(v.tail_length_period);
    records_.U8(v.delta_flags).U8(v.insert_block_size);
    if (exclude) {
      number(v.exclude_offset);
      number(v.exclude_length);
    }
    // In the format and compact forms, each version's streams follow its own header. In the
    // streamed form, all the headers come first, then the new size, then each version's streams in
    // turn.
    if (!streamed) streams(i);
  }
  if (streamed) {
    new_size();
    for (size_t i = 0; i < spec.versions.size(); ++i) streams(i);
  } else if (compact) {
    new_size();
  }
  return *this;
}

GroupWriter& GroupWriter::StoredFile(const std::string& name, const std::string& content,
                                     std::uint32_t timestamp) {
  return StoredFile(name, std::make_shared<const std::string>(content), timestamp);
}

GroupWriter& GroupWriter::StoredFile(const std::string& name, std::shared_ptr<const std::string> content,
                                     std::uint32_t timestamp) {
  records_.U8(static_cast<std::uint8_t>(RecordKind::kStoredFile))
      .String(name)
      .U32(static_cast<std::uint32_t>(content->size()))
      .U32(timestamp)
      .U16(0);  // reserved
  // Moving records_ into shared_ first keeps this record's header ahead of its content.
  shared_.Append(records_.Take());
  shared_.Append(std::move(content));
  return *this;
}

GroupWriter& GroupWriter::RemoveFile(const std::string& name) {
  records_.U8(static_cast<std::uint8_t>(RecordKind::kRemoveFile)).String(name);
  return *this;
}

GroupWriter& GroupWriter::Registry(const std::string& block) {
  records_.U8(static_cast<std::uint8_t>(RecordKind::kRegistry))
      .U32(static_cast<std::uint32_t>(block.size()))
      .Bytes(block);
  return *this;
}

GroupWriter& GroupWriter::Raw(const std::string& bytes) {
  records_.Bytes(bytes);
  return *this;
}

std::string GroupWriter::Bytes() const { return Pieces().ToString(); }

SharedBytes GroupWriter::Pieces() const {
  // Pieces copies the pending bytes instead of taking them, so Pieces and Bytes leave the writer
  // unchanged and can be called again. Size counts neither the folder name nor GroupEnd.
  SharedBytes out(ByteWriter().String(backup_folder_).bytes());
  out.Append(shared_);
  out.Append(ByteWriter().Bytes(records_.bytes()).U8(static_cast<std::uint8_t>(RecordKind::kGroupEnd)).bytes());
  return out;
}

RegistryBlockWriter::RegistryBlockWriter(std::uint32_t check_root, const std::string& check_sub_key,
                                         const std::string& check_value_name) {
  out_.U32(check_root).String(check_sub_key).String(check_value_name).U32(0).U8(0);  // reserved
}

RegistryBlockWriter& RegistryBlockWriter::OpenKey(std::uint32_t root, const std::string& sub_key) {
  // Operation code 1 opens a key; code 2 sets a value, followed by its type and its
  // length-prefixed data.
  out_.U8(1).U32(root).String(sub_key);
  return *this;
}

RegistryBlockWriter& RegistryBlockWriter::SetValue(const std::string& name, std::uint32_t type,
                                                   const std::string& data) {
  out_.U8(2).String(name).U32(type).U32(static_cast<std::uint32_t>(data.size())).Bytes(data);
  return *this;
}

RegistryBlockWriter& RegistryBlockWriter::Raw(const std::string& bytes) {
  out_.Bytes(bytes);
  return *this;
}

// End is the single zero byte after the operations.
std::string RegistryBlockWriter::Bytes() const { return out_.bytes() + std::string(1, '\0'); }

std::string BuildRecords(const std::vector<LocatedGroup>& groups) { return BuildRecordPieces(groups).ToString(); }

SharedBytes BuildRecordPieces(const std::vector<LocatedGroup>& groups) {
  if (groups.empty() || groups.size() > kMaxLocations) {
    throw std::length_error("a patch has 1 to 20 location entries");
  }
  SharedBytes out;
  for (size_t i = 0; i < groups.size(); ++i) {
    const LocationSpec& loc = groups[i].location;
    ByteWriter entry;
    // Every entry except the last carries kMoreEntries. Only registry-path entries add a root, a
    // sub key and a value name.
    entry.U8(static_cast<std::uint8_t>(loc.kind)).U8(i + 1 < groups.size() ? kMoreEntries : 0);
    if (loc.kind == LocationKind::kRegistryPath) {
      entry.U32(loc.root).String(loc.sub_key).String(loc.value_name);
    }
    out.Append(entry.Take());
    out.Append(groups[i].group.Pieces());
  }
  return out;
}

}  // namespace ztx
