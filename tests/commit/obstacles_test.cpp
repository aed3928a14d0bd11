// What stands in the way of an apply and needs no race to be seen: a file
// another program holds, a file where a folder must go, a backup folder that
// is a file, a folder the user may not write in, a path longer than Windows
// takes. For each, the dry run foresees the apply's result and names the
// obstacle in the line the apply logs after the table's message, and the
// apply stops with every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "commit/apply_driver.h"
#include "commit/dry_run.h"
#include "core/failure_reason.h"
#include "platform/os_posix.h"
#include "tests/support/faulty_os.h"
#include "tests/support/patch_builder.h"
#include "tests/support/script_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_name.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::ChainRecord;
using testing::FaultyOs;

const std::string kOld = "the program as it was";
const std::string kNew = "the program as it is now, longer";
const std::string kLibOld = "an old library";
const std::string kLibNew = "a new library, longer";

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class LogUi : public UiHooks {
 public:
  void LogPutChar(char b) override { log += b; }
  std::string log;
};

struct Case {
  const char* name;
  // Sets the scene: the target folder (made with the old tree) and the Os.
  std::function<void(const fs::path& app, FaultyOs& os, const std::string& target)> scene;
  MessageId result;
  Reason reason;
  std::string named;  // what the line names, below the target folder
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"nothing in the way", [](const fs::path&, FaultyOs&, const std::string&) {}, msg::kOk, Reason::kOther, ""},
    {"an old file held without sharing",
     [](const fs::path&, FaultyOs& os, const std::string& target) {
       os.FailWith({FailureKind::kInUse, 32});
       os.FailWhen([open = "Open " + JoinPath(target, "app.exe")](const std::string& call) { return call == open; });
     },
     msg::kCannotReachFile, Reason::kInUse, "app.exe"},
    {"an old file that cannot be read for another reason",
     [](const fs::path&, FaultyOs& os, const std::string& target) {
       os.FailWith({FailureKind::kAccessDenied, 5});
       os.FailWhen([open = "Open " + JoinPath(target, "app.exe")](const std::string& call) { return call == open; });
     },
     msg::kCannotReachFile, Reason::kCannotRead, "app.exe"},
    {"a file where a folder of the target must go",
     [](const fs::path& app, FaultyOs&, const std::string&) { Write(app / "data", "a file"); },
     msg::kBadStructure, Reason::kFileInTheWay, "data"},
    {"a backup folder that is a file",
     [](const fs::path& app, FaultyOs&, const std::string&) { Write(app / "BACKUP", "a file"); },
     msg::kCannotReachFile, Reason::kFileInTheWay, "BACKUP"},
    {"a file where a folder inside the backup folder must go",
     [](const fs::path& app, FaultyOs&, const std::string&) {
       fs::create_directory(app / "BACKUP");
       Write(app / "BACKUP" / "lib", "x");
     },
     msg::kCannotReachFile, Reason::kFileInTheWay, "BACKUP\\lib"},
    {"a folder the user may not write in",
     [](const fs::path&, FaultyOs& os, const std::string& target) {
       os.DenyWritingWhen([lib = JoinPath(target, "lib")](const std::string& folder) { return folder == lib; });
     },
     msg::kCannotReachFile, Reason::kNoWriteRight, "lib"},
};

class ObstacleTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    os_.SetDurable(false);
    target_ = dir_ / "app";
    fs::create_directories(App() / "lib");
    Write(App() / "app.exe", kOld);
    Write(App() / "lib" / "core.dll", kLibOld);
    Write(App() / "old.txt", "to be removed");
  }
  fs::path App() const { return dir_.path() / "app"; }
  static std::string Records() {
    GroupWriter g("BACKUP");
    g.StoredFile("data\\added.dat", "a file no old version has")
        .File(ChainRecord("app.exe", {kOld}, kNew))
        .File(ChainRecord("lib\\core.dll", {kLibOld}, kLibNew))
        .RemoveFile("old.txt");
    return BuildRecords({{LocationSpec{}, g}});
  }
  std::unique_ptr<Session> Open(Os& os) {
    auto session = std::make_unique<Session>(os, ui_);
    testing::LoadScript(*session, Records());
    session->requested_target = target_;
    return session;
  }

  PosixOs os_;
  LogUi ui_;
  testing::TempFolder dir_;
  std::string target_;
};

