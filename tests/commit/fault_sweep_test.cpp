// The fault sweep: every operation of an apply fails, one at a time, once or
// from there on (a disk that went away). The oracle: the apply reports success
// over the new tree, or a failure over the old tree; nothing else stays behind.
// With every later operation failing the old tree cannot always come back: then
// nothing may be lost, the log must say so, and a plain rerun finishes the job.
// The same with a file in use, where Windows is handed the rest for its next
// start, which the sweep then carries out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "commit/apply_driver.h"
#include "commit/deferred.h"
#include "platform/os_posix.h"
#include "tests/support/faulty_os.h"
#include "tests/support/script_fixture.h"
#include "tests/support/sweep_fixture.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::FaultyOs;
using testing::SweepFixture;
using State = SweepFixture::State;

class LogUi : public UiHooks {
 public:
  void LogPutChar(char b) override { log += b; }
  std::string log;
};

struct Counts {
  int runs = 0, old_tree = 0, new_tree = 0, deferred = 0, other = 0;
  void Print(const char* sweep) const {
    std::printf("%s: %d runs, OLD %d, NEW %d, deferred %d, anything else %d\n", sweep, runs, old_tree, new_tree,
                deferred, other);
  }
};

class FaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmp_.path()); }

  // One apply of the fixture's patch through `os`, whose script `real` holds
  // (its making is no operation of the apply).
  MessageId Apply(Os& os, Os& real, std::string* log = nullptr) {
    LogUi ui;
    MessageId r;
    {
      Session session(os, ui);
      FileLayer files(real);
      const std::string script = BuildRecords({{LocationSpec{}, SweepFixture::Patch()}});
      session.script.Attach(files.CreateScratchFile());
      EXPECT_TRUE(files.WriteBytes(session.script.handle(), script.data(), static_cast<std::uint32_t>(script.size())));
      session.requested_target = dir_ / "app";
      r = ApplyPatch(session);
    }
    if (log) *log = ui.log;
    return r;
  }
  // A plain rerun on a healthy system: it must reach the new tree and leave
  // nothing else. Only a staging folder whose mark could be neither removed
  // nor queued for removal (the disk went away while moves were queued) may
  // stay, as it must while its mark stands beside new files.
  void ExpectRerunFinishes(const std::string& what, bool mark_may_stay = false) {
    const bool marked = fs::exists(App() / "PATCH0.TMP" / kWaitingMarkName);
    PosixOs os;
    os.SetDurable(false);
    EXPECT_EQ(Apply(os, os), msg::kOk) << what;
    if (mark_may_stay && marked) fs::remove_all(App() / "PATCH0.TMP");
    EXPECT_TRUE(SweepFixture::IsNewAfterReruns(App())) << what << ":" << SweepFixture::Difference(App());
    EXPECT_TRUE(fs::is_empty(tmp_.path())) << what << ": a scratch file is left";
  }
  // After every operation from some point on failed: nothing is lost, and the
  // files are as they were unless the log says that the rollback could not put
  // them back (message 17 and the line that names the backup folder). What the
  // cleanup could not remove may stay: the next apply clears it.
  void ExpectHonestEnding(MessageId r, const std::string& log, const std::string& what) {
    EXPECT_EQ(SweepFixture::LostOrPartial(App()), "") << what;
    const std::string line = ExpandMessage(text::RollbackFailed(), {});
    const bool told = log.find(line.substr(0, line.find('\xA1'))) != std::string::npos;  // up to the 「 of the name
    if (r == msg::kCannotReachFile && fs::exists(App() / "PATCH0.TMP" / kWaitingMarkName)) {
      return;  // moves stand queued for the next start: nothing to roll back
    }
    if (r == msg::kOk) {
      EXPECT_NE(SweepFixture::StateOf(App()), State::kOld) << what;
      EXPECT_FALSE(told) << what;
      return;
    }
    bool files_as_before = !fs::exists(App() / "data" / "added.txt") && !fs::exists(App() / "newdir" / "deep" / "fresh.dll");
    for (const auto& [name, content] : SweepFixture::Old()) {
      if (content != "<folder>" && (!fs::exists(App() / name) || testing::TempFolder::ReadFile(App() / name) != content)) {
        files_as_before = false;
      }
    }
    EXPECT_EQ(told, !files_as_before) << what;
    if (!files_as_before) {
      EXPECT_EQ(r, msg::kCannotUpdate) << what;
    }
  }
  // The moves Windows would carry out at its next start, in their order.
  void RunNextStart(const PosixOs& recorded) {
    for (const auto& [from, to] : recorded.delayed_moves()) {
      PosixOs os;
      if (to.empty()) {
        os.DeleteFile(from);
      } else {
        os.MoveFile(from, to);
      }
    }
  }
  fs::path App() const { return dir_.path() / "app"; }
  // Operations of a healthy apply; *commit_starts, when given, the first one
  // after the wait for the staged files.
  int Operations(bool file_in_use, int* commit_starts = nullptr) {
    SweepFixture::Reset(App());
    PosixOs real;
    real.SetDurable(false);
    real.RecordNextStartMoves(true);
    FaultyOs counting(real);
    if (file_in_use) LockUtil(counting);
    Apply(counting, real);
    const auto& calls = counting.calls();
    if (commit_starts) {
      *commit_starts = static_cast<int>(std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
                                          return c.rfind("FinishFlushes", 0) == 0;
                                        }) - calls.begin()) + 2;
    }
    return counting.operations();
  }
  // lib\util.dll is in use: it cannot go to the backup folder.
  void LockUtil(FaultyOs& os) {
    const std::string move = "MoveFile " + (dir_ / "app\\lib\\util.dll") + " ";
    os.FailWhen([move](const std::string& call) { return call.rfind(move, 0) == 0; });
  }

  // One apply to a fresh old tree with operation k failing (and, when
  // persistent, every later one); `real` may record the moves for the next
  // start. `what` names the run in the messages of the checks.
  struct Run {
    MessageId r;
    std::string log, call, what;
  };
  Run ApplyFailing(PosixOs& real, int k, bool persistent, bool file_in_use) {
    SweepFixture::Reset(App());
    real.SetDurable(false);
    FaultyOs faulty(real);
    if (file_in_use) LockUtil(faulty);
    if (persistent) {
      faulty.FailFrom(k);
    } else {
      faulty.FailAt(k);
    }
    Run run;
    run.r = Apply(faulty, real, &run.log);
    run.call = faulty.calls()[k - 1];
    run.what = std::string(persistent ? "operations from " : "operation ") + std::to_string(k) + " (" + run.call +
               ") failing, message " + std::to_string(run.r);
    return run;
  }

  testing::TempFolder dir_;
  testing::TempFolder tmp_;
  testing::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
};

