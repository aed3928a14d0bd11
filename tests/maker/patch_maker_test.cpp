// Patches made from folder pairs, applied with the real engine: the result is
// the new folder, byte for byte.
#include "maker/patch_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "commit/apply_driver.h"
#include "core/container.h"
#include "maker/encoder/delta_encoder.h"
#include "maker/trees/file_record.h"
#include "maker/manifest.h"
#include "maker/body/parallel_deflate.h"
#include "maker/body/strongest_body.h"
#include "platform/os_posix.h"
#include "tests/support/delta_runner.h"
#include "tests/support/pe_image.h"
#include "tests/support/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// Applies `content` to a copy of `old_tree` and compares with `new_tree`.
void ExpectAppliesTo(const ContainerContent& content, const fs::path& old_tree, const fs::path& new_tree) {
  testing::TempFolder target;
  fs::copy(old_tree, target.path(), fs::copy_options::recursive);
  std::unique_ptr<Os> os = MakeNativeOs();
  UiHooks no_window;
  Session session(*os, no_window);
  testing::LoadScript(session, BuildScript(content).substr(content.description.size()));
  if (content.body == BodyKind::kLzma) {
    // A patch of ours with an LZMA body: its steps may be in the cover coding.
    std::copy(std::begin(kZtxSignature), std::end(kZtxSignature), session.header.bytes.begin());
    session.header.header_flags = PatchHeader::kBodyLzma;
  }
  session.requested_target = target.path().string();
  ASSERT_EQ(ApplyPatch(session), msg::kOk);
  fs::remove_all(target.path() / "BACKUP");
  EXPECT_EQ(ListFiles(target.path()), ListFiles(new_tree));
  for (const std::string& f : ListFiles(new_tree)) {
    EXPECT_EQ(target.Read(f), testing::TempFolder::ReadFile(new_tree / f)) << f;
  }
}

class PatchMakerTest : public ::testing::Test {
 protected:
  void Put(const std::string& side, const std::string& name, const std::string& content) {
    fs::create_directories((dir_.path() / side / name).parent_path());
    dir_.Write(side + "/" + name, content);
  }
  MakeOptions Options(std::vector<std::string> olds) {
    MakeOptions o;
    for (const auto& old : olds) o.old_trees.push_back(dir_.path() / old);
    o.new_tree = dir_.path() / "new";
    return o;
  }
  testing::TempFolder dir_;
};

TEST_F(PatchMakerTest, AddsChangesRemovesAcrossSubFolders) {
  Put("old", "same.txt", "same");
  Put("old", "grows.txt", "short");
  Put("old", "shrinks.txt", "a longer text that loses its end");
  Put("old", "gone/away.txt", "bye");
  Put("old", "empty.txt", "");
  Put("new", "same.txt", "same");
  Put("new", "grows.txt", "short and then much longer");
  Put("new", "shrinks.txt", "a longer text");
  Put("new", "sub/deeper/added.bin", std::string("\0\1\2\3", 4));
  Put("new", "empty.txt", "now something");
  const ContainerContent content = MakePatchContent(Options({"old"}));
  ExpectAppliesTo(content, dir_.path() / "old", dir_.path() / "new");
}

// Twins cost their size once: every record of them holds the same bytes,
// which the script keeps once, and the body's compressor is told of them.
TEST_F(PatchMakerTest, TwinsAreHeldOnce) {
  std::mt19937 rng(7);
  std::string old_lib(50000, '\0'), blob(40000, '\0');
  for (char& c : old_lib) c = static_cast<char>(rng() % 16);
  for (char& c : blob) c = static_cast<char>(rng());
  std::string new_lib = old_lib;
  new_lib.replace(1000, 5, "fixed");
  for (const char* folder : {"x86", "x64", "arm64"}) {
    Put("old", std::string(folder) + "/lib.dll", old_lib);
    Put("new", std::string(folder) + "/lib.dll", new_lib);
    Put("new", std::string(folder) + "/blob.bin", blob);
  }
  const ContainerContent content = MakePatchContent(Options({"old"}));
  std::map<const std::string*, int> held;
  for (const auto& piece : content.records.pieces()) ++held[piece.get()];
  const auto the_blob = std::find_if(held.begin(), held.end(), [&](const auto& h) { return *h.first == blob; });
  ASSERT_NE(the_blob, held.end());
  EXPECT_EQ(the_blob->second, 3) << "one copy for three records";
  EXPECT_GE(content.repeated_bytes, 2 * blob.size());
  ExpectAppliesTo(content, dir_.path() / "old", dir_.path() / "new");
}

