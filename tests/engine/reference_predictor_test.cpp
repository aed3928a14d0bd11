#include "engine/reference_predictor.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/cover_decoder.h"
#include "maker/format/cover_writer.h"
#include "tests/support/delta_runner.h"
#include "tests/support/pe_image.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

using testing::MakePeImage;
using testing::PeBlueprint;
using testing::PutLe;

bool Layout(const std::string& file, PeLayout* layout, std::vector<std::uint32_t>* relocations) {
  return ReadPeLayout(ReaderOf(file), static_cast<std::uint32_t>(file.size()), layout, relocations);
}

// Two builds of one image (tests/support/pe_image.h PeBuild) and the covers a
// parse would find between them.
struct Builds {
  std::string old_image, new_image;
  std::vector<Cover> covers;  // what a parse would find: the headers, the code around the insertion, the data
  std::uint32_t old_text = 0, new_text = 0, old_data = 0, new_data = 0;  // file offsets
};

Builds TwoBuilds(bool x64 = true) {
  Builds b;
  b.old_image = testing::PeBuild(x64, 0);
  b.new_image = testing::PeBuild(x64, 0x40);
  PeLayout old_layout, new_layout;
  std::vector<std::uint32_t> relocations;
  EXPECT_TRUE(Layout(b.old_image, &old_layout, &relocations));
  EXPECT_TRUE(Layout(b.new_image, &new_layout, &relocations));
  b.old_text = old_layout.sections[0].offset;
  b.new_text = new_layout.sections[0].offset;
  b.old_data = old_layout.sections[1].offset;
  b.new_data = new_layout.sections[1].offset;
  b.covers = {{0, 0, b.old_text},
              {b.new_text, b.old_text, 0x80},
              {b.new_text + 0xC0, b.old_text + 0x80, 0x180},
              {b.new_data, b.old_data, 0x100}};
  return b;
}

TEST(PeLayoutTest, ReadsSectionsAndRelocations) {
  for (const bool x64 : {true, false}) {
    const Builds b = TwoBuilds(x64);
    PeLayout layout;
    std::vector<std::uint32_t> relocations;
    ASSERT_TRUE(Layout(b.new_image, &layout, &relocations));
    EXPECT_EQ(layout.x64, x64);
    EXPECT_EQ(layout.image_base, x64 ? 0x180000000u : 0x10000000u);
    ASSERT_EQ(layout.sections.size(), 3u);  // code, data, .reloc
    EXPECT_TRUE(layout.sections[0].code);
    EXPECT_FALSE(layout.sections[1].code);
    EXPECT_EQ(layout.sections[1].rva, 0x4000u);
    const std::vector<std::uint32_t> places =
        x64 ? std::vector<std::uint32_t>{b.new_data + 0x20} : std::vector<std::uint32_t>{b.new_text + 8, b.new_data + 0x20};
    EXPECT_EQ(relocations, places);
    std::uint32_t rva = 0, offset = 0;
    bool code = false;
    ASSERT_TRUE(layout.RvaOf(b.new_text + 0x140, &rva));
    EXPECT_EQ(rva, 0x1140u);
    ASSERT_TRUE(layout.OffsetOf(0x4010, &offset, &code));
    EXPECT_EQ(offset, b.new_data + 0x10);
    EXPECT_FALSE(layout.RvaOf(0, &rva));  // the headers lie in no section
  }
}

