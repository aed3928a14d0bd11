// How an apply ends when the system cannot answer, when the rollback itself
// fails, when nothing will carry out moves at a next start, and what a new
// apply does with the staging folders an earlier one left. On the sweep tree
// (tests/support/sweep_fixture.h) and the POSIX stand-in.
#include <gtest/gtest.h>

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
using testing::Tree;

class LogUi : public UiHooks {
 public:
  void LogPutChar(char b) override { log += b; }
  std::string log;
};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class ApplyRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_.SetDurable(false);
    SweepFixture::Reset(App());
  }
  MessageId Apply(Os& os, const GroupWriter& group = SweepFixture::Patch()) {
    ui_.log.clear();
    Session session(os, ui_);
    testing::LoadScript(session, BuildRecords({{LocationSpec{}, group}}));
    session.requested_target = dir_ / "app";
    return ApplyPatch(session);
  }
  // Fails every call that starts with one of the texts (paths below the app folder).
  void FailCalls(FaultyOs& os, std::vector<std::string> calls) {
    for (std::string& c : calls) {
      const size_t blank = c.find(' ');
      c = c.substr(0, blank + 1) + (dir_ / ("app\\" + c.substr(blank + 1)));
    }
    os.FailWhen([calls](const std::string& call) {
      for (const std::string& c : calls) {
        if (StartsWith(call, c)) return true;
      }
      return false;
    });
  }
  fs::path App() const { return dir_.path() / "app"; }
  Tree Now() const { return testing::Snapshot(App()); }
  bool Logged(MessageId id) const { return ui_.log.find(MessageText(id, {"", "", dir_ / "app"})) != std::string::npos; }

  PosixOs os_;
  LogUi ui_;
  testing::TempFolder dir_;
};

// "Is it there?" answered with neither yes nor no: the step fails, the apply
// rolls back and says so; it never takes the file for absent and reports
// success over the old file.
TEST_F(ApplyRecoveryTest, ANameTheSystemCannotTellAboutFailsTheApply) {
  struct Case {
    const char* name;
    std::string failing_query;
  };
  const Case cases[] = {
      {"an old file to replace", "GetAttributes lib\\util.dll"},
      {"its older copy in the backup folder", "GetAttributes BACKUP\\lib\\util.dll"},
      {"a file to remove", "GetAttributes docs\\only.txt"},
  };
  for (const Case& c : cases) {
    SweepFixture::Reset(App());
    FaultyOs faulty(os_);
    FailCalls(faulty, {c.failing_query});
    EXPECT_EQ(Apply(faulty), msg::kCannotReachFile) << c.name;
    EXPECT_TRUE(Logged(msg::kCannotReachFile)) << c.name;
    EXPECT_EQ(Now(), SweepFixture::Old()) << c.name << ":" << SweepFixture::Difference(App());
  }
}

// A staged file that the system will not show or open just now (a scanner
// holds it) is still the new file the staging pass left: it is moved in.
TEST_F(ApplyRecoveryTest, TheCommitGoesByWhatTheStagingPassLeft) {
  FaultyOs faulty(os_);
  const std::string staged = dir_ / "app\\PATCH0.TMP\\lib\\util.dll";
  bool committing = false;
  faulty.Before([&](const std::string& call) { return StartsWith(call, "FinishFlushes"); }, [&] { committing = true; });
  faulty.FailWhen([&](const std::string& call) {
    return committing && (call == "GetAttributes " + staged || call == "Open " + staged);
  });
  EXPECT_EQ(Apply(faulty), msg::kOk);
  EXPECT_EQ(Now(), SweepFixture::New());

  // One that is gone when its turn comes is no success either.
  SweepFixture::Reset(App());
  FaultyOs vanishing(os_);
  vanishing.Before([&](const std::string& call) { return StartsWith(call, "FinishFlushes"); },
                   [&] { fs::remove(App() / "PATCH0.TMP" / "lib" / "util.dll"); });
  EXPECT_EQ(Apply(vanishing), msg::kBadStructure);
  EXPECT_EQ(Now(), SweepFixture::Old()) << SweepFixture::Difference(App());
}

// A failure after the commit made newdir\deep and emptied docs: the rollback
// puts docs\only.txt back into its folder and removes the folders it made.
TEST_F(ApplyRecoveryTest, RollbackUndoesTheFoldersToo) {
  GroupWriter group = SweepFixture::Patch();
  group.Registry(RegistryBlockWriter(root_key::kCurrentUser, "Software\\Missing", "Path").Bytes());
  EXPECT_EQ(Apply(os_, group), msg::kInstallPathMissing);
  EXPECT_EQ(Now(), SweepFixture::Old()) << SweepFixture::Difference(App());
}

