// The old bytes read ahead for a step's short covers, or the whole of a small
// file: what the plan hands out is always the file's bytes, it answers only
// for what it planned, it keeps to its budget by leaving the longer covers
// out, and a read that fails leaves its stretch to the usual reads.
#include "engine/source_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/faulty_os.h"
#include "tests/support/byte_pattern.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

class SourcePlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Larger than a file the plan holds whole.
    bytes_ = testing::BytePattern(SourcePlan::kWholeFile + 300 * 1024);
    dir_.Write("old", bytes_);
    file_ = files_.OpenForRead(dir_ / "old");
    ASSERT_NE(file_, kNullHandle);
  }
  void TearDown() override { files_.Close(file_); }

  // What the plan hands out for [at, at + n), or "none".
  std::string Read(const SourcePlan& plan, std::int64_t at, std::uint32_t n) {
    std::string out(n, '\0');
    return plan.Read(at, n, reinterpret_cast<std::uint8_t*>(out.data())) ? out : "none";
  }
  std::string Old(std::int64_t at, std::uint32_t n) { return bytes_.substr(static_cast<size_t>(at), n); }

  std::unique_ptr<Os> os_ = MakeNativeOs();
  testing::FaultyOs faulty_{*os_};
  FileLayer files_{faulty_};
  testing::TempFolder dir_;
  std::string bytes_;
  FileHandle file_ = kNullHandle;
};

// Short covers all over the file, with the bytes the reference stage looks
// at on either side (cut at the file's ends); a long cover, one past the end
// of what exists, and the gaps between stretches are not the plan's.
TEST_F(SourcePlanTest, HandsOutTheFileBytesOfTheShortCoversOnly) {
  const auto size = static_cast<std::uint32_t>(bytes_.size());
  std::vector<CoverSpan> covers = {{0, 0, 20},        {20, 200 * 1024, 8},  {28, 5000, 100},
                                   {128, 5050, 100},  {228, 90000, 4096},   {4324, size - 30, 30},
                                   {4354, size, 16},  {4370, 150000, 50}};
  SourcePlan plan(files_, file_, size);
  plan.Load(covers);
  EXPECT_EQ(Read(plan, 0, 28), Old(0, 28));                            // from the file's start
  EXPECT_EQ(Read(plan, 200 * 1024 - 3, 19), Old(200 * 1024 - 3, 19));  // 3 before, 8 after
  EXPECT_EQ(Read(plan, 4997, 161), Old(4997, 161));                    // two covers, one stretch
  EXPECT_EQ(Read(plan, size - 33, 33), Old(size - 33, 33));            // to the file's end
  EXPECT_EQ(Read(plan, 150010, 10), Old(150010, 10));
  EXPECT_EQ(Read(plan, 90000, 16), "none");                // longer than the plan takes
  EXPECT_EQ(Read(plan, 200 * 1024 - 3, 20), "none");       // past its stretch
  EXPECT_EQ(Read(plan, 100000, 1), "none");                // between stretches
  EXPECT_EQ(Read(plan, size, 1), "none");                  // the output's past
  EXPECT_EQ(Read(plan, -1, 2), "none");
}

// Counted with their margins, covers of 10 bytes fit and 9 000 covers of 240
// do not: the plan takes the shortest lengths that fit and no longer one.
TEST_F(SourcePlanTest, TakesTheShortestCoversThatFitItsBudget) {
  std::vector<CoverSpan> covers;
  for (std::uint32_t i = 0; i < 9000; ++i) covers.push_back({i * 240, (i * 977) % 250000, 240});
  for (std::uint32_t i = 0; i < 100; ++i) covers.push_back({9000 * 240 + i * 10, i * 2500, 10});
  ASSERT_GT(9000 * (240 + 11), SourcePlan::kMaxBytes);
  SourcePlan plan(files_, file_, bytes_.size());
  plan.Load(covers);
  EXPECT_EQ(Read(plan, 2500 * 7, 10), Old(2500 * 7, 10));
  EXPECT_EQ(Read(plan, 977, 240), "none");
}

// The first read of the plan fails: the stretch it was for is left out, the
// other stretch is read and handed out.
TEST_F(SourcePlanTest, LeavesOutAStretchWhoseReadFailed) {
  int reads = 0;
  faulty_.FailWhen([&](const std::string& call) { return call == "Read" && ++reads == 1; });
  const std::vector<CoverSpan> covers = {{0, 1000, 50}, {50, 250000, 50}};
  SourcePlan plan(files_, file_, bytes_.size());
  plan.Load(covers);
  EXPECT_EQ(Read(plan, 1000, 50), "none");
  EXPECT_EQ(Read(plan, 250000, 50), Old(250000, 50));
}

// A file the plan holds whole answers every read inside it, a long cover's
// and a gap's too; when its one read fails, it answers none.
TEST_F(SourcePlanTest, HoldsASmallFileWhole) {
  const std::string small = bytes_.substr(0, 100 * 1024);
  dir_.Write("small", small);
  for (bool fail : {false, true}) {
    faulty_.FailWhen([&](const std::string& call) { return fail && call == "Read"; });
    const FileHandle file = files_.OpenForRead(dir_ / "small");
    ASSERT_NE(file, kNullHandle);
    SourcePlan plan(files_, file, small.size());
    plan.Load({{0, 5000, 8}, {8, 20000, 4096}});
    EXPECT_EQ(Read(plan, 20000, 4096), fail ? "none" : small.substr(20000, 4096));
    EXPECT_EQ(Read(plan, 60000, 300), fail ? "none" : small.substr(60000, 300));
    EXPECT_EQ(Read(plan, small.size() - 1, 2), "none");  // past its end
    files_.Close(file);
  }
}

}  // namespace
}  // namespace ztx
