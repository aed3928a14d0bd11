// The process is killed at any operation of an apply: nothing is lost, no
// target holds a partial file, no scratch file outlives the process, and a
// plain rerun reaches the new tree and leaves nothing else behind (no staging
// folder of the killed run).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "commit/apply_driver.h"
#include "platform/os_posix.h"
#include "tests/support/faulty_os.h"
#include "tests/support/script_fixture.h"
#include "tests/support/sweep_fixture.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::SweepFixture;
using State = SweepFixture::State;

class CrashRecoveryTest : public ::testing::Test {
 protected:
  MessageId Apply(Os& os) {
    UiHooks no_window;
    Session session(os, no_window);
    testing::LoadScript(session, BuildRecords({{LocationSpec{}, SweepFixture::Patch()}}));
    session.requested_target = dir_ / "app";
    return ApplyPatch(session);
  }
  // Runs an apply in a child process that dies at operation k, as a killed
  // process does: no destructor runs, no handle is closed by the program.
  // False when the apply ended before operation k.
  bool ApplyKilledAt(int k) {
    const pid_t child = fork();
    if (child == 0) {
      PosixOs real;
      real.SetDurable(false);
      testing::FaultyOs dying(real);
      int count = 0;
      dying.Before([&count, k](const std::string&) { return ++count == k; }, [] { _exit(0); });
      Apply(dying);
      _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  fs::path App() const { return dir_.path() / "app"; }

  testing::TempFolder dir_;
  testing::TempFolder tmp_;
  testing::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
};

TEST_F(CrashRecoveryTest, AKillAnywhereLosesNothingAndARerunFinishes) {
  SweepFixture::Reset(App());
  PosixOs counting_real;
  testing::FaultyOs counting(counting_real);
  ASSERT_EQ(Apply(counting), msg::kOk);
  const int operations = counting.operations();
  ASSERT_GT(operations, 100);

  int old_tree = 0, new_tree = 0, between = 0, finished = 0;
  for (int k = 1; k <= operations; ++k) {
    SweepFixture::Reset(App());
    ASSERT_TRUE(ApplyKilledAt(k)) << "the apply ended before operation " << k;
    const std::string what = "killed at operation " + std::to_string(k) + " (" + counting.calls()[k - 1] + ")";
    EXPECT_EQ(SweepFixture::LostOrPartial(App()), "") << what;
    EXPECT_TRUE(fs::is_empty(tmp_.path())) << what << ": a scratch file outlived the process";
    switch (SweepFixture::StateOf(App())) {
      case State::kOld: ++old_tree; break;
      case State::kNew: ++new_tree; break;
      case State::kOther: ++between; break;
    }

    PosixOs os;
    os.SetDurable(false);
    ASSERT_EQ(Apply(os), msg::kOk) << "the rerun after " << what;
    const bool done = testing::Snapshot(App()) == SweepFixture::New();
    EXPECT_TRUE(done) << "the rerun after " << what << ":" << SweepFixture::Difference(App());
    finished += done;
    EXPECT_TRUE(fs::is_empty(tmp_.path())) << what;
  }
  std::printf("%d kills: after the kill OLD %d, NEW %d, between %d; after a rerun NEW %d, anything else %d\n",
              operations, old_tree, new_tree, between, finished, operations - finished);
}

}  // namespace
}  // namespace ztx
