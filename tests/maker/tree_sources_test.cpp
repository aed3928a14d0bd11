// Where the records of a tree start from: a file renamed, moved or split is
// made from the old file that the patch replaces anyway. Every patch is proved
// on every old tree by the maker's verification, with the applier's engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "commit/apply_driver.h"
#include "commit/location.h"
#include "core/container.h"
#include "core/records.h"
#include "maker/format/container_writer.h"
#include "maker/patch_maker.h"
#include "platform/os_posix.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tree_patch.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::Tree;

// Words as a program's source has them, in an order `seed` fixes.
std::string Program(unsigned seed, int words) {
  static const char* const kWords[] = {"function", "return", "const", "value", "index", "length", "push",
                                       "(", ")", "{", "}", ";", "=>", "this", "parse", "node", "token"};
  std::mt19937 rng(seed);
  std::string text;
  for (int i = 0; i < words; ++i) {
    text += kWords[rng() % std::size(kWords)];
    text += rng() % 9 == 0 ? '\n' : ' ';
    if (rng() % 13 == 0) text += std::to_string(rng() % 1000);
  }
  return text;
}

// `text` with a word put in at every `every`-th blank: the next version.
std::string Edited(const std::string& text, int every) {
  std::string out;
  int blanks = 0;
  for (char c : text) {
    out += c;
    if (c == ' ' && ++blanks % every == 0) out += "changed" + std::to_string(blanks) + ' ';
  }
  return out;
}

const std::string kBody = Program(1, 6000), kNextBody = Edited(kBody, 40);
const std::string kOther = Program(2, 3000), kNextOther = Edited(kOther, 25);

// What a record of the script is: its kind and, for a delta, the source of
// each version in record order (as the applier reads them: the record's own
// name where the patch leaves the source name empty).
struct Record {
  RecordKind kind;
  std::vector<std::string> sources;
  bool operator==(const Record&) const = default;
};
void PrintTo(const Record& r, std::ostream* os) {
  *os << "kind " << int(r.kind) << " from";
  for (const std::string& s : r.sources) *os << " " << s;
}

std::map<std::string, Record> RecordsOf(const fs::path& patch) {
  std::unique_ptr<Os> os = MakeNativeOs();
  UiHooks no_window;
  Session s(*os, no_window);
  s.names.program_path = patch.string();
  s.requested_target = patch.parent_path().string();
  std::map<std::string, Record> records;
  EXPECT_EQ(OpenPatchContainer(s), msg::kOk);
  EXPECT_EQ(RunLocationPass(s), msg::kOk);
  EXPECT_EQ(CheckRecordGroups(s, [&](int) {
              Record r{s.record.kind, {}};
              for (int v = 0; v < s.record.file.version_count; ++v) {
                r.sources.push_back(s.record.versions[v].source_name);
              }
              records[s.record.file_name] = r;
            }),
            msg::kOk);
  return records;
}

struct SourceCase {
  const char* name;
  std::vector<Tree> olds;  // oldest first
  Tree new_tree;
  std::map<std::string, Record> records;  // by the record's file name; others unchecked
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

constexpr RecordKind kDelta = RecordKind::kFile, kStored = RecordKind::kStoredFile;

const SourceCase kCases[] = {
    {"renamed_and_moved",
     {{{"src/util.js", kBody}, {"keep.txt", "kept"}}},
     {{"lib/helpers.js", kNextBody}, {"keep.txt", "kept"}},
     {{"lib\\helpers.js", {kDelta, {"src\\util.js"}}}}},
    {"split_in_two",
     {{{"all.js", kBody + kOther}}},
     {{"first.js", kNextBody}, {"second.js", kNextOther}},
     {{"first.js", {kDelta, {"all.js"}}}, {"second.js", {kDelta, {"all.js"}}}}},
    // Each old tree has the file it came from in another version.
    {"renamed_after_two_versions",
     {{{"src/util.js", kBody}}, {{"src/util.js", Edited(kBody, 90)}}},
     {{"lib/util.js", kNextBody}},
     {{"lib\\util.js", {kDelta, {"src\\util.js", "src\\util.js"}}}}},
    // A file the patch leaves alone is no source of a new file: the patch
    // would need it intact where it needs nothing of it now.
    {"new_file_like_an_unchanged_one",
     {{{"keep.js", kBody}}},
     {{"keep.js", kBody}, {"copy.js", kNextBody}},
     {{"copy.js", {kStored, {}}}}},
    // Twins take one plan, but each starts from its own old file, as spelled.
    {"twins_start_from_their_own_files",
     {{{"a/lib.js", kBody}, {"b/LIB.JS", kBody}}},
     {{"a/lib.js", kNextBody}, {"b/lib.js", kNextBody}},
     {{"a\\lib.js", {kDelta, {"a\\lib.js"}}}, {"b\\lib.js", {kDelta, {"b\\LIB.JS"}}}}},
};

class TreeSourcesTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(TreeSourcesTest, RecordsStartWhereItPaysAndEveryOldTreeBecomesTheNewOne) {
  const SourceCase& c = GetParam();
  testing::TempFolder dir;
  MakeOptions o;
  const fs::path patch = testing::MakeProvenPatch(dir.path(), c.olds, c.new_tree, o);
  const std::map<std::string, Record> records = RecordsOf(patch);
  for (const auto& [file, expected] : c.records) {
    ASSERT_TRUE(records.count(file)) << file;
    EXPECT_EQ(records.at(file), expected) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeSourcesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ztx