// Damaged or foreign headers are no layout; a damaged relocation table keeps
// what was read before the damage.
TEST(PeLayoutTest, RefusesWhatIsNoImage) {
  const std::string good = TwoBuilds().old_image;
  const std::uint32_t pe = 0x40, table = pe + 24 + 240;
  const struct {
    const char* what;
    size_t at;
    std::uint64_t value;
    int bytes;
    bool layout;
  } cases[] = {
      {"not MZ", 0, 'X', 1, false},
      {"PE header past the end", 0x3C, 0xFFFFFFF0, 4, false},
      {"no PE signature", pe, 0x00004551, 4, false},
      {"no sections", pe + 6, 0, 2, false},
      {"more sections than the loader takes", pe + 6, 97, 2, false},
      {"a PE32 header in an x86-64 image", pe + 24, 0x10B, 2, false},
      {"an ARM64 image", pe + 4, 0xAA64, 2, false},
      {"a section table past the end", pe + 20, 0xFFF0, 2, false},
      {"a section past the end of the file", table + 20, 0x7FFFFF00, 4, true},
  };
  for (const auto& c : cases) {
    std::string image = good;
    PutLe(image, c.at, c.value, c.bytes);
    PeLayout layout;
    std::vector<std::uint32_t> relocations;
    EXPECT_EQ(Layout(image, &layout, &relocations), c.layout) << c.what;
  }
  PeLayout layout;
  std::vector<std::uint32_t> relocations;
  ASSERT_TRUE(Layout(good, &layout, &relocations));
  const std::uint32_t reloc_offset = layout.sections[2].offset;
  for (const std::uint32_t block_size : {0u, 4u, 0x7FFFFFFFu}) {
    std::string image = good;
    PutLe(image, reloc_offset + 4, block_size, 4);
    ASSERT_TRUE(Layout(image, &layout, &relocations));
    EXPECT_TRUE(relocations.empty()) << block_size;
  }
  std::string foreign = good;  // an entry of another type is no place
  PutLe(foreign, reloc_offset + 8, 3u << 12 | 0x20, 2);
  ASSERT_TRUE(Layout(foreign, &layout, &relocations));
  EXPECT_TRUE(relocations.empty());
}

// Every reference is predicted: no difference is left over the code and the
// data but the section table's, where a plain cover leaves one per reference.
TEST(ReferenceStageTest, PredictsMovedReferences) {
  for (const bool x64 : {true, false}) {
    const Builds b = TwoBuilds(x64);
    const std::unique_ptr<ReferenceStage> stage = ReferenceStageFor(b.old_image, b.new_image, b.covers);
    ASSERT_NE(stage, nullptr);
    std::string predicted(b.old_image.begin() + b.old_text, b.old_image.begin() + b.old_text + 0x80);
    ReferencePredictor::Scan scan = stage->predictor.Start(b.covers[1]);
    stage->predictor.Predict(b.covers[1], scan, 0, reinterpret_cast<std::uint8_t*>(predicted.data()), 0x80,
                             ReaderOf(b.old_image));
    EXPECT_EQ(predicted, b.new_image.substr(b.new_text, 0x80)) << x64;
    std::string data(b.old_image.begin() + b.old_data, b.old_image.begin() + b.old_data + 0x100);
    scan = stage->predictor.Start(b.covers[3]);
    stage->predictor.Predict(b.covers[3], scan, 0, reinterpret_cast<std::uint8_t*>(data.data()), 0x100,
                             ReaderOf(b.old_image));
    EXPECT_EQ(data, b.new_image.substr(b.new_data, 0x100)) << x64;

    const auto plain = WriteCoverStreams(b.old_image, b.new_image, b.covers, kShortestZeroRun);
    const auto with_stage = WriteCoverStreams(b.old_image, b.new_image, b.covers, kShortestZeroRun, stage.get());
    EXPECT_LT(with_stage[kDifferenceBytes].size(), plain[kDifferenceBytes].size());
    EXPECT_EQ(with_stage[kUncoveredBytes], plain[kUncoveredBytes]);
  }
}

// A reference is only taken where its target lies in an anchor: a target
// in a short cover, or in none, leaves the old bytes.
TEST(ReferenceStageTest, TargetsOutsideAnchorsStayAsTheyWere) {
  const Builds b = TwoBuilds();
  std::vector<Cover> covers = b.covers;
  covers[2].length = kAnchorLength - 1;  // f's cover
  const std::unique_ptr<ReferenceStage> stage = ReferenceStageFor(b.old_image, b.new_image, covers);
  ASSERT_NE(stage, nullptr);
  std::string bytes(b.old_image.begin() + b.old_text, b.old_image.begin() + b.old_text + 0x80);
  ReferencePredictor::Scan scan = stage->predictor.Start(covers[1]);
  stage->predictor.Predict(covers[1], scan, 0, reinterpret_cast<std::uint8_t*>(bytes.data()), 0x80,
                           ReaderOf(b.old_image));
  EXPECT_EQ(bytes.substr(1, 4), b.old_image.substr(b.old_text + 1, 4));   // the call: f is not anchored
  EXPECT_EQ(bytes.substr(8, 4), b.new_image.substr(b.new_text + 8, 4));  // the lea's data is
}

