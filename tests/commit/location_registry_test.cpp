// The location pass against the POSIX backend's in-memory registry and its
// settable Windows and system folders (native only).
#include <gtest/gtest.h>

#include "commit/location.h"
#include "core/records.h"
#include "maker/format/script_writer.h"
#include "platform/os_posix.h"
#include "tests/support/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

constexpr std::uint32_t kHklm = root_key::kLocalMachine;
// The type number handed to Put for plain string values; ValueHoldingAFolderIsTakenUnchanged
// passes 2 and still locates.
constexpr std::uint32_t kRegSz = 1;

class RegistryLocationTest : public ::testing::Test {
 protected:
  // Loads a script with one entry for loc and an empty group named b, then runs only the location
  // pass.
  MessageId Locate(const LocationSpec& loc) {
    testing::LoadScript(session_, BuildRecords({{loc, GroupWriter("b")}}));
    return RunLocationPass(session_);
  }
  static LocationSpec Reg(const std::string& sub_key, const std::string& value,
                          std::uint32_t root = kHklm) {
    return LocationSpec{LocationKind::kRegistryPath, root, sub_key, value};
  }
  // Row 0's folder, meaningful only after a pass returned kOk.
  const std::string& Folder() const { return session_.locations.rows[0].folder; }

  PosixOs os_;
  UiHooks ui_;
  // Declared after os_ and ui_, so both are constructed before the session that takes them.
  Session session_{os_, ui_};
  testing::TempFolder dir_;
};

TEST_F(RegistryLocationTest, ValueHoldingAProgramPathLocatesItsFolder) {
  dir_.Write("game.exe", "MZ");
  os_.registry().Put(kHklm, "Software\\Maker\\Game", "InstallPath", kRegSz,
                     (dir_ / "game.exe") + std::string(1, '\0'));
  ASSERT_EQ(Locate(Reg("Software\\Maker\\Game", "InstallPath")), msg::kOk);
  // The folder keeps the trailing separator. With the 19-character key and the 11-character value
  // name, the group position checked next comes to 2 + 4 + 1 + 19 + 1 + 11 = 38.
  EXPECT_EQ(Folder(), dir_.path().string() + "/");
  // The group starts right behind the value name.
  EXPECT_EQ(session_.locations.rows[0].group_position,
            2u + 4 + 1 + std::string("Software\\Maker\\Game").size() + 1 + 11);
}

TEST_F(RegistryLocationTest, ValueHoldingAFolderIsTakenUnchanged) {
  // Five bytes follow the folder, a NUL and then junk; the folder found ends at the NUL.
  os_.registry().Put(kHklm, "Software\\Game", "Dir", 2 /* REG_EXPAND_SZ: type not looked at */,
                     dir_.path().string() + std::string("\0junk", 5));
  ASSERT_EQ(Locate(Reg("software\\GAME", "dir")), msg::kOk) << "names ignore ASCII case";
  EXPECT_EQ(Folder(), dir_.path().string());
}

TEST_F(RegistryLocationTest, EmptySubKeyAndEmptyValueName) {
  // There is no trailing NUL here, and the whole value is still taken.
  os_.registry().Put(root_key::kCurrentUser, "", "", kRegSz, "C:\\Game");
  ASSERT_EQ(Locate(Reg("", "", root_key::kCurrentUser)), msg::kOk);
  EXPECT_EQ(Folder(), "C:\\Game");
}

TEST_F(RegistryLocationTest, MissingOrEmptyInstallPathGives40) {
  os_.registry().Put(kHklm, "Software\\Game", "Empty", kRegSz, std::string(1, '\0'));
  // 1025 bytes is refused, while the 1023-byte value in the hostile patch tests gets past this
  // pass and fails only at staging.
  os_.registry().Put(kHklm, "Software\\Game", "Long", kRegSz, std::string(1025, 'x'));
  // A key that exists but holds no values is treated like a missing one.
  os_.registry().AddKey(kHklm, "Software\\NoValues");
  EXPECT_EQ(Locate(Reg("Software\\Missing", "Path")), msg::kInstallPathMissing);
  EXPECT_EQ(Locate(Reg("Software\\NoValues", "Path")), msg::kInstallPathMissing);
  EXPECT_EQ(Locate(Reg("Software\\Game", "Empty")), msg::kInstallPathMissing);
  EXPECT_EQ(Locate(Reg("Software\\Game", "Long")), msg::kInstallPathMissing);
  EXPECT_EQ(Locate(Reg("Software\\Game", "Empty", 0x12345678)), msg::kInstallPathMissing)
      << "only predefined roots";
}

