#include "engine/reference_predictor.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  reaches_.reserve(anchors_.size());
  for (const std::uint32_t i : anchors_) {
    reach = std::max(reach, covers_[i].address + covers_[i].length);
    reaches_.push_back(reach);
  }

  // The stretches where code lies: between any two section edges, the first
  // section that holds a place is the same. An edge past 32 bits is taken at
  // 2^32 - 1, past every offset the scan reaches.
  std::vector<std::uint32_t> edges;
  for (const PeSection& s : old_.sections) {
    edges.push_back(s.offset);
    edges.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{s.offset} + s.size, 0xFFFFFFFF)));
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const std::uint32_t begin = edges[e], end = edges[e + 1];
    const PeSection* s = old_.SectionAt(begin);
    if (s == nullptr || !s->code) continue;
    const auto section = static_cast<std::uint32_t>(s - old_.sections.data());
    if (!code_runs_.empty() && code_runs_.back().end == begin && code_runs_.back().section == section) {
      code_runs_.back().end = end;
    } else {
      code_runs_.push_back({begin, end, section});
    }
  }

  // The opcode bytes a rel32 may follow: E8, E9, 0F 80-8F, and in an x86-64
  // image a ModRM of RIP-relative addressing after an opcode that takes one
  // (the byte before a two-byte opcode is checked with the reference).
  // Built a row (one byte before2, 256 bits of before1) at a time: a step
  // builds it, and so does every run of the fuzzer.
  std::uint64_t call_or_jmp[4] = {}, jcc[4] = {}, rip_modrm[4] = {};
  const auto set = [](std::uint64_t* row, unsigned b) { row[b >> 6] |= std::uint64_t{1} << (b & 63); };
  set(call_or_jmp, 0xE8);
  set(call_or_jmp, 0xE9);
  for (unsigned b = 0x80; b <= 0x8F; ++b) set(jcc, b);
  for (unsigned reg = 0; reg < 8; ++reg) set(rip_modrm, 0x05 | reg << 3);
  may_precede_.assign((1u << 16) / 64, 0);
  for (unsigned before2 = 0; before2 < 256; ++before2) {
    const auto op = static_cast<std::uint8_t>(before2);
    const bool rip_relative = old_.x64 && (OneByteModrm(op) || TwoByteModrm(op));
    for (unsigned k = 0; k < 4; ++k) {
      may_precede_[before2 * 4 + k] =
          call_or_jmp[k] | (before2 == 0x0F ? jcc[k] : 0) | (rip_relative ? rip_modrm[k] : 0);
    }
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

bool ReferencePredictor::PredictedAddress(const std::uint8_t* op, std::uint64_t* value) const {
  const std::uint64_t address = LittleEndian(op, old_.x64 ? 8 : 4);
  std::uint32_t t = 0, mapped = 0, new_target = 0;
  bool code = false;
  if (address < old_.image_base || !old_.OffsetOf(address - old_.image_base, &t, &code) ||
      !MapTarget(t, &mapped) || !new_.RvaOf(mapped, &new_target)) {
    return false;
  }
  *value = new_.image_base + new_target;
  return true;
}

bool ReferencePredictor::PredictedDisplacement(const std::uint8_t* op, std::uint32_t p, const PeSection& section,
                                               std::uint32_t q, std::uint32_t* value) const {
  const bool branch = op[-1] == 0xE8 || op[-1] == 0xE9 || (op[-2] == 0x0F && (op[-1] & 0xF0) == 0x80);
  const bool rip_relative = old_.x64 && (op[-1] & 0xC7) == 0x05 &&
                            (OneByteModrm(op[-2]) || (op[-3] == 0x0F && TwoByteModrm(op[-2])));
  if (!branch && !rip_relative) return false;
  const std::int64_t target = std::int64_t{section.rva} + (p - section.offset) + 4 +
                              static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian(op, 4)));
  std::uint32_t t = 0, mapped = 0, new_target = 0, new_reference = 0;
  bool code = false;
  if (target < 0 || !old_.OffsetOf(static_cast<std::uint64_t>(target), &t, &code) || (branch && !code) ||
      !MapTarget(t, &mapped) || !new_.RvaOf(mapped, &new_target) || !new_.RvaOf(q, &new_reference)) {
    return false;
  }
  *value = new_target - new_reference - 4;
  return true;
}

