// Patches made from trees shaped as real releases are: names that changed only
// in case, files that came in a middle version, links, and trees a patch cannot
// carry, which are refused with the names an author needs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commit/apply_driver.h"
#include "core/container.h"
#include "maker/patch_maker.h"
#include "maker/format/script_writer.h"
#include "maker/trees/source_tree.h"
#include "platform/os_posix.h"
#include "platform/text_codec.h"
#include "tests/support/refusal.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_patch.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::Tree;

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}


// The files of a tree, the backup folder left out, as spelled on disk.
Tree Contents(const fs::path& root) {
  Tree files;
  for (const std::string& f : ListFiles(root)) {
    if (f.rfind("BACKUP/", 0) != 0) files[f] = testing::TempFolder::ReadFile(root / f);
  }
  return files;
}

struct TreeCase {
  const char* name;
  std::vector<Tree> olds;  // oldest first
  Tree new_tree;
  Tree applied;  // what every old tree becomes, spelled as the format can spell it
  std::vector<MakeOptions::Exclusion> exclusions = {};
  std::vector<std::string> excluded = {};  // globs
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

// Text long enough that a step from one version to the next pays.
std::string Library(const std::string& version) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "routine " + std::to_string(i) + " of the library, " + version + "\n";
  return text;
}

const TreeCase kTreeCases[] = {
    // The same bytes in several places. Twins (the same old versions too)
    // share one plan, each under its own names: lib.dll spelled LIB.DLL in
    // b, its old copy in c another version, so c's is no twin.
    {"twins",
     {{{"a/lib.dll", Library("1.0")}, {"b/LIB.DLL", Library("1.0")}, {"c/lib.dll", Library("0.9")}},
      {{"a/lib.dll", Library("1.1")}, {"b/LIB.DLL", Library("1.1")}, {"c/lib.dll", Library("1.1")}}},
     {{"a/lib.dll", Library("2.0")}, {"b/lib.dll", Library("2.0")}, {"c/lib.dll", Library("2.0")},
      {"d/new.bin", "a file no old tree has"}, {"e/new.bin", "a file no old tree has"}},
     {{"a/lib.dll", Library("2.0")}, {"b/lib.dll", Library("2.0")}, {"c/lib.dll", Library("2.0")},
      {"d/new.bin", "a file no old tree has"}, {"e/new.bin", "a file no old tree has"}}},
    // The same file to Windows: updated in place under its new spelling, never
    // removed after it was written.
    {"file_case_only", {{{"Readme.txt", "old words"}}}, {{"README.TXT", "new words"}}, {{"README.TXT", "new words"}}},
    {"folder_case_only",
     {{{"Data/x.bin", "old x"}, {"Data/y.bin", "same"}}},
     {{"data/x.bin", "new x"}, {"data/y.bin", "same"}},
     // No record renames a folder: the files go where Windows finds them.
     {{"Data/x.bin", "new x"}, {"Data/y.bin", "same"}}},
    {"case_and_content_unchanged", {{{"Readme.txt", "same"}}}, {{"README.TXT", "same"}}, {{"Readme.txt", "same"}}},
    // Greek and fullwidth letters have a case too.
    {"greek_and_fullwidth_case_only",
     {{{"Ω.txt", "old omega"}, {"ａ/x.txt", "old x"}}},
     {{"ω.txt", "new omega"}, {"Ａ/x.txt", "new x"}},
     {{"ω.txt", "new omega"}, {"ａ/x.txt", "new x"}}},
    // A file added in a middle version and changed later: the oldest tree
    // starts from another file it has.
    {"added_in_middle",
     {{{"keep.txt", "kept all along"}},
      {{"keep.txt", "kept all along"}, {"added.txt", "added in version two"}},
      {{"keep.txt", "kept all along"}, {"added.txt", "added in version two, changed in three"}}},
     {{"keep.txt", "kept all along"}, {"added.txt", "added in version two, changed in three and four"}},
     {{"keep.txt", "kept all along"}, {"added.txt", "added in version two, changed in three and four"}}},
    // Two trees without it, each starting from a file of its own.
    {"lacking_in_two_trees",
     {{{"lib/a.js", "version one of a"}},
      {{"lib/a.js", "version two of a"}},
      {{"lib/a.js", "version two of a"}, {"lib/b.js", "b as it came"}}},
     {{"lib/a.js", "version two of a"}, {"lib/b.js", "b as it is now"}},
     {{"lib/a.js", "version two of a"}, {"lib/b.js", "b as it is now"}}},
    // Gone in a middle version and back in the new one.
    {"removed_then_back",
     {{{"a.txt", "a first"}, {"b.txt", "b"}}, {{"b.txt", "b"}}},
     {{"a.txt", "a again"}, {"b.txt", "b"}},
     {{"a.txt", "a again"}, {"b.txt", "b"}}},
    // A file whose bytes 4..7 differ from copy to copy: the oldest tree starts
    // from another file, whose whole content its CRC covers.
    {"lacking_with_excluded_range",
     {{{"other.dll", "MZ__ another library"}},
      {{"other.dll", "MZ__ another library"}, {"app.exe", "MZ__0001 version two"}}},
     {{"other.dll", "MZ__ another library"}, {"app.exe", "MZ__0002 version three"}},
     {{"other.dll", "MZ__ another library"}, {"app.exe", "MZ__0002 version three"}},
     {{"app.exe", 4, 4}}},
    // A tree with no file to start from: only a stored copy serves it.
    {"lacking_in_empty_tree",
     {{}, {{"added.txt", "two"}}},
     {{"added.txt", "three"}},
     {{"added.txt", "three"}}},
    // Names Big5 cannot hold, a file and a folder: no record needs them, as
    // they are the same in every old tree. Nor can one be another file's
    // source, though it is the likeliest by name and size.
    {"unchanged_names_big5_cannot_hold",
     {{{"😀.txt", "smile"}, {"😀/data.bin", "in a folder"}, {"a.txt", "the old a, longer than the rest"}},
      {{"😀.txt", "smile"}, {"😀/data.bin", "in a folder"}, {"a.txt", "the older a, longer than the rest"},
       {"smile.txt", "smile?"}, {"gone.bin", "gone"}}},
     {{"😀.txt", "smile"}, {"😀/data.bin", "in a folder"}, {"a.txt", "the new a, longer than the rest"},
      {"smile.txt", "smile!"}},
     {{"😀.txt", "smile"}, {"😀/data.bin", "in a folder"}, {"a.txt", "the new a, longer than the rest"},
      {"smile.txt", "smile!"}}},
    // Names from a Big5 archive, bytes that are no UTF-8: patched under their
    // Big5 names, and paired with the same name in UTF-8. 許 (B3 5C) ends in
    // a backslash byte, which is no separator.
    {"raw_big5_names",
     {{{"\xA4\xA4\xA4\xE5.txt", "old words"}, {"\xB3\x5C/a.txt", "old a"}, {"\xA4\xA4.txt", "old"}}},
     {{"\xA4\xA4\xA4\xE5.txt", "new words"}, {"\xB3\x5C/a.txt", "new a"}, {"中.txt", "new"},
      {"\xB3\x5C\xA5\x69.txt", "added"}},
     // The applier writes each new file under the name the patch gives it.
     {{"中文.txt", "new words"}, {"\xB3\x5C/a.txt", "new a"}, {"中.txt", "new"}, {"許可.txt", "added"}}},
    // Left out of every tree: neither patched, added nor removed. Names
    // compare as Windows compares them; a glob without '/' at any depth.
    {"excluded_globs",
     {{{"app.exe", "old app"}, {"app.pdb", "old symbols"}, {"bin/Lib.PDB", "lib symbols"},
       {"Sub/x.dat", "old x"}, {"Logs/A.LOG", "old log"}, {"Logs/keep.txt", "kept"}}},
     {{"app.exe", "new app"}, {"sub/y.dat", "new y"}, {"logs/b.log", "b"}, {"logs/keep.txt", "kept too"}},
     {{"app.exe", "new app"}, {"app.pdb", "old symbols"}, {"bin/Lib.PDB", "lib symbols"}, {"Sub/x.dat", "old x"},
      {"Logs/A.LOG", "old log"}, {"Logs/keep.txt", "kept too"}},
     {},
     {"*.pdb", "SUB/**", "LOGS/*.log"}},
};

