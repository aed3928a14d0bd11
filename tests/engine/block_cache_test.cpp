// The block cache against a real file: what it hands out is always the file's
// bytes, also when a run is read ahead and when the readable part of the file
// grows behind a block that was read short.
#include "engine/block_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/byte_pattern.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

class BlockCacheTest : public ::testing::Test {
 protected:
  std::string Read(BlockCache& cache, std::uint32_t at, std::uint32_t n, std::uint32_t limit) {
    std::string out(n, '\0');
    EXPECT_TRUE(cache.Read(at, n, limit, reinterpret_cast<std::uint8_t*>(out.data())));
    return out;
  }

  std::unique_ptr<Os> os_ = MakeNativeOs();
  FileLayer files_{*os_};
  testing::TempFolder dir_;
};

// Sequential runs (read ahead), jumps back and forth, runs across blocks and
// across the point where the slots wrap around.
TEST_F(BlockCacheTest, HandsOutTheFileBytesWhateverTheOrder) {
  const std::string bytes = testing::BytePattern(16 * 40 + 5);
  dir_.Write("f", bytes);
  ScopedFile f(files_, files_.OpenForRead(dir_ / "f"));
  ASSERT_TRUE(f);
  BlockCache cache(files_, f.get(), 16, 6, bytes.size());
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
  struct Run { std::uint32_t at, n; };
  const Run runs[] = {{0, 16}, {16, 16}, {32, 3}, {90, 100}, {5, 40}, {600, 45}, {100, 300},
                      {0, size}, {size - 1, 1}, {400, 7}, {80, 16}, {96, 16}, {112, 200}};
  for (const Run& r : runs) {
    EXPECT_EQ(Read(cache, r.at, r.n, size), bytes.substr(r.at, r.n)) << r.at << "+" << r.n;
  }
}

// The output cache reads the file that is being written: a block read
// ahead up to the limit of that moment is read again once more exists.
TEST_F(BlockCacheTest, ReadsAgainWhereABlockWasReadShort) {
  const std::string bytes = testing::BytePattern(16 * 8);
  ScopedFile f(files_, files_.CreateNewFile(dir_ / "f"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(files_.WriteBytes(f.get(), bytes.data(), 40));
  BlockCache cache(files_, f.get(), 16, 8, bytes.size());
  EXPECT_EQ(Read(cache, 0, 16, 40), bytes.substr(0, 16));
  EXPECT_EQ(Read(cache, 16, 16, 40), bytes.substr(16, 16));  // a run: reads ahead to 40
  EXPECT_EQ(Read(cache, 32, 8, 40), bytes.substr(32, 8));
  ASSERT_TRUE(files_.SeekTo(f.get(), 40));
  ASSERT_TRUE(files_.WriteBytes(f.get(), bytes.data() + 40, 88));
  EXPECT_EQ(Read(cache, 32, 30, 128), bytes.substr(32, 30));
  EXPECT_EQ(Read(cache, 60, 68, 128), bytes.substr(60, 68));
}

}  // namespace
}  // namespace ztx
