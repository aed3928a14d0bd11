// The dry run answers as the apply then acts: on each tree, the result it
// foresees is the apply's result, the files it says change are the ones that
// change, and its counts are the apply's. And it changes nothing itself.
#include "commit/dry_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "commit/apply_driver.h"
#include "ui/applier_run.h"
#include "platform/os_posix.h"
#include "tests/support/faulty_os.h"
#include "tests/support/patch_builder.h"
#include "tests/support/script_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_name.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::ChainRecord;
using testing::CrcOf;

// Every registry value and key these tests write or read sits under this root.
constexpr std::uint32_t kHkcu = root_key::kCurrentUser;
// Type tag given to each registry value the tests write, both the Path value below and the Version
// value the script sets.
constexpr std::uint32_t kRegSz = 1;

// Distinct contents stand for the releases; the chains below name kV1 and kV2 as known old
// versions of app.exe and kNew as its target, so each tree's file matches at most one of them by
// content.
const std::string kV1 = "the program as it was in version one";
const std::string kV2 = "the program as it was in version two, longer";
const std::string kNew = "the program as it is now, in version three";
const std::string kSkinOld = "an old skin";
const std::string kSkinNew = "a new skin, optional";
const std::string kAdded = "a file no old version has";

// What one record's forecast says, in a line a table can hold.
std::string Describe(const RecordForecast& f) {
  // Both tables are indexed by the enum's integer value, so their order must follow
  // RecordForecast::State and RecordForecast::Action; a reordered enum would shift every expected
  // line in kCases.
  static const char* kStates[] = {"already new", "version", "backup copy", "unknown", "missing",
                                  "present", "absent", "registry", "in use", "unreadable"};
  static const char* kActions[] = {"nothing", "replace", "add", "remove", "skip", "set", "fail"};
  // A record without a name is printed as "registry", which is how the last line of each case
  // reads.
  std::string out = (f.name.empty() ? "registry" : f.name) + ": " + kStates[static_cast<int>(f.state)];
  // The version index is zero-based and printed one up, so index 0 of app.exe's chain reads
  // "version 1", and "backup copy 1" means the backup copy matched the first known version.
  if (f.version >= 0) out += " " + std::to_string(f.version + 1);
  out += std::string(" -> ") + kActions[static_cast<int>(f.action)];
  // Only a failing record gets its message number appended, as in the "(33)" and "(41)" of kCases.
  if (f.result != msg::kOk) out += " (" + std::to_string(f.result) + ")";
  return out;
}

// One starting state of the target folder and registry, with what the forecast, the check and the
// apply must all report for it.
struct Case {
  const char* name;
  std::map<std::string, std::string> tree;  // file -> content in the target folder
  // When false, opening the Settings key fails, so the registry record ends at that open.
  bool settings_key;                        // the key the registry record opens exists
  MessageId result;
  // Always five lines, in the order Records() writes them: app.exe, data\added.dat, old.txt,
  // skin.dat, then the registry block.
  std::vector<std::string> records;         // Describe() of each record, in script order
};

// Gives gtest the case name for failure output instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Each tree exercises another branch; for example "an old file moved aside by a stopped run" has
// app.exe only as BACKUP/app.exe, which the forecast recognises as version 1 and plans to add back
// as new.
const Case kCases[] = {
    {"version 1",
     {{"app.exe", kV1}, {"old.txt", "gone soon"}},
     true,
     msg::kOk,
     {"app.exe: version 1 -> replace", "data\\added.dat: absent -> add", "old.txt: present -> remove",
      "skin.dat: missing -> skip", "registry: registry -> set"}},
    {"version 2",
     {{"app.exe", kV2}, {"skin.dat", kSkinOld}, {"data/added.dat", "someone's own file"}},
     true,
     msg::kOk,
     {"app.exe: version 2 -> replace", "data\\added.dat: present -> replace", "old.txt: absent -> nothing",
      "skin.dat: version 1 -> replace", "registry: registry -> set"}},
    {"updated",
     {{"app.exe", kNew}, {"skin.dat", kSkinNew}, {"data/added.dat", kAdded}},
     true,
     msg::kOk,
     {"app.exe: already new -> nothing", "data\\added.dat: already new -> nothing", "old.txt: absent -> nothing",
      "skin.dat: already new -> nothing", "registry: registry -> set"}},
    {"an old file moved aside by a stopped run",
     {{"BACKUP/app.exe", kV1}},
     true,
     msg::kOk,
     {"app.exe: backup copy 1 -> add", "data\\added.dat: absent -> add", "old.txt: absent -> nothing",
      "skin.dat: missing -> skip", "registry: registry -> set"}},
    {"unknown version",
     {{"app.exe", "a build nobody released"}, {"old.txt", "x"}},
     true,
     msg::kRequiredFileError,
     {"app.exe: unknown -> fail (33)", "data\\added.dat: absent -> add", "old.txt: present -> remove",
      "skin.dat: missing -> skip", "registry: registry -> set"}},
    {"missing file",
     {{"skin.dat", kSkinOld}},
     true,
     msg::kRequiredFileError,
     {"app.exe: missing -> fail (33)", "data\\added.dat: absent -> add", "old.txt: absent -> nothing",
      "skin.dat: version 1 -> replace", "registry: registry -> set"}},
    {"registry key missing",
     {{"app.exe", kV1}},
     false,
     msg::kRegistryFailed,
     {"app.exe: version 1 -> replace", "data\\added.dat: absent -> add", "old.txt: absent -> nothing",
      "skin.dat: missing -> skip", "registry: registry -> fail (41)"}},
};