// What a cover's scan predicts does not depend on how it is cut into pieces
// (the applier reads covers in pieces of its buffer's size, the maker whole).
TEST(ReferenceStageTest, PiecesPredictAsTheWhole) {
  // References packed close, overlapping one another: calls, jumps, jcc and
  // RIP-relative loads into the code, and relocated addresses.
  PeBlueprint blueprint;
  std::mt19937 random(7);
  std::string code(0x3000, '\x90');
  std::vector<std::uint32_t> relocated;
  for (std::uint32_t at = 3; at + 8 < code.size(); at += 1 + random() % 6) {
    const std::uint32_t target = 0x1000 + random() % 0x3000;
    switch (random() % 5) {
      case 0: code[at - 1] = '\xE8'; break;
      case 1: code.replace(at - 2, 2, "\x0F\x84"); break;
      case 2: code.replace(at - 2, 2, "\x8B\x0D"); break;
      case 3: code.replace(at - 3, 3, "\x0F\x10\x05"); break;
      default:
        PutLe(code, at, blueprint.image_base + target, 8);
        relocated.push_back(0x1000 + at);
        continue;
    }
    PutLe(code, at, target - (0x1000 + at + 4), 4);
  }
  blueprint.sections = {{0x1000, code, true}};
  blueprint.relocated_rvas = relocated;
  const std::string image = MakePeImage(blueprint);
  PeLayout layout;
  std::vector<std::uint32_t> relocations;
  ASSERT_TRUE(Layout(image, &layout, &relocations));
  const std::uint32_t text = layout.sections[0].offset;
  // Two parts of the code swap places in the new file; the second anchor
  // overlaps the first in the old.
  const std::vector<Cover> covers = {{text + 0x1100, text, 0x2000}, {text, text + 0x1F00, 0x1100}};
  const ReferencePredictor predictor(layout, relocations, layout, covers, static_cast<std::uint32_t>(image.size()));
  for (const Cover& c : covers) {
    const std::vector<std::uint8_t> old(image.begin() + c.address, image.begin() + c.address + c.length);
    std::vector<std::uint8_t> whole = old;
    ReferencePredictor::Scan scan = predictor.Start(c);
    predictor.Predict(c, scan, 0, whole.data(), c.length, ReaderOf(image));
    EXPECT_NE(whole, old);
    for (const std::uint32_t largest : {1u, 3u, 7u, 64u, 1000u}) {
      std::vector<std::uint8_t> pieces = old;
      scan = predictor.Start(c);
      for (std::uint32_t done = 0; done < c.length;) {
        const std::uint32_t n = std::min<std::uint32_t>(c.length - done, 1 + random() % largest);
        predictor.Predict(c, scan, done, pieces.data() + done, n, ReaderOf(image));
        done += n;
      }
      EXPECT_EQ(pieces, whole) << largest;
    }
  }
}

// The layout header of docs/patch-format.md's example, and back.
TEST(ReferenceStageTest, LayoutHeaderAsDocumented) {
  PeLayout layout;
  layout.image_base = 0x180000000;
  layout.sections = {{0x400, 0x240, 0x1000, false}, {0x800, 0x100, 0x4000, false}};
  std::string header;
  AppendLayoutHeader(header, layout);
  const std::string documented = "\x80\x80\x80\x80\x08\x01\x02\x80\x08\xC0\x04\x80\x20\x80\x10\x80\x02\x80\x80\x01";
  EXPECT_EQ(header, documented);
  MemorySource in(header);
  PeLayout read;
  ASSERT_TRUE(ReadLayoutHeader(in, &read));
  EXPECT_EQ(read.image_base, layout.image_base);
  ASSERT_EQ(read.sections.size(), 2u);
  EXPECT_EQ(read.sections[1].rva, 0x4000u);
  EXPECT_EQ(in.remaining(), 0u);
}