// After success the folders that removals emptied are gone; one that holds a
// file of the user stays.
TEST_F(ApplyRecoveryTest, RemovalsPruneOnlyEmptiedFolders) {
  std::ofstream(App() / "docs" / "mine.txt") << "the user's";
  EXPECT_EQ(Apply(os_), msg::kOk);
  EXPECT_EQ(testing::TempFolder::ReadFile(App() / "docs" / "mine.txt"), "the user's");
  Tree expected = SweepFixture::New();
  expected["docs"] = "<folder>";
  expected["docs/mine.txt"] = "the user's";
  EXPECT_EQ(Now(), expected);
}

// The disk goes away under the rollback: the old files that could not come
// back are in the backup folder, and the log says so; the apply ends with 17.
TEST_F(ApplyRecoveryTest, ARollbackThatCannotPutEverythingBackSaysSo) {
  GroupWriter group = SweepFixture::Patch();
  group.Registry(RegistryBlockWriter(root_key::kCurrentUser, "Software\\Missing", "Path").Bytes());
  FaultyOs faulty(os_);
  FailCalls(faulty, {"MoveFile BACKUP\\"});
  EXPECT_EQ(Apply(faulty, group), msg::kCannotUpdate);
  const std::string target = dir_ / "app";
  const MessageNames names{"", "", target};
  EXPECT_EQ(ui_.log.substr(ui_.log.find(MessageText(msg::kInstallPathMissing, names))),
            MessageText(msg::kInstallPathMissing, names) + MessageText(msg::kCannotUpdate, names) +
                ExpandMessage(text::RollbackFailed(), {"", "BACKUP", target}));
  EXPECT_EQ(SweepFixture::LostOrPartial(App()), "");
  EXPECT_EQ(testing::TempFolder::ReadFile(App() / "BACKUP" / "app.exe"), SweepFixture::kAppV1);
}

// On a system without a next start of Windows a file in use cannot be left
// for a restart: the apply rolls back and ends with 8 (close the programs and
// apply again), not with 10.
TEST_F(ApplyRecoveryTest, AFileInUseWithoutANextStartRollsBack) {
  FaultyOs faulty(os_);
  FailCalls(faulty, {"MoveFile lib\\util.dll "});
  EXPECT_EQ(Apply(faulty), msg::kCannotReachFile);
  EXPECT_TRUE(Logged(msg::kCannotReachFile));
  EXPECT_EQ(Now(), SweepFixture::Old()) << SweepFixture::Difference(App());
  EXPECT_TRUE(os_.delayed_moves().empty());
}

// Windows takes the first moves and then refuses one: those it took happen at
// the next start, the old file whose new one could not be queued comes back at
// the same start, and the apply ends with 8 instead of promising the rest.
TEST_F(ApplyRecoveryTest, MovesQueuedBeforeOneIsRefusedStand) {
  os_.RecordNextStartMoves(true);
  FaultyOs faulty(os_);
  FailCalls(faulty, {"MoveFile lib\\util.dll ", "DelayedMove PATCH0.TMP\\newdir"});
  EXPECT_EQ(Apply(faulty), msg::kCannotReachFile);
  const std::string app = dir_ / "app";
  using Moves = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(os_.delayed_moves(), (Moves{{app + "\\lib\\util.dll", app + "\\BACKUP\\lib\\util.dll"},
                                        {app + "\\PATCH0.TMP\\lib\\util.dll", app + "\\lib\\util.dll"},
                                        {app + "\\PATCH0.TMP\\" + kWaitingMarkName, ""},
                                        {app + "\\PATCH0.TMP\\lib", ""},
                                        {app + "\\PATCH0.TMP", ""}}))
      << "the folders the moves empty go behind them";
  EXPECT_TRUE(fs::exists(App() / "PATCH0.TMP" / "newdir" / "deep" / "fresh.dll")) << "no rollback, no cleanup";

  // An old file whose new one cannot be queued goes aside and comes back.
  SweepFixture::Reset(App());
  PosixOs recording;
  recording.RecordNextStartMoves(true);
  FaultyOs refusing(recording);
  FailCalls(refusing, {"MoveFile lib\\util.dll ", "DelayedMove PATCH0.TMP\\lib\\util.dll"});
  EXPECT_EQ(Apply(refusing), msg::kCannotReachFile);
  EXPECT_EQ(recording.delayed_moves(), (Moves{{app + "\\lib\\util.dll", app + "\\BACKUP\\lib\\util.dll"},
                                              {app + "\\BACKUP\\lib\\util.dll", app + "\\lib\\util.dll"},
                                              {app + "\\PATCH0.TMP\\" + kWaitingMarkName, ""}}));
}

