// Ctrl-C during `ztx apply`: the first signal asks the apply to stop, which
// then rolls back and cleans up; a second one ends the process at once.
#include "ui/console_ui.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "commit/apply_driver.h"
#include "tests/support/script_fixture.h"
#include "tests/support/sweep_fixture.h"

namespace ztx {
namespace {

using testing::SweepFixture;

// Interrupted while the second file record is staged.
class InterruptedUi : public ConsoleUi {
 public:
  explicit InterruptedUi(std::FILE* out) : ConsoleUi(out, false) {}
  void PumpMessages() override {
    if (++pumps_ == 2) std::raise(SIGINT);
  }

 private:
  int pumps_ = 0;
};

TEST(ConsoleUiTest, CtrlCLeavesTheOldTreeAndNothingElse) {
  testing::TempFolder dir;
  SweepFixture::Reset(dir.path() / "app");
  std::unique_ptr<Os> os = MakeNativeOs();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  MessageId r;
  {
    InterruptedUi ui(out);
    Session session(*os, ui);
    testing::LoadScript(session, BuildRecords({{LocationSpec{}, SweepFixture::Patch()}}));
    session.requested_target = dir / "app";
    CancelOnInterrupt();
    r = ApplyPatch(session);
    EXPECT_TRUE(ui.CancelRequested());
  }
  std::fclose(out);
  std::signal(SIGINT, SIG_DFL);
  EXPECT_EQ(r, msg::kCancelled);
  EXPECT_EQ(testing::Snapshot(dir.path() / "app"), SweepFixture::Old()) << SweepFixture::Difference(dir.path() / "app");
}

#ifndef _WIN32
TEST(ConsoleUiDeathTest, ASecondSignalEndsTheProcess) {
  EXPECT_EXIT(
      {
        CancelOnInterrupt();
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}
#endif

}  // namespace
}  // namespace ztx