// Each parameter runs a forecast, a logged check and a real apply on the same tree and registry,
// and demands they agree.
class DryRunTest : public ::testing::TestWithParam<Case> {
 protected:
  // Builds the tree for the case: the target folder, the registry value the script checks, the
  // Settings key only when the case has it, and each file with its parent folders (data/added.dat
  // needs data).
  void SetUp() override {
    target_ = dir_ / "app";
    fs::create_directories(dir_.path() / "app");
    // The Path value carries a terminating NUL; the forecast is expected to report install_path
    // equal to target_ without it.
    os_.registry().Put(kHkcu, "Software\\App", "Path", kRegSz, target_ + std::string(1, '\0'));
    if (GetParam().settings_key) os_.registry().AddKey(kHkcu, "Software\\App\\Settings");
    for (const auto& [name, content] : GetParam().tree) {
      fs::create_directories((dir_.path() / "app" / name).parent_path());
      dir_.Write("app/" + name, content);
    }
  }
  // The registry block checks Software\App's Path against the target, opens Settings and sets
  // Version to four bytes, "3.0" plus its NUL.
  static std::string Records() {
    const std::string block = RegistryBlockWriter(kHkcu, "Software\\App", "Path")
                                  .OpenKey(kHkcu, "Software\\App\\Settings")
                                  .SetValue("Version", kRegSz, std::string("3.0\0", 4))
                                  .Bytes();
    // Record order here fixes the order of forecast.records; skin.dat is flagged optional, which
    // is why a missing skin.dat forecasts "skip" instead of "fail".
    GroupWriter g("BACKUP");
    g.File(ChainRecord("app.exe", {kV1, kV2}, kNew))
        .StoredFile("data\\added.dat", kAdded)
        .RemoveFile("old.txt")
        .File(ChainRecord("skin.dat", {kSkinOld}, kSkinNew, file_flags::kOptionalFile))
        .Registry(block);
    return BuildRecords({{LocationSpec{}, g}});
  }
  // Forecast, check and apply each get a session of their own, loaded from the same script over
  // the same os_ and tree.
  std::unique_ptr<Session> Open() {
    auto session = std::make_unique<Session>(os_, ui_);
    testing::LoadScript(*session, Records());
    session->requested_target = target_;
    return session;
  }

  // The registry lives in os_ and outlives every session, so what the apply sets can be read after
  // it ends.
  PosixOs os_;
  UiHooks ui_;
  testing::TempFolder dir_;
  std::string target_;
};

