// The reference stage of the cover coding (engine/reference_predictor.h), two
// ways, on a source that is mostly a Windows image (the seeds are small x86
// and x86-64 images with relocation tables):
//   - mode bit 5 clear: the input's streams decoded with the stage's flags
//     (or, with mode bit 6, the input's own). Damaged or hostile streams and
//     images end in a message; the decoder never writes more than the size it
//     was given, and where it succeeds it wrote exactly that size.
//   - mode bit 5 set: a new file made of covers of the source, bytes between
//     them and changed bytes, all as stream 0-2's bytes say; the maker's
//     streams for it with the stage must decode to it exactly, whatever the
//     image's headers hold.
#include <cstdint>

#include "engine/cover_decoder.h"
#include "fuzz/delta_input.h"
#include "maker/format/cover_writer.h"

namespace ztx::fuzz {
namespace {

constexpr std::uint8_t kStageFlags = delta_flags::kCoverCoding | delta_flags::kPredictedReferences;

// The new file and its covers as the recipe (stream 0: per cover, u16
// address, u16 length, u8 bytes before it), the bytes between (stream 1) and
// the changes (stream 2: u16 place, u8 added) say.
void MakeNew(const DeltaInput& d, std::string* made, std::vector<Cover>* covers) {
  const std::string& old = d.source;
  Cursor recipe(reinterpret_cast<const std::uint8_t*>(d.streams[0].data()), d.streams[0].size());
  const std::string& between = d.streams[1];
  size_t next_between = 0;
  while (recipe.left() >= 5 && covers->size() < 256) {
    const std::uint32_t address = recipe.U16() % old.size(), length = 1 + recipe.U16() % 1024;
    const std::uint32_t before = recipe.U8() % 8;
    for (std::uint32_t i = 0; i < before && !between.empty(); ++i) *made += between[next_between++ % between.size()];
    const std::uint32_t taken = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(old.size()) - address);
    covers->push_back({static_cast<std::uint32_t>(made->size()), address, taken});
    made->append(old, address, taken);
  }
  Cursor changes(reinterpret_cast<const std::uint8_t*>(d.streams[2].data()), d.streams[2].size());
  while (changes.left() >= 3 && !made->empty()) {
    const size_t at = changes.U16() % made->size();
    (*made)[at] = static_cast<char>((*made)[at] + changes.U8());
  }
}

void RoundTrip(DeltaInput d) {
  if (d.source.empty()) return;
  std::string made;
  std::vector<Cover> covers;
  MakeNew(d, &made, &covers);
  const std::unique_ptr<ReferenceStage> stage = ReferenceStageFor(d.source, made, covers);
  if (!stage) return;
  d.streams = WriteCoverStreams(d.source, made, covers, (d.mode & 0x10) ? kLongZeroRunsOnly : kShortestZeroRun,
                                stage.get());
  d.version = SourceVersion{};
  d.version.size = static_cast<std::uint32_t>(d.source.size());
  d.version.delta_flags = kStageFlags;
  for (int i = 0; i < kStreamCount; ++i) d.version.stream_lengths[i] = static_cast<std::uint32_t>(d.streams[i].size());
  d.output_size = static_cast<std::uint32_t>(made.size());
  const DeltaOutcome got = RunDeltaInput(d, ApplyCoverDelta);
  FUZZ_CHECK(got.run.result.result == msg::kOk);
  FUZZ_CHECK(got.written == made);
}

int Run(const std::uint8_t* data, size_t size) {
  DeltaInput d = ReadDeltaInput(data, size);
  if (d.mode & 0x20) {
    RoundTrip(std::move(d));
    return 0;
  }
  if (!(d.mode & 0x40)) {
    d.version.tail_length_period = 0;
    d.version.delta_flags = kStageFlags;
    d.version.insert_block_size = 0;
  }
  const DeltaOutcome got = RunDeltaInput(d, ApplyCoverDelta);
  if (got.run.result.result == msg::kOk) {
    FUZZ_CHECK(got.written.size() == d.output_size);
    CheckWrittenAsTold(got);
  }
  return 0;
}

}  // namespace
}  // namespace ztx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  return ztx::fuzz::Run(data, size);
}
