// What a patch author names on the command line or in a manifest, checked
// before any work: each mistake refused with the name and the reason, each
// doubtful patch told as a warning.
#include "maker/command_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/messages.h"
#include "maker/make_warnings.h"
#include "maker/manifest.h"
#include "maker/patch_maker.h"
#include "maker/trees/source_tree.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// The message of the MakeError or runtime_error that `act` throws; empty when
// it throws none.
std::string Refusal(const std::function<void()>& act) {
  try {
    act();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A PE file: "MZ", e_lfanew at 60 pointing at "PE\0\0".
std::string PeFile(const std::string& body) {
  std::string bytes(64, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[60] = 64;
  return bytes + std::string("PE\0\0", 4) + body;
}

struct ApplierCase {
  const char* name;
  std::function<std::string()> bytes;  // none: no file at all
  const char* said;                    // empty: accepted
};

void PrintTo(const ApplierCase& c, std::ostream* os) { *os << c.name; }

const ApplierCase kApplierCases[] = {
    {"ours", [] { return PeFile("..." + MessageTemplate(msg::kChecking) + "..."); }, ""},
    {"missing", nullptr, "applier not found"},
    {"text_file", [] { return std::string("just some text, long enough to hold a DOS header......"); },
     "not a Windows program"},
    {"elf", [] { return std::string("\x7F" "ELF") + std::string(200, '\0'); }, "not a Windows program"},
    {"lfanew_past_the_end", [] {
       std::string b = PeFile("");
       b[61] = 0x10;
       return b;
     }, "not a Windows program"},
    {"someone_elses_program", [] { return PeFile(std::string(500, 'x')); }, "a Windows program, but not a ztx applier"},
    {"already_a_patch", [] {
       const std::vector<std::uint8_t> data = BuildPatchData(ContainerContent{});
       return PeFile(MessageTemplate(msg::kChecking)) + std::string(data.begin(), data.end());
     }, "already a patch"},
};

class ApplierCheckTest : public ::testing::TestWithParam<ApplierCase> {};

TEST_P(ApplierCheckTest, TakesOnlyAnApplierOfOurs) {
  testing::TempFolder dir;
  const fs::path applier = dir.path() / "ztxapply.exe";
  if (GetParam().bytes) WriteFile(applier, GetParam().bytes());
  const std::string message = Refusal([&] { CheckApplier(applier); });
  if (std::string(GetParam().said).empty()) {
    EXPECT_EQ(message, "");
  } else {
    EXPECT_NE(message.find(applier.string() + ": " + GetParam().said), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Appliers, ApplierCheckTest, ::testing::ValuesIn(kApplierCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputCheckTest, RefusesWhereAPatchCannotGo) {
  testing::TempFolder dir;
  fs::create_directories(dir.path() / "old");
  fs::create_directories(dir.path() / "new/sub");
  fs::create_directories(dir.path() / "locked");
  chmod((dir.path() / "locked").c_str(), 0500);
  MakeOptions o;
  o.old_trees = {dir.path() / "old"};
  o.new_tree = dir.path() / "new";
  const struct {
    fs::path output;
    const char* said;
  } kCases[] = {
      {dir.path() / "patch.exe", ""},
      {dir.path() / "new", "a folder"},
      {dir.path() / "new/sub/patch.exe", "inside the new tree"},
      {dir.path() / "old/../old/patch.exe", "inside the old tree"},
      {dir.path() / "nowhere/patch.exe", "does not exist"},
      {dir.path() / "locked/patch.exe", "cannot be written"},
  };
  for (const auto& c : kCases) {
    const std::string message = Refusal([&] { CheckOutput(c.output, o); });
    if (std::string(c.said).empty()) {
      EXPECT_EQ(message, "") << c.output;
    } else if (geteuid() != 0 || std::string(c.said) != "cannot be written") {  // root writes anywhere
      EXPECT_NE(message.find(c.said), std::string::npos) << c.output << ": " << message;
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "patch.exe.unverified")) << "the try leaves nothing";
  chmod((dir.path() / "locked").c_str(), 0700);
}

// A tree inside another, however it is spelled, unless the exclusions leave
// it out of the outer one.
TEST(TreesApartCheckTest, RefusesATreeInsideAnother) {
  testing::TempFolder dir;
  const fs::path d = dir.path();
  for (const char* folder : {"app/new", "app/sub/inner", "side"}) fs::create_directories(d / folder);
  fs::create_directory_symlink(d / "app/new", d / "linked");
  const struct {
    std::vector<fs::path> olds;
    fs::path new_tree;
    std::vector<std::string> excluded;
    std::string said;  // empty: accepted
  } kCases[] = {
      {{d / "app"}, d / "app/new", {}, "app/new: the new tree lies inside the old tree " + (d / "app").string() +
                                           ", so the old tree holds its files too; give each tree a folder of its "
                                           "own, or leave it out with --exclude new/"},
      {{d / "app"}, d / "linked", {}, "linked: the new tree lies inside the old tree"},
      {{d / "app/new/../new/.."}, d / "app/new", {}, "the new tree lies inside the old tree"},
      {{d / "app/sub/inner"}, d / "app", {"*.pdb"}, "inner: the old tree lies inside the new tree " +
                                                        (d / "app").string() + ", so the new tree holds its files "
                                                        "too; give each tree a folder of its own, or leave it out "
                                                        "with --exclude sub/inner/"},
      {{d / "side", d / "app", d / "app/sub"}, d / "app/new", {"new/"}, "sub: the old tree lies inside the old tree"},
      // Left out of the outer tree, itself or a folder on its way.
      {{d / "app"}, d / "app/new", {"new/"}, ""},
      {{d / "app"}, d / "app/new", {"NEW/**"}, ""},
      {{d / "app/sub/inner"}, d / "app", {"sub"}, ""},
      {{d / "side"}, d / "app", {}, ""},
      {{d / "app"}, d / "app", {}, ""},  // the same folder: a warning's matter
  };
  for (const auto& c : kCases) {
    MakeOptions o;
    o.old_trees = c.olds;
    o.new_tree = c.new_tree;
    o.excluded = c.excluded;
    const std::string message = Refusal([&] { CheckTreesApart(o); });
    if (c.said.empty()) {
      EXPECT_EQ(message, "") << c.new_tree;
    } else {
      EXPECT_NE(message.find(c.said), std::string::npos) << c.new_tree << ": " << message;
    }
  }
}

TEST(ApplyTargetCheckTest, MakesNothingForAMissingTarget) {
  testing::TempFolder dir;
  EXPECT_EQ(Refusal([&] { CheckApplyTarget(dir.path().string()); }), "");
  const std::string missing = (dir.path() / "a/b/c").string();
  EXPECT_EQ(Refusal([&] { CheckApplyTarget(missing); }), missing + ": target folder not found");
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
}

// Options that are wrong before a file is read: said at once.
// New files the applier would meet its own files with (a staging folder's
// chain files or mark, a staging folder, the backup folder) are refused with
// the file's name; names alike to Windows count as the same.
TEST(NewFileNamesCheckTest, RefusesNamesTheApplierKeepsForItself) {
  struct Case {
    const char* file;
    const char* backup_folder;
    const char* said;  // empty: accepted
  };
  const Case cases[] = {
      {"ZTXTMP1.TMP", "BACKUP", "named like a file the applier keeps in its staging folder"},
      {"ztxtmp2.tmp", "BACKUP", "named like a file the applier keeps in its staging folder"},
      {"ZtxWait.Tmp", "BACKUP", "named like a file the applier keeps in its staging folder"},
      {"PATCH0.TMP/app.exe", "BACKUP", "inside a folder named like the applier's staging folders"},
      {"patch17.tmp/deep/app.exe", "BACKUP", "inside a folder named like the applier's staging folders"},
      {"BACKUP/app.exe", "BACKUP", "inside the backup folder BACKUP, where the applier puts the old files"},
      {"backup/sub/app.exe", "BACKUP", "inside the backup folder BACKUP"},
      {"old/versions/app.exe", "old/versions", "inside the backup folder old/versions"},
      // The applier makes its staging folder at the top of the target and moves
      // each staged file from there: a file of that name meets the folder.
      {"PATCH0.TMP", "BACKUP", "named like the applier's staging folders (PATCH<n>.TMP)"},
      {"patch12.Tmp", "BACKUP", "named like the applier's staging folders (PATCH<n>.TMP)"},
      // A file where the applier makes the backup folder, or a folder on its way.
      {"Backup", "BACKUP", "named like the backup folder BACKUP"},
      {"old", "old/versions", "named like the backup folder old/versions (or a folder on its way)"},
      // Accepted: only the top of the tree is the staging folder's, and only
      // the backup folder's own contents are its.
      {"bin/ZTXTMP1.TMP", "BACKUP", ""},
      {"bin/PATCH0.TMP", "BACKUP", ""},
      {"PATCH.TMP", "BACKUP", ""},
      {"old/app.exe", "old/versions", ""},
      {"PATCHX.TMP/app.exe", "BACKUP", ""},
      {"BACKUP2/app.exe", "BACKUP", ""},
      {"BACKUP.txt", "BACKUP", ""},
  };
  for (const Case& c : cases) {
    testing::TempFolder dir;
    WriteFile(dir.path() / "new" / c.file, "content");
    const std::string said = Refusal([&] { CheckNewFileNames(SourceTree(dir.path() / "new"), c.backup_folder); });
    if (*c.said == 0) {
      EXPECT_EQ(said, "") << c.file;
    } else {
      EXPECT_NE(said.find((dir.path() / "new" / c.file).string() + ": " + c.said), std::string::npos)
          << c.file << ": " << said;
    }
  }
}

// Files named for the new tree's records (optional files, ranges the CRCs
// leave out) that it does not have, or a range past its file's end: refused
// with the manifest, the entry and the reason. Names are found as Windows
// finds them.
TEST(ManifestNamesCheckTest, RefusesWhatNamesNoNewFile) {
  testing::TempFolder dir;
  WriteFile(dir.path() / "new" / "bin" / "app.exe", std::string(100, 'a'));
  WriteFile(dir.path() / "old" / "gone.txt", "only in the old tree");
  const SourceTree new_tree(dir.path() / "new");
  const std::string not_new = ": not a file of the new tree " + (dir.path() / "new").string();
  const struct {
    const char* name;
    std::function<void(MakeOptions&)> change;
    std::string said;  // empty: accepted
  } kCases[] = {
      {"optional_typo", [](MakeOptions& o) { o.optional_files = {"bin/app.exe", "nothere.txt"}; },
       "m.json: optional nothere.txt" + not_new},
      {"optional_of_an_old_tree", [](MakeOptions& o) { o.optional_files = {"gone.txt"}; },
       "m.json: optional gone.txt" + not_new},
      {"optional_a_folder", [](MakeOptions& o) { o.optional_files = {"bin"}; }, "m.json: optional bin" + not_new},
      {"quiet_optional_typo", [](MakeOptions& o) { o.quiet_optional_files = {"bin/app.ex"}; },
       "m.json: quiet_optional bin/app.ex" + not_new},
      {"exclude_typo", [](MakeOptions& o) { o.exclusions = {{"app.exe", 0, 4}}; },
       "m.json: exclude app.exe 0+4" + not_new},
      {"exclude_past_the_end", [](MakeOptions& o) { o.exclusions = {{"bin/app.exe", 98, 4}}; },
       "m.json: exclude bin/app.exe 98+4: past the end of " + (dir.path() / "new/bin/app.exe").string() +
           " (100 bytes)"},
      {"exclude_far_past", [](MakeOptions& o) { o.exclusions = {{"bin/app.exe", 0xFFFFFFFF, 2}}; },
       "m.json: exclude bin/app.exe 4294967295+2: past the end of"},
      {"accepted", [](MakeOptions& o) {
         o.optional_files = {"BIN/App.exe"};
         o.quiet_optional_files = {"bin/app.exe"};
         o.exclusions = {{"bin/app.exe", 96, 4}};
       }, ""},
  };
  for (const auto& c : kCases) {
    MakeOptions o;
    c.change(o);
    const std::string said = Refusal([&] { CheckManifestNames(o, new_tree, "m.json"); });
    if (c.said.empty()) {
      EXPECT_EQ(said, "") << c.name;
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
    }
  }
  EXPECT_EQ(Refusal([&] { NamedNewFile(new_tree, "nothere.txt", "--optional nothere.txt"); }),
            "--optional nothere.txt" + not_new);
  EXPECT_EQ(NamedNewFile(new_tree, "Bin/APP.exe", "--optional Bin/APP.exe").relative, "bin/app.exe");
}

// A glob that leaves out nothing in any tree is a typo: the patch would
// carry what the author meant to leave out. What lies in a folder another
// glob leaves out is not looked at, so a glob that only it matches leaves out
// nothing either.
TEST(ExcludesMatchCheckTest, RefusesAGlobThatLeavesOutNothing) {
  testing::TempFolder dir;
  WriteFile(dir.path() / "old" / "app.pdb", "symbols");
  WriteFile(dir.path() / "new" / "logs" / "a.log", "log");
  WriteFile(dir.path() / "new" / "debug" / "lib.map", "map");
  const struct {
    std::vector<std::string> globs;
    std::string said;  // empty: accepted
  } kCases[] = {
      {{"*.PDB", "LOGS", "debug/**"}, ""},
      {{"*.pbd"}, "--exclude *.pbd: matches no file or folder of the old and new trees"},
      {{"*.pdb", "app.pdb/x"}, "--exclude app.pdb/x: matches no file"},
      {{"logs/**", "*.log"}, "--exclude *.log: matches no file"},
      {{"bad\xFF*"}, "--exclude bad\\xFF*: matches no file"},
  };
  for (const auto& c : kCases) {
    const std::vector<SourceTree> trees = {SourceTree(dir.path() / "old", c.globs),
                                           SourceTree(dir.path() / "new", c.globs)};
    const std::string said = Refusal([&] { CheckExcludesMatch(trees, c.globs, "--exclude "); });
    if (c.said.empty()) {
      EXPECT_EQ(said, "") << c.globs[0];
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << c.globs[0] << ": " << said;
    }
  }
}

TEST(MakeOptionsCheckTest, RefusesBeforeReadingTheTrees) {
  testing::TempFolder dir;
  fs::create_directories(dir.path() / "old");
  fs::create_directories(dir.path() / "new");
  const struct {
    const char* name;
    std::function<void(MakeOptions&)> change;
    const char* said;
  } kCases[] = {
      {"missing_old", [&](MakeOptions& o) { o.old_trees.push_back(dir.path() / "gone"); }, "gone: folder not found"},
      {"old_is_a_file", [&](MakeOptions& o) {
         WriteFile(dir.path() / "file", "x");
         o.old_trees = {dir.path() / "file"};
       }, "file: not a folder"},
      {"description_not_utf8", [](MakeOptions& o) { o.description_utf8 = "caf\xE9"; }, "description: not valid UTF-8"},
      {"description_not_big5", [](MakeOptions& o) { o.description_utf8 = "\xF0\x9F\x98\x80"; },
       "description: has a character that Big5 cannot hold"},
      {"description_too_long", [](MakeOptions& o) { o.description_utf8 = std::string(1003, 'd'); },
       "description: 1003 bytes in Big5; a patch holds at most 1002"},
      {"backup_folder_climbs", [](MakeOptions& o) { o.backup_folder = ".."; },
       "--backup-folder ..: not a folder below the target folder"},
      {"backup_folder_into_staging", [](MakeOptions& o) { o.backup_folder = "x\\..\\PATCH0.TMP"; },
       "--backup-folder x\\..\\PATCH0.TMP: leads into PATCH0.TMP, a staging folder where the applier rebuilds"},
  };
  for (const auto& c : kCases) {
    MakeOptions o;
    o.old_trees = {dir.path() / "old"};
    o.new_tree = dir.path() / "new";
    c.change(o);
    const std::string message = Refusal([&] { CheckMakeOptions(o); });
    EXPECT_NE(message.find(c.said), std::string::npos) << c.name << ": " << message;
  }
}

// Manifests with a typo or a value the format cannot hold: refused with the key.
TEST(ManifestTest, RefusesUnknownKeysAndValuesOutOfRange) {
  const std::string set = R"({"registry": [{"check": {"root": "HKLM", "key": "k"}, "operations": [{"set": )";
  const struct {
    std::string json;
    const char* said;
  } kCases[] = {
      {R"({"descripton": "x"})", "descripton: unknown key"},
      {R"({"location": {"registry": {"root": "HKLM", "key": "k", "valu": "v"}}})", "location.registry.valu: unknown key"},
      {R"({"exclude": [{"file": "a", "offset": -1, "length": 4}]})", "exclude[0].offset: must not be negative"},
      {R"({"exclude": ["*.pdb", {"file": "a", "offset": 1.5, "length": 4}]})", "exclude[1].offset: must be a whole number"},
      {R"({"exclude": [{"file": "a", "offset": 0}]})", "exclude[0]: needs file, offset and length"},
      {R"({"exclude": [3]})", "exclude[0]: must be a glob (a string) or an object with file, offset and length"},
      {set + R"({"name": "n", "dword": 4294967296}}]}]})",
       "registry[0].operations[0].set.dword: 4294967296 is past 4294967295"},
      {set + R"({"name": "n", "dword": -1}}]}]})", "set.dword: must not be negative"},
      {set + R"({"name": "n", "dword": 1.5}}]}]})", "set.dword: must be a whole number"},
      {set + R"({"name": "n", "dword": "7"}}]}]})", "set.dword: must be a whole number"},
      {set + R"({"name": "n", "binary": "zz"}}]}]})", "set.binary: \"zz\" is not a hex byte"},
      {set + R"({"name": "n", "binary": "abc"}}]}]})", "set.binary: an odd number of hex digits"},
      {set + R"({"name": "n", "sz": "a", "dword": 1}}]}]})", "needs one of sz, dword or binary"},
      {R"({"optional": "a.txt"})", "optional: must be a list"},
      {R"({"location": "moon"})", "location: is user, windows, system"},
      {R"({"registry": [{"check": {"root": "HKXX", "key": "k"}}]})",
       "registry[0].check.root: unknown registry root HKXX (HKCR, HKCU, HKLM, HKU, HKCC)"},
      {R"({"location": {"registry": {"root": 7, "key": "k"}}})", "location.registry.root: must be a string, not a number"},
      {R"([{"description": "x"}])", "a manifest is a JSON object ({\"key\": value, ...}), not a list"},
      // A key twice: nlohmann would keep the second value without a word.
      {R"({"description": "a", "description": "b"})", "description: given twice"},
      {set + R"({"name": "n", "sz": "a"}}, {"set": {"name": "m", "sz": "b", "sz": "c"}}]}]})",
       "registry[0].operations[1].set.sz: given twice"},
      // Broken JSON: where, counted in lines and characters (中 is one).
      {"{not json", "line 1, column 3: not valid JSON: not a value: '{no'"},
      {"{\n  \"location\": \"user\",\n  \"description\": \"中文\",,\n}", "line 3, column 23: not valid JSON: "},
      {"{\"optional\": [\"a\",]}", "line 1, column 19: not valid JSON: unexpected ']'; expected a value"},
      {"", "line 1, column 1: not valid JSON: unexpected end of the text"},
  };
  for (const auto& c : kCases) {
    MakeOptions o;
    const std::string message = Refusal([&] { ReadManifest(c.json, &o); });
    EXPECT_NE(message.find(c.said), std::string::npos) << c.json << ": " << message;
  }
  MakeOptions o;
  ReadManifest(set + R"({"name": "n", "dword": 4294967295}}, {"set": {"name": "b", "binary": "0aFF"}}]}]})", &o);
  ASSERT_EQ(o.registry.size(), 1u);
  EXPECT_EQ(o.registry[0].operations[0].data, std::string("\xFF\xFF\xFF\xFF", 4));
  EXPECT_EQ(o.registry[0].operations[1].data, std::string("\x0A\xFF", 2));
  // Strings in "exclude" are globs; objects, byte ranges.
  MakeOptions globs;
  ReadManifest(R"({"exclude": ["*.pdb", {"file": "a.exe", "offset": 8, "length": 4}, "logs/**"]})", &globs);
  EXPECT_EQ(globs.excluded, (std::vector<std::string>{"*.pdb", "logs/**"}));
  ASSERT_EQ(globs.exclusions.size(), 1u);
  EXPECT_EQ(globs.exclusions[0].file, "a.exe");
}

// Warnings: one line each, for patches an author probably did not mean.
TEST(MakeWarningsTest, TellsOfDoubtfulPatches) {
  testing::TempFolder dir;
  const fs::path v1 = dir.path() / "v1", v2 = dir.path() / "v2", n = dir.path() / "new";
  WriteFile(v1 / "app.exe", "one");
  WriteFile(v2 / "app.exe", "two");
  WriteFile(n / "app.exe", "two");
  WriteFile(n / (std::string(200, 'd') + "/" + std::string(20, 'f') + ".txt"), "deep");
  WriteFile(v2 / (std::string(200, 'd') + "/" + std::string(20, 'f') + ".txt"), "deep");
  fs::create_directories(dir.path() / "empty");
  // v2 is older by its files' times than v1: given newest first.
  fs::last_write_time(v1 / "app.exe", fs::file_time_type::clock::now());
  fs::last_write_time(v2 / "app.exe", fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  fs::last_write_time(v2 / (std::string(200, 'd') + "/" + std::string(20, 'f') + ".txt"),
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));

  auto warnings = [](const std::vector<fs::path>& olds, const fs::path& new_tree) {
    MakeOptions o;
    o.old_trees = olds;
    o.new_tree = new_tree;
    std::vector<SourceTree> trees;
    for (const fs::path& t : olds) trees.emplace_back(t);
    std::string all;
    WarnAboutTrees(o, trees, SourceTree(new_tree), [&](const std::string& w) {
      EXPECT_EQ(w.find('\n'), std::string::npos);
      all += w + "\n";
    });
    return all;
  };
  const std::string given_newest_first = warnings({v1, v2}, n);
  EXPECT_NE(given_newest_first.find("seem given newest first"), std::string::npos) << given_newest_first;
  EXPECT_NE(given_newest_first.find(v2.string() + ": the same files as the new tree"), std::string::npos);
  EXPECT_NE(given_newest_first.find("225 bytes of name"), std::string::npos) << given_newest_first;
  EXPECT_NE(warnings({n}, n).find("--old names the new tree itself"), std::string::npos);
  EXPECT_NE(warnings({v1}, dir.path() / "empty").find("the patch removes every file"), std::string::npos);
  // Each empty folder once, by the deepest where empty folders nest.
  fs::create_directories(n / "logs");
  fs::create_directories(n / "cache" / "icons");
  WriteFile(n / "data" / "x.dat", "x");
  fs::create_directories(n / "data" / "empty");
  const std::string empty_folders = warnings({v2}, n);
  for (const char* folder : {"logs", "cache/icons", "data/empty"}) {
    EXPECT_NE(empty_folders.find((n / folder).string() + ": an empty folder; no record makes a folder, so the "
                                                          "patch leaves it out\n"),
              std::string::npos)
        << folder << ": " << empty_folders;
  }
  EXPECT_EQ(EmptyFolders(SourceTree(n)), (std::vector<std::string>{"cache/icons", "data/empty", "logs"}));
  for (const char* folder : {"logs", "cache", "data"}) fs::remove_all(n / folder);
  fs::remove_all(n / std::string(200, 'd'));
  EXPECT_EQ(warnings({v1}, n), "") << "an ordinary patch";

  // Releases stamped alike (as packages are): the one more like the new tree
  // is the later one.
  const fs::path r1 = dir.path() / "r1", r2 = dir.path() / "r2";
  WriteFile(r1 / "a.js", "a one");
  WriteFile(r1 / "b.js", "b one");
  WriteFile(r2 / "a.js", "a thr2e");
  WriteFile(r2 / "b.js", "b one");
  WriteFile(n / "a.js", "a three");
  WriteFile(n / "b.js", "b one");
  for (const fs::path& f : {r1 / "a.js", r1 / "b.js", r2 / "a.js", r2 / "b.js"}) {
    fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const fs::file_time_type stamp = fs::last_write_time(r1 / "a.js");
  for (const fs::path& f : {r1 / "b.js", r2 / "a.js", r2 / "b.js"}) fs::last_write_time(f, stamp);
  EXPECT_NE(warnings({r2, r1}, n).find("seem given newest first"), std::string::npos);
  EXPECT_EQ(warnings({r1, r2}, n).find("seem given newest first"), std::string::npos);
}

}  // namespace
}  // namespace ztx