TEST_F(FaultSweepTest, EveryOperationFailedOnce) {
  const int operations = Operations(false);
  ASSERT_GT(operations, 100);
  Counts counts;
  for (int k = 1; k <= operations; ++k) {
    PosixOs real;
    const auto [r, log, call, what] = ApplyFailing(real, k, false, false);
    const State state = SweepFixture::StateOf(App());
    ++counts.runs;
    if (r == msg::kOk && state == State::kNew) {
      ++counts.new_tree;
    } else if (r != msg::kOk && state == State::kOld) {
      ++counts.old_tree;
      EXPECT_NE(log.find(MessageText(r, {"", "", ""}).substr(0, 8)), std::string::npos) << what << ": not logged";
    } else {
      ++counts.other;
      ADD_FAILURE() << what << ":" << SweepFixture::Difference(App()) << " " << SweepFixture::LostOrPartial(App());
    }
    EXPECT_TRUE(fs::is_empty(tmp_.path())) << what << ": a scratch file is left";
  }
  counts.Print("every operation failed once");
}

TEST_F(FaultSweepTest, EveryOperationFailingFromThereOn) {
  const int operations = Operations(false);
  Counts counts;
  for (int k = 1; k <= operations; ++k) {
    PosixOs real;
    const auto [r, log, call, what] = ApplyFailing(real, k, true, false);
    ++counts.runs;
    if (r == msg::kOk) {
      ++counts.new_tree;
    } else if (SweepFixture::StateOf(App()) == State::kOld) {
      ++counts.old_tree;
    } else {
      ++counts.other;
    }
    ExpectHonestEnding(r, log, what);
    ExpectRerunFinishes(what);
  }
  counts.Print("every operation failing from there on");
}

// lib\util.dll is in use: app.exe, data\table.dat and data\added.txt are
// committed, the rest is queued for the next start of Windows; and then one
// more operation of the commit, the deferral, the rollback or the cleanup
// fails (those of the staging pass are swept above).
TEST_F(FaultSweepTest, AFileInUseAndOneMoreFailure) {
  int first = 0;
  const int operations = Operations(true, &first);
  ASSERT_GT(operations - first, 100);
  Counts counts;
  for (bool persistent : {false, true}) {
    for (int k = first; k <= operations; ++k) {
      PosixOs real;
      real.RecordNextStartMoves(true);
      const auto [r, log, call, what] = ApplyFailing(real, k, persistent, true);
      ++counts.runs;
      EXPECT_EQ(SweepFixture::LostOrPartial(App()), "") << what;
      const bool waiting = fs::exists(App() / "PATCH0.TMP" / kWaitingMarkName);
      if (r == msg::kFileInUse || r == msg::kRestartDeclined) {
        ++counts.deferred;
        ASSERT_TRUE(waiting) << what << SweepFixture::Difference(App());
        EXPECT_EQ(testing::TempFolder::ReadFile(App() / "PATCH0.TMP" / "lib" / "util.dll"),
                  "util, stored whole, new") << what;
        RunNextStart(real);
        // The new tree, and in the staging folder whatever the moves did not
        // take (what the rerun below must clear). The mark went last, unless
        // its removal could not be queued: then only the mark holds the folder.
        testing::Tree t = testing::Snapshot(App());
        const std::string mark = "PATCH0.TMP/" + std::string(kWaitingMarkName);
        EXPECT_EQ(t.count(mark) == 1, call.find(kWaitingMarkName) != std::string::npos) << what;
        std::erase_if(t, [](const auto& e) { return e.first.rfind("PATCH0.TMP", 0) == 0 || e.first == "docs"; });
        EXPECT_EQ(t, SweepFixture::New()) << what << ": after the next start";
      } else if (!persistent) {
        // Moves that stand queued when a later one could not be: the next
        // start carries them out, the rest stays old until the next apply.
        const bool queued_part = r == msg::kCannotReachFile && waiting;
        if (SweepFixture::StateOf(App()) == State::kOld) {
          ++counts.old_tree;
          EXPECT_NE(r, msg::kOk) << what;
        } else {
          ++counts.other;
          EXPECT_TRUE(queued_part) << what << SweepFixture::Difference(App());
        }
        RunNextStart(real);
      } else {
        ++(SweepFixture::StateOf(App()) == State::kOld ? counts.old_tree : counts.other);
        ExpectHonestEnding(r, log, what);
        RunNextStart(real);
      }
      ExpectRerunFinishes(what, persistent);
    }
  }
  counts.Print("a file in use and one more failure");
}

}  // namespace
}  // namespace ztx
