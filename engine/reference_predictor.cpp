#include "engine/reference_predictor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/little_endian.h"
#include "core/varint.h"

namespace ztx {
namespace {

// Before a reference the scan looks at up to 3 bytes (0F, the opcode, ModRM);
// after its first byte, at up to 8 (an address of an x86-64 image).
constexpr std::uint32_t kBefore = 3;
constexpr std::uint32_t kAfter = 8;
// Anchors before a target that MapTarget looks at, at most. Several covers
// often copy one stretch of the old file (code that repeats), so the one
// that holds a target may lie well before it in address order: on the
// bench's executables 64 found every holder that 1024 did, and 4 lost 5 %
// of what the stage saves on an MSVC addon.
constexpr int kLookBack = 64;

// One-byte opcodes that take a ModRM and no immediate: add, or, adc, sbb,
// and, sub, xor, cmp (both directions), movsxd, test, xchg, mov, lea, and the
// FF group (inc, dec, call, jmp, push).
bool OneByteModrm(std::uint8_t op) {
  switch (op) {
    case 0x01: case 0x03: case 0x09: case 0x0B: case 0x11: case 0x13: case 0x19: case 0x1B:
    case 0x21: case 0x23: case 0x29: case 0x2B: case 0x31: case 0x33: case 0x39: case 0x3B:
    case 0x63: case 0x85: case 0x87: case 0x89: case 0x8B: case 0x8D: case 0xFF:
      return true;
    default:
      return false;
  }
}

// Two-byte opcodes (after 0F) that take a ModRM and no immediate: SSE moves
// and arithmetic, cmovcc, movzx, movsx, imul.
bool TwoByteModrm(std::uint8_t op) {
  switch (op) {
    case 0x10: case 0x11: case 0x28: case 0x29: case 0x2E: case 0x2F: case 0x51: case 0x54:
    case 0x57: case 0x58: case 0x59: case 0x5C: case 0x5E: case 0x6E: case 0x6F: case 0x7E:
    case 0x7F: case 0xAF: case 0xB6: case 0xB7: case 0xBE: case 0xBF: case 0xD6:
      return true;
    default:
      return (op & 0xF0) == 0x40;  // cmovcc
  }
}

// The bytes that may come right before a rel32: E8, E9, the second byte of
// a jcc (80-8F), and a ModRM of RIP-relative addressing.
constexpr std::array<bool, 256> MayEndOpcode() {
  std::array<bool, 256> table{};
  table[0xE8] = table[0xE9] = true;
  for (int b = 0x80; b <= 0x8F; ++b) table[b] = true;
  for (int reg = 0; reg < 8; ++reg) table[0x05 | reg << 3] = true;
  return table;
}
constexpr std::array<bool, 256> kMayEndOpcode = MayEndOpcode();

}  // namespace

ReferencePredictor::ReferencePredictor(PeLayout old_layout, std::vector<std::uint32_t> relocations,
                                       PeLayout new_layout, std::vector<CoverSpan> covers, std::uint32_t old_size)
    : old_(std::move(old_layout)),
      relocations_(std::move(relocations)),
      new_(std::move(new_layout)),
      covers_(std::move(covers)),
      old_size_(old_size) {
  for (std::uint32_t i = 0; i < covers_.size(); ++i) {
    const CoverSpan& c = covers_[i];
    if (c.length >= kAnchorLength && std::uint64_t{c.address} + c.length <= old_size) anchors_.push_back(i);
  }
  std::sort(anchors_.begin(), anchors_.end(), [&](std::uint32_t i, std::uint32_t j) {
    const CoverSpan &a = covers_[i], &b = covers_[j];
    return a.address != b.address ? a.address < b.address : a.new_position < b.new_position;
  });
  std::uint32_t reach = 0;
  for (const std::uint32_t i : anchors_) {
    reach = std::max(reach, covers_[i].address + covers_[i].length);
    reaches_.push_back(reach);
  }
}

bool ReferencePredictor::MapTarget(std::uint32_t t, std::uint32_t* mapped) const {
  auto after = std::upper_bound(anchors_.begin(), anchors_.end(), t,
                                [&](std::uint32_t at, std::uint32_t i) { return at < covers_[i].address; });
  const CoverSpan* best = nullptr;
  // Back from the last anchor that starts at or before t, while an anchor
  // that far back could still reach it.
  for (size_t i = after - anchors_.begin(), k = 0; i > 0 && k < kLookBack && reaches_[i - 1] > t; --i, ++k) {
    const CoverSpan& a = covers_[anchors_[i - 1]];
    if (t - a.address < a.length && (best == nullptr || a.length > best->length)) best = &a;
  }
  if (best == nullptr) return false;
  *mapped = best->new_position + (t - best->address);
  return true;
}

bool ReferencePredictor::Scans(const CoverSpan& c) const {
  return c.length >= 4 && std::uint64_t{c.address} + c.length <= old_size_;
}

ReferencePredictor::Scan ReferencePredictor::Start(const CoverSpan& c) const {
  Scan scan;
  scan.next_free = c.address;
  scan.relocation = static_cast<size_t>(
      std::lower_bound(relocations_.begin(), relocations_.end(), c.address) - relocations_.begin());
  return scan;
}

bool ReferencePredictor::Predicted(const std::uint8_t* op, std::uint32_t p, std::uint32_t q, bool relocated,
                                   std::uint32_t* width, std::uint64_t* value) const {
  std::uint32_t t = 0, mapped = 0, new_target = 0;
  bool code = false;
  if (relocated) {
    *width = old_.x64 ? 8 : 4;
    const std::uint64_t address = LittleEndian(op, *width);
    if (address < old_.image_base || !old_.OffsetOf(address - old_.image_base, &t, &code) ||
        !MapTarget(t, &mapped) || !new_.RvaOf(mapped, &new_target)) {
      return false;
    }
    *value = new_.image_base + new_target;
    return true;
  }
  const bool branch = op[-1] == 0xE8 || op[-1] == 0xE9 || (op[-2] == 0x0F && (op[-1] & 0xF0) == 0x80);
  const bool rip_relative = old_.x64 && (op[-1] & 0xC7) == 0x05 &&
                            (OneByteModrm(op[-2]) || (op[-3] == 0x0F && TwoByteModrm(op[-2])));
  if (!branch && !rip_relative) return false;
  const PeSection* section = old_.SectionAt(p);
  if (section == nullptr || !section->code) return false;
  const std::int64_t target = std::int64_t{section->rva} + (p - section->offset) + 4 +
                              static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(op, 4)));
  std::uint32_t new_reference = 0;
  if (target < 0 || !old_.OffsetOf(static_cast<std::uint64_t>(target), &t, &code) || (branch && !code) ||
      !MapTarget(t, &mapped) || !new_.RvaOf(mapped, &new_target) || !new_.RvaOf(q, &new_reference)) {
    return false;
  }
  *width = 4;
  *value = static_cast<std::uint32_t>(new_target - new_reference - 4);
  return true;
}

