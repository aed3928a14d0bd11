// The --registry, --windows-dir and --system-dir options of ztx apply and
// check, as the location pass and the registry pass then find them.
#include "tools/system_options.h"

#include <gtest/gtest.h>

#include "maker/trees/source_tree.h"
#include "platform/os_posix.h"

namespace ztx {
namespace {

// The first ':' ends the key and the first '=' ends the value name. Data may hold ':' as in
// "D:\App". Without a ':' there is only a key and has_value is false.
TEST(RegistrySettingTest, ParsesRootKeyValueAndData) {
  struct Case {
    const char* text;
    std::uint32_t root;
    const char* sub_key;
    bool has_value;
    const char* value_name;
    const char* data;
  };
  // The last case is written as UTF-8 in the source, and its expected name, value and data are the
  // same text as Big5 bytes.
  const Case cases[] = {
      {"HKLM\\Software\\App:InstallDir=D:\\App", root_key::kLocalMachine, "Software\\App", true, "InstallDir",
       "D:\\App"},
      {"HKEY_CURRENT_USER\\Software\\App:Path=C:\\Games\\App", root_key::kCurrentUser, "Software\\App", true, "Path",
       "C:\\Games\\App"},
      // The first '=' ends the value name; the data keeps the rest.
      {"HKCU\\K:V=a=b:c", root_key::kCurrentUser, "K", true, "V", "a=b:c"},
      {"HKCU\\K:=default", root_key::kCurrentUser, "K", true, "", "default"},
      {"HKCU\\K:V=", root_key::kCurrentUser, "K", true, "V", ""},
      // A key alone, and a root alone.
      {"HKCR\\Software\\App\\Settings", root_key::kClassesRoot, "Software\\App\\Settings", false, "", ""},
      {"HKU", root_key::kUsers, "", false, "", ""},
      // Big5 in names and data.
      {"HKLM\\Software\\遊戲:路徑=D:\\遊戲", root_key::kLocalMachine, "Software\\\xB9\x43\xC0\xB8", true,
       "\xB8\xF4\xAE\x7C", "D:\\\xB9\x43\xC0\xB8"},
  };
  for (const Case& c : cases) {
    const RegistrySetting s = ParseRegistrySetting(c.text);
    EXPECT_EQ(s.root, c.root) << c.text;
    EXPECT_EQ(s.sub_key, c.sub_key) << c.text;
    EXPECT_EQ(s.has_value, c.has_value) << c.text;
    EXPECT_EQ(s.value_name, c.value_name) << c.text;
    EXPECT_EQ(s.data, c.data) << c.text;
  }
}

// Each text must throw MakeError. A text that parses adds a failure and goes on to the next case.
TEST(RegistrySettingTest, RefusesWhatItCannotSet) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"HKXX\\Software:V=1", "starts with no registry root (HKCR, HKCU, HKLM, HKU, HKCC)"},
      {"Software\\App:V=1", "starts with no registry root"},
      {"HKLM\\Software\\App:InstallDir", "a value is set as :Value=Data"},
      {"HKLM\\Software:V=\xF0\x9F\x98\x80", "the data has a character that Big5 cannot hold"},
  };
  for (const Case& c : cases) {
    try {
      ParseRegistrySetting(c.text);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const MakeError& e) {
      // The message is searched for the text, ": " and the reason, so it may carry more around
      // them. The second case matches only the start of the reason that lists the roots.
      EXPECT_NE(std::string(e.what()).find(std::string(c.text) + ": " + c.reason), std::string::npos)
          << e.what();
    }
  }
}

// The options give the Windows folder, the system folder and then registry settings. A setting
// with a value creates both the key and the value, and a key alone only creates the key.
TEST(SystemOptionsTest, SetFoldersAndValuesIntoTheStandIn) {
  PosixOs backend;
  StandInOs os(backend);
  ApplySystemOptions({"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM32",
                      {"HKLM\\Software\\App:InstallDir=D:\\App", "HKCU\\Software\\App\\Settings"}},
                     os);
  EXPECT_EQ(os.WindowsFolder(), "C:\\WINDOWS");
  EXPECT_EQ(os.SystemFolder(), "C:\\WINDOWS\\SYSTEM32");
  // Lowercase names find a value that was set in mixed case, so these registry lookups ignore
  // case.
  const MemoryRegistry::Value* v = os.registry().Get(root_key::kLocalMachine, "software\\app", "installdir");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, 1u);  // REG_SZ, with its terminating zero
  // Seven bytes: the six characters of "D:\App" and the terminating zero.
  EXPECT_EQ(v->data, std::string("D:\\App\0", 7));
  RegKey key = 0;
  // The setting without a value has still created its key, which opens with full access.
  EXPECT_TRUE(os.RegOpenKey(root_key::kCurrentUser, "Software\\App\\Settings", RegAccess::kAll, &key));
  os.RegCloseKey(key);
}

}  // namespace
}  // namespace ztx