class TreeCaseTest : public ::testing::TestWithParam<TreeCase> {};

// Each old tree becomes the new one: proved by the maker's verification, and
// applied here with names found as Windows finds them.
TEST_P(TreeCaseTest, EveryOldTreeBecomesTheNewOne) {
  const TreeCase& c = GetParam();
  testing::TempFolder dir;
  MakeOptions o;
  o.exclusions = c.exclusions;
  o.excluded = c.excluded;
  const fs::path patch = testing::MakeProvenPatch(dir.path(), c.olds, c.new_tree, o);

  for (const fs::path& old : o.old_trees) {
    testing::TempFolder target;
    fs::copy(old, target.path(), fs::copy_options::recursive);
    PosixOs os;
    os.SetWindowsNames(true);
    UiHooks no_window;
    Session session(os, no_window);
    session.names.program_path = patch.string();
    session.requested_target = target.path().string();
    ASSERT_EQ(OpenPatchContainer(session), msg::kOk);
    ASSERT_EQ(ApplyPatch(session), msg::kOk) << old;
    EXPECT_EQ(Contents(target.path()), c.applied) << old;
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeCaseTest, ::testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The patch an earlier maker wrote for a change of case alone: the new file
// stored, the old name removed. Windows removes the new file with the old name,
// so the verification must not pass it.
TEST(RealTreesTest, VerificationFailsThePatchThatLosesACaseRenamedFile) {
  testing::TempFolder dir;
  MakeOptions o;
  o.old_trees = {dir.path() / "old"};
  o.new_tree = dir.path() / "new";
  testing::FillTree(o.old_trees[0], {{"Readme.txt", "old words"}});
  testing::FillTree(o.new_tree, {{"README.TXT", "new words"}});
  GroupWriter group("BACKUP");
  group.StoredFile("README.TXT", "new words").RemoveFile("Readme.txt");
  ContainerContent content;
  content.records = BuildRecords({{LocationSpec{}, group}});
  const auto data = BuildPatchData(content);
  dir.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));
  const std::string report = VerifyPatch(dir.path() / "patch.exe", o);
  // The file ends up in the backup folder; an applier that refuses such a group
  // ends with message 37 before touching anything. Either way: no proof.
  EXPECT_TRUE(report.find("README.TXT is missing") != std::string::npos ||
              report.find("message 37") != std::string::npos)
      << report;
}