// A new tree without a file is a patch that removes every file, with a
// warning to the author; a new tree of empty folders alike.
TEST_F(PatchMakerTest, AnEmptyNewTreeRemovesEveryFile) {
  Put("old", "app.exe", "the program");
  Put("old", "docs/readme.txt", "read me");
  fs::create_directories(dir_.path() / "new" / "docs");
  MakeOptions o = Options({"old"});
  std::vector<std::string> warnings;
  o.warn = [&](const std::string& w) { warnings.push_back(w); };
  const ContainerContent content = MakePatchContent(o);
  ExpectAppliesTo(content, dir_.path() / "old", dir_.path() / "new");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("the new tree has no file; the patch removes every file"), std::string::npos);
  EXPECT_NE(warnings[1].find("docs: an empty folder"), std::string::npos);
}

TEST_F(PatchMakerTest, ChainsSeveralOldVersions) {
  Put("v1", "app.exe", "version one");
  Put("v2", "app.exe", "version two, a bit longer");
  Put("v3", "app.exe", "version three");
  Put("v3", "only-in-3.txt", "x");
  Put("new", "app.exe", "version four, the newest");
  const ContainerContent content = MakePatchContent(Options({"v1", "v2", "v3"}));
  for (const char* old : {"v1", "v2", "v3"}) ExpectAppliesTo(content, dir_.path() / old, dir_.path() / "new");
}

// Builds that differ almost everywhere: the chain of real steps would code
// each old build against the next, larger than the new file alone. The new
// file comes whole in the last step instead, once for all the old versions:
// every old tree still becomes the new one, an unknown version is still
// refused, and the patch is about the size of the new file. Without the
// whole-file chains (as `--deflate` makes) the records are the chain of
// real steps; builds that share most of their bytes keep it too.
TEST_F(PatchMakerTest, AFileCostsNoMoreThanItselfWhateverTheChain) {
  std::mt19937 rng(7);
  auto random = [&rng](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  const std::string newest = random(300000);
  Put("v1", "app.dll", random(280000));
  Put("v2", "app.dll", random(310000));
  Put("v3", "app.dll", "");
  Put("new", "app.dll", newest);
  Put("other", "app.dll", random(300000));
  const ContainerContent whole = MakePatchContent(Options({"v1", "v2", "v3"}));
  for (const char* old : {"v1", "v2", "v3"}) ExpectAppliesTo(whole, dir_.path() / old, dir_.path() / "new");
  const auto data = BuildPatchData(whole);
  EXPECT_LT(data.size(), newest.size() + 4096) << "the new file, coded once";
  dir_.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));
  EXPECT_NE(VerifyPatch(dir_.path() / "patch.exe", Options({"other"})).find("message 33"), std::string::npos)
      << "a version the record does not know is refused";

  MakeOptions chained = Options({"v1", "v2", "v3"});
  chained.whole_file_chains = false;
  const ContainerContent plain = MakePatchContent(chained);
  EXPECT_GT(BuildPatchData(plain).size(), 2 * newest.size()) << "each real step carries a build";
  for (const char* old : {"v1", "v2"}) ExpectAppliesTo(plain, dir_.path() / old, dir_.path() / "new");

  // Close builds: the chain of real steps is the smaller, and stays.
  for (const auto& [tree, at] : {std::pair{"v1", 1000}, std::pair{"v2", 2000}}) {
    std::string close = newest;
    close[at] ^= 1;
    Put(tree, "app.dll", close);
  }
  MakeOptions near = Options({"v1", "v2"});
  const ContainerContent kept = MakePatchContent(near);
  near.whole_file_chains = false;
  EXPECT_EQ(BuildPatchData(kept), BuildPatchData(MakePatchContent(near)));
}

