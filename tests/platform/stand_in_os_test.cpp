#include "platform/stand_in_os.h"

#include <gtest/gtest.h>

#include "platform/os_posix.h"

namespace ztx {
namespace {

// The backend's own answers, as a Windows machine would give them.
class StandInOsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.SetWindowsFolder("C:\\WINDOWS");
    backend_.SetSystemFolder("C:\\WINDOWS\\SYSTEM32");
    // The value keeps its terminating NUL, so the explicit length 7 is needed for the later
    // comparisons to match.
    backend_.registry().Put(root_key::kLocalMachine, "Software\\App", "Dir", 1, std::string("C:\\App\0", 7));
    // Without this the backend refuses DelayedMove, and the pass-through check in the first test
    // could not succeed.
    backend_.RecordNextStartMoves(true);
  }

  // Returns the value's bytes, or a sentinel text when the key or the value cannot be read.
  std::string Query(Os& os, const std::string& name) {
    RegKey key = 0;
    std::string data;
    if (!os.RegOpenKey(root_key::kLocalMachine, "Software\\App", RegAccess::kRead, &key)) return "no key";
    if (!os.RegQueryValue(key, name, 64, &data)) data = "no value";
    os.RegCloseKey(key);
    return data;
  }

  PosixOs backend_;
};

TEST_F(StandInOsTest, WhatIsNotStoodInIsTheBackends) {
  StandInOs os(backend_);
  EXPECT_EQ(os.WindowsFolder(), "C:\\WINDOWS");
  EXPECT_EQ(os.SystemFolder(), "C:\\WINDOWS\\SYSTEM32");
  EXPECT_EQ(Query(os, "Dir"), std::string("C:\\App\0", 7));
  EXPECT_TRUE(os.DelayedMove("a", "b"));
  EXPECT_EQ(backend_.delayed_moves().size(), 1u);
}

TEST_F(StandInOsTest, StandInsHideTheBackendsAndLeaveItAlone) {
  StandInOs os(backend_);
  os.SetWindowsFolder("D:\\W");
  os.registry().Put(root_key::kLocalMachine, "Software\\App", "Other", 1, std::string("x\0", 2));
  os.RefuseNextStart();
  EXPECT_EQ(os.WindowsFolder(), "D:\\W");
  EXPECT_EQ(os.SystemFolder(), "C:\\WINDOWS\\SYSTEM32") << "only what is stood in";
  EXPECT_EQ(Query(os, "Dir"), "no value") << "the machine's registry is not read";
  EXPECT_EQ(Query(os, "Other"), std::string("x\0", 2));
  RegKey key = 0;
  ASSERT_TRUE(os.RegOpenKey(root_key::kLocalMachine, "Software\\App", RegAccess::kAll, &key));
  EXPECT_TRUE(os.RegSetValue(key, "Dir", 1, "written"));
  os.RegCloseKey(key);
  EXPECT_EQ(Query(backend_, "Dir"), std::string("C:\\App\0", 7)) << "nor written";
  EXPECT_FALSE(os.DelayedMove("a", "b"));
  EXPECT_FALSE(os.WriteProfileString("rename", "b", "a", "WININIT.INI"));
  EXPECT_TRUE(backend_.delayed_moves().empty());
  EXPECT_TRUE(backend_.profile_strings().empty());
}

}  // namespace
}  // namespace ztx
