// A whole patch, every record kind, through each kind of body: made with the
// format writer, opened from a patch file and applied by the driver. Built
// natively and for Windows, so that the Windows build runs it under Wine
// against the Win32 backend and the real registry.
#include <gtest/gtest.h>

#include "commit/apply_driver.h"
#include "maker/container_writer.h"
#include "tests/support/patch_builder.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
#include "platform/win32_names.h"
#else
#include "platform/os_posix.h"
#endif

namespace ztx {
namespace {

constexpr std::uint32_t kHkcu = root_key::kCurrentUser;
constexpr std::uint32_t kRegSz = 1;
constexpr const char* kKey = "Software\\ztx-body-round-trip";

// The install-path value the registry record checks before it writes.
void PutInstallPath(Os& os, const std::string& path) {
  const std::string data = path + std::string(1, '\0');
#ifdef _WIN32
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size()));
  RegCloseKey(key);
#else
  static_cast<PosixOs&>(os).registry().Put(kHkcu, kKey, "Path", kRegSz, data);
#endif
}

std::string RegistryValue(Os& os, const std::string& name) {
  RegKey key = 0;
  std::string data;
  if (!os.RegOpenKey(kHkcu, kKey, RegAccess::kRead, &key)) return "<no key>";
  if (!os.RegQueryValue(key, name, 1024, &data)) data = "<no value>";
  os.RegCloseKey(key);
  return data;
}

class BodyRoundTripTest : public ::testing::TestWithParam<BodyKind> {};

TEST_P(BodyRoundTripTest, EveryRecordKindApplies) {
  testing::TempFolder dir;
  const std::string old_app(5000, 'a');
  std::string new_app = old_app;
  new_app.replace(1000, 20, "a change in the middle");
  new_app += " and more at the end";
  dir.Write("app.dat", old_app);
  dir.Write("gone.txt", "removed by the patch");

  const std::string registry = RegistryBlockWriter(kHkcu, kKey, "Path")
                                   .OpenKey(kHkcu, kKey)
                                   .SetValue("Version", kRegSz, std::string("2.0", 4))
                                   .Bytes();
  ContainerContent c;
  c.body = GetParam();
  c.description = "round trip";
  c.records = BuildRecords({{LocationSpec{}, GroupWriter("BACKUP")
                                                 .File(testing::ChainRecord("app.dat", {old_app}, new_app))
                                                 .StoredFile("sub\\added.txt", "stored content", 0)
                                                 .RemoveFile("gone.txt")
                                                 .Registry(registry)}});
  const auto data = BuildPatchData(c);
  testing::TempFolder patch_folder;
  patch_folder.Write("patch.exe", "MZ" + std::string(100, '\x90') + std::string(data.begin(), data.end()));

  std::unique_ptr<Os> os = MakeNativeOs();
  PutInstallPath(*os, dir.path().string());
  UiHooks ui;
  Session session(*os, ui);
  session.names.program_path = patch_folder / "patch.exe";
  session.requested_target = dir.path().string();
  ASSERT_EQ(OpenPatchContainer(session), msg::kOk);
  EXPECT_EQ(session.description, "round trip");
  ASSERT_EQ(ApplyPatch(session), msg::kOk);

  EXPECT_EQ(dir.Read("app.dat"), new_app);
  EXPECT_EQ(dir.Read("BACKUP/app.dat"), old_app);
  EXPECT_EQ(dir.Read("sub/added.txt"), "stored content");
  EXPECT_FALSE(dir.Exists("gone.txt"));
  EXPECT_EQ(dir.Read("BACKUP/gone.txt"), "removed by the patch");
  EXPECT_EQ(RegistryValue(*os, "Version"), std::string("2.0", 4));
#ifdef _WIN32
  RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
#endif
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyRoundTripTest,
                         ::testing::Values(BodyKind::kStored, BodyKind::kDeflate, BodyKind::kLzma),
                         [](const auto& info) {
                           return info.param == BodyKind::kLzma      ? std::string("lzma")
                                  : info.param == BodyKind::kDeflate ? std::string("deflate")
                                                                     : std::string("stored");
                         });

}  // namespace
}  // namespace ztx