TEST_F(RegistryLocationTest, WindowsAndSystemFolders) {
  os_.SetWindowsFolder("C:\\WINDOWS");
  os_.SetSystemFolder("C:\\WINDOWS\\SYSTEM32");
  ASSERT_EQ(Locate(LocationSpec{LocationKind::kWindowsFolder}), msg::kOk);
  EXPECT_EQ(Folder(), "C:\\WINDOWS");
  // The group starts at 2 here, as it does for the user folder, since no key or value name sits in
  // the entry.
  EXPECT_EQ(session_.locations.rows[0].group_position, 2u);
  ASSERT_EQ(Locate(LocationSpec{LocationKind::kSystemFolder}), msg::kOk);
  EXPECT_EQ(Folder(), "C:\\WINDOWS\\SYSTEM32");
}

TEST_F(RegistryLocationTest, UnknownSystemFolderIsRefused) {
  // An empty folder would turn every name into one at the root of the drive.
  EXPECT_EQ(Locate(LocationSpec{LocationKind::kWindowsFolder}), msg::kInstallPathMissing);
  // os_ is fresh in every test, and this one sets neither folder.
  EXPECT_EQ(Locate(LocationSpec{LocationKind::kSystemFolder}), msg::kInstallPathMissing);
}

TEST_F(RegistryLocationTest, ProgramFolderPlusSystemFolder) {
  os_.SetSystemFolder("/sys32");
  std::vector<LocatedGroup> groups = {
      {LocationSpec{}, GroupWriter("bak").RemoveFile("a")},
      {LocationSpec{LocationKind::kSystemFolder}, GroupWriter("bak").RemoveFile("b")}};
  testing::LoadScript(session_, BuildRecords(groups));
  // Only the default-location entry takes requested_target; row 1 is /sys32 regardless.
  session_.requested_target = "app";
  ASSERT_EQ(RunLocationPass(session_), msg::kOk);
  // last_row is the index of the last filled row, so it is 1 for two entries.
  EXPECT_EQ(session_.locations.last_row, 1);
  EXPECT_EQ(session_.locations.rows[0].folder, "app");
  EXPECT_EQ(session_.locations.rows[1].folder, "/sys32");
  EXPECT_EQ(session_.names.current_target_folder, "/sys32") << "the last entry's folder";
}

// A group's target folder inside another's: the outer group's backup folder,
// judged by where it leads, may not be the inner group's staging folder (the
// old files would be moved onto the staged ones). Refused as a damaged patch
// before anything is touched; a backup folder beside it is fine.
TEST_F(RegistryLocationTest, BackupFolderInAnotherGroupsStagingFolderIsRefused) {
  const std::string sub = (dir_ / "sub");
  // The system folder is dir_/sub, inside the requested target, so the second group's folder lies
  // within the first's.
  os_.SetSystemFolder(sub);
  // The backup folder belongs to the first group and is named relative to dir_. The second name is
  // still refused despite its case and its x\.. step; only sub\BACKUP, beside the staging folder,
  // passes.
  for (const auto& [backup, result] : {std::pair{"sub\\PATCH0.TMP", msg::kPatchDamaged},
                                       std::pair{"SUB\\x\\..\\patch3.tmp\\old", msg::kPatchDamaged},
                                       std::pair{"sub\\BACKUP", msg::kOk}}) {
    std::vector<LocatedGroup> groups = {
        {LocationSpec{}, GroupWriter(backup).RemoveFile("a")},
        {LocationSpec{LocationKind::kSystemFolder}, GroupWriter("bak").RemoveFile("b")}};
    // session_ is reused across rounds, and the script is reloaded each time.
    testing::LoadScript(session_, BuildRecords(groups));
    session_.requested_target = dir_.path().string();
    // The location pass accepts every round; any refusal comes from ReadBackupFolders.
    ASSERT_EQ(RunLocationPass(session_), msg::kOk);
    EXPECT_EQ(ReadBackupFolders(session_), result) << backup;
  }
}

}  // namespace
}  // namespace ztx
