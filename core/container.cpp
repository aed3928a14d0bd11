#include "core/container.h"

#include <algorithm>
#include <cstdint>

#include "core/author_link.h"
#include "core/failure_reason.h"
#include "core/script_unpacker.h"

namespace ztx {
namespace {

std::uint16_t U16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t U32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

bool HasZtxSignature(const PatchHeader& header) {
  return std::equal(std::begin(kZtxSignature), std::end(kZtxSignature), header.bytes.begin());
}

bool BodyKindOf(const PatchHeader& header, BodyKind* kind) {
  const bool deflate = header.header_flags & PatchHeader::kBodyCompressed;
  const bool lzma = HasZtxSignature(header) && (header.header_flags & PatchHeader::kBodyLzma);
  if (deflate && lzma) return false;
  *kind = lzma ? BodyKind::kLzma : deflate ? BodyKind::kDeflate : BodyKind::kStored;
  return true;
}

bool ReadsOwnCodings(const PatchHeader& header) {
  BodyKind body = BodyKind::kStored;
  return BodyKindOf(header, &body) && body == BodyKind::kLzma;
}

MessageId ExtractPatchScript(Session& s, Unpacking unpacking) {
  const FileHandle scratch = s.files.CreateScratchFile();
  if (scratch == kNullHandle) return msg::kScratchFull;
  BodyKind body = BodyKind::kStored;
  if (!BodyKindOf(s.header, &body)) return msg::kPatchDamaged;
  const std::uint32_t position = s.files.CurrentPosition(s.container_file.get());
  if (position == 0xFFFFFFFF) return msg::kPatchDamaged;
  const std::int64_t length = std::int64_t{s.data_end} - position - kTrailerSize;
  s.unpacker = std::make_unique<ScriptUnpacker>(s, body, length);
  if (unpacking == Unpacking::kBesideThePasses) {
    s.script.Attach(scratch, s.unpacker.get());
    s.unpacker->Start();
    return msg::kOk;
  }
  s.script.Attach(scratch);
  const MessageId result = s.unpacker->RunHere();
  s.unpacker.reset();
  return result;
}

MessageId FinishPatchScript(Session& s) {
  if (!s.unpacker) return msg::kOk;
  return s.unpacker->Finish();
}

namespace {

bool ReadAt(Session& s, std::uint32_t position, void* buffer, std::uint32_t count) {
  return s.files.SeekTo(s.container_file.get(), position) &&
         s.files.ReadBytes(s.container_file.get(), buffer, count);
}

// The DataLength of a trailer that ends at `end`, when it describes appended
// data that fits in the file before `end`; 0 otherwise.
std::uint32_t DataLengthEndingAt(Session& s, std::uint32_t end) {
  std::uint8_t trailer[kTrailerSize];
  if (end < kTrailerSize || !ReadAt(s, end - kTrailerSize, trailer, kTrailerSize)) return 0;
  const std::uint32_t data_length = U32At(trailer);
  return data_length >= kMinDataLength && data_length <= end ? data_length : 0;
}

// Where the patch data ends: at the end of the file, or, in a signed patch, right
// before the signature's certificate table, which the PE security directory
// names and which ends the file, after at most 7 bytes of zero padding. False
// when the file cannot be read.
bool FindDataEnd(Session& s, std::uint32_t size, std::uint32_t* end) {
  *end = size;
  std::uint8_t b[8];
  if (size < 0x40) return true;
  if (!ReadAt(s, 0x3C, b, 4)) return false;
  const std::uint32_t pe = U32At(b);
  if (pe > size - 4 || pe > 0x7FFFFFFF) return true;
  if (!ReadAt(s, pe, b, 4)) return false;
  if (U32At(b) != 0x00004550) return true;  // "PE\0\0"
  const std::uint32_t optional_header = pe + 24;
  if (optional_header > size - 2) return true;
  if (!ReadAt(s, optional_header, b, 2)) return false;
  const std::uint16_t magic = U16At(b);
  const std::uint64_t security = optional_header + (magic == 0x20B ? 112 : 96) + 4 * 8;
  if ((magic != 0x10B && magic != 0x20B) || security > size - 8) return true;
  if (!ReadAt(s, static_cast<std::uint32_t>(security), b, 8)) return false;
  const std::uint32_t table = U32At(b), table_size = U32At(b + 4);
  if (table == 0 || table > size || table_size != size - table) return true;
  for (std::uint32_t at = table; at + 8 > table && at > 0; --at) {
    std::uint8_t last = 0;
    if (!ReadAt(s, at - 1, &last, 1)) return false;
    if (last != 0) {  // the trailer ends in a non-zero byte
      *end = at;
      return true;
    }
  }
  return true;
}

}  // namespace

MessageId OpenPatchContainer(Session& s, Unpacking unpacking) {
  s.container_file = ScopedFile(s.files, s.patch_is_own_program ? s.files.os().OpenOwnProgram()
                                                                 : s.files.OpenForRead(s.names.program_path));
  const FileHandle file = s.container_file.get();
  if (file == kNullHandle) {
    const Failure why = s.files.os().LastFailure();
    NoteReason(s, UnreadableReason(why), s.names.program_path, why);
    return msg::kCannotOpenProgram;
  }

  // The trailer: at the end of the file, or right before the certificates of a
  // signed patch. A DataLength that cannot describe appended data (a program
  // file without a patch) is refused here rather than read as a header.
  const std::uint32_t size = s.files.FileSize(file);
  if (size == kFileSizeUnknown) return msg::kNotAPatch;
  // A certificate table at the end decides: its last bytes could pass for a
  // trailer by chance.
  if (!FindDataEnd(s, size, &s.data_end)) return msg::kNotAPatch;
  const std::uint32_t data_length = DataLengthEndingAt(s, s.data_end);
  if (data_length == 0) return msg::kNotAPatch;

  // The header, one field at a time.
  PatchHeader& h = s.header;
  if (!s.files.SeekTo(file, s.data_end - data_length) ||
      !s.files.ReadBytes(file, h.bytes.data(), PatchHeader::kSize)) {
    return msg::kNotAPatch;
  }
  h.header_flags = h.bytes[9];
  h.skipped_text_length = U16At(&h.bytes[74]);
  h.description_length = U16At(&h.bytes[76]);

  if (MessageId r = ExtractPatchScript(s, unpacking)) return r;

  // The two text blocks. The description box holds at most 1002 bytes; a
  // longer description is refused, not cut, so no character is ever split.
  // While the body unpacks beside, a text block cut short is the unpacking's
  // failure, as it would be had it run to its end first.
  std::string skipped(h.skipped_text_length, '\0');
  std::string description(h.description_length, '\0');
  if (h.description_length > kMaxDescriptionLength || !s.script.Read(skipped.data(), h.skipped_text_length) ||
      !s.script.Read(description.data(), h.description_length)) {
    const MessageId unpacked = FinishPatchScript(s);
    return unpacked != msg::kOk ? unpacked : msg::kNoPatchInside;
  }
  s.location_block_start = s.script.Position();
  // Patches of ours may carry the author's link there (core/author_link.h).
  if (HasZtxSignature(h)) ReadAuthorLink(skipped, &s.link);

  // The window shows 0x01 as a line break.
  std::replace(description.begin(), description.end(), '\0', '\x01');
  s.description = description;
  if (!description.empty()) s.ui.ShowDescription(description);
  return msg::kOk;
}

}  // namespace ztx
