// Writes the seed corpus of every harness with the format writers:
//   fuzz_make_seeds OUTPUT_FOLDER
// makes OUTPUT_FOLDER/<target>/<n> for each target of fuzz/CMakeLists.txt.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "engine/delta_decoder.h"
#include "maker/format/container_writer.h"
#include "maker/format/cover_writer.h"
#include "tests/support/pe_image.h"
#include "maker/format/delta_writer.h"
#include "maker/format/script_writer.h"
#include "platform/os.h"
#include "tests/support/patch_builder.h"

namespace ztx::fuzz {
namespace {

// The root key every seed's registry block and registry location uses; kRegSz is the value type
// given to string values, which carry their own trailing NUL, as "2.0" does below.
constexpr std::uint32_t kHkcu = root_key::kCurrentUser;
constexpr std::uint32_t kRegSz = 1;

const std::string kOldA = "old content of a file, version 1";
const std::string kMidA = "old content of a file, version 1.5";
const std::string kNewA = "new content of a file, version 2!";
// The explicit length keeps the embedded NUL and the bytes after it, where the const char*
// constructor would stop at the NUL.
const std::string kOldB = std::string("binary\0data\xff\x01 of version 1", 27);

// A registry block that starts at the current user's Software\App value Path, opens the Settings
// subkey, and sets a string value and a four-byte value of type 4; several seeds below reuse it.
std::string Registry() {
  return RegistryBlockWriter(kHkcu, "Software\\App", "Path")
      .OpenKey(kHkcu, "Software\\App\\Settings")
      .SetValue("Version", kRegSz, std::string("2.0") + '\0')
      .SetValue("Flags", 4, std::string("\x01\x00\x00\x00", 4))
      .Bytes();
}

// Record scripts: the location block and its groups.
// The file records take the `form` given.
std::vector<std::string> Scripts(RecordForm form) {
  using testing::ChainRecord;
  // Captures `form` so every group built in one call takes the same record form.
  const auto group = [form](std::string backup_folder) { return GroupWriter(std::move(backup_folder), form); };
  std::vector<std::string> out;
  // A file record whose first old version excludes 3 bytes at offset 4, under the exclude-ranges
  // flag.
  FileRecordSpec excluded = ChainRecord("a.txt", {kOldA}, kNewA, file_flags::kExcludeRanges);
  excluded.versions[0].exclude_offset = 4;
  excluded.versions[0].exclude_length = 3;
  // The smallest script: one default location, one group, and one file made from a single old
  // version.
  out.push_back(BuildRecords({{LocationSpec{}, group("BACKUP").File(ChainRecord("a.txt", {kOldA}, kNewA))}}));
  // Every record kind in one group: a two-version file, an optional file, a stored file, a removal
  // and a registry block.
  out.push_back(BuildRecords({{LocationSpec{}, group("BACKUP")
                                                   .File(ChainRecord("a.txt", {kOldA, kMidA}, kNewA))
                                                   .File(ChainRecord("sub\\b.dat", {kOldB}, kNewA,
                                                                     file_flags::kOptionalFile))
                                                   .StoredFile("new\\c.txt", "stored content", 0x5A2B6000)
                                                   .RemoveFile("keep.txt")
                                                   .Registry(Registry())}}));
  out.push_back(BuildRecords({{LocationSpec{}, group("OLD\\V1").File(excluded)}}));
  // A location read from the registry; the records harness stores its app folder under this same
  // key and value.
  LocationSpec registry_path{LocationKind::kRegistryPath, kHkcu, "Software\\App", "Path"};
  // Four locations, each with its own group and backup folder.
  out.push_back(BuildRecords({{LocationSpec{}, group("BACKUP").StoredFile("x.txt", "x")},
                              {LocationSpec{LocationKind::kWindowsFolder}, group("BACKUP").RemoveFile("w.ini")},
                              {LocationSpec{LocationKind::kSystemFolder}, group("BAK").StoredFile("s.dll", "s")},
                              {registry_path, group("BACKUP").Registry(Registry())}}));
  // A group with no records.
  out.push_back(BuildRecords({{LocationSpec{}, group("BACKUP")}}));
  // A registry block cut before its end and followed by one raw byte, so the walk meets the byte
  // where the block should have ended.
  out.push_back(BuildRecords({{LocationSpec{}, group("BACKUP")
                                                   .Registry(RegistryBlockWriter(kHkcu, "Software\\App", "Path")
                                                                 .BytesWithoutEnd())
                                                   .Raw(std::string(1, '\x04'))}}));
  return out;
}

// Lays out a delta harness input: mode, output size, tail period, flags and insert block size,
// then the source and each stream written by WriteDeltaStreams, each behind a u16 length.
std::string DeltaSeed(std::uint8_t mode, const DeltaParameters& p, const std::string& source,
                      const std::vector<DeltaCommand>& commands) {
  const auto streams = WriteDeltaStreams(p, commands);
  FieldWriter w;
  w.U8(mode).U32(p.output_size).U16(p.tail_length_period).U8(p.delta_flags).U8(p.insert_block_size);
  w.U16(static_cast<std::uint32_t>(source.size())).Bytes(source);
  for (const std::string& s : streams) w.U16(static_cast<std::uint32_t>(s.size())).Bytes(s);
  return w.bytes();
}

std::vector<std::string> DeltaSeeds() {
  std::vector<std::string> out;
  const std::string source = "The quick brown fox jumps over the lazy dog. 0123456789";
  // The source is 55 bytes long, so copies at 55 or above reach into the output.
  const auto size = static_cast<std::uint32_t>(source.size());
  using C = DeltaCommand;
  // Copies with tails, inserts plain and added, a filler, an overlapping copy.
  out.push_back(DeltaSeed(0, {size, 80, 2, 0, 16}, source,
                          {C::Copy(10, 0, "ab"), C::Copy(5, 4, "cd"), C::Filler(),
                           C::Insert("inserted bytes, plain and added!", {true, false}),
                           C::Copy(12, size + 2, "ef"), C::Insert("xyz", {true})}));
  // Plain tails, with one 40-byte insert split over five added/plain flags.
  out.push_back(DeltaSeed(0, {size, 300, 1, delta_flags::kPlainTails, 7}, source,
                          {C::Copy(20, 5, "TAIL"), C::Insert(std::string(40, 'q'), {true, false, true, false, true}),
                           C::Copy(200, size, "WXYZ")}));
  // An output of 70000 bytes, which is too large for a u16, made of a copy of the whole source and
  // one long copy from address 0.
  out.push_back(DeltaSeed(0, {size, 70000, 0, delta_flags::kBoundCountsOutput, 255}, source,
                          {C::Copy(static_cast<std::int32_t>(size), 0, ""),
                           C::Copy(69900, static_cast<std::int32_t>(-0), "")}));
  // An empty source and an output made only of inserts.
  out.push_back(DeltaSeed(0, {0, 16, 1, 0, 4}, "", {C::Insert("0123456789abcdef", {true, true, true, true})}));
  // The same single copy under modes 1 and 3.
  out.push_back(DeltaSeed(1, {size, 40, 1, 0, 16}, source, {C::Copy(30, 0, "")}));
  out.push_back(DeltaSeed(3, {size, 40, 1, 0, 16}, source, {C::Copy(30, 0, "")}));
  return out;
}

// Uses the delta input layout, with the output size taken from the target, tail period 0, only the
// cover-coding flag and insert block size 0.
std::string CoverSeed(std::uint8_t mode, const std::string& source, const std::string& target,
                      const std::vector<Cover>& covers) {
  FieldWriter w;
  w.U8(mode).U32(static_cast<std::uint32_t>(target.size())).U16(0).U8(delta_flags::kCoverCoding).U8(0);
  w.U16(static_cast<std::uint32_t>(source.size())).Bytes(source);
  for (const std::string& s : WriteCoverStreams(source, target, covers)) {
    w.U16(static_cast<std::uint32_t>(s.size())).Bytes(s);
  }
  return w.bytes();
}

// Covers of the source with and without differences, uncovered bytes between
// and after them, covers of the output's own past (overlapping what they
// write) and across the border of source and output.
std::vector<std::string> CoverSeeds() {
  const std::string source = "The quick brown fox jumps over the lazy dog. 0123456789";
  const auto size = static_cast<std::uint32_t>(source.size());
  std::vector<std::string> out;
  // Each cover is {output position, source address, length}. Here "The quick brown " matches at 0
  // and " jumps over the lazy dog" at 19. "cat" and "!" stay uncovered.
  out.push_back(CoverSeed(0, source, "The quick brown cat jumps over the lazy dog!", {{0, 0, 16}, {19, 19, 24}}));
  // "dog. 0123456789" is copied to output 5. Address 55+20=75 points into the output's own bytes
  // at 20, so covering 299 bytes from 21 repeats the run of z that it is still writing.
  out.push_back(CoverSeed(0, source, "new: " + source.substr(40) + std::string(300, 'z') + "end",
                          {{5, 40, 15}, {21, size + 20, 299}}));
  // The digits come from source 45 to output 0. Address 55-5=50 starts at the source's last 5
  // bytes and runs on into the output's first 15.
  out.push_back(CoverSeed(0, source, "0123456789" + source.substr(0, 20), {{0, 45, 10}, {10, size - 5, 20}}));
  // An empty source, with a target that has no covers.
  out.push_back(CoverSeed(0, "", "nothing to cover", {}));
  // One whole-prefix cover under modes 1 and 0x43.
  out.push_back(CoverSeed(1, source, source.substr(0, 30), {{0, 0, 30}}));
  out.push_back(CoverSeed(0x43, source, source.substr(0, 30), {{0, 0, 30}}));
  return out;
}

// Small images (tests/support/pe_image.h): the stage's streams between two
// builds, the same with the old build's relocation table damaged, and
// recipes of new files made of the old build's pieces.
std::vector<std::string> ReferenceSeeds() {
  std::vector<std::string> out;
  // Mode 0 leaves bits 5 and 6 clear, so the references harness decodes these streams with the
  // stage's own flags. The header's flags can therefore stay 0. When no stage can be made for the
  // pair, no seed is written.
  const auto stage_seed = [&](const std::string& old_image, const std::string& new_image,
                              const std::vector<Cover>& covers) {
    const std::unique_ptr<ReferenceStage> stage = ReferenceStageFor(old_image, new_image, covers);
    if (!stage) return;
    FieldWriter w;
    w.U8(0).U32(static_cast<std::uint32_t>(new_image.size())).U16(0).U8(0).U8(0);
    w.U16(static_cast<std::uint32_t>(old_image.size())).Bytes(old_image);
    for (const std::string& stream : WriteCoverStreams(old_image, new_image, covers, kShortestZeroRun, stage.get())) {
      w.U16(static_cast<std::uint32_t>(stream.size())).Bytes(stream);
    }
    out.push_back(w.bytes());
  };
  // One x86-64 build pair and one x86 build pair.
  for (const bool x64 : {true, false}) {
    const std::string old_image = testing::PeBuild(x64, 0), new_image = testing::PeBuild(x64, 0x40);
    // Headers, code before and after the inserted bytes, data, each from where the builds put them.
    const std::vector<Cover> covers = {{0, 0, 0x200}, {0x200, 0x200, 0x80}, {0x2C0, 0x280, 0x180}, {0x600, 0x400, 0x100}};
    stage_seed(old_image, new_image, covers);
    PeLayout layout;
    std::vector<std::uint32_t> relocations;
    // Without a readable layout there is no relocation table to damage and no recipe seed for this
    // build.
    if (!ReadPeLayout(ReaderOf(old_image), static_cast<std::uint32_t>(old_image.size()), &layout, &relocations)) continue;
    std::string damaged = old_image;  // the first relocation block's size: the table is the last section
    for (const std::uint32_t size : {0u, 6u, 0xFFFFu}) {
      // Offset 4 of a relocation block is its block-size field. Zero, 6 (below the 8-byte block
      // header) and 0xFFFF each replace the same four bytes, so one damage never adds to another.
      testing::PutLe(damaged, layout.sections.back().offset + 4, size, 4);
      stage_seed(damaged, new_image, covers);
    }
    FieldWriter recipe;  // the headers whole, then pieces of code and data out of order
    // Stream 0 of the round-trip mode. Each entry is a u16 address, a u16 length and a u8 count of
    // between bytes. The sizes give 0x200+0x180+0x80+0x100 copied bytes plus 4 between, 0x504 in
    // all.
    recipe.U16(0).U16(0x200).U8(0).U16(0x280).U16(0x180).U8(3).U16(0x200).U16(0x80).U8(0).U16(0x400).U16(0x100).U8(1);
    FieldWriter w;
    // Mode 0x20 sets bit 5, so the harness builds a new file from the recipe and round-trips it.
    w.U8(0x20).U32(0).U16(0).U8(0).U8(0).U16(static_cast<std::uint32_t>(old_image.size())).Bytes(old_image);
    w.U16(static_cast<std::uint32_t>(recipe.bytes().size())).Bytes(recipe.bytes());
    // Stream 1 holds the between bytes. Stream 2 holds changes as a u16 place and a u8 addend; the
    // harness takes the place modulo the output size, so 0x620 lands at 0x620 % 0x504 = 0x11C.
    w.U16(4).Bytes("\xCC\xCC\x90\x90").U16(6).Bytes(FieldWriter().U16(0x201).U8(1).U16(0x620).U8(0x40).bytes());
    // Two more streams, left empty.
    w.U16(0).U16(0);
    out.push_back(w.bytes());
  }
  return out;
}

std::vector<std::string> NameSeeds() {
  std::vector<std::string> names = {
      "a.txt", "sub\\b.dat", "a\\.\\b\\..\\c", "..\\x", "a\\..\\..\\x", "C:\\x", "C:x", "\\\\server\\share\\x",
      "\\x", "/x", "CON", "nul.txt", "a\\COM1\\b", "a.", "a ", "..", ".", "PATCH0.TMP", "patch12.tmp\\x",
      "BACKUP", "\xB3\\\\x.txt", "\xA5\\\xBB\\\\y", "\x81\\..\\x", "a\\\\b", "a/b", "\\\\?\\C:\\x", "a*b"};
  std::vector<std::string> out;
  // Each name is behind a zero mode byte.
  for (const std::string& n : names) out.push_back(std::string(1, '\0') + n);
  const std::string content = "some file content for the checksum, long enough to cut";
  for (std::uint8_t mode : {0x80, 0x81, 0x83, 0x87}) {
    for (std::uint32_t offset : {0u, 4u, 50u, 0xFFFFFFF0u}) {
      // Offsets run from 0 to near the top of the u32 range, with length 8 for every offset except
      // 0.
      out.push_back(FieldWriter().U8(mode).U32(offset).U32(offset ? 8 : 0).Bytes(content).bytes());
    }
  }
  return out;
}

std::map<std::string, std::vector<std::string>> AllSeeds() {
  std::map<std::string, std::vector<std::string>> seeds;
  // These records feed the container and extract seeds as well as the records and apply seeds.
  const std::vector<std::string> scripts = Scripts(RecordForm::kFormat);
  for (const std::string& records : scripts) {
    // Each script is wrapped in all three body kinds.
    for (BodyKind kind : {BodyKind::kStored, BodyKind::kDeflate, BodyKind::kLzma}) {
      ContainerContent c{"skipped", "a description\nsecond line", records, kind};
      const auto data = BuildPatchData(c);
      seeds["container"].emplace_back(data.begin(), data.end());
      const std::string script = BuildScript(c);
      const auto body = kind == BodyKind::kStored ? std::vector<std::uint8_t>(script.begin(), script.end())
                                                  : CompressBody(script, kind);
      // An extract seed is the body kind as one byte, followed by the body alone: the script as it
      // stands when stored, compressed otherwise.
      seeds["extract"].push_back(std::string(1, static_cast<char>(kind)) + std::string(body.begin(), body.end()));
    }
    seeds["records"].push_back(records);
    seeds["apply"].push_back(records);
  }
  // The records and apply targets read ztx's own codings from an input of
  // odd size: the compact records padded to one.
  for (RecordForm form : {RecordForm::kCompact, RecordForm::kStreamed}) {
    for (std::string records : Scripts(form)) {
      // The records harness reads an odd-sized input with ztx's own codings, so an even script is
      // padded by one byte to reach them.
      if (records.size() % 2 == 0) records += '\0';
      seeds["records"].push_back(records);
      seeds["apply"].push_back(records);
    }
  }
  // A container with no description and no records.
  const auto empty = BuildPatchData(ContainerContent{"", "", std::string(), BodyKind::kLzma});
  seeds["container"].emplace_back(empty.begin(), empty.end());
  seeds["delta"] = DeltaSeeds();
  seeds["cover"] = CoverSeeds();
  seeds["references"] = ReferenceSeeds();
  seeds["names"] = NameSeeds();
  const std::string block = Registry();
  seeds["registry"] = {
      FieldWriter().U8(0).U16(0).Bytes(block).bytes(),
      FieldWriter().U8(1).U16(20).Bytes(block).bytes(),
      FieldWriter().U8(0).U16(0).Bytes(RegistryBlockWriter(kHkcu, "Software\\App", "Path")
                                             .Raw("\x07\x09")
                                             .SetValue("Early", kRegSz, "x")
                                             .OpenKey(root_key::kLocalMachine, "Software\\Other")
                                             .SetValue("Big", 3, std::string(1001, 'b'))
                                             .Bytes()).bytes(),
      FieldWriter().U8(0).U16(0).Bytes(RegistryBlockWriter(kHkcu, "Software\\Empty", "Path").Bytes()).bytes(),
  };
  return seeds;
}

}  // namespace
}  // namespace ztx::fuzz

int main(int argc, char** argv) {
  // Exactly one argument is taken: the output folder.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUTPUT_FOLDER\n");
    return 1;
  }
  namespace fs = std::filesystem;
  for (const auto& [target, seeds] : ztx::fuzz::AllSeeds()) {
    const fs::path folder = fs::path(argv[1]) / target;
    // The folder is cleared first so that seeds from an earlier run with more seeds do not stay
    // behind.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Files are named seed0, seed1, and so on, in the order of the target's vector.
    for (size_t i = 0; i < seeds.size(); ++i) ztx::fuzz::WriteFile(folder / ("seed" + std::to_string(i)), seeds[i]);
  }
  return 0;
}