// Files are encoded on several threads and written in a fixed order: the
// patch is the same bytes whatever the number.
TEST_F(PatchMakerTest, TheSamePatchWhateverTheThreads) {
  std::mt19937 rng(5);
  for (int i = 0; i < 12; ++i) {
    std::string old_text;
    for (int line = 0; line < 400 + 50 * i; ++line) old_text += "line " + std::to_string(rng() % 1000) + "\n";
    std::string new_text = old_text;
    new_text.insert(rng() % new_text.size(), "an edit " + std::to_string(i));
    Put("old", "lib/f" + std::to_string(i) + ".js", old_text);
    Put("new", "lib/f" + std::to_string(i) + ".js", new_text);
  }
  Put("new", "added.txt", "a file no old tree has");
  Put("old", "gone.txt", "a file the new tree lacks");
  for (const bool cover_coding : {false, true}) {
    MakeOptions o = Options({"old"});
    o.cover_coding = cover_coding;
    o.threads = 1;
    const std::vector<std::uint8_t> one = BuildPatchData(MakePatchContent(o));
    o.threads = 4;
    EXPECT_TRUE(BuildPatchData(MakePatchContent(o)) == one) << "cover coding " << cover_coding;
  }
}

// With the cover coding allowed, each step takes the coding the LZMA body
// holds in fewer bytes: an executable's scattered edits the cover coding, and
// the patch, LZMA, is smaller for it and applies.
TEST_F(PatchMakerTest, LzmaPatchesTakeTheCoverCodingWhereItCodesSmaller) {
  std::mt19937 rng(9);
  std::string code(200000, '\0');
  for (char& c : code) c = static_cast<char>(rng() % 4 == 0 ? rng() : rng() % 8);
  std::string edited = code;
  for (size_t at = rng() % 50; at < edited.size(); at += 20 + rng() % 300) edited[at] = static_cast<char>(rng());
  Put("old", "app.exe", code);
  Put("new", "app.exe", edited);
  Put("old", "readme.txt", "the first version of the readme");
  Put("new", "readme.txt", "the second version of the readme");
  MakeOptions o = Options({"old"});
  ContainerContent format = MakePatchContent(o);
  o.cover_coding = true;
  ContainerContent covered = MakePatchContent(o);
  format.body = covered.body = BodyKind::kLzma;
  EXPECT_LT(CompressBodyStrongest(ScriptPieces(covered), BodyKind::kLzma).size(),
            CompressBodyStrongest(ScriptPieces(format), BodyKind::kLzma).size());
  ExpectAppliesTo(covered, dir_.path() / "old", dir_.path() / "new");
}

TEST_F(PatchMakerTest, VerifyProvesThePatchOnEveryOldTree) {
  Put("v1", "app.exe", "version one");
  Put("v2", "app.exe", "version two");
  Put("new", "app.exe", "version three");
  const MakeOptions o = Options({"v1", "v2"});
  const auto data = BuildPatchData(MakePatchContent(o));
  dir_.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));
  EXPECT_EQ(VerifyPatch(dir_.path() / "patch.exe", o), "");
  EXPECT_EQ(dir_.Read("v1/app.exe"), "version one") << "the old trees are only copied";

  Put("new", "app.exe", "something the patch does not make");
  const std::string report = VerifyPatch(dir_.path() / "patch.exe", o);
  EXPECT_NE(report.find("app.exe differs"), std::string::npos) << report;
  Put("other", "app.exe", "an unknown version");
  MakeOptions unknown = Options({"other"});
  EXPECT_NE(VerifyPatch(dir_.path() / "patch.exe", unknown).find("message 33"), std::string::npos);
}