TEST_P(DryRunTest, ForeseesWhatTheApplyDoes) {
  const auto before = testing::Snapshot(dir_.path() / "app");
  Forecast forecast;
  {
    auto session = Open();
    forecast = ForecastApply(*session);
  }
  EXPECT_EQ(testing::Snapshot(dir_.path() / "app"), before) << "the dry run changed the tree";
  // A dry run must not set the Version value it forecasts.
  EXPECT_EQ(os_.registry().Get(kHkcu, "Software\\App\\Settings", "Version"), nullptr) << "it wrote a value";
  EXPECT_EQ(forecast.result, GetParam().result);
  std::vector<std::string> described;
  for (const RecordForecast& f : forecast.records) described.push_back(Describe(f));
  EXPECT_EQ(described, GetParam().records);
  // The registry record as read: its check, and the value it would set.
  const RegistryBlockContents& reg = forecast.records.back().registry;
  EXPECT_EQ(reg.check_sub_key, "Software\\App");
  EXPECT_EQ(reg.install_path, target_);
  // A key that cannot be opened ends the block there, as in the registry pass.
  ASSERT_EQ(reg.operations.size(), GetParam().settings_key ? 2u : 1u);
  EXPECT_TRUE(reg.operations[0].open);
  EXPECT_EQ(reg.operations[0].result, GetParam().settings_key ? msg::kOk : msg::kRegistryFailed);
  if (GetParam().settings_key) {
    EXPECT_EQ(reg.operations[1].sub_key, "Software\\App\\Settings");
    EXPECT_EQ(reg.operations[1].name, "Version");
    EXPECT_EQ(reg.operations[1].data, std::string("3.0\0", 4));
  }

  // The applier's /check tells the same, in its log, and changes nothing.
  {
    // The check must end with the forecast's message and, like the forecast, leave the tree
    // untouched.
    auto session = Open();
    EXPECT_EQ(CheckAndReport(*session), forecast.result);
    EXPECT_EQ(testing::Snapshot(dir_.path() / "app"), before) << "the check changed the tree";
  }

  auto session = Open();
  const MessageId applied = ApplyPatch(*session);
  EXPECT_EQ(applied, forecast.result) << "the apply ended otherwise than foreseen";
  // A failing apply must roll back to the starting tree; per-record checks only make sense after
  // success.
  if (applied != msg::kOk) {
    EXPECT_EQ(testing::Snapshot(dir_.path() / "app"), before) << "a failed apply left changes";
    return;
  }
  // The per-kind counts of the real apply must equal those the forecast predicted.
  EXPECT_EQ(CountApplied(*session, applied), forecast.counts);
  // Each record's file is as the forecast said it would be.
  const std::map<std::string, std::string> news = {
      {"app.exe", kNew}, {"data\\added.dat", kAdded}, {"skin.dat", kSkinNew}};
  // Script names use backslashes; data\added.dat is looked up on disk as data/added.dat, while
  // news is keyed by the script name.
  for (const RecordForecast& f : forecast.records) {
    if (f.kind == RecordKind::kRegistry) continue;
    std::string on_disk = f.name;
    std::replace(on_disk.begin(), on_disk.end(), '\\', '/');
    const bool there = dir_.Exists("app/" + on_disk);
    switch (f.action) {
      case RecordForecast::Action::kReplace:
      case RecordForecast::Action::kAdd:
        EXPECT_EQ(dir_.Read("app/" + on_disk), news.at(f.name)) << f.name;
        break;
      case RecordForecast::Action::kRemove:
        EXPECT_FALSE(there) << f.name;
        break;
      // For "nothing" and "skip" the file must be as before, an empty string standing for absent
      // on both sides; a missing optional skin.dat stays missing.
      case RecordForecast::Action::kNothing:
      case RecordForecast::Action::kSkipOptional:
        EXPECT_EQ(there ? dir_.Read("app/" + on_disk) : "", before.count(on_disk) ? before.at(on_disk) : "")
            << f.name << " changed";
        break;
      default:
        break;
    }
    // A backup copy the tree already had says nothing about this apply, so backs_up is checked
    // only where none existed before, as in every case except "an old file moved aside".
    if (!before.count("BACKUP/" + on_disk)) {
      EXPECT_EQ(dir_.Exists("app/BACKUP/" + on_disk), f.backs_up) << f.name << ": backup copy";
    }
  }
  // Every successful case sets Version, because the Settings key exists in all of them.
  const MemoryRegistry::Value* version = os_.registry().Get(kHkcu, "Software\\App\\Settings", "Version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->data, std::string("3.0\0", 4));
}

// NameOfCase turns each Case's name into the instance name.
INSTANTIATE_TEST_SUITE_P(Trees, DryRunTest, ::testing::ValuesIn(kCases), testing::NameOfCase());

// The log of the applier's check: a line per record, what is there and what
// the apply would do, then the message the apply would end with.
TEST(DryRun, TheChecksLogTellsEachRecord) {
  // Collects the log with '\r' made '\n', so expected lines converted the same way can be searched
  // for as substrings.
  struct LogText : UiHooks {
    void LogPutChar(char b) override { text += b == '\r' ? '\n' : b; }
    std::string text;
  } ui;
  PosixOs os;
  testing::TempFolder dir;
  fs::create_directories(dir.path() / "app");
  dir.Write("app/app.exe", kV2);
  dir.Write("app/skin.dat", "a skin nobody made");
  Session session(os, ui);
  GroupWriter g("BACKUP");
  g.File(ChainRecord("app.exe", {kV1, kV2}, kNew))
      .StoredFile("added.dat", kAdded)
      .File(ChainRecord("skin.dat", {kSkinOld}, kSkinNew));
  testing::LoadScript(session, BuildRecords({{LocationSpec{}, g}}));
  session.requested_target = dir / "app";
  EXPECT_EQ(CheckAndReport(session), msg::kRequiredFileError);
  MessageNames names;
  // app.exe holds kV2 and is replaced; added.dat is absent and added; skin.dat matches no known
  // version and fails, so the log ends with the required-file message and the would-fail line.
  for (const std::string& line :
       {"\n\xA1\x75" "app.exe\xA1\x76 " + text::CheckVersion() + "2" + text::CheckReplace(),
        "\n\xA1\x75" "added.dat\xA1\x76 " + text::CheckAbsent() + text::CheckAdd(),
        "\n\xA1\x75" "skin.dat\xA1\x76 " + text::CheckUnknown() + text::CheckFail(),
        MessageText(msg::kRequiredFileError, names), text::CheckWouldFail()}) {
    // Expected lines go through the same expansion and '\r' conversion as the log, so only their
    // text is compared.
    std::string wanted = ExpandMessage(line, names);
    for (char& c : wanted) c = c == '\r' ? '\n' : c;
    EXPECT_NE(ui.text.find(wanted), std::string::npos) << "not in the log: " << wanted << "\nlog:\n" << ui.text;
  }
}

// A file that cannot be read is no unknown version: its own line says why,
// in use when another program holds it, as the trailer does.
TEST(DryRun, AFileThatCannotBeReadSaysWhyOnItsLine) {
  // Each failure kind pairs with the forecast state it must produce; in neither case is the file
  // reported as an unknown version.
  for (const auto& [kind, state] : {std::pair{FailureKind::kInUse, RecordForecast::State::kInUse},
                                    std::pair{FailureKind::kAccessDenied, RecordForecast::State::kUnreadable}}) {
    testing::TempFolder dir;
    PosixOs real;
    testing::FaultyOs os(real);
    // Only opens of app.exe fail; other operations run on the real filesystem.
    os.FailWhen([](const std::string& call) { return call.rfind("Open ", 0) == 0 && call.find("app.exe") != std::string::npos; });
    os.FailWith({kind, 1});
    UiHooks ui;
    Session session(os, ui);
    dir.Write("app.exe", kV1);
    testing::LoadScript(session, BuildRecords({{LocationSpec{}, GroupWriter("BACKUP").File(ChainRecord("app.exe", {kV1}, kNew))}}));
    session.requested_target = dir.path().string();
    const Forecast f = ForecastApply(session);
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].state, state);
    // An unreadable file ends the forecast with kCannotReachFile, not the required-file error an
    // unknown version gives.
    EXPECT_EQ(f.result, msg::kCannotReachFile);
  }
}

