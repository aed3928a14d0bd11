// What the reference stage (engine/reference_predictor.h) needs of a Windows
// image: where its sections lie in the file and in memory, which of them hold
// code, the image base and the places its base relocations name. Read from any
// bytes without trusting them: every field is checked against the file, and a
// file that is not an x86 or x86-64 image is no layout.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ztx {

// Reads `n` bytes of a file from `at`; false when they are not all there.
using ReadAt = std::function<bool(std::uint32_t at, std::uint32_t n, std::uint8_t* out)>;

// Reads a file held in memory, which must outlive the reader.
inline ReadAt ReaderOf(const std::string& file) {
  return [bytes = &file](std::uint32_t at, std::uint32_t n, std::uint8_t* out) {
    if (std::uint64_t{at} + n > bytes->size()) return false;
    std::copy_n(bytes->data() + at, n, out);
    return true;
  };
}

struct PeSection {
  std::uint32_t offset = 0;  // in the file
  std::uint32_t size = 0;    // bytes both in the file and in memory
  std::uint32_t rva = 0;     // where they are in memory, from the image base
  bool code = false;
};

struct PeLayout {
  bool x64 = false;
  std::uint64_t image_base = 0;
  std::vector<PeSection> sections;  // in the section table's order; the first that holds a place wins

  // The section that holds file offset `offset`, or null.
  const PeSection* SectionAt(std::uint32_t offset) const;
  // The memory address of file offset `offset`, or false outside every section.
  bool RvaOf(std::uint32_t offset, std::uint32_t* rva) const;
  // The file offset of memory address `rva`, or false where no file byte lies;
  // `code` tells whether its section holds code.
  bool OffsetOf(std::uint64_t rva, std::uint32_t* offset, bool* code) const;
};

// A layout holds at most this many sections (the loader's own limit).
constexpr std::uint32_t kMaxPeSections = 96;
// The relocations read at most, four bytes each; a table longer than this
// is read up to here.
constexpr std::uint32_t kMaxRelocations = 1u << 19;

// The layout of an x86 or x86-64 image of `file_size` bytes, and the file
// offsets of the addresses its base relocation table names (sorted, each
// once, 4 bytes wide in an x86 image and 8 in an x86-64 one). False for
// anything else; a damaged relocation table gives the places read before the
// damage. With `relocations` null the table is not read.
bool ReadPeLayout(const ReadAt& read, std::uint32_t file_size, PeLayout* layout,
                  std::vector<std::uint32_t>* relocations);

}  // namespace ztx