// The make as `ztx make` runs it, told to one sink: the encoding, the body's
// compression and the proof on each old tree follow each other, each from its
// start to its total, never backwards; and the body is the same bytes as
// without a sink.
TEST_F(PatchMakerTest, ReportsEachPhaseInOrderUpToItsTotal) {
  std::mt19937 rng(7);
  std::string old_text;
  for (int line = 0; line < 40000; ++line) old_text += "line " + std::to_string(rng()) + "\n";
  Put("v1", "data.txt", old_text);
  Put("v2", "data.txt", old_text + "two");
  Put("new", "data.txt", "three" + old_text);
  Put("new", "added.txt", "a file no old tree has");
  for (const BodyKind body : {BodyKind::kLzma, BodyKind::kDeflate}) {
    std::vector<MakeProgress> told;
    MakeOptions o = Options({"v1", "v2"});
    o.progress = [&told](const MakeProgress& p) { told.push_back(p); };
    ContainerContent content = MakePatchContent(o);
    content.body = body;
    const auto data = BuildPatchData(content, [&o](const SharedBytes& script, BodyKind kind) {
      return CompressBodyStrongest(script, kind, o.progress);
    });
    EXPECT_TRUE(data == BuildPatchData(content, [](const SharedBytes& script, BodyKind kind) {
      return CompressBodyStrongest(script, kind);
    })) << "the body does not depend on its progress being watched";
    dir_.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));
    ASSERT_EQ(VerifyPatch(dir_.path() / "patch.exe", o), "");

    using Phase = MakeProgress::Phase;
    std::vector<Phase> phases;
    std::vector<std::string> trees;
    for (size_t i = 0; i < told.size(); ++i) {
      const MakeProgress& p = told[i];
      const bool starts = i == 0 || told[i - 1].phase != p.phase;
      if (starts) phases.push_back(p.phase);
      if (!starts) {
        EXPECT_GE(p.done, told[i - 1].done) << i;
      }
      EXPECT_LE(p.done, p.total) << i;
      EXPECT_GT(p.total, 0u) << i;
      const bool ends = i + 1 == told.size() || told[i + 1].phase != p.phase;
      if (ends) {
        EXPECT_EQ(p.done, p.total) << "the phase ends at its total: " << static_cast<int>(p.phase);
        EXPECT_EQ(p.items_done, p.items_total);
      }
      if (p.phase == Phase::kVerifying && (trees.empty() || trees.back() != p.item)) trees.push_back(p.item);
    }
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::kEncoding, Phase::kCompressing, Phase::kVerifying}));
    EXPECT_EQ(trees, (std::vector<std::string>{o.old_trees[0].string(), o.old_trees[1].string()}));
    EXPECT_EQ(told.back().items_total, 2u);
  }
}

// A file with a step per old version tells its own size once over all of its
// steps, so that its progress does not stand at its end while the last steps
// run.
TEST_F(PatchMakerTest, AFileTellsItsSizeOnceThroughTheStepsOfItsChain) {
  std::mt19937 rng(9);
  std::string text;
  for (int line = 0; line < 20000; ++line) text += "line " + std::to_string(rng()) + "\n";
  Put("v1", "data.txt", text);
  Put("v2", "data.txt", "two" + text);
  Put("new", "data.txt", "three" + text + "three");
  const std::vector<SourceTree> olds{SourceTree(dir_.path() / "v1"), SourceTree(dir_.path() / "v2")};
  const SourceTree new_tree(dir_.path() / "new");
  FileInputs in{&olds, &new_tree, &new_tree.files()[0]};
  std::uint64_t told = 0;
  std::vector<std::uint64_t> seen;
  in.encode.progress = [&](Index bytes) { seen.push_back(told += static_cast<std::uint64_t>(bytes)); };
  const FilePlan plan = PlanFile(in);
  ASSERT_EQ(plan.record.versions.size(), 2u);
  EXPECT_EQ(told, new_tree.files()[0].size);
  // The first step, which makes v2's bytes (about as many as the new file's),
  // ends about halfway.
  const auto halfway = [&](std::uint64_t t) { return t * 20 > told * 9 && t * 20 < told * 11; };
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), halfway)) << "none near the middle of " << seen.size();
}

