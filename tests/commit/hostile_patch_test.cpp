// Damaged and hostile patches, one table: each ends with its message, leaves the
// target tree exactly as it was, and touches nothing beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "commit/apply_driver.h"
#include "core/container.h"
#include "maker/format/container_writer.h"
#include "maker/format/delta_writer.h"
#include "platform/os_posix.h"
#include "tests/support/faulty_os.h"
#include "tests/support/patch_builder.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// The exact bytes SetUp writes to app/app.exe; AppRecord takes its one version's CRC and size from
// this string, so that version describes the file on disk.
const std::string kApp = "the program as it is on disk, version one";
constexpr std::uint32_t kHkcu = root_key::kCurrentUser;

// A FileRecord whose one version is the app.exe on disk, with the given delta.
FileRecordSpec AppRecord(const std::array<std::string, kStreamCount>& streams, std::uint8_t block = 16,
                         std::uint8_t flags = 0, std::uint32_t new_size = 100) {
  FileRecordSpec f;
  f.file_name = "app.exe";
  f.new_size = new_size;
  VersionSpec v;
  v.crc = testing::CrcOf(kApp);
  v.size = static_cast<std::uint32_t>(kApp.size());
  // The block and flags arguments pass straight through, so insert_block_size_0 and copy_of_2_gib
  // can set them while the other cases keep 16 and 0.
  v.insert_block_size = block;
  v.delta_flags = flags;
  v.tail_length_period = 1;
  v.streams = streams;
  f.versions = {v};
  return f;
}

