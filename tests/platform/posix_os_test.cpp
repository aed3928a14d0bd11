#include "platform/os_posix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

// Writes `count` files into `folder` and flushes each, as staging does.
void WriteAndFlush(PosixOs& os, const std::string& folder, int count) {
  ASSERT_TRUE(os.MakeFolder(folder));
  for (int i = 0; i < count; ++i) {
    const FileHandle h = os.Open(folder + "\\f" + std::to_string(i), OpenMode::kCreateNew);
    ASSERT_NE(h, kNullHandle);
    std::uint32_t done = 0;
    ASSERT_TRUE(os.Write(h, "staged bytes", 12, &done));
    ASSERT_TRUE(os.Flush(h));
    os.Close(h);
  }
}

// The wait covers the files flushed in the folder it names, and says so when
// one of them can no longer be made durable (it vanished after its flush).
TEST(PosixOsTest, FinishFlushesWaitsForTheFilesOfItsFolder) {
  testing::TempFolder temp;
  PosixOs os;
  const std::string a = temp / "PATCH0.TMP", b = temp / "PATCH1.TMP";
  WriteAndFlush(os, a, 3);
  WriteAndFlush(os, b, 2);
  std::filesystem::remove(std::filesystem::path(b) / "f1");

  EXPECT_TRUE(os.FinishFlushes(a));
  EXPECT_FALSE(os.FinishFlushes(b));
  // A failed wait is not forgotten: asking again fails again.
  EXPECT_FALSE(os.FinishFlushes(b));
}

// Many files are waited for with one wait for the whole file system.
TEST(PosixOsTest, FinishFlushesOfManyFilesSucceeds) {
  testing::TempFolder temp;
  PosixOs os;
  const std::string folder = temp / "PATCH0.TMP";
  WriteAndFlush(os, folder, 100);
  EXPECT_TRUE(os.FinishFlushes(folder));
}

}  // namespace
}  // namespace ztx
