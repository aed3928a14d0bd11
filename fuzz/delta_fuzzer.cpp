// The delta decoder against the reference decoder of the tests: parameters,
// source and the five streams come from the input (fuzz/delta_input.h). Both
// must accept the same inputs and, where they accept, write the same bytes;
// the decoder never writes more than the size it was given, and its CRC and
// length describe what it wrote.
#include <cstdint>

#include "engine/delta_decoder.h"
#include "fuzz/delta_input.h"
#include "tests/support/reference_decoder.h"

namespace ztx::fuzz {
namespace {

int Run(const std::uint8_t* data, size_t size) {
  const DeltaInput d = ReadDeltaInput(data, size);
  const DeltaOutcome got = RunDeltaInput(d, ApplyDelta);
  const SourceVersion& v = d.version;
  testing::ReferenceParameters p{v.size, v.tail_length_period, v.delta_flags, v.insert_block_size};
  const testing::ReferenceResult expected = testing::ReferenceDecoder(p, d.source, d.streams, d.output_size).Run();
  FUZZ_CHECK(expected.output.size() <= d.output_size);
  FUZZ_CHECK((got.run.result.result == msg::kOk) == expected.accepted);
  if (expected.accepted) {
    FUZZ_CHECK(got.written == expected.output);
    CheckWrittenAsTold(got);
  }
  return 0;
}

}  // namespace
}  // namespace ztx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  return ztx::fuzz::Run(data, size);
}