TEST_P(ObstacleTest, CheckForeseesWhatTheApplyMeetsAndNamesIt) {
  const Case& c = GetParam();
  FaultyOs os(os_);
  c.scene(App(), os, target_);
  const auto before = testing::Snapshot(App());

  Forecast forecast;
  {
    auto session = Open(os);
    forecast = ForecastApply(*session);
  }
  EXPECT_EQ(testing::Snapshot(App()), before) << "the dry run changed the tree";
  EXPECT_EQ(forecast.result, c.result);
  // The system's words, where the line takes them: the injected failure's.
  const bool read_failed = c.reason == Reason::kInUse || c.reason == Reason::kCannotRead;
  const std::string expected_line =
      c.result == msg::kOk ? "" : ReasonLine(c.reason, JoinPath(target_, c.named), read_failed ? "injected failure" : "");
  std::string foreseen;
  for (const RecordForecast& r : forecast.records) {
    if (r.result == forecast.result && foreseen.empty()) foreseen = r.reason;
  }
  EXPECT_EQ(foreseen, expected_line) << "the check names another obstacle";

  auto session = Open(os);
  EXPECT_EQ(ApplyPatch(*session), c.result) << ui_.log;
  if (c.result == msg::kOk) return;
  EXPECT_EQ(testing::Snapshot(App()), before) << "the apply changed the tree";
  const std::string message = MessageText(c.result, session->names);
  const size_t at = ui_.log.rfind(message);
  ASSERT_NE(at, std::string::npos) << "the table's message is logged";
  EXPECT_EQ(ui_.log.substr(at + message.size()), foreseen) << "then the line that names the obstacle";
}

INSTANTIATE_TEST_SUITE_P(Obstacles, ObstacleTest, ::testing::ValuesIn(kCases), testing::NameOfCase());

// Windows takes no path longer than 259 characters through its ANSI calls:
// an install folder deep enough that the staged file's path passes that is
// refused before anything is made, with the path named; 38 stays the message.
TEST_F(ObstacleTest, APathTooLongIsNamed) {
  std::string deep = "app";
  while (deep.size() < 250) deep += "/a-folder-of-some-length";
  fs::create_directories(dir_.path() / deep);
  Write(dir_.path() / deep / "app.exe", kOld);
  target_ = dir_ / deep;
  GroupWriter g("BACKUP");
  g.File(ChainRecord("app.exe", {kOld}, kNew));
  const auto before = testing::Snapshot(App());
  Session session(os_, ui_);
  testing::LoadScript(session, BuildRecords({{LocationSpec{}, g}}));
  session.requested_target = target_;
  EXPECT_EQ(ApplyPatch(session), msg::kDiskFull);
  EXPECT_EQ(testing::Snapshot(App()), before);
  const std::string staged = JoinPath(JoinPath(target_, "PATCH0.TMP"), "app.exe");
  EXPECT_NE(ui_.log.find(ReasonLine(Reason::kPathTooLong, staged, "")), std::string::npos) << ui_.log;
}

TEST(FullPathLength, CountsAsWindowsDoes) {
  struct Case {
    const char* current;
    const char* path;
    size_t length;
  } cases[] = {
      {"C:\\Program Files", "app\\a.dll", 26},
      {"C:\\Program Files", ".\\app\\.\\a.dll", 26},
      {"C:\\Program Files", "..\\app\\a.dll", 12},
      {"C:\\", "app", 6},
      {"C:\\x", "D:\\y\\z", 6},
      {"C:\\x", "\\\\server\\share\\..\\..\\a", 16},
      {"/home/user", "app/a.dll", 20},
      {"C:\\", "\xB7s\xAA\xA9\\a", 7},  // two Big5 characters count one each
  };
  for (const Case& c : cases) EXPECT_EQ(FullPathLength(c.current, c.path), c.length) << c.path;
}

}  // namespace
}  // namespace ztx

namespace ztx {
namespace {

// Failures only the system can tell of, when they happen: the log adds the
// line that names the file or folder, and the system's words.
TEST_F(ObstacleTest, FailuresTheSystemReportsAreNamed) {
  struct Case {
    const char* name;
    std::string call;  // the failing call, below the target folder
    Failure failure;
    MessageId result;
    Reason reason;
    std::string named;
  } cases[] = {
      {"no right to make the staging folder", "MakeFolder PATCH0.TMP", {FailureKind::kAccessDenied, 5},
       msg::kStagingFolderFailed, Reason::kNoWriteRight, ""},
      {"a staged file's path too long", "Open PATCH0.TMP\\app.exe", {FailureKind::kPathTooLong, 206},
       msg::kDiskFull, Reason::kPathTooLong, "PATCH0.TMP\\app.exe"},
      {"an old file in use, and no next start", "MoveFile app.exe ", {FailureKind::kInUse, 32},
       msg::kCannotReachFile, Reason::kInUse, "app.exe"},
  };
  for (const Case& c : cases) {
    SetUp();
    const auto before = testing::Snapshot(App());
    FaultyOs os(os_);
    os.FailWith(c.failure);
    os.FailWhen([call = c.call.substr(0, c.call.find(' ') + 1) + JoinPath(target_, c.call.substr(c.call.find(' ') + 1))](
                    const std::string& made) { return made.rfind(call, 0) == 0; });
    ui_.log.clear();
    auto session = Open(os);
    EXPECT_EQ(ApplyPatch(*session), c.result) << c.name << ui_.log;
    const std::string named = c.named.empty() ? target_ : JoinPath(target_, c.named);
    const std::string line = ReasonLine(c.reason, named, c.reason == Reason::kPathTooLong ? "" : "injected failure");
    EXPECT_NE(ui_.log.find(MessageText(c.result, session->names) + line), std::string::npos) << c.name << ui_.log;
    EXPECT_EQ(testing::Snapshot(App()), before) << c.name;
  }
}

}  // namespace
}  // namespace ztx
