// Ctrl-C during `ztx apply` sets the console's cancel request (the interrupt
// watcher of platform/interrupt_cleanup.h does that); the apply then stops as
// after the window's cancel: rolled back and cleaned up, ending with 13.
#include "ui/console_ui.h"

#include <gtest/gtest.h>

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
    if (++pumps_ == 2) cancel_request() = true;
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
    EXPECT_FALSE(ui.CancelRequested());
    Session session(*os, ui);
    testing::LoadScript(session, BuildRecords({{LocationSpec{}, SweepFixture::Patch()}}));
    session.requested_target = dir / "app";
    r = ApplyPatch(session);
  }
  std::fclose(out);
  EXPECT_EQ(r, msg::kCancelled);
  EXPECT_EQ(testing::Snapshot(dir.path() / "app"), SweepFixture::Old()) << SweepFixture::Difference(dir.path() / "app");
}

}  // namespace
}  // namespace ztx