TEST_F(PatchMakerTest, ManifestSaysWhereAndWhatElse) {
  // app.exe carries a build stamp at bytes 4..7 that differs between copies of
  // the same version; extra.dat may be missing; the install path is in the
  // registry, and a value is written there.
  Put("old", "app.exe", "MZ__0001 the old program");
  Put("old", "extra.dat", "old extra");
  Put("new", "app.exe", "MZ__0002 the new program, better");
  Put("new", "extra.dat", "new extra");
  MakeOptions o = Options({"old"});
  ReadManifest(R"({
    "description": "說明",
    "backup_folder": "舊檔",
    "location": {"registry": {"root": "HKLM", "key": "Software\\Maker\\App", "value": "Path"}},
    "optional": ["extra.dat"],
    "exclude": [{"file": "app.exe", "offset": 4, "length": 4}],
    "registry": [{"check": {"root": "HKLM", "key": "Software\\Maker\\App", "value": "Path"},
                  "operations": [{"open": {"root": "HKLM", "key": "Software\\Maker\\App"}},
                                 {"set": {"name": "Version", "sz": "2.0"}},
                                 {"set": {"name": "Build", "dword": 2}}]}]
  })", &o);
  const ContainerContent content = MakePatchContent(o);
  const auto data = BuildPatchData(content);
  dir_.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));
  EXPECT_EQ(VerifyPatch(dir_.path() / "patch.exe", o), "");

  // On a machine whose copy has another build stamp and no extra.dat.
  testing::TempFolder target;
  target.Write("app.exe", "MZ__9999 the old program");
  PosixOs os;
  os.registry().Put(root_key::kLocalMachine, "Software\\Maker\\App", "Path", 1, target.path().string() + '\0');
  UiHooks no_window;
  Session session(os, no_window);
  session.names.program_path = dir_ / "patch.exe";
  ASSERT_EQ(OpenPatchContainer(session), msg::kOk);
  ASSERT_EQ(ApplyPatch(session), msg::kOk);
  EXPECT_EQ(target.Read("app.exe").substr(8), std::string(" the new program, better"));
  EXPECT_FALSE(fs::exists(target.path() / "extra.dat")) << "optional, and not there";
  EXPECT_EQ(os.registry().Get(root_key::kLocalMachine, "Software\\Maker\\App", "Version")->data, std::string("2.0\0", 4));
  EXPECT_EQ(os.registry().Get(root_key::kLocalMachine, "Software\\Maker\\App", "Build")->data,
            std::string("\x02\0\0\0", 4));
  EXPECT_THROW(ReadManifest(R"({"location": "moon"})", &o), std::runtime_error);
  EXPECT_THROW(ReadManifest(R"({"registry": [{"check": {"root": "HKXX", "key": "k"}}]})", &o), std::runtime_error);
  EXPECT_THROW(ReadManifest("{not json", &o), std::runtime_error);
}

TEST_F(PatchMakerTest, RefusesWhatAPatchCannotCarry) {
  Put("old", "a.txt", "x");
  Put("new", "a.txt", "y");
  MakeOptions o = Options({"old"});
  o.description_utf8 = "\xF0\x9F\x98\x80";  // an emoji: no Big5 form
  EXPECT_THROW(MakePatchContent(o), std::runtime_error);
  o.description_utf8 = std::string(1003, 'd');
  EXPECT_THROW(MakePatchContent(o), std::runtime_error);
  Put("new", "\xF0\x9F\x98\x80.txt", "emoji name");
  EXPECT_THROW(MakePatchContent(Options({"old"})), std::runtime_error);
}

// Decodes the step `v` from `from` with the real decoder of its coding; the
// output is meant to have `to_size` bytes.
std::string Decode(const std::string& from, const VersionSpec& v, size_t to_size) {
  EXPECT_EQ(v.size, from.size());
  testing::TempFolder dir;
  std::unique_ptr<Os> os = MakeNativeOs();
  FileLayer files(*os);
  dir.Write("from", from);
  ScopedFile in(files, files.OpenForRead(dir / "from"));
  ScopedFile out(files, files.CreateNewFile(dir / "to"));
  SourceVersion sv;
  sv.size = v.size;
  sv.tail_length_period = v.tail_length_period;
  sv.delta_flags = v.delta_flags;
  sv.insert_block_size = v.insert_block_size;
  UiHooks no_window;
  const testing::StreamRun run = testing::RunDelta(files, in.get(), out.get(), v.streams, sv,
                                                   static_cast<std::uint32_t>(to_size), no_window,
                                                   testing::DecoderOf(sv));
  out.Reset();
  EXPECT_EQ(run.result.result, msg::kOk);
  EXPECT_EQ(run.result.output_length, to_size);
  EXPECT_EQ(run.left, (std::array<std::uint32_t, kStreamCount>{})) << "every stream is used up";
  return dir.Read("to");
}

// Encodes the step from `from` to `to` and decodes it with the real decoder.
std::string EncodeAndDecode(const std::string& from, const std::string& to,
                            EncodeOptions::Coding coding = EncodeOptions::Coding::kFormat,
                            std::int64_t block_matching_from = kBlockMatchingFrom) {
  return Decode(from, EncodeDelta(from, to, {.coding = coding, .block_matching_from = block_matching_from}),
                to.size());
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(DeltaEncoderTest, RandomPairsRoundTrip) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    std::string from = RandomBytes(rng, rng() % 5000), to = from;
    for (int edit = 0, edits = static_cast<int>(rng() % 6); edit < edits; ++edit) {
      const size_t at = to.empty() ? 0 : rng() % to.size();
      to.insert(at, RandomBytes(rng, rng() % 50));
      if (!to.empty()) to.erase(rng() % to.size(), rng() % 30);
    }
    if (round % 7 == 0) to = RandomBytes(rng, rng() % 3000);
    ASSERT_EQ(EncodeAndDecode(from, to), to) << round;
  }
}

