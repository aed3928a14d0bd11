// Checks ztx makes before a command works: what -o may replace, and the
// temporary folder that apply, check and the proof need.
#include "tools/tool_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/refusal.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_patch.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::Refusal;

// Every case checks against the same applier path. An empty `said` expects no refusal; otherwise
// `said` only has to begin the refusal, so the shorter expectations pin just the path and the
// first clause.
TEST(ReplaceableCheckTest, OReplacesOnlyAPatchUnlessForced) {
  testing::TempFolder dir;
  const fs::path patch = dir.path() / "patch.exe", text = dir.path() / "notes.txt";
  const fs::path applier = dir.path() / "ztxapply.exe", cut = dir.path() / "cut.exe";
  const std::string bytes = testing::PatchFileBytes(dir.path(), {{"a", "1"}}, {{"a", "2"}});
  std::ofstream(patch, std::ios::binary) << bytes;
  // A real patch cut 30 bytes short must still count as not a patch, so being the start of one is
  // not enough for -o to replace it.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 30);
  std::ofstream(text) << "the author's notes";
  std::ofstream(applier, std::ios::binary) << bytes.substr(0, testing::kStandInApplierSize);
  // The applier is recognised by the file its path names. The case spelled dir/./ztxapply.exe
  // differs from `applier` as a string, yet it still gets the applier refusal.
  const struct {
    fs::path output;
    bool force;
    std::string said;  // empty: replaced
  } kCases[] = {
      {dir.path() / "absent.exe", false, ""},
      {patch, false, ""},
      {text, false, text.string() + ": exists and is not a patch made by ztx; -o replaces only a patch (--force "
                                    "replaces any file)"},
      {cut, false, cut.string() + ": exists and is not a patch made by ztx"},
      {applier, false, applier.string() + ": the applier the patch is made from; -o would replace it (--force to do so)"},
      {dir.path() / "." / "ztxapply.exe", false, (dir.path() / "." / "ztxapply.exe").string() + ": the applier"},
      {text, true, ""},
      {applier, true, ""},
  };
  for (const auto& c : kCases) {
    // An empty message from Refusal is what the table calls replaced: the check returned without
    // refusing.
    const std::string message = Refusal([&] { CheckReplaceable(c.output.string(), applier.string(), c.force); });
    if (c.said.empty()) {
      EXPECT_EQ(message, "") << c.output;
    } else {
      EXPECT_EQ(message.find(c.said), 0u) << c.output << ": " << message;
    }
  }
}

TEST(TemporaryFolderCheckTest, NamesTheFolderAndWhatIsWrong) {
  testing::TempFolder dir;
  fs::create_directories(dir.path() / "tmp");
  fs::create_directories(dir.path() / "locked");
  // Mode 0500 gives the owner read and search rights but no write, so no file can be created
  // inside.
  chmod((dir.path() / "locked").c_str(), 0500);
  std::ofstream(dir.path() / "file") << "x";
  const struct {
    std::string folder;
    const char* said;  // empty: usable
  } kCases[] = {
      {(dir.path() / "tmp").string(), ""},
      {(dir.path() / "gone").string(), ": the temporary folder (TMPDIR) does not exist; make it or set TMPDIR to a folder"},
      {(dir.path() / "file").string(), ": the temporary folder (TMPDIR) is not a folder"},
      {(dir.path() / "locked").string(), ": the temporary folder (TMPDIR) takes no new file: Permission denied"},
  };
  for (const auto& c : kCases) {
    const std::string message = Refusal([&] { CheckTemporaryFolder(c.folder); });
    if (std::string(c.said).empty()) {
      EXPECT_EQ(message, "") << c.folder;
    } else if (geteuid() != 0 || c.folder.find("locked") == std::string::npos) {  // root writes anywhere
      EXPECT_EQ(message.find(c.folder + c.said), 0u) << message;
    }
  }
  // The usable case made CheckTemporaryFolder try a file in tmp, and that file must be gone again
  // afterwards.
  EXPECT_TRUE(fs::is_empty(dir.path() / "tmp")) << "the try leaves nothing";
  // Write permission comes back so the locked folder can be removed along with the rest of dir.
  chmod((dir.path() / "locked").c_str(), 0700);
}

TEST(TemporaryFolderCheckTest, IsTmpdirElseTmp) {
  // TMPDIR is saved and put back at the end because setenv changes it for the whole test process.
  // An empty TMPDIR counts as unset and gives /tmp.
  const char* saved = std::getenv("TMPDIR");
  const std::string kept = saved ? saved : "";
  setenv("TMPDIR", "/somewhere/else", 1);
  EXPECT_EQ(TemporaryFolder(), "/somewhere/else");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(TemporaryFolder(), "/tmp");
  if (saved) setenv("TMPDIR", kept.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace ztx
