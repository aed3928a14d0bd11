/*
 * Parses a Windows x86 or x86-64 image through the caller's reader into its sections, image base
 * and, optionally, the sorted file offsets of its base relocations, with every read checked
 * against the file size first. ReadPeLayout reads the DOS, COFF and optional headers, then the
 * section table. Only once at least one section is kept does it pass the layout to
 * ReadRelocations, which turns relocation RVAs into file offsets through PeLayout::OffsetOf.
 * SectionAt, RvaOf and OffsetOf scan the sections in table order, so where sections overlap the
 * earlier one wins.
 */
#include "engine/pe_layout.h"

#include <algorithm>

#include "core/little_endian.h"

namespace ztx {
namespace {

constexpr std::uint16_t kMachineX86 = 0x014C;
constexpr std::uint16_t kMachineX64 = 0x8664;
constexpr std::uint16_t kMagicPe32 = 0x010B;
constexpr std::uint16_t kMagicPe32Plus = 0x020B;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kCodeCharacteristics = 0x00000020 | 0x20000000;  // contains code, or may run
constexpr std::uint32_t kRelocationDirectory = 5;
constexpr std::uint16_t kRelocationHighLow = 3;  // a 32-bit address
constexpr std::uint16_t kRelocationDir64 = 10;   // a 64-bit address
// A block has an 8-byte header, and a 4 KiB page has at most 4096 two-byte entries, so no sound
// block is longer than this.
constexpr std::uint32_t kLargestBlock = 8 + 2 * 4096;

// The image's header fields are at most 4 bytes wide.
std::uint32_t Le(const std::uint8_t* p, unsigned bytes) { return static_cast<std::uint32_t>(LittleEndian(p, bytes)); }

// Reads `n` bytes at `at`, checked against the file's size first.
bool ReadIn(const ReadAt& read, std::uint32_t file_size, std::uint64_t at, std::uint32_t n, std::uint8_t* out) {
  // Comparing n with file_size - at instead of adding them cannot overflow, and a 64-bit `at` lets
  // callers pass pe + 24 + optional_size without wrapping.
  return at <= file_size && n <= file_size - at && read(static_cast<std::uint32_t>(at), n, out);
}

void ReadRelocations(const ReadAt& read, std::uint32_t file_size, const PeLayout& layout, std::uint32_t table_rva,
                     std::uint32_t table_size, std::vector<std::uint32_t>* out) {
  std::uint32_t table = 0;
  bool code = false;
  if (!layout.OffsetOf(table_rva, &table, &code)) return;
  // OffsetOf gave an offset inside a kept section, and kept sections lie below file_size, so this
  // subtraction cannot wrap.
  table_size = std::min(table_size, file_size - table);
  const std::uint16_t wanted = layout.x64 ? kRelocationDir64 : kRelocationHighLow;
  const std::uint32_t width = layout.x64 ? 8 : 4;
  // Two bytes an entry: room for them all, rather than copies that touch
  // twice the memory as the list grows.
  out->reserve(std::min(kMaxRelocations, table_size / 2));
  std::vector<std::uint8_t> chunk;
  std::uint32_t at = 0;
  // Each pass reads one block: an 8-byte header holding the page RVA and the block size, then its
  // 2-byte entries. A bad header ends the walk, and the places found so far are kept.
  while (table_size - at >= 8 && out->size() < kMaxRelocations) {
    std::uint8_t head[8];
    if (!ReadIn(read, file_size, std::uint64_t{table} + at, 8, head)) break;
    const std::uint32_t page = Le(head, 4), block = Le(head + 4, 4);
    // A block covers one 4 KiB page: more entries than its bytes is a damaged table.
    if (block < 8 || block > table_size - at || block > kLargestBlock) break;
    chunk.resize(block - 8);
    if (!chunk.empty() && !ReadIn(read, file_size, std::uint64_t{table} + at + 8, block - 8, chunk.data())) break;
    // An entry's top 4 bits are its type and its low 12 bits the offset in the page. For example,
    // entry 0x3123 is a 32-bit address at page + 0x123. The place must leave `width` bytes before
    // the end of the file.
    for (std::uint32_t e = 0; e + 2 <= chunk.size() && out->size() < kMaxRelocations; e += 2) {
      const std::uint32_t entry = Le(chunk.data() + e, 2);
      std::uint32_t place = 0;
      if (entry >> 12 == wanted && layout.OffsetOf(std::uint64_t{page} + (entry & 0xFFF), &place, &code) &&
          place <= file_size - width) {
        out->push_back(place);
      }
    }
    at += block;
  }
  // Blocks may come in any order or repeat places, and callers search this list with lower_bound,
  // so it is sorted and duplicates are dropped.
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

}  // namespace

const PeSection* PeLayout::SectionAt(std::uint32_t offset) const {
  for (const PeSection& s : sections) {
    if (offset >= s.offset && offset - s.offset < s.size) return &s;
  }
  return nullptr;
}

bool PeLayout::RvaOf(std::uint32_t offset, std::uint32_t* rva) const {
  const PeSection* s = SectionAt(offset);
  if (s == nullptr) return false;
  *rva = s->rva + (offset - s->offset);
  return true;
}

// `rva` is 64-bit, so page + 0xFFF from a relocation cannot wrap before the compare.
bool PeLayout::OffsetOf(std::uint64_t rva, std::uint32_t* offset, bool* code) const {
  for (const PeSection& s : sections) {
    if (rva >= s.rva && rva - s.rva < s.size) {
      *offset = s.offset + static_cast<std::uint32_t>(rva - s.rva);
      *code = s.code;
      return true;
    }
  }
  return false;
}

bool ReadPeLayout(const ReadAt& read, std::uint32_t file_size, PeLayout* layout,
                  std::vector<std::uint32_t>* relocations) {
  *layout = PeLayout{};
  if (relocations != nullptr) relocations->clear();
  std::uint8_t dos[64];
  if (!ReadIn(read, file_size, 0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  // Offset 0x3C of the DOS header holds the file offset of the PE signature.
  const std::uint32_t pe = Le(dos + 0x3C, 4);
  std::uint8_t coff[24];
  if (!ReadIn(read, file_size, pe, sizeof coff, coff) || Le(coff, 4) != 0x00004550) return false;  // "PE\0\0"
  // After the 4-byte signature, the COFF header holds the machine at 4, the section count at 6 and
  // the optional header's size at 20.
  const std::uint32_t machine = Le(coff + 4, 2), section_count = Le(coff + 6, 2), optional_size = Le(coff + 20, 2);
  if (section_count == 0 || section_count > kMaxPeSections) return false;
  std::uint8_t optional[240] = {};
  // The buffer is zero-filled, so fields past a short optional header read as 0; the optional_read
  // checks below keep them from being used.
  const std::uint32_t optional_read = std::min<std::uint32_t>(optional_size, sizeof optional);
  if (!ReadIn(read, file_size, std::uint64_t{pe} + 24, optional_read, optional) || optional_read < 2) return false;
  const std::uint32_t magic = Le(optional, 2);
  layout->x64 = machine == kMachineX64;
  if (!(machine == kMachineX86 && magic == kMagicPe32) && !(layout->x64 && magic == kMagicPe32Plus)) return false;
  // Where the image base and the data directories stand in each kind of header.
  const std::uint32_t directories = layout->x64 ? 112 : 96;
  if (optional_read < directories) return false;
  // PE32+ holds an 8-byte image base at 24; PE32 holds a 4-byte one at 28.
  layout->image_base = layout->x64 ? Le(optional + 24, 4) | std::uint64_t{Le(optional + 28, 4)} << 32 : Le(optional + 28, 4);
  const std::uint32_t directory_count = Le(optional + directories - 4, 4);

  std::vector<std::uint8_t> table(section_count * kSectionHeaderSize);
  // The section table starts after the optional header's declared size, not after the bytes read
  // into the buffer.
  if (!ReadIn(read, file_size, std::uint64_t{pe} + 24 + optional_size, static_cast<std::uint32_t>(table.size()),
              table.data())) {
    return false;
  }
  for (std::uint32_t i = 0; i < section_count; ++i) {
    const std::uint8_t* h = table.data() + i * kSectionHeaderSize;
    const std::uint32_t virtual_size = Le(h + 8, 4), rva = Le(h + 12, 4), raw_size = Le(h + 16, 4),
                        raw_offset = Le(h + 20, 4), characteristics = Le(h + 36, 4);
    // A section with raw offset 0, or one that starts past the end of the file, has no file bytes
    // to map and is skipped.
    if (raw_offset == 0 || raw_offset >= file_size) continue;
    // For example, a raw size of 0x1000 with 0x800 bytes left in the file and a virtual size of
    // 0x600 keeps 0x600 bytes.
    std::uint32_t size = std::min(raw_size, file_size - raw_offset);
    if (virtual_size != 0) size = std::min(size, virtual_size);
    if (size == 0 || std::uint64_t{rva} + size > 0xFFFFFFFF) continue;
    layout->sections.push_back({raw_offset, size, rva, (characteristics & kCodeCharacteristics) != 0});
  }
  if (layout->sections.empty()) return false;

  const std::uint32_t directory_at = directories + kRelocationDirectory * 8;
  // Directory 5 stands at 96 + 40 = 136 in a PE32 header and at 152 in a PE32+ one; its RVA and
  // size must lie within the bytes read.
  if (relocations != nullptr && directory_count > kRelocationDirectory && optional_read >= directory_at + 8) {
    ReadRelocations(read, file_size, *layout, Le(optional + directory_at, 4), Le(optional + directory_at + 4, 4),
                    relocations);
  }
  return true;
}

}  // namespace ztx
