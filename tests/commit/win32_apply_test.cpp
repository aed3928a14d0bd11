// A file in use, for real: under Wine, against the Win32 backend.
#include "platform/win32_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "commit/apply_driver.h"
#include "commit/deferred.h"
#include "tests/support/faulty_os.h"
#include "tests/support/patch_builder.h"
#include "tests/support/pending_renames.h"
#include "tests/support/script_fixture.h"
#include "tests/support/sweep_fixture.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

class AnsweringUi : public UiHooks {
 public:
  bool AskYesNo(const std::string&, const std::string&) override {
    ++asked;
    return false;
  }
  int asked = 0;
};

TEST(Win32ApplyTest, FileInUseIsReplacedAtTheNextStart) {
  testing::TempFolder dir;
  const std::string target = dir / "app";
  fs::create_directories(dir.path() / "app");
  dir.Write("app/a.dll", "old a");
  dir.Write("app/b.dll", "old b");
  const GroupWriter group = GroupWriter("backup")
                                .File(testing::ChainRecord("a.dll", {"old a"}, "new a"))
                                .File(testing::ChainRecord("b.dll", {"old b"}, "new b"));
  // Another program has b.dll open, sharing reads but not deletion or renaming.
  HANDLE held = CreateFileA((target + "\\b.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  std::unique_ptr<Os> os = MakeNativeOs();
  AnsweringUi ui;
  Session session(*os, ui);
  testing::LoadScript(session, BuildRecords({{LocationSpec{}, group}}));
  session.requested_target = target;
  EXPECT_EQ(ApplyPatch(session), msg::kRestartDeclined);
  CloseHandle(held);

  EXPECT_EQ(ui.asked, 1);
  EXPECT_EQ(dir.Read("app/a.dll"), "new a") << "committed before the file in use";
  EXPECT_EQ(dir.Read("app/b.dll"), "old b");
  EXPECT_EQ(dir.Read("app/PATCH0.TMP/b.dll"), "new b") << "waits for the restart";
  const std::string pending = testing::PendingRenames();
  EXPECT_NE(pending.find("backup\\b.dll"), std::string::npos) << "the old file goes aside";
  EXPECT_NE(pending.find("PATCH0.TMP\\b.dll"), std::string::npos) << "the new one comes in";
}

// The sweep tree through the Win32 backend, with chosen failures: each apply
// ends with success over the new tree, with a failure over the old tree, or
// with the rest handed to the next start of Windows; nothing else is left.
class Win32FailureTest : public ::testing::Test {
 protected:
  using SweepFixture = testing::SweepFixture;
  MessageId Apply(Os& os) {
    AnsweringUi ui;
    Session session(os, ui);
    testing::LoadScript(session, BuildRecords({{LocationSpec{}, SweepFixture::Patch()}}));
    session.requested_target = dir_ / "app";
    return ApplyPatch(session);
  }
  std::filesystem::path App() const { return dir_.path() / "app"; }
  std::string Path(const std::string& name) const { return dir_ / ("app\\" + name); }
  // Holds a file open without any sharing, as a virus scanner does.
  void Hold(const std::string& name) {
    held_ = CreateFileA(Path(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held_, INVALID_HANDLE_VALUE) << name;
  }
  void Release() {
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
  }
  void TearDown() override { Release(); }

  std::unique_ptr<Os> native_ = MakeNativeOs();
  testing::TempFolder dir_;
  HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(Win32FailureTest, TheSweepTreeWithoutFailures) {
  SweepFixture::Reset(App());
  EXPECT_EQ(Apply(*native_), msg::kOk);
  EXPECT_EQ(testing::Snapshot(App()), SweepFixture::New());
}

// A scanner opens the freshly staged lib\util.dll without sharing between the
// staging and the commit. A hold that ends soon (the scanner lets go once the
// first move has failed) is waited out and the apply succeeds; one that lasts
// stops the commit (37), and the rollback leaves the old tree. Taking the
// staged file for absent would leave the old file and report success.
TEST_F(Win32FailureTest, StagedFileHeldWithoutSharing) {
  for (const bool lets_go : {true, false}) {
    SweepFixture::Reset(App());
    testing::FaultyOs os(*native_);
    const std::string staged_move = "MoveFile " + Path("PATCH0.TMP\\lib\\util.dll") + " ";
    bool moved = false;
    os.Before([&](const std::string& call) {
      if (call.rfind("FinishFlushes", 0) == 0) Hold("PATCH0.TMP\\lib\\util.dll");
      if (moved && lets_go) Release();
      moved = call.rfind(staged_move, 0) == 0;
      return false;
    }, [] {});
    EXPECT_EQ(Apply(os), lets_go ? msg::kOk : msg::kBadStructure) << lets_go;
    if (lets_go) {
      EXPECT_EQ(testing::Snapshot(App()), SweepFixture::New()) << SweepFixture::Difference(App());
      continue;
    }
    EXPECT_EQ(SweepFixture::LostOrPartial(App()), "");
    Release();
    // What the held file kept in the staging folder, the next apply clears.
    EXPECT_EQ(Apply(*native_), msg::kOk);
    EXPECT_EQ(testing::Snapshot(App()), SweepFixture::New()) << SweepFixture::Difference(App());
  }
}

// A folder cannot be made because a file of the user has its name: the
// backup folder (the old files can go aside neither now nor at the next start:
// 8), or a folder on the way to a new file (it cannot be moved in: 37). The
// apply rolls back, and the tree is as it was.
TEST_F(Win32FailureTest, AFolderThatCannotBeMade) {
  const std::pair<const char*, MessageId> cases[] = {{"BACKUP", msg::kCannotReachFile}, {"newdir", msg::kBadStructure}};
  for (const auto& [name, expected] : cases) {
    SweepFixture::Reset(App());
    std::ofstream(App() / name) << "a file of the user";
    const auto before = testing::Snapshot(App());
    EXPECT_EQ(Apply(*native_), expected) << name;
    EXPECT_EQ(testing::Snapshot(App()), before) << name;
  }
}

// Access to lib\util.dll is denied when it is to go aside: the rest of the
// work is handed to Windows for its next start, and the staging folder is
// marked so that no apply before that start clears it.
TEST_F(Win32FailureTest, AccessDeniedOnTheBackupMove) {
  SweepFixture::Reset(App());
  testing::FaultyOs os(*native_);
  const std::string backup_move = "MoveFile " + Path("lib\\util.dll") + " ";
  os.FailWhen([&](const std::string& call) {
    if (call.rfind(backup_move, 0) != 0) return false;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
  });
  EXPECT_EQ(Apply(os), msg::kRestartDeclined);
  const std::string pending = testing::PendingRenames();
  for (const char* name : {"lib\\util.dll", "PATCH0.TMP\\lib\\util.dll", "PATCH0.TMP\\newdir\\deep\\fresh.dll",
                           "docs\\only.txt", "PATCH0.TMP\\ZTXWAIT.TMP"}) {
    EXPECT_NE(pending.find(Path(name)), std::string::npos) << name << " is not queued";
  }
  EXPECT_EQ(testing::TempFolder::ReadFile(App() / "lib" / "util.dll"), "util, old");
  EXPECT_TRUE(std::filesystem::exists(App() / "newdir" / "deep")) << "made for the move at the restart";

  // Another apply before the restart finds the moves Windows holds out of the
  // staging folder: it changes and queues nothing, and ends with 8.
  const auto before = testing::Snapshot(App());
  EXPECT_EQ(Apply(*native_), msg::kCannotReachFile);
  EXPECT_EQ(testing::Snapshot(App()), before);
  EXPECT_EQ(testing::PendingRenames(), pending);
  EXPECT_EQ(testing::TempFolder::ReadFile(App() / "PATCH0.TMP" / "lib" / "util.dll"), "util, stored whole, new");
}

// Two records of one group that name one file by Windows' rule: the removal
// of Readme.txt would take the new README.TXT. Refused before any change.
TEST_F(Win32FailureTest, OneFileNamedTwiceByWindowsRule) {
  std::filesystem::create_directories(App());
  std::ofstream(App() / "Readme.txt") << "old readme";
  const auto before = testing::Snapshot(App());
  AnsweringUi ui;
  Session session(*native_, ui);
  testing::LoadScript(session, BuildRecords({{LocationSpec{}, GroupWriter("BACKUP")
                                                                   .RemoveFile("Readme.txt")
                                                                   .StoredFile("README.TXT", "new readme")}}));
  session.requested_target = dir_ / "app";
  EXPECT_EQ(ApplyPatch(session), msg::kBadStructure);
  EXPECT_EQ(testing::Snapshot(App()), before);
}

// Target folders whose paths bring the staged and backup paths to and past
// the 260 bytes of a Windows path: each apply either succeeds with every file
// new, or ends with a message and leaves every old file as it was, with no
// staging folder behind.
TEST(Win32ApplyTest, TargetPathsNearThePathLimit) {
  const std::string leaf = std::string(30, 'n') + ".dll";
  int tried = 0;
  for (size_t length : {60u, 200u, 225u, 240u, 245u, 250u, 255u, 259u}) {
    testing::TempFolder dir;
    std::string target = dir / "";
    target.pop_back();
    while (target.size() + 1 < length) {
      target += "\\" + std::string(std::min<size_t>(60, length - target.size() - 1), 'f');
    }
    target.resize(length, 'g');
    std::error_code ec;
    fs::create_directories(fs::path(target) / "sub", ec);
    if (ec) continue;  // deeper than this system lets a test make
    const std::string inside = target.substr(dir.path().string().size() + 1);
    dir.Write(inside + "\\a.dll", "old a");
    dir.Write(inside + "\\sub\\" + leaf, "old b");
    if (!fs::exists(fs::path(target) / "sub" / leaf)) {
      continue;  // longer than this system lets a test make
    }
    std::map<std::string, std::string> before;
    try {
      before = testing::Snapshot(fs::path(target));
    } catch (const fs::filesystem_error&) {
      continue;  // a tree this test cannot list
    }
    const GroupWriter group = GroupWriter("backup")
                                  .File(testing::ChainRecord("a.dll", {"old a"}, "new a"))
                                  .File(testing::ChainRecord("sub\\" + leaf, {"old b"}, "new b"));
    std::unique_ptr<Os> os = MakeNativeOs();
    AnsweringUi ui;
    Session session(*os, ui);
    testing::LoadScript(session, BuildRecords({{LocationSpec{}, group}}));
    session.requested_target = target;
    const MessageId r = ApplyPatch(session);
    const auto after = testing::Snapshot(fs::path(target));
    if (r == msg::kOk) {
      EXPECT_EQ(after.at("a.dll"), "new a") << length;
      EXPECT_EQ(after.at("sub/" + leaf), "new b") << length;
    } else {
      EXPECT_EQ(after, before) << "a failed apply at " << length << " bytes (message " << r
                               << ") leaves the folder as it was";
    }
    EXPECT_FALSE(fs::exists(fs::path(target) / "PATCH0.TMP")) << length;
    std::printf("target path of %zu bytes: message %d\n", length, r);
    ++tried;
  }
  EXPECT_GE(tried, 6);
}

}  // namespace
}  // namespace ztx