// With an unknown version the forecast carries the file's size and CRC next to the known ones for
// comparison.
TEST(DryRun, UnknownVersionTellsItsSizeAndCrcAndTheKnownOnes) {
  testing::TempFolder dir;
  PosixOs os;
  UiHooks ui;
  Session session(os, ui);
  const std::string odd = "a build nobody released";
  dir.Write("app.exe", odd);
  GroupWriter g("BACKUP");
  g.File(ChainRecord("app.exe", {kV1, kV2}, kNew));
  testing::LoadScript(session, BuildRecords({{LocationSpec{}, g}}));
  session.requested_target = dir.path().string();
  const Forecast f = ForecastApply(session);
  ASSERT_EQ(f.records.size(), 1u);
  const RecordForecast& r = f.records[0];
  EXPECT_EQ(r.state, RecordForecast::State::kUnknownVersion);
  EXPECT_TRUE(r.readable);
  EXPECT_EQ(r.size, odd.size());
  EXPECT_EQ(r.crc, CrcOf(odd));
  // Three known entries: the two old versions, then the new one, in chain order.
  ASSERT_EQ(r.known.size(), 3u);
  EXPECT_EQ(r.known[0].size, kV1.size());
  EXPECT_EQ(r.known[1].crc, CrcOf(kV2));
  EXPECT_EQ(r.known[2].crc, CrcOf(kNew));
}

