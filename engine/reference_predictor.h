// The reference stage of the cover coding: between two builds of a Windows
// image, code and data move, and every reference that crosses a moved region
// changes its value although the covers already say where things went. The
// stage finds the references of the old image again, carries each one's
// target through the covers to the new image, and writes the value that
// target has there in place of the old value before the differences are
// added. Where the prediction is right the differences are zero.
//
// References (found in the old file alone, the same way by the maker and the
// applier):
//   - places the base relocation table names: an absolute address of the
//     image's width, image base + target;
//   - in code sections, the rel32 of call (E8), jmp (E9) and jcc (0F 80-8F)
//     whose target lies in code, and in an x86-64 image the RIP-relative
//     operand of an instruction without an immediate (ModRM mod 00, r/m 101)
//     whose target lies in a section: target = the end of the operand + rel32.
// A cover is scanned from its first byte; a reference is taken where it lies
// wholly inside the cover, begins after the one taken before, and its target
// lies in an anchor (a cover of the old file at least kAnchorLength long,
// the longest of those holding it among the 64 before it, see MapTarget).
// Covers of the new file's own past are not scanned.
//
// The new image's layout travels in the patch (what the old image's is read
// from the old file); see docs/patch-format.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pe_layout.h"
#include "engine/stream_reader.h"

namespace ztx {

// A run of new bytes made from the address space: the cover coding's unit.
struct CoverSpan {
  std::uint32_t new_position = 0;
  std::uint32_t address = 0;
  std::uint32_t length = 0;
};

// Covers at most, for a step that uses the stage: the applier holds them all.
constexpr std::uint32_t kMaxPredictedCovers = 1u << 18;
constexpr std::uint32_t kAnchorLength = 16;

class ReferencePredictor {
 public:
  // `covers` in the order of the new file; `old_size` the old file's size.
  ReferencePredictor(PeLayout old_layout, std::vector<std::uint32_t> relocations, PeLayout new_layout,
                     std::vector<CoverSpan> covers, std::uint32_t old_size);

  const std::vector<CoverSpan>& covers() const { return covers_; }

  // Where the scan of one cover stands between its pieces.
  struct Scan {
    std::uint32_t next_free = 0;  // old offset a reference may begin at
    std::uint8_t spill[8] = {};   // the predicted bytes of the last reference taken
    std::uint32_t spill_at = 0, spill_end = 0;
    size_t relocation = 0;        // the next relocation at or after the scan
    std::vector<std::uint8_t> window;  // the old bytes around the piece
  };
  // Whether the stage scans `c` at all.
  bool Scans(const CoverSpan& c) const;
  Scan Start(const CoverSpan& c) const;

  // `bytes` holds old bytes [c.address + done, + n), the next piece of the
  // cover: writes the predicted values over the references in it. `read`
  // reads the old file (the few bytes around the piece). The result does not
  // depend on how a cover is cut into pieces.
  void Predict(const CoverSpan& c, Scan& scan, std::uint32_t done, std::uint8_t* bytes, std::uint32_t n,
               const ReadAt& read) const;

  // The new offset the old offset `t` went to, through the anchors.
  bool MapTarget(std::uint32_t t, std::uint32_t* mapped) const;

 private:
  // The new value of the absolute address at old offset p, or of the rel32
  // at old offset p in code `section` (q: where p went in the new file).
  bool PredictedAddress(const std::uint8_t* op, std::uint64_t* value) const;
  bool PredictedDisplacement(const std::uint8_t* op, std::uint32_t p, const PeSection& section, std::uint32_t q,
                             std::uint32_t* value) const;
  // The first place in [p, stop) that MayPrecede, or stop; `at` points at
  // old byte p, with two bytes before it.
  std::uint32_t NextCandidate(const std::uint8_t* at, std::uint32_t p, std::uint32_t stop) const;
  // Whether the two bytes before a place may end the opcode of a reference.
  bool MayPrecede(std::uint8_t before2, std::uint8_t before1) const {
    const unsigned key = unsigned{before2} << 8 | before1;
    return (may_precede_[key >> 6] >> (key & 63)) & 1;
  }

  // A stretch of old offsets whose section (the first that holds them) is code.
  struct CodeRun {
    std::uint32_t begin = 0, end = 0;
    std::uint32_t section = 0;  // index in old_.sections
  };

  PeLayout old_;
  std::vector<std::uint32_t> relocations_;  // old file offsets, sorted
  PeLayout new_;
  std::vector<CoverSpan> covers_;
  std::vector<std::uint32_t> anchors_;  // indexes of covers_, by address, then new position
  std::vector<std::uint32_t> reaches_;  // the furthest end of the anchors up to each
  std::uint32_t old_size_;
  std::vector<CodeRun> code_runs_;          // by offset, apart
  std::vector<std::uint64_t> may_precede_;  // 2^16 bits: MayPrecede's table
};

// The new image's layout as the stage's header carries it, and back. Reading
// refuses a header that does not stand as written: more than kMaxPeSections
// sections, a varint past 32 bits or past the bytes.
void AppendLayoutHeader(std::string& out, const PeLayout& layout);
bool ReadLayoutHeader(ByteSource& in, PeLayout* layout);

}  // namespace ztx