// A patch that writes other bytes than the new tree holds, of the same size
// or not, fails the verification, which compares the files piece by piece.
TEST(RealTreesTest, VerificationFailsThePatchThatWritesOtherBytes) {
  for (const std::string& written : {std::string("new wordz"), std::string("new words!"), std::string(3 << 20, 'x')}) {
    testing::TempFolder dir;
    MakeOptions o;
    o.old_trees = {dir.path() / "old"};
    o.new_tree = dir.path() / "new";
    testing::FillTree(o.old_trees[0], {{"a.txt", "old words"}});
    testing::FillTree(o.new_tree, {{"a.txt", written.size() > 100 ? std::string(3 << 20, 'y') : "new words"}});
    GroupWriter group("BACKUP");
    group.StoredFile("a.txt", written);
    ContainerContent content;
    content.records = BuildRecords({{LocationSpec{}, group}});
    const auto data = BuildPatchData(content);
    dir.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));
    EXPECT_NE(VerifyPatch(dir.path() / "patch.exe", o).find("a.txt differs from the new version"), std::string::npos)
        << written.size();
  }
}

// Trees a patch cannot carry as they are: refused before any encoding, naming
// the files and saying why.
struct Refusal {
  const char* name;
  std::function<void(const fs::path& old_tree, const fs::path& new_tree)> make;
  std::vector<std::string> said;  // every one of these is in the message
  size_t lines = 1;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

void Put(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  WriteFile(path, content);
}

const Refusal kRefusals[] = {
    {"two_new_names_one_to_windows", [](const fs::path&, const fs::path& n) {
       Put(n / "Readme.txt");
       Put(n / "README.txt");
     }, {"Readme.txt", "README.txt", "differ only in case"}},
    {"two_new_names_one_to_windows_beyond_ascii", [](const fs::path&, const fs::path& n) {
       Put(n / "Ａ.txt");
       Put(n / "ａ.txt");
     }, {"Ａ.txt", "ａ.txt", "differ only in case"}},
    {"two_old_names_one_to_windows", [](const fs::path& o, const fs::path&) {
       Put(o / "lib/App.dll");
       Put(o / "lib/app.DLL");
     }, {"App.dll", "app.DLL", "differ only in case"}},
    {"file_and_folder_one_to_windows", [](const fs::path&, const fs::path& n) {
       Put(n / "data");
       Put(n / "DATA/x.txt");
     }, {"data", "DATA", "differ only in case"}},
    // Linux lets a name hold a '\', which Windows reads as a separator: the
    // patch would make a folder "a" with a file "b.txt" in it.
    {"backslash_in_a_name", [](const fs::path&, const fs::path& n) {
       Put(n / "a\\b.txt");
     }, {"new/a\\b.txt: not a name Windows can hold", "a character such as \\ : *"}},
    {"colon_in_a_name", [](const fs::path&, const fs::path& n) {
       Put(n / "a:b.txt");
     }, {"new/a:b.txt: not a name Windows can hold", "a character such as \\ : *"}},
    {"backslash_name_beside_its_path", [](const fs::path&, const fs::path& n) {
       Put(n / "lib\\app.dll");
       Put(n / "lib/app.dll");
     }, {"lib\\app.dll", "lib/app.dll", "one name to Windows", "Windows reads the \\ in a name as a folder separator"}},
    {"file_becomes_folder", [](const fs::path& o, const fs::path& n) {
       Put(o / "plugins");
       Put(n / "Plugins/a.dll");
     }, {"plugins", "a file in the old version but a folder in the new one"}},
    {"folder_becomes_file", [](const fs::path& o, const fs::path& n) {
       Put(o / "skins/blue.png");
       Put(n / "skins");
     }, {"skins", "a file in the new version but a folder in the old one"}},
    {"dangling_link", [](const fs::path& o, const fs::path&) {
       fs::create_symlink("nowhere.dll", o / "gone.dll");
     }, {"gone.dll", "nowhere.dll", "does not exist"}},
    // The loop passes through a link outside the tree, so that the one in the
    // tree is the first the message names.
    {"link_loop", [](const fs::path& o, const fs::path&) {
       fs::create_symlink("../loop", o / "app.dll");
       fs::create_symlink("old/app.dll", o.parent_path() / "loop");
     }, {"old/app.dll: a link in a loop (app.dll -> ../loop -> old/app.dll)"}},
    {"link_to_folder", [](const fs::path& o, const fs::path&) {
       fs::create_directories(o / "real");
       fs::create_directory_symlink("real", o / "alias");
     }, {"alias", "a link to a folder"}},
    {"fifo", [](const fs::path& o, const fs::path&) {
       ASSERT_EQ(mkfifo((o / "pipe").c_str(), 0600), 0);
     }, {"pipe", "FIFO"}},
    {"socket", [](const fs::path&, const fs::path& n) {
       const int s = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = (n / "sock").string();
       ASSERT_LT(path.size(), sizeof address.sun_path);
       path.copy(address.sun_path, path.size());
       ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       close(s);
     }, {"sock", "a socket"}},
    // Sizes come from the file system: nothing of these is read.
    {"file_of_2_gib", [](const fs::path&, const fs::path& n) {
       Put(n / "huge.bin", "");
       fs::resize_file(n / "huge.bin", 0x80000000);
     }, {"huge.bin", "2147483648 bytes", "below 2 GiB"}},
    {"new_files_past_the_format", [](const fs::path&, const fs::path& n) {
       for (const char* f : {"a.bin", "b.bin"}) {
         Put(n / f, "");
         fs::resize_file(n / f, 0x60000000);
       }
     }, {"3221225472 bytes", "at most 2147483647"}},
    // Every name Big5 cannot hold that a record would name, in one message: a
    // file changed, one removed, one new (bytes neither UTF-8 nor Big5, shown
    // escaped), one in a folder Big5 cannot name. The unchanged one is not
    // among them.
    {"names_big5_cannot_hold_where_records_name_them", [](const fs::path& o, const fs::path& n) {
       Put(o / "😀 changed.txt", "before");
       Put(n / "😀 changed.txt", "after");
       Put(o / "gone 😀.txt");
       Put(n / "bad\xFF.txt");
       Put(o / "dir 😀/app.dat", "before");
       Put(n / "dir 😀/app.dat", "after!");
       Put(o / "same 😀.txt", "same");
       Put(n / "same 😀.txt", "same");
     }, {"a record would name these files, and Big5 cannot hold their names",
         "new/😀 changed.txt: changed since ", "old/😀 changed.txt\n",
         "new/dir 😀/app.dat: changed since ", "new/bad\\xFF.txt: not in ",
         "old/gone 😀.txt: not in the new tree, so a record removes it"},
     5},
};

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, NamesTheFileAndTheReason) {
  testing::TempFolder dir;
  MakeOptions o;
  o.old_trees = {dir.path() / "old"};
  o.new_tree = dir.path() / "new";
  fs::create_directories(o.old_trees[0]);
  fs::create_directories(o.new_tree);
  GetParam().make(o.old_trees[0], o.new_tree);
  try {
    MakePatchContent(o);
    FAIL() << "made a patch";
  } catch (const MakeError& e) {
    const std::string message = e.what();
    EXPECT_EQ(static_cast<size_t>(std::count(message.begin(), message.end(), '\n')) + 1, GetParam().lines) << message;
    EXPECT_TRUE(IsUtf8(message)) << "no name printed raw: " << message;
    for (const std::string& s : GetParam().said) EXPECT_NE(message.find(s), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder left out of every tree is not looked into: what it holds could
// not be patched (a FIFO, a link to nothing, a name Big5 cannot hold, changed),
// and is not asked to be.
TEST(RealTreesTest, ExcludedFolderIsNotLookedInto) {
  testing::TempFolder dir;
  MakeOptions o;
  o.old_trees = {dir.path() / "old"};
  o.new_tree = dir.path() / "new";
  Put(o.old_trees[0] / "app.exe", "version one");
  Put(o.new_tree / "app.exe", "version two");
  for (const fs::path& tree : {o.old_trees[0], o.new_tree}) {
    fs::create_directories(tree / "run/cache");
    ASSERT_EQ(mkfifo((tree / "run/cache/pipe").c_str(), 0600), 0);
    fs::create_symlink("nowhere.dll", tree / "run/cache/gone.dll");
  }
  Put(o.old_trees[0] / "run/cache/😀.log", "old");
  Put(o.new_tree / "run/cache/😀.log", "new");
  EXPECT_NE(std::string(testing::Refusal([&] { MakePatchContent(o); })), "");
  o.excluded = {"Cache"};
  const auto data = BuildPatchData(MakePatchContent(o));
  dir.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));
  EXPECT_EQ(VerifyPatch(dir.path() / "patch.exe", o), "");
}

// A link to a file is the file, under the link's own name.
TEST(RealTreesTest, LinkToAFileCountsAsTheFile) {
  testing::TempFolder dir;
  Put(dir.path() / "store/app-1.dll", "version one");
  Put(dir.path() / "new/app.dll", "version two");
  fs::create_directories(dir.path() / "old");
  fs::create_symlink(dir.path() / "store/app-1.dll", dir.path() / "old/app.dll");
  MakeOptions o;
  o.old_trees = {dir.path() / "old"};
  o.new_tree = dir.path() / "new";
  const auto data = BuildPatchData(MakePatchContent(o));
  dir.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));
  EXPECT_EQ(VerifyPatch(dir.path() / "patch.exe", o), "");
}

}  // namespace
}  // namespace ztx
