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

// What the console prints for a message: its number in front of its text
// (behind the line break it starts with), none for progress lines.
TEST(ConsoleUiTest, MessagesCarryTheirNumbers) {
  struct Case {
    MessageId id;
    const char* starts;  // the printed text starts so, in UTF-8
  };
  const Case cases[] = {
      {msg::kRequiredFileError, "message 33: 錯誤! 無法建立更新檔案"},
      {msg::kDiskFull, "\nmessage 38: 錯誤! 怎麼回事？"},  // after its leading line break
      {msg::kInstallPathMissing, "message 40: 搜尋目標軟體的"},
      {msg::kOptionalFileWarning, "message 32: 警告!"},
      {msg::kWorkingOnFile, "目前正在做"},
      {msg::kDone, "完畢"},
      {msg::kAlreadyUpdated, "(檔案早就已經更新了)"},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      ConsoleUi ui(out, false);
      LogMessage(c.id, MessageNames{"p.exe", "app.exe", "."}, ui);
    }
    std::rewind(out);
    std::string printed;
    for (int ch; (ch = std::fgetc(out)) != EOF;) printed += static_cast<char>(ch);
    std::fclose(out);
    // The log wraps long lines at 78 bytes: only a leading line break is the message's own.
    for (size_t at = 1; (at = printed.find('\n', at)) != std::string::npos;) printed.erase(at, 1);
    EXPECT_EQ(printed.rfind(c.starts, 0), 0u) << c.id << ": " << printed;
  }
}

}  // namespace
}  // namespace ztx