// Pairs shaped like real version steps, each exercising another part of the
// encoder: copies from the old file and from the output, tails, added and
// plain insert chunks, numbers of every width.
struct Pair {
  const char* name;
  std::function<std::pair<std::string, std::string>(std::mt19937&)> make;
};

void PrintTo(const Pair& p, std::ostream* os) { *os << p.name; }

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Little-endian 32-bit values, as the pointers of an executable.
std::string Words(std::uint32_t first, std::uint32_t step, int count, std::uint32_t shift = 0) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t w = first + step * static_cast<std::uint32_t>(i) + shift;
    for (int b = 0; b < 4; ++b) out += static_cast<char>(w >> (8 * b));
  }
  return out;
}

const Pair kPairs[] = {
    {"both_empty", [](std::mt19937&) { return std::pair{std::string(), std::string()}; }},
    {"from_nothing", [](std::mt19937& r) { return std::pair{std::string(), RandomBytes(r, 70000)}; }},
    {"to_nothing", [](std::mt19937& r) { return std::pair{RandomBytes(r, 70000), std::string()}; }},
    {"one_byte_each", [](std::mt19937&) { return std::pair{std::string("a"), std::string("b")}; }},
    {"identical", [](std::mt19937& r) {
       const std::string a = RandomBytes(r, 300000);
       return std::pair{a, a};
     }},
    {"only_grows", [](std::mt19937& r) {
       const std::string a = RandomBytes(r, 50000);
       return std::pair{a, RandomBytes(r, 3000) + a + RandomBytes(r, 20000)};
     }},
    {"only_shrinks", [](std::mt19937& r) {
       const std::string a = RandomBytes(r, 50000);
       return std::pair{a, a.substr(1000, 30000) + a.substr(45000)};
     }},
    {"long_runs", [](std::mt19937& r) {
       const std::string a = RandomBytes(r, 4000);
       return std::pair{a + std::string(100000, '\0'), std::string(200000, 'x') + a + std::string(300, '\0')};
     }},
    {"repeated_blocks", [](std::mt19937& r) {
       const std::string block = RandomBytes(r, 777);
       return std::pair{RandomBytes(r, 1000), Repeat(block, 90) + RandomBytes(r, 5) + Repeat(block, 3)};
     }},
    {"moved_around", [](std::mt19937& r) {
       const std::string a = RandomBytes(r, 20000), b = RandomBytes(r, 30000), c = RandomBytes(r, 10000);
       return std::pair{a + b + c, c + a + c + b};
     }},
    {"scattered_edits", [](std::mt19937& r) {
       std::string a = RandomBytes(r, 200000), b = a;
       for (size_t at = r() % 50; at < b.size(); at += 20 + r() % 200) b[at] = static_cast<char>(b[at] + 1 + r() % 3);
       return std::pair{a, b};
     }},
    {"shifted_pointers", [](std::mt19937& r) {
       const std::string code = RandomBytes(r, 6000);
       return std::pair{code + Words(0x401000, 16, 30000) + code,
                        RandomBytes(r, 100) + code + Words(0x401000, 16, 30000, 0x230) + code};
     }},
    {"text_edits", [](std::mt19937& r) {
       std::string a, b;
       for (int line = 0; line < 5000; ++line) {
         const std::string text = "line " + std::to_string(line) + " of the old version\n";
         a += text;
         b += line % 37 == 0 ? "a changed line " + std::to_string(line * 7) + "\n" : text;
       }
       return std::pair{a, b};
     }},
    // Past 2 MiB the parameters are picked on a sample of the file, then
    // tried on the whole of it.
    {"large_sampled", [](std::mt19937& r) {
       // New code between kept stretches: longer plain chunks win there.
       const std::string a = RandomBytes(r, 2600000);
       std::string b;
       for (size_t at = 0; at < a.size(); at += 20000) b += a.substr(at, 12000) + RandomBytes(r, 9000);
       return std::pair{a, b};
     }},
    // Blocks of a large old file, moved: each match is searched for among the
    // suffixes that share their first bytes with the new bytes (few letters,
    // so that every such run has suffixes in it).
    {"large_moved", [](std::mt19937& r) {
       std::string a = RandomBytes(r, 2700000);
       for (char& c : a) c = static_cast<char>('a' + (c & 15));
       std::string b = RandomBytes(r, 2);
       for (size_t at = a.size(); at >= 100000; at -= 100000) b += a.substr(at - 100000, 100000) + RandomBytes(r, 3);
       return std::pair{a, b + a.substr(0, a.size() % 100000)};
     }},
    // Past 4 MiB whether copies from the new file's own past pay is told on
    // a sample of its own: kept stretches, each followed by a repeat of new
    // bytes written long before.
    {"large_own_repeats", [](std::mt19937& r) {
       const std::string a = RandomBytes(r, 4600000);
       std::string b = RandomBytes(r, 200000);
       for (size_t at = 0; at + 30000 <= a.size(); at += 40000) {
         b += a.substr(at, 30000) + b.substr(b.size() - 150000, 6000) + RandomBytes(r, 100);
       }
       return std::pair{a, b};
     }},
};

