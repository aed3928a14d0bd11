/*
 * Checks that OrderForCompression, given paths sorted by full path, moves files sharing a base
 * name next to each other, so similar contents sit together.
 */
#include "maker/trees/record_order.h"

#include <gtest/gtest.h>

namespace ztx {
namespace {

TEST(RecordOrderTest, TwinsAndNamesakesStandTogether) {
  const std::vector<std::string> sorted_by_path = {
      ".npmignore",       "README.md",          "dist/cjs/index.js", "dist/cjs/parser.js",
      "dist/esm/index.mjs", "dist/esm/parser.mjs", "index.d.ts",       "types/parser.d.ts"};
  // Expected: the three index files and the three parser files each form one run, with the .d.ts
  // file leading each run.
  EXPECT_EQ(OrderForCompression(sorted_by_path),
            (std::vector<std::string>{".npmignore", "README.md", "index.d.ts", "dist/cjs/index.js",
                                      "dist/esm/index.mjs", "types/parser.d.ts", "dist/cjs/parser.js",
                                      "dist/esm/parser.mjs"}));
}

}  // namespace
}  // namespace ztx
