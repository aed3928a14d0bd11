// Globs of --exclude, matched as Windows compares names.
#include "maker/trees/exclude_globs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ztx {
namespace {

TEST(ExcludeGlobsTest, MatchesAsWindowsComparesNames) {
  const struct {
    const char* glob;
    const char* path;  // as on disk
    bool match;
  } kCases[] = {
      // Without '/': the last element, at any depth.
      {"*.pdb", "app.pdb", true},
      {"*.pdb", "bin/deep/APP.PDB", true},
      {"*.pdb", "app.pdbx", false},
      {"*.pdb", "app.pdb/inside.txt", false},  // the folder itself matches: nothing below is listed
      {"build", "src/build", true},
      // With '/': the path from the root; '*' stays within an element.
      {"sub/**", "sub", true},
      {"sub/**", "SUB/x/y.dat", true},
      {"sub/**", "other/sub/x", false},
      {"**/x.txt", "x.txt", true},
      {"**/x.txt", "a/b/X.TXT", true},
      {"a/*/c", "a/b/c", true},
      {"a/*/c", "a/b/d/c", false},
      {"a/*", "a", false},
      {"/top.txt", "top.txt", true},
      {"/top.txt", "sub/top.txt", false},
      // A Big5 character is one character, whether the name came as UTF-8 or
      // as Big5 bytes; 許 (B3 5C) ends in a backslash byte, no separator.
      {"?.txt", "中.txt", true},
      {"??.txt", "中.txt", false},
      {"?.txt", "許.txt", true},
      {"許*", "\xB3\x5C\xA5\x69.txt", true},
      {"中文.txt", "\xA4\xA4\xA4\xE5.txt", true},
      // Letters with a case beyond ASCII, as Windows folds them.
      {"ａ*", "Ａb", true},
      {"ω.txt", "Ω.TXT", true},
      // A name Big5 cannot hold compares by its UTF-8 characters.
      {"*.txt", "😀.txt", true},
      {"?.txt", "😀.txt", true},
      {"😀*", "😀 smile", true},
      {"😀*", "中", false},
      {"*.log", "bad\xFF.LOG", true},
  };
  for (const auto& c : kCases) {
    const ExcludeGlobs globs({c.glob});
    std::vector<bool> matched(1, false);
    EXPECT_EQ(globs.Excludes(c.path, &matched), c.match) << c.glob << " " << c.path;
    EXPECT_EQ(matched[0], c.match) << c.glob << " " << c.path;
  }
}

// Every glob that matches is told, not only the first.
TEST(ExcludeGlobsTest, TellsEachGlobThatMatches) {
  const ExcludeGlobs globs({"*.pdb", "none", "bin/*"});
  std::vector<bool> matched(3, false);
  EXPECT_TRUE(globs.Excludes("bin/app.pdb", &matched));
  EXPECT_EQ(matched, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace ztx
