// One apply at a time in a folder: a second apply that starts while the first
// works (a patch double-clicked twice, two patches at once) changes nothing
// and says that another update is running there, however the folder is
// spelled and when only the backup folder is shared; the first goes on
// undisturbed; and a killed apply leaves no lock behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "commit/apply_driver.h"
#include "platform/os_posix.h"
#include "tests/support/faulty_os.h"
#include "tests/support/patch_builder.h"
#include "tests/support/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::ChainRecord;
using testing::FaultyOs;

const std::string kOld = "the program as it was";
const std::string kNew = "the program as it is now, longer";

class LogUi : public UiHooks {
 public:
  void LogPutChar(char b) override { log += b; }
  std::string log;
};

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_.SetDurable(false);
    os_.SetWindowsNames(true);
    fs::create_directories(dir_.path() / "app" / "lib");
    Write("app/app.exe", kOld);
    Write("app/lib/core.dll", kOld);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
  }
  // An apply of a patch that updates `file` below `target`, its old files
  // going to `backup`.
  MessageId Apply(Os& os, LogUi& ui, const std::string& target, const std::string& file,
                  const std::string& backup = "BACKUP") {
    Session session(os, ui);
    GroupWriter g(backup);
    g.File(ChainRecord(file, {kOld}, kNew));
    testing::LoadScript(session, BuildRecords({{LocationSpec{}, g}}));
    session.requested_target = target;
    return ApplyPatch(session);
  }

  PosixOs os_;
  testing::TempFolder dir_;
};

// The second apply starts while the first stages its file: the moment a
// double click on a slow patch meets.
TEST_F(FolderLockTest, ASecondApplyInTheSameFolderChangesNothing) {
  struct Case {
    const char* name;
    std::string second_target, second_file, second_backup;
    std::string first_backup = "BACKUP";
  } cases[] = {
      {"the same spelling", dir_ / "app", "app.exe", "BACKUP"},
      {"a trailing separator", dir_ / "app\\", "app.exe", "BACKUP"},
      {"a dot", dir_ / "app\\.", "app.exe", "BACKUP"},
      {"a climb back", dir_ / "app\\lib\\..", "app.exe", "BACKUP"},
      {"another case", dir_ / "APP", "APP.EXE", "backup"},
      {"another patch, another file", dir_ / "app", "lib\\core.dll", "OLD"},
      {"another folder that shares the backup folder", dir_ / "app\\lib", "core.dll", "BACKUP", "lib\\BACKUP"},
  };
  for (const Case& c : cases) {
    SetUp();
    fs::remove_all(dir_.path() / "app" / "BACKUP");
    fs::remove_all(dir_.path() / "app" / "OLD");
    fs::remove_all(dir_.path() / "app" / "lib" / "BACKUP");
    Write("app/app.exe", kOld);
    Write("app/lib/core.dll", kOld);
    FaultyOs first_os(os_);
    LogUi first_ui, second_ui;
    MessageId second = -1;
    std::map<std::string, std::string> while_staging;
    first_os.Before([](const std::string& call) { return call.find("PATCH0.TMP\\app.exe") != std::string::npos; },
                    [&] {
                      if (second != -1) return;
                      while_staging = testing::Snapshot(dir_.path() / "app");
                      second = Apply(os_, second_ui, c.second_target, c.second_file, c.second_backup);
                      EXPECT_EQ(testing::Snapshot(dir_.path() / "app"), while_staging)
                          << c.name << ": the second apply changed something";
                    });
    EXPECT_EQ(Apply(first_os, first_ui, dir_ / "app", "app.exe", c.first_backup), msg::kOk) << c.name << first_ui.log;
    EXPECT_EQ(second, msg::kCannotReachFile) << c.name << second_ui.log;
    MessageNames names;
    names.current_target_folder = c.second_target;
    EXPECT_NE(second_ui.log.find(ExpandMessage(text::AnotherApply(), names)), std::string::npos)
        << c.name << ": " << second_ui.log;
    EXPECT_EQ(testing::TempFolder::ReadFile(dir_.path() / "app" / "app.exe"), kNew) << c.name;
    std::string backup = c.first_backup;
    std::replace(backup.begin(), backup.end(), '\\', '/');
    EXPECT_EQ(testing::TempFolder::ReadFile(dir_.path() / "app" / backup / "app.exe"), kOld) << c.name;
    // Once the first has ended, the second goes.
    LogUi again;
    EXPECT_EQ(Apply(os_, again, c.second_target, c.second_file, c.second_backup), msg::kOk) << c.name << again.log;
  }
}

// Folders that are not one apply their patches side by side.
TEST_F(FolderLockTest, AppliesInOtherFoldersGoOn) {
  fs::create_directories(dir_.path() / "other");
  Write("other/app.exe", kOld);
  FaultyOs first_os(os_);
  LogUi first_ui, second_ui;
  MessageId second = -1;
  first_os.Before([](const std::string& call) { return call.find("PATCH0.TMP\\app.exe") != std::string::npos; },
                  [&] {
                    if (second == -1) second = Apply(os_, second_ui, dir_ / "other", "app.exe");
                  });
  EXPECT_EQ(Apply(first_os, first_ui, dir_ / "app", "app.exe"), msg::kOk);
  EXPECT_EQ(second, msg::kOk) << second_ui.log;
}

// A process that dies while it holds the lock, however it dies, takes the lock
// along: the next apply goes.
TEST_F(FolderLockTest, AKilledApplyLeavesNoLock) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaultyOs dying(os_);
    dying.Before([](const std::string& call) { return call.find("PATCH0.TMP\\app.exe") != std::string::npos; },
                 [] { kill(getpid(), SIGKILL); });
    LogUi ui;
    Apply(dying, ui, dir_ / "app", "app.exe");
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  LogUi ui;
  EXPECT_EQ(Apply(os_, ui, dir_ / "app", "app.exe"), msg::kOk) << ui.log;
  EXPECT_EQ(testing::TempFolder::ReadFile(dir_.path() / "app" / "app.exe"), kNew);
}

}  // namespace
}  // namespace ztx