// The apply stops before any pass when its location cannot be found; so does
// the forecast, with the same message.
TEST(DryRun, RegistryLocationFoundOrNot) {
  testing::TempFolder dir;
  dir.Write("app.exe", kV1);
  GroupWriter g("BACKUP");
  g.File(ChainRecord("app.exe", {kV1}, kNew));
  const std::string records = BuildRecords(
      {{LocationSpec{LocationKind::kRegistryPath, root_key::kLocalMachine, "Software\\App", "InstallDir"}, g}});
  // Without the InstallDir value the location cannot be resolved: kInstallPathMissing and no
  // record forecasts; with it, the folder from the registry is used.
  for (const bool installed : {false, true}) {
    PosixOs os;
    UiHooks ui;
    if (installed) {
      os.registry().Put(root_key::kLocalMachine, "Software\\App", "InstallDir", kRegSz,
                        dir.path().string() + std::string(1, '\0'));
    }
    Session session(os, ui);
    testing::LoadScript(session, records);
    const Forecast f = ForecastApply(session);
    EXPECT_EQ(f.result, installed ? msg::kOk : msg::kInstallPathMissing) << installed;
    EXPECT_EQ(f.records.size(), installed ? 1u : 0u);
    if (installed) {
      ASSERT_EQ(f.locations.size(), 1u);
      EXPECT_EQ(f.locations[0].folder, dir.path().string());
      // The backup folder is reported as the group names it, relative to the location's folder.
      EXPECT_EQ(f.locations[0].backup_folder, "BACKUP");
      EXPECT_EQ(f.records[0].state, RecordForecast::State::kVersion);
    }
    // A fresh session over the same os must end with the forecast's message in both cases.
    Session applied(os, ui);
    testing::LoadScript(applied, records);
    EXPECT_EQ(ApplyPatch(applied), f.result);
  }
}

// Names the applier's check of the records refuses before any pass (two
// records that write one file by Windows' rule, a new file named like a
// staging folder): the forecast ends with 37 too, at the record that clashes,
// and the apply ends so with the folder as it was.
TEST(DryRun, NamesThatClashEndWith37) {
  // Case-insensitive duplicates and a name spelled like a staging folder are both refused before
  // any pass.
  const struct {
    const char* name;
    GroupWriter group;
    const char* clashing;
  } kCases[] = {
      {"one_file_twice", GroupWriter("BACKUP").StoredFile("Readme.txt", "a").StoredFile("README.TXT", "b"),
       "README.TXT"},
      {"a_staging_folder", GroupWriter("BACKUP").StoredFile("a.txt", "a").StoredFile("patch0.tmp", "b"),
       "patch0.tmp"},
  };
  for (const auto& c : kCases) {
    testing::TempFolder dir;
    PosixOs os;
    UiHooks ui;
    const std::string records = BuildRecords({{LocationSpec{}, c.group}});
    Session session(os, ui);
    testing::LoadScript(session, records);
    session.requested_target = dir.path().string();
    const Forecast forecast = ForecastApply(session);
    EXPECT_EQ(forecast.result, msg::kBadStructure) << c.name;
    // The first record passes and the forecast stops at the second, which clashes.
    ASSERT_EQ(forecast.records.size(), 2u) << c.name;
    EXPECT_EQ(forecast.records[0].result, msg::kOk) << c.name;
    EXPECT_EQ(forecast.records[1].name, c.clashing) << c.name;
    EXPECT_EQ(forecast.records[1].result, msg::kBadStructure) << c.name;
    EXPECT_EQ(forecast.records[1].action, RecordForecast::Action::kFail) << c.name;
    Session applied(os, ui);
    testing::LoadScript(applied, records);
    applied.requested_target = dir.path().string();
    EXPECT_EQ(ApplyPatch(applied), msg::kBadStructure) << c.name;
    // Nothing was written to the empty target, not even a staging or backup folder.
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;
  }
}

}  // namespace
}  // namespace ztx
