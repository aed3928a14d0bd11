// What ztx tells the author, in English, about a file that does not open as a
// patch: each kind of wrong file from a whole patch by one verb on its bytes,
// the reason asserted, and the applier's reader asked that it is refused.
#include "tools/patch_file_problem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/tree_patch.h"
#include "tools/patch_summary.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

struct ProblemCase {
  const char* name;
  std::function<std::string(std::string)> make;  // the patch's bytes -> the file's
  const char* said;                              // empty: a whole patch
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

// The applier's program alone: the part in front of the patch data.
std::string ProgramOf(const std::string& patch) { return patch.substr(0, testing::kStandInApplierSize); }

const ProblemCase kCases[] = {
    {"whole", [](std::string p) { return p; }, ""},
    {"cut_in_the_body", [](std::string p) { return p.substr(0, p.size() - 100); },
     "truncated: the patch data starting at byte 270 has no end; the file was cut short"},
    {"cut_in_the_header", [](std::string p) { return p.substr(0, ProgramOf(p).size() + 40); },
     "truncated: the file ends inside the patch data's header"},
    {"bytes_appended", [](std::string p) { return p + "signature?12"; },
     "12 bytes after the patch data; a patch ends where its data does"},
    {"body_damaged", [](std::string p) {
       p[p.size() - 20] ^= 0x55;
       return p;
     }, "damaged: the patch data is whole, but its body does not unpack as its header says"},
    {"foreign_program", [](std::string p) { return ProgramOf(p); },
     "a Windows program, but not a patch: no patch data of ours in it"},
    {"text_file", [](std::string) { return std::string("a text file\n"); },
     "not a patch: neither an applier nor patch data of ours"},
};

class PatchFileProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PatchFileProblemTest, SaysWhatIsWrongInEnglish) {
  testing::TempFolder dir;
  // A new file that does not compress, so that the body is longer than what a case cuts off.
  std::string noise;
  for (std::uint32_t x = 1; noise.size() < 4000;) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string patch = testing::PatchFileBytes(dir.path(), {{"a.txt", "old text"}}, {{"a.txt", noise}});
  const fs::path file = dir.path() / "file.exe";
  std::ofstream(file, std::ios::binary) << GetParam().make(patch);
  PatchSummary summary;
  const MessageId r = ReadPatchSummary(file.string(), &summary);
  EXPECT_EQ(r == msg::kOk, std::string(GetParam().said).empty()) << "message " << r;
  EXPECT_EQ(PatchFileProblem(file.string()), GetParam().said);
  if (r != msg::kOk) {
    EXPECT_EQ(PatchOpenFailure(file.string(), r).find("message " + std::to_string(r) + ": "), 0u);
    EXPECT_NE(PatchOpenFailure(file.string(), r).find(" (" + std::string(GetParam().said) + ")"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PatchFileProblemTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatchFileProblemTest, AMissingFileIsNamedByTheSystemsReason) {
  testing::TempFolder dir;
  const std::string missing = (dir.path() / "nothere.exe").string();
  EXPECT_EQ(PatchFileProblem(missing), "No such file or directory");
  EXPECT_NE(PatchOpenFailure(missing, msg::kCannotOpenProgram).find("(No such file or directory)"), std::string::npos);
}

TEST(PatchFileProblemTest, AMessageAboutSomethingElseIsLeftAlone) {
  testing::TempFolder dir;
  const std::string missing = (dir.path() / "nothere.exe").string();
  EXPECT_EQ(PatchFileProblem(missing, msg::kScratchFull), "");
  EXPECT_EQ(PatchOpenFailure(missing, msg::kScratchFull).find('('), std::string::npos);
}

}  // namespace
}  // namespace ztx
