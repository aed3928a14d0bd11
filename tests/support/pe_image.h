// Small Windows images for the tests of the reference stage: a DOS header, the
// PE headers, a section table and the sections' bytes, with a base
// relocation table where the blueprint lists places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ztx::testing {

struct PeBlueprintSection {
  std::uint32_t rva = 0;
  std::string bytes;  // in the file at the next multiple of 0x200
  bool code = false;
};

struct PeBlueprint {
  bool x64 = true;
  std::uint64_t image_base = 0x180000000;
  std::vector<PeBlueprintSection> sections;
  std::vector<std::uint32_t> relocated_rvas;  // a .reloc section is added after the others
};

inline void PutLe(std::string& s, size_t at, std::uint64_t v, int bytes) {
  if (s.size() < at + bytes) s.resize(at + bytes, '\0');
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// The relocation table's bytes: one block per 4 KiB page, each entry of the
// image's width.
inline std::string RelocationTable(const std::vector<std::uint32_t>& rvas, bool x64) {
  std::string table;
  size_t i = 0;
  while (i < rvas.size()) {
    const std::uint32_t page = rvas[i] & ~0xFFFu;
    std::string block(8, '\0');
    for (; i < rvas.size() && (rvas[i] & ~0xFFFu) == page; ++i) {
      PutLe(block, block.size(), (x64 ? 10u : 3u) << 12 | (rvas[i] & 0xFFF), 2);
    }
    if (block.size() % 4 != 0) PutLe(block, block.size(), 0, 2);  // the padding entry, type 0
    PutLe(block, 0, page, 4);
    PutLe(block, 4, block.size(), 4);
    table += block;
  }
  return table;
}

inline std::string MakePeImage(PeBlueprint blueprint) {
  std::vector<PeBlueprintSection> sections = blueprint.sections;
  std::uint32_t reloc_rva = 0, reloc_size = 0;
  if (!blueprint.relocated_rvas.empty()) {
    std::uint32_t end = 0x1000;
    for (const PeBlueprintSection& s : sections) end = std::max<std::uint32_t>(end, s.rva + static_cast<std::uint32_t>(s.bytes.size()));
    reloc_rva = (end + 0xFFF) & ~0xFFFu;
    const std::string table = RelocationTable(blueprint.relocated_rvas, blueprint.x64);
    reloc_size = static_cast<std::uint32_t>(table.size());
    sections.push_back({reloc_rva, table, false});
  }
  const std::uint32_t pe = 0x40, optional_size = blueprint.x64 ? 240 : 224;
  std::string image;
  PutLe(image, 0, 'M' | 'Z' << 8, 2);
  PutLe(image, 0x3C, pe, 4);
  PutLe(image, pe, 0x00004550, 4);
  PutLe(image, pe + 4, blueprint.x64 ? 0x8664 : 0x014C, 2);
  PutLe(image, pe + 6, sections.size(), 2);
  PutLe(image, pe + 20, optional_size, 2);
  const std::uint32_t opt = pe + 24;
  PutLe(image, opt, blueprint.x64 ? 0x20B : 0x10B, 2);
  if (blueprint.x64) {
    PutLe(image, opt + 24, blueprint.image_base, 8);
  } else {
    PutLe(image, opt + 28, blueprint.image_base, 4);
  }
  const std::uint32_t directories = blueprint.x64 ? 112 : 96;
  PutLe(image, opt + directories - 4, 16, 4);
  PutLe(image, opt + directories + 5 * 8, reloc_rva, 4);
  PutLe(image, opt + directories + 5 * 8 + 4, reloc_size, 4);
  image.resize(opt + optional_size, '\0');
  const size_t table = image.size();
  std::uint32_t raw = static_cast<std::uint32_t>((table + 40 * sections.size() + 0x1FF) & ~size_t{0x1FF});
  for (size_t i = 0; i < sections.size(); ++i) {
    const PeBlueprintSection& s = sections[i];
    const size_t h = table + 40 * i;
    PutLe(image, h + 8, s.bytes.size(), 4);
    PutLe(image, h + 12, s.rva, 4);
    PutLe(image, h + 16, s.bytes.size(), 4);
    PutLe(image, h + 20, raw, 4);
    PutLe(image, h + 36, s.code ? 0x60000020u : 0x40000040u, 4);
    image.resize(raw, '\0');
    image += s.bytes;
    raw = static_cast<std::uint32_t>((image.size() + 0x1FF) & ~size_t{0x1FF});
  }
  return image;
}

// A build of one image. The code calls f and loads a constant (x86-64:
// RIP-relatively; x86: from its absolute address, named by a relocation);
// the data holds f's address, named by a relocation. A later build, with
// `inserted` bytes of code before f (0x40), has its data 0x1000 higher in
// memory, so every reference changes.
inline std::string PeBuild(bool x64, std::uint32_t inserted) {
  PeBlueprint blueprint;
  blueprint.x64 = x64;
  blueprint.image_base = x64 ? 0x180000000 : 0x10000000;
  const std::uint32_t text_rva = 0x1000, data_rva = inserted == 0 ? 0x3000 : 0x4000, f = 0x100 + inserted;
  const std::uint32_t constant_rva = data_rva + 0x10;
  std::string code(0x200 + inserted, '\x90');
  code[0] = '\xE8';  // call f
  PutLe(code, 1, f - 5, 4);
  code.replace(5, 3, "\x48\x8D\x05");  // lea rax, [rip + constant]; lea eax, [constant]
  PutLe(code, 8, x64 ? constant_rva - (text_rva + 12) : blueprint.image_base + constant_rva, 4);
  code.replace(0x80, inserted, std::string(inserted, '\xCC'));
  code[f] = '\xC3';
  std::string data(0x100, '\x11');
  PutLe(data, 0x20, blueprint.image_base + text_rva + f, x64 ? 8 : 4);
  blueprint.sections = {{text_rva, code, true}, {data_rva, data, false}};
  blueprint.relocated_rvas = {data_rva + 0x20};
  if (!x64) blueprint.relocated_rvas.insert(blueprint.relocated_rvas.begin(), text_rva + 8);
  return MakePeImage(blueprint);
}

// A program of `functions` functions that call one another, with a table of
// their addresses in its data (named by relocations). `grown` of them, spread
// through the code, are longer in a later build by a few bytes each: every
// call across them and every address after them changes.
inline std::string PeProgram(bool x64, std::uint32_t functions, std::uint32_t grown, std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
  std::vector<std::uint32_t> sizes(functions);
  for (std::uint32_t& size : sizes) size = 48 + next() % 200;
  std::uint32_t state_after_sizes = state;
  const std::uint32_t text_rva = 0x1000;
  // Where each function starts in memory, the grown ones longer.
  std::vector<std::uint32_t> starts;
  std::uint32_t at = 0;
  for (std::uint32_t f = 0; f < functions; ++f) {
    starts.push_back(at);
    at += sizes[f] + (grown != 0 && f % (functions / grown) == 0 ? 7 : 0);
  }
  PeBlueprint blueprint;
  blueprint.x64 = x64;
  blueprint.image_base = x64 ? 0x140000000 : 0x400000;
  std::string code;
  state = state_after_sizes;
  for (std::uint32_t f = 0; f < functions; ++f) {
    std::string body(sizes[f], '\0');
    for (char& c : body) c = static_cast<char>(0x40 + next() % 64);  // no opcode the stage reads
    for (std::uint32_t call = 0; call + 5 < sizes[f] - 8; call += 12 + next() % 20) {
      const std::uint32_t callee = next() % functions;
      body[call] = '\xE8';
      PutLe(body, call + 1, starts[callee] - (starts[f] + call + 5), 4);
    }
    code += body;
    if (grown != 0 && f % (functions / grown) == 0) code += std::string(7, '\x90');
  }
  const std::uint32_t data_rva = (text_rva + static_cast<std::uint32_t>(code.size()) + 0xFFF) & ~0xFFFu;
  std::string data;
  for (std::uint32_t f = 0; f < functions; ++f) {
    blueprint.relocated_rvas.push_back(data_rva + static_cast<std::uint32_t>(data.size()));
    PutLe(data, data.size(), blueprint.image_base + text_rva + starts[f], x64 ? 8 : 4);
  }
  blueprint.sections = {{text_rva, code, true}, {data_rva, data, false}};
  return MakePeImage(blueprint);
}

}  // namespace ztx::testing
