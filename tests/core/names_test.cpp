#include "core/names.h"

#include <gtest/gtest.h>

namespace ztx {
namespace {

struct NameCase {
  const char* name;
  std::string value;
  bool safe_file_name;
  bool safe_backup_folder;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesTest, Judges) {
  const NameCase& c = GetParam();
  EXPECT_EQ(IsSafeRelativeName(c.value), c.safe_file_name) << c.value;
  EXPECT_EQ(IsSafeBackupFolder(c.value), c.safe_backup_folder) << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamesTest,
    ::testing::Values(
        NameCase{"plain", "game.exe", true, true},
        NameCase{"sub_folder", "data\\maps\\one.map", true, true},
        NameCase{"forward_slash", "data/one.map", true, true},
        NameCase{"dot_prefix", ".\\game.exe", true, true},
        NameCase{"dotdot_inside", "data\\..\\game.exe", true, true},
        NameCase{"big5_with_5c_trail", "\xB3\x5C\\\xA5\x5C.txt", true, true},  // 許\功.txt
        NameCase{"big5_trail_pipe", "\xA1\x7C.txt", true, true},  // trail byte 0x7C is no '|'
        NameCase{"empty", "", false, false},
        NameCase{"dot", ".", false, false},
        NameCase{"climbs_out", "..\\evil.dll", false, false},
        NameCase{"climbs_out_later", "a\\..\\..\\evil.dll", false, false},
        NameCase{"back_to_target", "a\\..", false, false},
        NameCase{"rooted", "\\Windows\\evil.dll", false, false},
        NameCase{"rooted_slash", "/etc/passwd", false, false},
        NameCase{"unc", "\\\\server\\share\\x", false, false},
        NameCase{"long_path_prefix", "\\\\?\\C:\\x", false, false},
        NameCase{"drive", "C:\\evil.dll", false, false},
        NameCase{"drive_relative", "C:evil.dll", false, false},
        NameCase{"stream", "game.exe:hidden", false, false},
        NameCase{"device", "NUL", false, false},
        NameCase{"device_lower_with_extension", "con.txt", false, false},
        NameCase{"device_in_folder", "data\\COM1", false, false},
        NameCase{"lpt", "lpt9.log", false, false},
        NameCase{"console_input", "CONIN$", false, false},
        NameCase{"not_a_device", "CONSOLE.txt", true, true},
        NameCase{"trailing_dot", "game.", false, false},
        NameCase{"dotdot_blank", "a\\.. \\..\\x", false, false},
        NameCase{"wildcard", "*.dll", false, false},
        NameCase{"control_char", "a\x01" "b", false, false},
        NameCase{"staging_folder", "PATCH0.TMP", true, false},
        NameCase{"staging_folder_lower", "patch12.tmp", true, false},
        NameCase{"staging_folder_below", ".\\PATCH3.TMP\\old", true, false},
        NameCase{"staging_folder_after_dotdot", "x\\..\\PATCH0.TMP", true, false},
        NameCase{"staging_folder_after_dotdot_below", "x/../patch7.tmp\\old", true, false},
        NameCase{"dotdot_leaves_staging_folder", "PATCH0.TMP\\..\\old", true, true},
        NameCase{"not_staging", "PATCHES.TMP", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A backup folder judged by where it leads from its group's target folder, in
// another group's: full paths as the path keys of folders spell them.
TEST(LeadsIntoStagingFolderTest, JudgesByTheResolvedPath) {
  const struct {
    const char* inner;
    const char* outer;
    bool leads;
  } kCases[] = {
      {"path:C:\\APP\\SUB\\PATCH0.TMP", "path:C:\\APP\\SUB", true},
      {"path:C:\\APP\\SUB\\PATCH12.TMP\\OLD", "path:C:\\APP\\SUB", true},
      {"path:/app/x/../sub/PATCH0.TMP", "path:/app/sub", true},  // a folder not there keeps its spelling
      {"path:C:\\APP\\PATCH0.TMP", "path:C:\\APP\\SUB", false},
      {"path:C:\\APP\\SUB\\BACKUP", "path:C:\\APP\\SUB", false},
      {"path:C:\\APP\\SUB", "path:C:\\APP\\SUB", false},
      {"path:C:\\APPX\\PATCH0.TMP", "path:C:\\APP", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(LeadsIntoStagingFolderOf(c.inner, c.outer), c.leads) << c.inner;
}

// Pairs of names that Windows takes for one file, and pairs it keeps apart.
// Windows compares them in Unicode, each character upper-cased: letters of
// Big5 have a case as ASCII letters do, trail bytes and Chinese characters none.
TEST(WindowsNameKeyTest, SameFileOnWindows) {
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  const Pair kPairs[] = {
      {"Readme.txt", "README.TXT", true},
      {"Data\\app.dat", "data/APP.dat", true},
      {"a\\.\\b\\..\\c.txt", "A\\C.TXT", true},
      {"a\\\\b", "a\\b", true},
      {"\xA4\x6A.txt", "\xA4\x6A.TXT", true},   // 大.txt: the letters after it fold
      {"\xA4\x6A", "\xA4\x4A", false},          // trail bytes 'j' and 'J' are two characters
      {"\xB3\x5C\\x", "\xB3\x5C\\X", true},   // 許\x: the trail 0x5C is no separator
      {"\xB3\x5C", "\xB3\x5C\\", true},
      {"one.txt", "two.txt", false},
      {"caf\xA4\x61", "CAF\xA4\x41", false},     // the same letters, other trail bytes
      {"\xA2\xE9.txt", "\xA2\xCF.TXT", true},      // fullwidth ａ.txt and Ａ.TXT
      {"\xA3\x73", "\xA3\x5B", true},              // Greek ω and Ω
      {"\xA3\x5C\\x", "\xA3\x44\\X", true},      // α\x and Α\X: α ends in the byte of '\'
      {"\xA2\xCC", "\xA4\x51", true},              // 十 under its two codes in code page 950
      {"\xA2\xCF", "A", false},                     // fullwidth Ａ is no ASCII A
      {"\xA4\xA2\xE9\x40", "\xA4\xA2\xCF\x40", false},  // 丐噳 and 丐柜: no ａ across two characters
      {"\xC7\xCF", "\xC7\xB4", false},             // user-defined in code page 950, read as ж and Ж elsewhere
  };
  for (const Pair& p : kPairs) {
    EXPECT_EQ(WindowsNameKey(p.a) == WindowsNameKey(p.b), p.same) << p.a << " / " << p.b;
  }
  EXPECT_EQ(WindowsNameKey("sub/Dir\\file.Txt"), "SUB\\DIR\\FILE.TXT");
  EXPECT_EQ(WindowsNameKey("\xA3\x73/\xA2\xE9"), "\xA3\x5B\\\xA2\xCF");  // ω/ａ: Ω\Ａ
}

}  // namespace
}  // namespace ztx