class ReferenceStageDecodeTest : public ::testing::Test {
 protected:
  // Decodes the step `streams` from the old image, with the stage's flag.
  std::pair<MessageId, std::string> Decode(const std::string& old_image,
                                           const std::array<std::string, kStreamCount>& streams,
                                           std::uint32_t output_size) {
    dir_.Write("source", old_image);
    std::filesystem::remove(dir_.path() / "output");
    ScopedFile in(files_, files_.OpenForRead(dir_ / "source"));
    ScopedFile out(files_, files_.CreateNewFile(dir_ / "output"));
    SourceVersion v;
    v.size = static_cast<std::uint32_t>(old_image.size());
    v.delta_flags = delta_flags::kCoverCoding | delta_flags::kPredictedReferences;
    const testing::StreamRun run =
        testing::RunDelta(files_, in.get(), out.get(), streams, v, output_size, ui_, ApplyCoverDelta);
    in.Reset();
    out.Reset();
    return {run.result.result, dir_.Read("output")};
  }

  std::unique_ptr<Os> os_ = MakeNativeOs();
  FileLayer files_{*os_};
  testing::TempFolder dir_;
  UiHooks ui_;
};

TEST_F(ReferenceStageDecodeTest, RebuildsTheNewImage) {
  for (const bool x64 : {true, false}) {
    const Builds b = TwoBuilds(x64);
    const std::unique_ptr<ReferenceStage> stage = ReferenceStageFor(b.old_image, b.new_image, b.covers);
    const auto streams = WriteCoverStreams(b.old_image, b.new_image, b.covers, kLongZeroRunsOnly, stage.get());
    const auto [result, output] = Decode(b.old_image, streams, static_cast<std::uint32_t>(b.new_image.size()));
    EXPECT_EQ(result, msg::kOk);
    EXPECT_EQ(output, b.new_image) << x64;
  }
}

// The stage's own refusals: each is a damaged patch, never an output.
TEST_F(ReferenceStageDecodeTest, RefusesDamage) {
  const Builds b = TwoBuilds();
  const std::unique_ptr<ReferenceStage> stage = ReferenceStageFor(b.old_image, b.new_image, b.covers);
  const auto streams = WriteCoverStreams(b.old_image, b.new_image, b.covers, kShortestZeroRun, stage.get());
  const auto size = static_cast<std::uint32_t>(b.new_image.size());
  std::string not_an_image = b.old_image;
  not_an_image[0] = 'X';
  EXPECT_EQ(Decode(not_an_image, streams, size).first, msg::kPatchDamaged);
  auto cut = streams;
  cut[kCoverPlacement].resize(3);  // inside the layout
  EXPECT_EQ(Decode(b.old_image, cut, size).first, msg::kPatchDamaged);
  auto too_many = streams;
  too_many[kCoverPlacement] = std::string("\x00\x00\x61", 3) + too_many[kCoverPlacement].substr(3);  // 97 sections
  EXPECT_EQ(Decode(b.old_image, too_many, size).first, msg::kPatchDamaged);
  auto far = streams;  // the first cover's address below 0
  far[kCoverAddresses][0] = 1;
  EXPECT_EQ(Decode(b.old_image, far, size).first, msg::kPatchDamaged);
}

// Neither an image's stage for a file that is none, nor one between an
// x86 and an x86-64 build.
TEST(ReferenceStageTest, OnlyBetweenImagesOfOneKind) {
  const Builds b64 = TwoBuilds(true), b32 = TwoBuilds(false);
  EXPECT_EQ(ReferenceStageFor("plain bytes", b64.new_image, {}), nullptr);
  EXPECT_EQ(ReferenceStageFor(b32.old_image, b64.new_image, {}), nullptr);
  EXPECT_NE(ReferenceStageFor(b32.old_image, b32.new_image, {}), nullptr);
}

}  // namespace
}  // namespace ztx