// Sixteen places at a time where the machine has SSE2 (every x86-64 one): a
// place passes when the byte before is E8 or E9, the two before are 0F 8x, or
// (x64) the byte before is a RIP-relative ModRM; the table then decides.
std::uint32_t ReferencePredictor::NextCandidate(const std::uint8_t* at, std::uint32_t p, std::uint32_t stop) const {
#if defined(__SSE2__)
  const __m128i call_or_jmp = _mm_set1_epi8(static_cast<char>(0xE8)), low_bit_off = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i two_byte = _mm_set1_epi8(0x0F), jcc = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i high_nibble = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i modrm_mask = _mm_set1_epi8(static_cast<char>(0xC7)), rip_modrm = _mm_set1_epi8(0x05);
  const __m128i rip_wanted = old_.x64 ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  while (stop - p >= 16) {
    const __m128i before1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
    const __m128i branch = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_and_si128(before1, low_bit_off), call_or_jmp),
        _mm_and_si128(_mm_cmpeq_epi8(before2, two_byte), _mm_cmpeq_epi8(_mm_and_si128(before1, high_nibble), jcc)));
    const __m128i rip = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(before1, modrm_mask), rip_modrm), rip_wanted);
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(branch, rip))); mask != 0;
         mask &= mask - 1) {
      const int k = __builtin_ctz(mask);
      if (MayPrecede(at[k - 2], at[k - 1])) return p + k;
    }
    at += 16;
    p += 16;
  }
#endif
  for (; p < stop && !MayPrecede(at[-2], at[-1]); ++at) ++p;
  return p;
}

void ReferencePredictor::Predict(const CoverSpan& c, Scan& scan, std::uint32_t done, std::uint8_t* bytes,
                                 std::uint32_t n, const ReadAt& read) const {
  const std::uint32_t a = c.address + done;
  const std::uint32_t end = a + n;
  const std::uint32_t cover_end = c.address + c.length;
  // The old bytes around the piece, zeros past either end of the file.
  std::vector<std::uint8_t>& window = scan.window;
  window.assign(kBefore + n + kAfter, 0);
  const std::uint32_t before = std::min(a, kBefore);
  if (before > 0) read(a - before, before, window.data() + kBefore - before);
  std::memcpy(window.data() + kBefore, bytes, n);
  const std::uint32_t after = std::min<std::uint32_t>(kAfter, old_size_ - end);
  if (after > 0) read(end, after, window.data() + kBefore + n);
  const std::uint8_t* const piece = window.data() + kBefore;  // piece[p - a] is old byte p

  // The end of a reference the piece before could not hold.
  for (std::uint32_t x = std::max(scan.spill_at, a); x < scan.spill_end && x < end; ++x) {
    bytes[x - a] = scan.spill[x - scan.spill_at];
  }
  const auto take = [&](std::uint32_t p, std::uint32_t width, std::uint64_t value) {
    for (std::uint32_t k = 0; k < width; ++k) scan.spill[k] = static_cast<std::uint8_t>(value >> (8 * k));
    scan.spill_at = p;
    scan.spill_end = p + width;
    for (std::uint32_t x = p; x < p + width && x < end; ++x) bytes[x - a] = scan.spill[x - p];
    scan.next_free = p + width;
  };

  // A relocated place is read as an address and nothing else; elsewhere only
  // code is searched for rel32s, so the scan leaps over data from one
  // relocation to the next.
  auto run = std::partition_point(code_runs_.begin(), code_runs_.end(), [&](const CodeRun& r) { return r.end <= a; });
  for (std::uint32_t p = std::max(a, scan.next_free); p < end;) {
    while (scan.relocation < relocations_.size() && relocations_[scan.relocation] < p) ++scan.relocation;
    const std::uint32_t next_relocation =
        scan.relocation < relocations_.size() ? relocations_[scan.relocation] : 0xFFFFFFFF;
    if (next_relocation == p) {
      const std::uint32_t width = old_.x64 ? 8 : 4;
      std::uint64_t value = 0;
      if (width <= cover_end - p && PredictedAddress(piece + (p - a), &value)) {
        take(p, width, value);
        p += width;
      } else {
        ++p;
      }
      continue;
    }
    while (run != code_runs_.end() && run->end <= p) ++run;
    const std::uint32_t stop = std::min(end, next_relocation);
    if (run == code_runs_.end() || run->begin > p) {
      p = run == code_runs_.end() ? stop : std::min(stop, run->begin);
      continue;
    }
    // Most bytes of code are no reference: the two bytes before tell.
    const std::uint32_t code_stop = std::min(stop, run->end);
    p = NextCandidate(piece + (p - a), p, code_stop);
    if (p == code_stop) continue;
    std::uint32_t value = 0;
    if (4 <= cover_end - p &&
        PredictedDisplacement(piece + (p - a), p, old_.sections[run->section], c.new_position + (p - c.address),
                              &value)) {
      take(p, 4, value);
      p += 4;
    } else {
      ++p;
    }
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
