// The location pass against the real registry and folders of Windows, under Wine.
#include "platform/win32_names.h"

#include <gtest/gtest.h>

#include "commit/location.h"
#include "maker/format/script_writer.h"
#include "tests/support/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

// Runs the location pass on a one-group script against a real key under HKEY_CURRENT_USER and the
// real Windows and system folders, and checks the folder it picks or the message it ends with.
// SetUp makes the key and TearDown deletes it, so each test writes its values into a fresh key.
// Locate reloads the session's script before each pass, so one session serves several specs in a
// row, and the result is read from the first location row.
class Win32LocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // KEY_ALL_ACCESS because the tests set values through key_; RegCreateKeyExA also opens the key
    // if a run that stopped early left it behind.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    // Deleting the key takes the values the test set with it, so nothing stays in the user's
    // registry.
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
  }
  MessageId Locate(const LocationSpec& loc) {
    testing::LoadScript(session_, BuildRecords({{loc, GroupWriter("b")}}));
    return RunLocationPass(session_);
  }
  static constexpr const char* kKey = "Software\\ztx-location-test";
  HKEY key_ = nullptr;
  std::unique_ptr<Os> os_ = MakeNativeOs();
  UiHooks ui_;
  Session session_{*os_, ui_};
  testing::TempFolder dir_;
};

TEST_F(Win32LocationTest, RegistryInstallPath) {
  dir_.Write("game.exe", "MZ");
  const std::string exe = dir_ / "game.exe";
  // The size counts the terminating zero, which REG_SZ data carries.
  ASSERT_EQ(RegSetValueExA(key_, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                           static_cast<DWORD>(exe.size() + 1)),
            ERROR_SUCCESS);
  // One byte, the terminating zero alone: the value exists but names no path, and it ends the same
  // way as a missing value.
  ASSERT_EQ(RegSetValueExA(key_, "Empty", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1),
            ERROR_SUCCESS);
  const LocationSpec path{LocationKind::kRegistryPath, root_key::kCurrentUser, kKey, "Path"};
  ASSERT_EQ(Locate(path), msg::kOk);
  // The folder is the value's path up to and including its last backslash, so the program's name
  // is dropped.
  EXPECT_EQ(session_.locations.rows[0].folder, dir_.path().string() + "\\");
  const LocationSpec empty{LocationKind::kRegistryPath, root_key::kCurrentUser, kKey, "Empty"};
  EXPECT_EQ(Locate(empty), msg::kInstallPathMissing);
  const LocationSpec missing{LocationKind::kRegistryPath, root_key::kCurrentUser, kKey, "None"};
  EXPECT_EQ(Locate(missing), msg::kInstallPathMissing);

  // The program runs, or a scanner holds it without sharing: it cannot be
  // opened, but it is a file all the same, and its folder is meant.
  HANDLE held = CreateFileA(exe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_EQ(Locate(path), msg::kOk);
  EXPECT_EQ(session_.locations.rows[0].folder, dir_.path().string() + "\\");
  CloseHandle(held);
}

TEST_F(Win32LocationTest, WindowsAndSystemFolders) {
  char windows[MAX_PATH], system[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  GetSystemDirectoryA(system, MAX_PATH);
  ASSERT_EQ(Locate(LocationSpec{LocationKind::kWindowsFolder}), msg::kOk);
  EXPECT_EQ(session_.locations.rows[0].folder, windows);
  ASSERT_EQ(Locate(LocationSpec{LocationKind::kSystemFolder}), msg::kOk);
  EXPECT_EQ(session_.locations.rows[0].folder, system);
}

}  // namespace
}  // namespace ztx
