// The cover coding's decoder against a second implementation
// (tests/support/cover_reference.h): parameters, source and the five streams
// come from the input (fuzz/delta_input.h), with mode bit 6 keeping the
// input's DeltaFlags, TailLengthPeriod and InsertBlockSize (else they are the
// coding's own: 0x80, 0, 0). Both must accept the same inputs and, where they
// accept, write the same bytes, the whole size asked for; the decoder never
// writes more than that size, and its CRC and length describe what it wrote.
#include <cstdint>

#include "engine/cover_decoder.h"
#include "fuzz/delta_input.h"
#include "tests/support/cover_reference.h"

namespace ztx::fuzz {
namespace {

int Run(const std::uint8_t* data, size_t size) {
  DeltaInput d = ReadDeltaInput(data, size);
  if (!(d.mode & 0x40)) {
    d.version.tail_length_period = 0;
    d.version.delta_flags = delta_flags::kCoverCoding;
    d.version.insert_block_size = 0;
  }
  const DeltaOutcome got = RunDeltaInput(d, ApplyCoverDelta);
  const testing::CoverReferenceResult expected =
      testing::CoverReference(d.version, d.source, d.streams, d.output_size).Run();
  FUZZ_CHECK((got.run.result.result == msg::kOk) == expected.accepted);
  if (expected.accepted) {
    FUZZ_CHECK(got.written == expected.output);
    FUZZ_CHECK(got.written.size() == d.output_size);
    CheckWrittenAsTold(got);
    FUZZ_CHECK(got.run.left == (std::array<std::uint32_t, kStreamCount>{}));
  }
  return 0;
}

}  // namespace
}  // namespace ztx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  return ztx::fuzz::Run(data, size);
}