// A stored file whose content is in place already (a run that was stopped put
// it there) is not moved aside again: the backup folder keeps the old file.
TEST_F(ApplyRecoveryTest, AStoredFileInPlaceAlreadyKeepsTheOldCopy) {
  fs::create_directories(App() / "BACKUP" / "lib");
  fs::rename(App() / "lib" / "util.dll", App() / "BACKUP" / "lib" / "util.dll");
  std::ofstream(App() / "lib" / "util.dll") << "util, stored whole, new";
  EXPECT_EQ(Apply(os_), msg::kOk);
  EXPECT_EQ(Now(), SweepFixture::New());
  EXPECT_NE(ui_.log.find(MessageText(msg::kAlreadyUpdated, {})), std::string::npos);
}

// Staging folders an earlier apply left: removed when everything in them is
// what this group would have put there; left alone otherwise. (While a mark
// says that their new files wait for the next start of Windows, and the
// system holds moves out of them, no apply goes on: DeferredTest.)
TEST_F(ApplyRecoveryTest, StagingFoldersThatEarlierAppliesLeft) {
  struct Case {
    const char* name;
    Tree leftover;  // below the app folder
    bool removed;
  };
  const std::string mark = kWaitingMarkName;
  const Case cases[] = {
      {"staged files and a chain file",
       {{"PATCH0.TMP/lib/util.dll", "half"}, {"PATCH0.TMP/ZTXTMP2.TMP", "chain"}, {"PATCH0.TMP/newdir/deep/fresh.dll", ""}},
       true},
      {"names in another case", {{"PATCH3.TMP/LIB/Util.DLL", "x"}, {"PATCH3.TMP/ztxtmp1.tmp", "x"}}, true},
      {"empty", {{"PATCH7.TMP", "<folder>"}}, true},
      {"only folders on the way", {{"PATCH1.TMP/newdir/deep", "<folder>"}}, true},
      {"a mark and nothing else", {{"PATCH0.TMP/" + mark, ""}, {"PATCH0.TMP/lib", "<folder>"}}, true},
      // No move out of it waits for the next start: the mark of an apply that
      // was stopped while it queued.
      {"a mark beside a new file that nothing waits for",
       {{"PATCH0.TMP/" + mark, ""}, {"PATCH0.TMP/lib/util.dll", "new"}},
       true},
      {"a file of another name", {{"PATCH0.TMP/app.exe", "x"}, {"PATCH0.TMP/notes.txt", "mine"}}, false},
      {"a chain file below the top", {{"PATCH0.TMP/lib/ZTXTMP1.TMP", "x"}}, false},
      {"a folder of another name", {{"PATCH0.TMP/other", "<folder>"}}, false},
      {"a file where a folder is on the way", {{"PATCH0.TMP/newdir", "x"}}, false},
      {"not a name the staging pass gives", {{"PATCH01.TMP/app.exe", "x"}}, false},
  };
  for (const Case& c : cases) {
    SweepFixture::Reset(App());
    for (const auto& [name, content] : c.leftover) {
      fs::create_directories((App() / name).parent_path());
      if (content == "<folder>") {
        fs::create_directories(App() / name);
      } else {
        std::ofstream(App() / name) << content;
      }
    }
    const Tree left = testing::Snapshot(App());
    EXPECT_EQ(Apply(os_), msg::kOk) << c.name;
    Tree expected = SweepFixture::New();
    if (!c.removed) {
      for (const auto& [name, content] : left) {
        if (!SweepFixture::Old().count(name)) expected[name] = content;
      }
    }
    EXPECT_EQ(Now(), expected) << c.name << ":" << SweepFixture::Difference(App());
  }
}

// A folder of the target whose name only looks like a staging folder is the
// program's own when a record names a path through it.
TEST_F(ApplyRecoveryTest, AStagingFolderNameThatTheProgramUses) {
  fs::create_directories(App() / "PATCH2.TMP");
  std::ofstream(App() / "PATCH2.TMP" / "app.exe") << "the program's own file of that name";
  GroupWriter group = SweepFixture::Patch();
  group.StoredFile("PATCH2.TMP\\readme.txt", "shipped in a folder of that name");
  EXPECT_EQ(Apply(os_, group), msg::kOk);
  EXPECT_EQ(testing::TempFolder::ReadFile(App() / "PATCH2.TMP" / "app.exe"), "the program's own file of that name");
}

}  // namespace
}  // namespace ztx