class DeltaPairTest : public ::testing::TestWithParam<Pair> {};

// In both codings, with the old file indexed whole and matched block by
// block first (as a large one is).
TEST_P(DeltaPairTest, DecodesToTheNewFile) {
  std::mt19937 rng(11);
  const auto [from, to] = GetParam().make(rng);
  for (const auto coding : {EncodeOptions::Coding::kFormat, EncodeOptions::Coding::kCover}) {
    for (const std::int64_t block_matching_from : {kBlockMatchingFrom, std::int64_t{0}}) {
      const std::string decoded = EncodeAndDecode(from, to, coding, block_matching_from);
      ASSERT_EQ(decoded.size(), to.size());
      EXPECT_TRUE(decoded == to) << "coding " << static_cast<int>(coding) << ", blocks from " << block_matching_from
                                 << ", first difference at "
                                 << std::mismatch(decoded.begin(), decoded.end(), to.begin()).first - decoded.begin();
    }
  }
}

// Not only the encoding that wins: every one the encoder may pick decodes to
// the new file, so a shape that wins on some other file is correct too.
TEST_P(DeltaPairTest, EveryCandidateEncodingDecodes) {
  std::mt19937 rng(11);
  const auto [from, to] = GetParam().make(rng);
  if (to.size() > (1u << 20)) GTEST_SKIP() << "the large pair is covered by its chosen encoding";
  const std::vector<VersionSpec> candidates = EncodeEveryShape(from, to);
  // The tuned parse; the parse at the 3 starting prices with 3 chunk sizes,
  // with and without copies from the new file's past.
  ASSERT_EQ(candidates.size(), 1u + 3 * 3 * 2);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const VersionSpec& v = candidates[i];
    const std::string decoded = Decode(from, v, to.size());
    ASSERT_TRUE(decoded == to) << "candidate " << i << ": block " << int{v.insert_block_size} << ", period "
                               << v.tail_length_period << ", flags " << int{v.delta_flags};
  }
}

// A large file is parsed in parts on several threads: the parts depend on
// the file alone, so the streams do not depend on the number of threads.
TEST_P(DeltaPairTest, TheSameStreamsWhateverTheThreads) {
  std::mt19937 rng(11);
  const auto [from, to] = GetParam().make(rng);
  const VersionSpec one = EncodeDelta(from, to, {.threads = 1});
  const VersionSpec three = EncodeDelta(from, to, {.threads = 3});
  EXPECT_TRUE(one.streams == three.streams);
  EXPECT_EQ(one.insert_block_size, three.insert_block_size);
  EXPECT_EQ(one.delta_flags, three.delta_flags);
}

INSTANTIATE_TEST_SUITE_P(Pairs, DeltaPairTest, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.name); });

