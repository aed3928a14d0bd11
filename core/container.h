// The patch container: patch data appended to the applier's own executable.
//
//   file size - DataLength   PatchHeader, 78 bytes
//                            body: the patch script, raw DEFLATE, LZMA or stored
//   file size - 8            trailer: u32 DataLength (header start to end of
//                            file, trailer included), u32 not interpreted
//
// PatchHeader: 9 bytes not interpreted; u8 HeaderFlags (bit 0: body is raw
// DEFLATE; bit 1, in patches of ours: body is LZMA); 64 bytes not interpreted; u16 SkippedTextLength; u16
// DescriptionLength. A signed patch has the signature's certificate table
// behind the trailer (named by the PE security directory, after up to 7 bytes of
// zero padding); the trailer is then found right before it. The unpacked script starts with a skipped text block and the
// description (Big5, a 0 byte for each line break); the location block follows.
#pragma once

#include <cstdint>

#include "core/messages.h"
#include "core/session.h"

namespace ztx {

// Patches made by ztx also say what their script unpacks to: the header starts
// with the 9 bytes of kZtxSignature, and holds at offset 10 the CRC-32 register
// of the unpacked script, at offset 14 its size (u32 each), and at offset 18 a
// copy of the flags byte and the two text lengths (offsets 9 and 74 to 77). A
// patch whose script unpacks to anything else, or whose copies disagree, is
// damaged (message 1): a corrupted patch cannot pass for another, smaller one.
// Patches without the signature are read as they are.
//
// An LZMA body (HeaderFlags bit 1, only in a patch with the signature) starts
// with the 13-byte LZMA header (core/lzma_decoder.h), whose unpacked size must
// be the one at offset 14; the stream follows and ends exactly with the body.
// docs/patch-format.md describes the whole appended data.
constexpr char kZtxSignature[9] = {'Z', 'T', 'X', 'P', 'A', 'T', 'C', 'H', 1};
constexpr std::uint32_t kScriptCrcOffset = 10;
constexpr std::uint32_t kScriptSizeOffset = 14;
constexpr std::uint32_t kFieldCopyOffset = 18;  // flags byte, then the 4 bytes at 74

bool HasZtxSignature(const PatchHeader& header);

enum class BodyKind { kStored, kDeflate, kLzma };

// The body that the header announces. Bit 1 is LZMA only in a patch with the
// signature: other makers leave bits 1 to 7 uninterpreted. False when a patch
// of ours sets both bits.
bool BodyKindOf(const PatchHeader& header, BodyKind* kind);

// Whether the patch may use ztx's own codings (engine/cover_decoder.h): only
// one with the signature and an LZMA body, which ztx's applier alone reads.
// Any other patch is read as the format says, whatever its fields hold.
bool ReadsOwnCodings(const PatchHeader& header);

constexpr std::uint32_t kTrailerSize = 8;
constexpr std::uint32_t kMinDataLength = PatchHeader::kSize + kTrailerSize;
constexpr std::uint32_t kMaxDescriptionLength = 1002;
// Positions in the script are signed 32-bit; a body that unpacks to more is damaged.
constexpr std::uint32_t kMaxScriptSize = 0x7FFFFFFF;

// Whether the opening unpacks the whole body before it returns, or only as far
// as the text blocks, the rest on a second thread while the passes read what
// is there (the applier: the apply does not wait for the whole unpacking).
enum class Unpacking { kBeforeReturning, kBesideThePasses };

// Opens session.names.program_path, reads trailer and header, unpacks the script
// and reads the two text blocks; hands the description to the window.
// 0, or 15 (cannot open), 16 (not a patch), 1 (body unreadable or damaged),
// 39 (scratch file), 14 (text blocks unreadable or description too long).
// Unpacking beside the passes, a failure of the unpacking after the text blocks
// comes from FinishPatchScript.
MessageId OpenPatchContainer(Session& session, Unpacking unpacking = Unpacking::kBeforeReturning);

// Unpacks the body that follows the header into a fresh scratch file, which
// becomes session.script, positioned at 0. Expects the container file to stand
// right after the header.
MessageId ExtractPatchScript(Session& session, Unpacking unpacking = Unpacking::kBeforeReturning);

// Waits until the script is unpacked whole (letting the window handle its
// messages): 0, or the failure that ended the unpacking (1, 39). At once when
// nothing unpacks beside the passes.
MessageId FinishPatchScript(Session& session);

}  // namespace ztx
