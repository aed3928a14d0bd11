// The checks that look at every record before the commit, with the patch
// opened from its file: the body unpacked first (every record is read before
// the staging pass) or beside the passes (the applier's way: the staging pass
// reads them as they come). Built natively and for Windows, so that the
// Windows build runs it under Wine against the Win32 backend and its threads.
#include <gtest/gtest.h>

#include <filesystem>

#include "commit/apply_driver.h"
#include "maker/format/container_writer.h"
#include "tests/support/faulty_os.h"
#include "tests/support/patch_builder.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

class LogUi : public UiHooks {
 public:
  void LogPutChar(char b) override { log += b; }
  std::string log;
};

class UnpackedBesideTest : public ::testing::TestWithParam<Unpacking> {
 protected:
  MessageId Apply(const GroupWriter& group) {
    std::unique_ptr<Os> os = MakeNativeOs();
    UiHooks ui;
    return Apply(group, *os, ui);
  }
  MessageId Apply(const GroupWriter& group, Os& os, UiHooks& ui) {
    ContainerContent c;
    c.body = BodyKind::kLzma;
    c.description = "checks";
    c.records = BuildRecords({{LocationSpec{}, group}});
    const auto data = BuildPatchData(c);
    patch_.Write("patch.exe", "MZ" + std::string(data.begin(), data.end()));
    Session session(os, ui);
    session.names.program_path = patch_ / "patch.exe";
    session.requested_target = dir_.path().string();
    if (MessageId r = OpenPatchContainer(session, GetParam())) return r;
    return ApplyPatch(session);
  }

  testing::TempFolder dir_;
  testing::TempFolder patch_;
};

// Names that Windows takes for one file: refused with 37, and nothing of the
// folder changes, however far the staging pass got.
TEST_P(UnpackedBesideTest, ClashingNamesAreRefusedBeforeAnyChange) {
  const GroupWriter cases[] = {
      GroupWriter("BACKUP").RemoveFile("Readme.txt").StoredFile("README.TXT", "new readme"),
      GroupWriter("BACKUP").StoredFile("a.txt", "one").StoredFile("a.txt", "two"),
  };
  dir_.Write("Readme.txt", "old readme");
  const auto before = testing::Snapshot(dir_.path());
  for (const GroupWriter& group : cases) {
    EXPECT_EQ(Apply(group), msg::kBadStructure);
    EXPECT_EQ(testing::Snapshot(dir_.path()), before);
  }
}

// Staging folders that earlier applies left go, also one marked as waiting for
// the next start of Windows when the system holds no move out of it (the
// apply that marked it was stopped).
TEST_P(UnpackedBesideTest, LeftoverStagingFoldersGo) {
  dir_.Write("a.txt", "old");
  fs::create_directories(dir_.path() / "PATCH0.TMP" / "sub");
  dir_.Write("PATCH0.TMP/sub/b.txt", "half written");
  dir_.Write("PATCH0.TMP/ZTXTMP1.TMP", "a chain step");
  fs::create_directories(dir_.path() / "PATCH1.TMP");
  dir_.Write("PATCH1.TMP/ZTXWAIT.TMP", "");
  dir_.Write("PATCH1.TMP/a.txt", "was to wait for the restart");
  EXPECT_EQ(Apply(GroupWriter("BACKUP").StoredFile("a.txt", "new").StoredFile("sub\\b.txt", "added")), msg::kOk);
  EXPECT_EQ(testing::Snapshot(dir_.path()),
            (std::map<std::string, std::string>{{"BACKUP", "<folder>"},
                                                {"BACKUP/a.txt", "old"},
                                                {"a.txt", "new"},
                                                {"sub", "<folder>"},
                                                {"sub/b.txt", "added"}}));
}

// A rollback that cannot put the old file back says where it is kept: the
// backup folder is named however the body is unpacked.
TEST_P(UnpackedBesideTest, AFailedRollbackNamesTheBackupFolder) {
  dir_.Write("a.txt", "old");
  std::unique_ptr<Os> native = MakeNativeOs();
  testing::FaultyOs os(*native);
  const std::string back = "MoveFile " + dir_.path().string() + "\\OLD FILES\\a.txt";
  os.FailWhen([back](const std::string& call) { return call.rfind(back, 0) == 0; });
  LogUi ui;
  GroupWriter group("OLD FILES");
  group.StoredFile("a.txt", "new").Registry(
      RegistryBlockWriter(root_key::kCurrentUser, "Software\\ztx test\\Missing", "Path").Bytes());
  EXPECT_EQ(Apply(group, os, ui), msg::kCannotUpdate);
  const std::string line = ExpandMessage(text::RollbackFailed(), {"", "OLD FILES", ""});
  EXPECT_NE(ui.log.find(line), std::string::npos) << ui.log;
  EXPECT_EQ(dir_.Read("OLD FILES/a.txt"), "old");
}

INSTANTIATE_TEST_SUITE_P(Unpackings, UnpackedBesideTest,
                         ::testing::Values(Unpacking::kBeforeReturning, Unpacking::kBesideThePasses),
                         [](const auto& info) {
                           return std::string(info.param == Unpacking::kBesideThePasses ? "beside" : "first");
                         });

}  // namespace
}  // namespace ztx