std::string Hex(const std::string& hex) {
  std::string out;
  // Reads one two-digit hex pair every three characters and skips the separator. For example, "AB
  // CD" (5 characters) is read at i = 0 and i = 3, gives 0xAB and 0xCD, and stops at i = 6. The
  // test i + 1 < size lets the last pair stand without a trailing space.
  for (size_t i = 0; i + 1 < hex.size(); i += 3) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Puts one group under a default LocationSpec, which the location tests show resolves to the
// requested target; PatchSession sets that to the app folder.
std::string Records(const GroupWriter& g) { return BuildRecords({{LocationSpec{}, g}}); }

std::string FileRecordHeader(std::uint16_t version_count) {
  ByteWriter w;
  // Only the version count varies, and app.exe is the name. No version bytes are written, so a
  // case either appends them itself or leaves the count with nothing behind it.
  w.U8(1).U32(0).U32(0).U32(0).U16(0).U16(version_count).U8(0).U8(0).String("app.exe");
  return w.bytes();
}

std::string RegistryRecords(const std::string& block) {
  return Records(GroupWriter("BACKUP").Registry(block));
}

// Each registry block starts at Software\App with value name Path, the value SetUp fills with
// C:\App and a NUL.
RegistryBlockWriter Check() { return RegistryBlockWriter(kHkcu, "Software\\App", "Path"); }

// One row of the table: name is also the test's name, and data is a function so each case's bytes
// are built inside its own test, after SetUp.
struct Hostile {
  const char* name;
  // The whole appended data (header, body, trailer) of the patch.
  std::function<std::string()> data;
  // The run may end with this message from OpenPatchContainer or, when that returned kOk, from
  // ApplyPatch.
  MessageId expected;
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

std::string Data(const ContainerContent& c) {
  // The bytes are copied into a string because the cases edit and erase single bytes by index.
  const auto bytes = BuildPatchData(c);
  return std::string(bytes.begin(), bytes.end());
}

std::string DataOf(const std::string& records) {
  ContainerContent c;
  c.records = records;
  return Data(c);
}

std::string WithDataLength(std::string data, std::uint32_t v) {
  // Writes v little-endian into the four bytes that start 8 before the end, so 40 becomes 28 00 00
  // 00. data must be at least 8 bytes long.
  for (int i = 0; i < 4; ++i) data[data.size() - 8 + i] = static_cast<char>(v >> (8 * i));
  return data;
}

class HostilePatchTest : public ::testing::TestWithParam<Hostile> {
 protected:
  // Builds the app folder the patch targets, plus a sibling folder no case may reach
  // (name_climbs_out names its keep.txt), plus the registry values some cases read.
  void SetUp() override {
    fs::create_directories(dir_.path() / "app" / "data");
    fs::create_directories(dir_.path() / "sibling");
    dir_.Write("app/app.exe", kApp);
    dir_.Write("app/data/table.dat", "a table");
    dir_.Write("sibling/keep.txt", "not to be touched");
    // The trailing NUL survives only because it is appended as a char; written inside the literal,
    // it would end the string.
    os_.registry().Put(kHkcu, "Software\\App", "Path", 1, std::string("C:\\App") + '\0');
    // Settings exists without a value V; the table test checks that V is still absent afterwards,
    // so no registry case may leave its set value behind.
    os_.registry().AddKey(kHkcu, "Software\\App\\Settings");
    // 1023 bytes, with no trailing NUL, under an empty value name; install_path_of_1023_bytes
    // locates its group through this value.
    os_.registry().Put(kHkcu, "Software\\Long", "", 1, std::string(1023, 'a'));
  }
  // A patch program with `data` behind its stub, and a session of it, through
  // `os`, whose target is the app folder.
  std::unique_ptr<Session> PatchSession(Os& os, const std::string& data) {
    // The patch sits in dir_'s root, outside the app folder. The table test snapshots the tree
    // before this write, so it erases patch.exe before comparing.
    dir_.Write("patch.exe", "MZ stub" + data);
    auto session = std::make_unique<Session>(os, no_window_);
    session->names.program_path = dir_ / "patch.exe";
    session->requested_target = dir_ / "app";
    return session;
  }
  PosixOs os_;
  UiHooks no_window_;
  testing::TempFolder dir_;
};

TEST_P(HostilePatchTest, EndsWithItsMessageAndChangesNothing) {
  const auto before = testing::Snapshot(dir_.path());
  const auto session = PatchSession(os_, GetParam().data());
  MessageId r = OpenPatchContainer(*session);
  // ApplyPatch runs only after a successful open, so a failed open never reaches the apply.
  if (r == msg::kOk) r = ApplyPatch(*session);
  EXPECT_EQ(r, GetParam().expected);
  auto after = testing::Snapshot(dir_.path());
  after.erase("patch.exe");
  EXPECT_EQ(after, before);
  EXPECT_EQ(os_.registry().Get(kHkcu, "Software\\App\\Settings", "V"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePatchTest,
    ::testing::Values(
        Hostile{"data_length_0", [] { return WithDataLength(DataOf(Records(GroupWriter("B"))), 0); }, msg::kNotAPatch},
        Hostile{"data_length_40", [] { return WithDataLength(DataOf(Records(GroupWriter("B"))), 40); }, msg::kNotAPatch},
        Hostile{"data_length_max", [] { return WithDataLength(DataOf(Records(GroupWriter("B"))), 0xFFFFFFFF); },
                msg::kNotAPatch},
        Hostile{"corrupt_deflate",
                [] {
                  std::string d = DataOf(Records(GroupWriter("BACKUP").StoredFile("x", std::string(5000, 'x'))));
                  // PatchHeader::kSize is where the body starts, so this flips bits in the first
                  // byte of the body that holds the 5000 'x' bytes.
                  d[PatchHeader::kSize] ^= 0x55;
                  return d;
                },
                msg::kPatchDamaged},
        Hostile{"truncated_deflate",
                [] {
                  std::string d = DataOf(Records(GroupWriter("BACKUP").StoredFile("x", std::string(5000, 'x'))));
                  // Keeps the header, the first 10 body bytes and the last 8. For d.size() of
                  // kSize + 100, it erases 82 bytes and leaves kSize + 18. The length is then
                  // rewritten to match, so the cut body is what fails, not the trailer.
                  d.erase(PatchHeader::kSize + 10, d.size() - PatchHeader::kSize - 18);
                  return WithDataLength(d, static_cast<std::uint32_t>(d.size()));
                },
                msg::kPatchDamaged},
        Hostile{"description_length_65535",
                [] {
                  std::string d = DataOf(Records(GroupWriter("B")));
                  // Setting both bytes to 0xFF gives the 16-bit value 65535 the case is named for.
                  d[76] = d[77] = '\xFF';
                  d[kFieldCopyOffset + 3] = d[kFieldCopyOffset + 4] = '\xFF';  // and the copy the maker keeps
                  return d;
                },
                msg::kNoPatchInside},
        Hostile{"21_location_entries",
                [] {
                  ByteWriter w;
                  // Each entry is kind 0 with kMoreEntries set and an empty group; 21 is one more
                  // than the 20 rows the location tests show the table holds.
                  for (int i = 0; i < 21; ++i) w.U8(0).U8(kMoreEntries).String("BACKUP").U8(0);
                  return DataOf(w.bytes());
                },
                msg::kPatchDamaged},
        Hostile{"install_path_of_1023_bytes",
                [] {
                  // The fixture's value under Software\Long: 1023 bytes of one name,
                  // which no file system takes as a folder.
                  return DataOf(BuildRecords({{LocationSpec{LocationKind::kRegistryPath, kHkcu, "Software\\Long", ""},
                                               GroupWriter("BACKUP").StoredFile("x", "y")}}));
                },
                msg::kStagingFolderFailed},
        Hostile{"record_kind_4", [] { return DataOf(Records(GroupWriter("BACKUP").Raw("\x04"))); }, msg::kBadStructure},
        Hostile{"record_kind_255", [] { return DataOf(Records(GroupWriter("BACKUP").Raw("\xFF"))); },
                msg::kBadStructure},
        Hostile{"version_count_21", [] { return DataOf(Records(GroupWriter("BACKUP").Raw(FileRecordHeader(21)))); },
                msg::kBadStructure},
        Hostile{"version_count_65535",
                [] { return DataOf(Records(GroupWriter("BACKUP").Raw(FileRecordHeader(65535)))); }, msg::kBadStructure},
        Hostile{"stream_length_past_end",
                [] {
                  ByteWriter w;
                  // One version follows the head, with 5000 as the stream length the case names
                  // and no stream bytes behind it.
                  w.Bytes(FileRecordHeader(1)).String("").U32(0).U32(0).U32(5000).U32(0).U32(0).U32(0).U32(0);
                  w.U16(0).U8(0).U8(16);
                  return DataOf(Records(GroupWriter("BACKUP").Raw(w.bytes())));
                },
                msg::kBadStructure},
        Hostile{"stream_length_top_bit",
                [] {
                  ByteWriter w;
                  // 0x80000000 has only the top bit set: read as signed 32 bits it is the most
                  // negative value, and as unsigned it is 2 GiB.
                  w.Bytes(FileRecordHeader(1)).String("").U32(0).U32(0).U32(0x80000000u).U32(0).U32(0).U32(0).U32(0);
                  w.U16(0).U8(0).U8(16);
                  return DataOf(Records(GroupWriter("BACKUP").Raw(w.bytes())));
                },
                msg::kBadStructure},
        Hostile{"data_size_max",
                [] {
                  ByteWriter w;
                  // The leading byte is 2, and the size field claims 0xFFFFFFFF bytes, 4 GiB minus
                  // 1, with none following.
                  w.U8(2).String("x").U32(0xFFFFFFFF).U32(0).U16(0);
                  return DataOf(Records(GroupWriter("BACKUP").Raw(w.bytes())));
                },
                msg::kBadStructure},
        Hostile{"insert_block_size_0",
                [] { return DataOf(Records(GroupWriter("BACKUP").File(AppRecord({Hex("01"), "", Hex("01"), "x", ""}, 0)))); },
                msg::kPatchDamaged},
        Hostile{"copy_of_2_gib",
                [] {
                  // new_size 0x7FFFFFF0 is 2,147,483,632, which is 16 below 2^31.
                  return DataOf(Records(GroupWriter("BACKUP").File(
                      AppRecord({Hex("FF FF FF 7F 00 00"), Hex("03"), Hex("01"), "", ""}, 16, 1, 0x7FFFFFF0))));
                },
                msg::kCrcMismatch},
        Hostile{"negative_address",
                [] { return DataOf(Records(GroupWriter("BACKUP").File(AppRecord({Hex("01 05 00"), "", Hex("02"), "", ""})))); },
                msg::kPatchDamaged},
        Hostile{"source_size_2_gib_minus_1",
                [] {
                  FileRecordSpec f = AppRecord({"", "", "", "", ""}, 16, 1);
                  // 2^31 - 1 bytes, while the app.exe on disk is only kApp's length, so the file
                  // there cannot match this version.
                  f.versions[0].size = 0x7FFFFFFF;
                  return DataOf(Records(GroupWriter("BACKUP").File(f)));
                },
                msg::kRequiredFileError},
        Hostile{"exclusion_range_that_wraps",
                [] {
                  FileRecordSpec f = AppRecord({"", "", "", "", ""});
                  f.file_flags = file_flags::kExcludeRanges;
                  // Offset 0xFFFFFFF0 plus length 0x20 is 0x100000010, which wraps to 0x10 in 32
                  // bits; the same pair is set for the old version and the new file.
                  f.versions[0].exclude_offset = 0xFFFFFFF0;
                  f.versions[0].exclude_length = 0x20;
                  f.new_exclude_offset = 0xFFFFFFF0;
                  f.new_exclude_length = 0x20;
                  f.new_size = 0;  // an empty delta makes an empty file: its CRC is not NewCrc
                  return DataOf(Records(GroupWriter("BACKUP").File(f)));
                },
                msg::kCrcMismatch},
        Hostile{"set_value_of_1002_bytes",
                [] {
                  std::string b = Check().OpenKey(kHkcu, "Software\\App\\Settings").BytesWithoutEnd();
                  // The 12-byte literal holds NUL bytes, so its length is passed explicitly;
                  // otherwise the string would stop at the first NUL. The 1002 'v' bytes and a
                  // closing NUL follow.
                  b += std::string("\x02\x01V\x01\x00\x00\x00\xEA\x03\x00\x00", 12) + std::string(1002, 'v') + '\0';
                  return DataOf(RegistryRecords(b));
                },
                msg::kPatchDamaged},
        Hostile{"set_value_of_4_gib",
                [] {
                  std::string b = Check().OpenKey(kHkcu, "Software\\App\\Settings").BytesWithoutEnd();
                  // The same 12-byte head, with its length given for the same reason, but with no
                  // value bytes after it.
                  b += std::string("\x02\x01V\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
                  return DataOf(RegistryRecords(b));
                },
                msg::kPatchDamaged},
        Hostile{"registry_block_without_end",
                [] { return DataOf(RegistryRecords(Check().OpenKey(kHkcu, "Software\\App\\Settings").BytesWithoutEnd())); },
                msg::kPatchDamaged},
        Hostile{"block_length_disagrees",
                [] {
                  ByteWriter w;
                  // The leading byte is 5, then a U32 of 5, then all of Check()'s bytes, whose
                  // length the case is named for disagreeing with.
                  w.U8(5).U32(5).Bytes(Check().Bytes());
                  return DataOf(Records(GroupWriter("BACKUP").Raw(w.bytes())));
                },
                msg::kBadStructure},
        Hostile{"name_climbs_out", [] { return DataOf(Records(GroupWriter("BACKUP").StoredFile("..\\sibling\\keep.txt", "x"))); },
                msg::kBadStructure},
        Hostile{"name_absolute", [] { return DataOf(Records(GroupWriter("BACKUP").RemoveFile("\\etc\\passwd"))); },
                msg::kBadStructure},
        Hostile{"name_drive_relative", [] { return DataOf(Records(GroupWriter("BACKUP").StoredFile("C:evil.dll", "x"))); },
                msg::kBadStructure},
        Hostile{"name_unc", [] { return DataOf(Records(GroupWriter("BACKUP").StoredFile("\\\\srv\\share\\x", "x"))); },
                msg::kBadStructure},
        Hostile{"name_device", [] { return DataOf(Records(GroupWriter("BACKUP").StoredFile("data\\NUL.txt", "x"))); },
                msg::kBadStructure},
        Hostile{"name_empty", [] { return DataOf(Records(GroupWriter("BACKUP").StoredFile("", "x"))); },
                msg::kBadStructure},
        Hostile{"backup_folder_empty", [] { return DataOf(Records(GroupWriter("").RemoveFile("app.exe"))); },
                msg::kPatchDamaged},
        Hostile{"backup_folder_dot", [] { return DataOf(Records(GroupWriter(".").RemoveFile("app.exe"))); },
                msg::kPatchDamaged},
        Hostile{"backup_folder_climbs_out", [] { return DataOf(Records(GroupWriter("..\\sibling").RemoveFile("app.exe"))); },
                msg::kPatchDamaged},
        Hostile{"backup_folder_is_staging", [] { return DataOf(Records(GroupWriter("PATCH0.TMP").RemoveFile("app.exe"))); },
                msg::kPatchDamaged},
        // The staging folder once ".." is resolved: the old file would be
        // moved onto the staged one.
        Hostile{"backup_folder_leads_into_staging",
                [] { return DataOf(Records(GroupWriter("x\\..\\PATCH0.TMP").StoredFile("a.txt", "new"))); },
                msg::kPatchDamaged},
        // Refused before staging, as any group that names one file twice.
        Hostile{"same_file_name_twice",
                [] { return DataOf(Records(GroupWriter("BACKUP").StoredFile("new.txt", "a").StoredFile("new.txt", "b"))); },
                msg::kBadStructure}),
    [](const auto& info) { return std::string(info.param.name); });

// A DEFLATE bomb: 128 KB of patch data that unpacks to 128 MiB, against a
// temporary folder with room for 32 MiB. The unpacking stops when the disk is
// full, with 39, and nothing is left behind. (A bigger bomb still stops at the
// largest script the format can address, 2^31-1 bytes, with 1.)
TEST_F(HostilePatchTest, DeflateBombOnAFullScratchDiskEndsWith39) {
  const auto before = testing::Snapshot(dir_.path());
  // 128 << 20 is 134,217,728 zero bytes, and the patch data must stay under 256 << 10 = 262,144
  // bytes.
  const std::string bomb = DataOf(Records(GroupWriter("B").StoredFile("big.bin", std::string(128 << 20, '\0'))));
  ASSERT_LT(bomb.size(), 256u << 10);
  testing::FaultyOs full_temp(os_);
  int writes = 0;
  // writes counts only Write calls, since && skips the increment for any other call. The 513th
  // Write fails, and 512 writes of 64 KiB make 32 MiB.
  full_temp.FailWhen([&](const std::string& call) { return call == "Write" && ++writes > 512; });  // 64 KiB each
  const auto session = PatchSession(full_temp, bomb);
  // Only the open is run: it unpacks the data and meets the full disk there.
  EXPECT_EQ(OpenPatchContainer(*session), msg::kScratchFull);
  // A count of exactly 513 means the failing write was the last one attempted.
  EXPECT_EQ(writes, 513) << "no write after the first failed one";
  auto after = testing::Snapshot(dir_.path());
  after.erase("patch.exe");
  EXPECT_EQ(after, before);
}

// A Big5 name whose second byte is a backslash is one file, not a folder.
TEST_F(HostilePatchTest, Big5NameWithABackslashByte) {
  // The second byte 0x5C is the byte value of a backslash; split there, the first byte would be
  // read as a folder name.
  const std::string xu = "\xB3\x5C.txt";  // 許.txt
  const auto session = PatchSession(os_, DataOf(Records(GroupWriter("BACKUP").StoredFile(xu, "許"))));
  ASSERT_EQ(OpenPatchContainer(*session), msg::kOk);
  ASSERT_EQ(ApplyPatch(*session), msg::kOk);
  EXPECT_EQ(dir_.Read("app/許.txt"), "許");
}

}  // namespace
}  // namespace ztx
