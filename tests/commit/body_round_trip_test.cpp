// A whole patch, every record kind, through each kind of body: made with the
// format writer, opened from a patch file and applied by the driver, with the
// body unpacked first or beside the passes (the applier's way, on a second
// thread). Built natively and for Windows, so that the Windows build runs it
// under Wine against the Win32 backend, its threads and the real registry.
#include <gtest/gtest.h>

#include <tuple>

#include "commit/apply_driver.h"
#include "maker/format/container_writer.h"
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

std::string BodyName(BodyKind body) {
  return body == BodyKind::kLzma ? "lzma" : body == BodyKind::kDeflate ? "deflate" : "stored";
}

// The patch file of `data` after a stand-in program.
std::string PatchFile(const testing::TempFolder& folder, const std::vector<std::uint8_t>& data) {
  folder.Write("patch.exe", "MZ" + std::string(100, '\x90') + std::string(data.begin(), data.end()));
  return folder / "patch.exe";
}

class BodyRoundTripTest : public ::testing::TestWithParam<std::tuple<BodyKind, Unpacking>> {};

TEST_P(BodyRoundTripTest, EveryRecordKindApplies) {
  const auto [body, unpacking] = GetParam();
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
  c.body = body;
  c.description = "round trip";
  c.records = BuildRecords({{LocationSpec{}, GroupWriter("BACKUP")
                                                 .File(testing::ChainRecord("app.dat", {old_app}, new_app))
                                                 .StoredFile("sub\\added.txt", "stored content", 0)
                                                 .RemoveFile("gone.txt")
                                                 .Registry(registry)}});
  testing::TempFolder patch_folder;
  std::unique_ptr<Os> os = MakeNativeOs();
  PutInstallPath(*os, dir.path().string());
  UiHooks ui;
  Session session(*os, ui);
  session.names.program_path = PatchFile(patch_folder, BuildPatchData(c));
  session.requested_target = dir.path().string();
  ASSERT_EQ(OpenPatchContainer(session, unpacking), msg::kOk);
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
                         ::testing::Combine(::testing::Values(BodyKind::kStored, BodyKind::kDeflate, BodyKind::kLzma),
                                            ::testing::Values(Unpacking::kBeforeReturning,
                                                              Unpacking::kBesideThePasses)),
                         [](const auto& info) {
                           return BodyName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Unpacking::kBesideThePasses ? "_beside" : "_first");
                         });

// DeltaFlags bit 7 marks a version entry in ztx's cover coding only in a
// patch with the signature and an LZMA body, where the entries of one record
// may mix both codings. Every other patch reads the bit as the format does:
// not at all.
struct MarkerCase {
  const char* name;
  BodyKind body;
  bool signature;
  bool last_step_covered;  // else the format's coding, with bit 7 set
  MessageId expected;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class CoverMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(CoverMarkerTest, ReadOnlyInPatchesOfOursWithAnLzmaBody) {
  const MarkerCase& m = GetParam();
  const std::string old_app = "the first version, as users have it";
  const std::string middle = "the first version, a little changed";
  const std::string new_app = "the first version, a little changed again";
  FileRecordSpec f = testing::ChainRecord("app.dat", {old_app, middle}, new_app);
  if (m.last_step_covered) {
    f.versions[1] = testing::CoverStepSpec(middle, new_app);
  } else {
    f.versions[1].delta_flags |= delta_flags::kCoverCoding;
  }
  ContainerContent c;
  c.body = m.body;
  c.records = BuildRecords({{LocationSpec{}, GroupWriter("BACKUP").File(f)}});
  std::vector<std::uint8_t> data = BuildPatchData(c);
  if (!m.signature) std::fill(data.begin(), data.begin() + sizeof kZtxSignature, 0);

  testing::TempFolder dir, patch_folder;
  dir.Write("app.dat", old_app);
  std::unique_ptr<Os> os = MakeNativeOs();
  UiHooks ui;
  Session session(*os, ui);
  session.names.program_path = PatchFile(patch_folder, data);
  session.requested_target = dir.path().string();
  ASSERT_EQ(OpenPatchContainer(session), msg::kOk);
  EXPECT_EQ(ApplyPatch(session), m.expected);
  EXPECT_EQ(dir.Read("app.dat"), m.expected == msg::kOk ? new_app : old_app);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoverMarkerTest,
    ::testing::Values(MarkerCase{"lzma_mixes_both_codings", BodyKind::kLzma, true, true, msg::kOk},
                      // The cover coding leaves InsertBlockSize 0, which the format's decoder refuses.
                      MarkerCase{"deflate_never_reads_the_cover_coding", BodyKind::kDeflate, true, true,
                                 msg::kPatchDamaged},
                      MarkerCase{"deflate_reads_bit_7_as_the_format_does", BodyKind::kDeflate, true, false,
                                 msg::kOk},
                      MarkerCase{"stored_reads_bit_7_as_the_format_does", BodyKind::kStored, true, false,
                                 msg::kOk},
                      MarkerCase{"without_the_signature_bit_7_is_the_formats", BodyKind::kDeflate, false, false,
                                 msg::kOk}),
    [](const auto& info) { return std::string(info.param.name); });

// A body damaged behind the description, unpacked beside the passes: the
// window opens, and the apply ends with the message the opening gives when it
// unpacks first (1), with the target as it was and no staging folder left.
TEST(BodyUnpackedBesideTest, DamageBehindTheDescriptionEndsTheApply) {
  const std::string old_app(300000, 'o');
  std::string new_app = old_app;
  new_app.replace(100, 50, std::string(50, 'n'));
  ContainerContent c;
  c.description = "damaged later";
  c.records = BuildRecords({{LocationSpec{}, GroupWriter("BACKUP")
                                                 .File(testing::ChainRecord("app.dat", {old_app}, new_app))
                                                 .StoredFile("big.dat", std::string(200000, 's'), 0)}});
  for (BodyKind body : {BodyKind::kStored, BodyKind::kDeflate, BodyKind::kLzma}) {
    SCOPED_TRACE(BodyName(body));
    c.body = body;
    std::vector<std::uint8_t> data = BuildPatchData(c);
    data[data.size() - 8 - 3] ^= 0x40;  // near the end of the body
    testing::TempFolder dir, patch_folder;
    dir.Write("app.dat", old_app);
    std::unique_ptr<Os> os = MakeNativeOs();
    UiHooks ui;
    Session session(*os, ui);
    session.names.program_path = PatchFile(patch_folder, data);
    session.requested_target = dir.path().string();
    ASSERT_EQ(OpenPatchContainer(session, Unpacking::kBesideThePasses), msg::kOk);
    EXPECT_EQ(session.description, "damaged later");
    EXPECT_EQ(ApplyPatch(session), msg::kPatchDamaged);
    EXPECT_EQ(dir.Read("app.dat"), old_app);
    EXPECT_FALSE(dir.Exists("big.dat"));
    EXPECT_FALSE(dir.Exists("PATCH0.TMP"));
    EXPECT_FALSE(dir.Exists("BACKUP"));
  }
}

}  // namespace
}  // namespace ztx