// Between two builds of a Windows image whose functions moved, the cover
// coding predicts the references and codes smaller than without; where
// there is nothing to predict (an image of data alone, an unchanged image)
// the streams stay plain, never larger.
TEST(DeltaEncoderTest, PredictsReferencesOnlyWhereItPays) {
  const auto size = [](const VersionSpec& v) {
    std::string all;
    for (const std::string& s : v.streams) all += s;
    return CompressBodyStrongest(SharedBytes(all), BodyKind::kLzma).size();
  };
  const EncodeOptions cover{.coding = EncodeOptions::Coding::kCover};
  for (const bool x64 : {true, false}) {
    const std::string from = testing::PeProgram(x64, 600, 0, 1), to = testing::PeProgram(x64, 600, 30, 1);
    const VersionSpec v = EncodeDelta(from, to, cover);
    EXPECT_TRUE(v.delta_flags & delta_flags::kPredictedReferences) << x64;
    EXPECT_TRUE(Decode(from, v, to.size()) == to) << x64;
    // The same covers written plain: what the step would cost without the stage.
    std::string plain_from = from;
    plain_from[0] = 'X';  // no image: the stage cannot run
    std::string plain_to = to;
    plain_to[0] = 'X';
    const VersionSpec plain = EncodeDelta(plain_from, plain_to, cover);
    EXPECT_FALSE(plain.delta_flags & delta_flags::kPredictedReferences);
    EXPECT_LT(size(v) * 2, size(plain)) << x64;
  }
  std::mt19937 rng(9);
  testing::PeBlueprint data_only;
  data_only.sections = {{0x1000, RandomBytes(rng, 30000), false}};
  const std::string from = testing::MakePeImage(data_only);
  data_only.sections[0].bytes.insert(5000, "a few new bytes");
  const std::string to = testing::MakePeImage(data_only);
  for (const auto& [old_image, new_image] : {std::pair{from, to}, std::pair{to, to}}) {
    const VersionSpec v = EncodeDelta(old_image, new_image, cover);
    EXPECT_FALSE(v.delta_flags & delta_flags::kPredictedReferences);
    EXPECT_TRUE(Decode(old_image, v, new_image.size()) == new_image);
  }
}

// Steps that differ little cost little: the matches and tails are found.
TEST(DeltaEncoderTest, SmallChangesMakeSmallDeltas) {
  std::mt19937 rng(5);
  for (const char* name : {"identical", "scattered_edits", "shifted_pointers", "moved_around", "large_moved"}) {
    const Pair& pair = *std::find_if(std::begin(kPairs), std::end(kPairs),
                                     [&](const Pair& p) { return std::string(p.name) == name; });
    const auto [from, to] = pair.make(rng);
    std::string all;
    for (const std::string& s : EncodeDelta(from, to).streams) all += s;
    EXPECT_LT(DeflateRawStrongest(all).size(), to.size() / 10) << name;
  }
}

// An excluded range of the old file (a build stamp) differs from copy to copy:
// the step must rebuild the new file whatever those bytes are, and cost about
// what the excluded bytes cost, wherever the range lies.
TEST(DeltaEncoderTest, ExcludedOldBytesAreNeverRead) {
  struct Case {
    const char* name;
    size_t offset, length;
    bool stamp_repeated;  // the new file holds the old stamp again elsewhere
  };
  const Case cases[] = {
      {"at_the_start", 0, 4, false},     {"in_the_middle", 150000, 4, false},
      {"near_the_end", 299000, 4, false}, {"the_last_bytes", 299996, 4, false},
      {"past_the_end", 299998, 50, false}, {"large", 100000, 4096, false},
      {"stamp_repeated", 150000, 64, true},
  };
  std::mt19937 rng(11);
  const std::string from = RandomBytes(rng, 300000);
  for (const Case& c : cases) {
    std::string to = from;
    to[200000] ^= 0x5A;  // the one real change
    if (c.stamp_repeated) to.replace(250000, c.length, from.substr(c.offset, c.length));
    const VersionSpec v =
        EncodeDelta(from, to, {.exclude_offset = static_cast<std::uint32_t>(c.offset),
                               .exclude_length = static_cast<std::uint32_t>(c.length)});
    std::string users_copy = from;
    for (size_t i = c.offset; i < std::min(from.size(), c.offset + c.length); ++i) users_copy[i] ^= 0xFF;
    EXPECT_EQ(Decode(users_copy, v, to.size()), to) << c.name;
    EXPECT_LT(EncodedSize(v), 2 * c.length + 200) << c.name;
  }
}

}  // namespace
}  // namespace ztx