void ReferencePredictor::Predict(const CoverSpan& c, Scan& scan, std::uint32_t done, std::uint8_t* bytes,
                                 std::uint32_t n, const ReadAt& read) const {
  const std::uint32_t a = c.address + done;
  const std::uint32_t cover_end = c.address + c.length;
  // The old bytes around the piece, zeros past either end of the file.
  std::vector<std::uint8_t>& window = scan.window;
  window.assign(kBefore + n + kAfter, 0);
  const std::uint32_t before = std::min(a, kBefore);
  if (before > 0) read(a - before, before, window.data() + kBefore - before);
  std::memcpy(window.data() + kBefore, bytes, n);
  const std::uint32_t after = std::min<std::uint32_t>(kAfter, old_size_ - (a + n));
  if (after > 0) read(a + n, after, window.data() + kBefore + n);

  // The end of a reference the piece before could not hold.
  for (std::uint32_t x = std::max(scan.spill_at, a); x < scan.spill_end && x < a + n; ++x) {
    bytes[x - a] = scan.spill[x - scan.spill_at];
  }
  const auto old_at = [&](std::uint32_t p) { return window.data() + kBefore + (p - a); };  // old byte p
  const auto relocation_at = [&] {
    return scan.relocation < relocations_.size() ? relocations_[scan.relocation] : 0xFFFFFFFF;
  };
  std::uint32_t next_relocation = relocation_at();
  for (std::uint32_t p = std::max(a, scan.next_free); p < a + n; ++p) {
    if (next_relocation < p) {
      while (scan.relocation < relocations_.size() && relocations_[scan.relocation] < p) ++scan.relocation;
      next_relocation = relocation_at();
    }
    const bool relocated = next_relocation == p;
    // Most bytes are no reference: the byte before tells.
    if (!relocated && !kMayEndOpcode[old_at(p)[-1]]) continue;
    std::uint32_t width = 0;
    std::uint64_t value = 0;
    if (!Predicted(old_at(p), p, c.new_position + (p - c.address), relocated, &width, &value) ||
        width > cover_end - p) {
      continue;
    }
    for (std::uint32_t k = 0; k < width; ++k) scan.spill[k] = static_cast<std::uint8_t>(value >> (8 * k));
    scan.spill_at = p;
    scan.spill_end = p + width;
    for (std::uint32_t x = p; x < p + width && x < a + n; ++x) bytes[x - a] = scan.spill[x - p];
    scan.next_free = p + width;
    p += width - 1;
  }
}

void AppendLayoutHeader(std::string& out, const PeLayout& layout) {
  AppendVarint(out, static_cast<std::uint32_t>(layout.image_base));
  AppendVarint(out, static_cast<std::uint32_t>(layout.image_base >> 32));
  AppendVarint(out, static_cast<std::uint32_t>(layout.sections.size()));
  for (const PeSection& s : layout.sections) {
    AppendVarint(out, s.offset);
    AppendVarint(out, s.size);
    AppendVarint(out, s.rva);
  }
}

bool ReadLayoutHeader(ByteSource& in, PeLayout* layout) {
  const auto next = [&](std::uint32_t* v) { return NextVarint(in, v); };
  std::uint32_t low = 0, high = 0, count = 0;
  if (!next(&low) || !next(&high) || !next(&count) || count > kMaxPeSections) return false;
  *layout = PeLayout{};
  layout->image_base = low | std::uint64_t{high} << 32;
  for (std::uint32_t i = 0; i < count; ++i) {
    PeSection s;
    if (!next(&s.offset) || !next(&s.size) || !next(&s.rva)) return false;
    layout->sections.push_back(s);
  }
  return true;
}

}  // namespace ztx
