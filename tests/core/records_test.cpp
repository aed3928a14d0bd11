/*
 * Tests how records in a loaded script are read and walked. Each fixture test builds groups with
 * GroupWriter and BuildRecords, loads them into a Session, sets the requested target to a
 * temporary folder and runs RunLocationPass. Only then does it call ForEachRecord, with a handler
 * that snapshots the session's record state, or CheckRecordGroups. The tests cover field-by-field
 * reads of each kind and the compact and streamed forms against the full form. They also cover
 * staging folder creation, errors, cancellation, and damaged or clashing records refused before
 * any file is touched. The last one walks a real patch file opened by OpenPatchContainer.
 */
#include "core/records.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commit/location.h"
#include "core/container.h"
#include "core/varint.h"
#include "maker/format/container_writer.h"
#include "maker/format/script_writer.h"
#include "tests/support/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Keeps a copy of the record state at every handler call.
struct Seen {
  // The group index ForEachRecord passes to the handler.
  int group;
  RecordKind kind;
  // Copied by value, because later records overwrite session_.record.
  RecordState record;
  // The current target folder at the moment of the call.
  std::string folder;
  std::string backup;
  // The staging folder the session recorded for this record's group.
  std::string staging;
};

// UI hooks whose cancel answer a test sets directly through the public flag.
class CancelUi : public UiHooks {
 public:
  bool CancelRequested() override { return cancel; }
  bool cancel = false;
};

class RecordsTest : public ::testing::Test {
 protected:
  // Loads the groups as a script whose user folder is the test folder.
  void Load(const std::vector<LocatedGroup>& groups) { LoadBytes(BuildRecords(groups)); }
  // The order matters: load the script, set the target, then run the location pass that the record
  // passes depend on. The ASSERT returns only from this helper, so a test carries on after a
  // failed location pass.
  void LoadBytes(const std::string& bytes) {
    testing::LoadScript(session_, bytes);
    session_.requested_target = dir_.path().string();
    ASSERT_EQ(RunLocationPass(session_), msg::kOk);
  }
  // Appends one snapshot per record and always answers kOk, so every record is handed over.
  RecordHandler Recorder() {
    return [this](int group, RecordKind kind) {
      // staging_folders is indexed by the group number handed to the handler.
      seen_.push_back({group, kind, session_.record, session_.names.current_target_folder,
                       session_.backup_folder, session_.staging_folders[group]});
      return msg::kOk;
    };
  }
  // Uses a default LocationSpec; the tests expect such groups to resolve to the requested target
  // folder.
  static LocatedGroup User(GroupWriter group) { return {LocationSpec{}, std::move(group)}; }
  // As in a patch with ztx's signature and an LZMA body, which reads ztx's own codings.
  void ReadOwnCodings() {
    // Compact and streamed records are refused when this is not called first (see the
    // *_without_own_codings cases below).
    std::copy(std::begin(kZtxSignature), std::end(kZtxSignature), session_.header.bytes.begin());
    session_.header.header_flags = PatchHeader::kBodyLzma;
  }

  // os_ and ui_ are declared before session_, so they are built first and the references session_
  // takes are already valid.
  std::unique_ptr<Os> os_ = MakeNativeOs();
  CancelUi ui_;
  Session session_{*os_, ui_};
  // The target folder; the checks expect it to stay empty until a pass creates staging folders.
  TempFolder dir_;
  std::vector<Seen> seen_;
};

// Every field has a distinct value, so a swapped or misread field shows up. Version 0's streams
// are 1+2+3+0+5 = 11 bytes, which the offset arithmetic below relies on.
FileRecordSpec TwoVersionRecord(std::uint8_t flags) {
  FileRecordSpec f;
  f.file_name = "bin\\game.exe";
  f.new_crc = 0x11223344;
  f.new_size = 5000;
  f.new_timestamp = 0x5A2B6C3D;
  f.file_flags = flags;
  f.new_exclude_offset = 100;
  f.new_exclude_length = 8;
  VersionSpec v0;
  v0.source_name = "bin\\old.exe";
  v0.crc = 0xAABBCCDD;
  v0.size = 4000;
  v0.tail_length_period = 3;
  v0.delta_flags = 1;
  v0.insert_block_size = 16;
  v0.exclude_offset = 7;
  v0.exclude_length = 9;
  v0.streams = {"a", "bb", "ccc", "", "eeeee"};
  VersionSpec v1;  // empty source name: the file's own name
  v1.crc = 0x01020304;
  v1.size = 4500;
  v1.streams = {"1", "", "", "", "22"};
  f.versions = {v0, v1};
  return f;
}

TEST_F(RecordsTest, EveryKindReadsBackFieldByField) {
  const std::string block = "REGISTRY-BLOCK";
  Load({User(GroupWriter("backup")
                 .File(TwoVersionRecord(file_flags::kExcludeRanges | file_flags::kOptionalFile))
                 .StoredFile("readme.txt", "hello", 0x12345678)
                 .RemoveFile("old.dll")
                 .Registry(block))});
  // true stops the pass at the first error; every handler result here is kOk.
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  ASSERT_EQ(seen_.size(), 4u);

  const RecordState& f = seen_[0].record;
  EXPECT_EQ(seen_[0].kind, RecordKind::kFile);
  EXPECT_EQ(f.file_name, "bin\\game.exe");
  EXPECT_EQ(f.file.new_crc, 0x11223344u);
  EXPECT_EQ(f.file.new_size, 5000u);
  EXPECT_EQ(f.file.new_timestamp, 0x5A2B6C3Du);
  EXPECT_EQ(f.file.version_count, 2);
  EXPECT_TRUE(f.file.optional());
  EXPECT_FALSE(f.file.quiet());
  EXPECT_EQ(f.file.new_exclude_offset, 100u);
  EXPECT_EQ(f.file.new_exclude_length, 8u);
  EXPECT_EQ(f.versions[0].source_name, "bin\\old.exe");
  EXPECT_EQ(f.versions[0].version.crc, 0xAABBCCDDu);
  EXPECT_EQ(f.versions[0].version.size, 4000u);
  // The lengths come from the stream strings written in TwoVersionRecord.
  EXPECT_EQ(f.versions[0].version.stream_lengths, (std::array<std::uint32_t, 5>{1, 2, 3, 0, 5}));
  EXPECT_EQ(f.versions[0].version.tail_length_period, 3);
  EXPECT_EQ(f.versions[0].version.delta_flags, 1);
  EXPECT_EQ(f.versions[0].version.insert_block_size, 16);
  EXPECT_EQ(f.versions[0].exclude_offset, 7u);
  EXPECT_EQ(f.versions[0].exclude_length, 9u);
  EXPECT_EQ(f.versions[1].source_name, "bin\\game.exe") << "empty SourceName reads as FileName";
  EXPECT_EQ(f.versions[1].version.crc, 0x01020304u);
  // The streams of version 1 start after version 0's 11 stream bytes, its own
  // name string (1 byte: empty), 32 bytes of SourceVersion and 8 of exclusion.
  EXPECT_EQ(f.versions[1].stream_offsets[0], f.versions[0].stream_offsets[0] + 11 + 1 + 32 + 8);
  // One byte past the start of version 0's streams is past "a", so three bytes read "bbc". This
  // shows the streams lie back to back in order.
  char first[3];
  ASSERT_TRUE(session_.script.SeekTo(f.versions[0].stream_offsets[0] + 1));
  ASSERT_TRUE(session_.script.Read(first, 3));
  EXPECT_EQ(std::string(first, 3), "bbc");

  const RecordState& stored = seen_[1].record;
  EXPECT_EQ(stored.file_name, "readme.txt");
  EXPECT_EQ(stored.data_size, 5u);
  EXPECT_EQ(stored.timestamp, 0x12345678u);
  ASSERT_TRUE(session_.script.SeekTo(stored.data_offset));
  char content[5];
  ASSERT_TRUE(session_.script.Read(content, 5));
  EXPECT_EQ(std::string(content, 5), "hello");

  EXPECT_EQ(seen_[2].kind, RecordKind::kRemoveFile);
  EXPECT_EQ(seen_[2].record.file_name, "old.dll");

  EXPECT_EQ(seen_[3].kind, RecordKind::kRegistry);
  EXPECT_EQ(seen_[3].record.block_length, block.size());
  // The block ends the record, so its offset is end_offset minus the 14 bytes of "REGISTRY-BLOCK".
  EXPECT_EQ(seen_[3].record.block_offset, seen_[3].record.end_offset - block.size());

  for (const Seen& s : seen_) {
    EXPECT_EQ(s.group, 0);
    EXPECT_EQ(s.backup, "backup");
    EXPECT_EQ(s.folder, dir_.path().string());
    // Group 0 gets PATCH0.TMP directly under the target.
    EXPECT_EQ(s.staging, dir_.path().string() + "\\PATCH0.TMP");
  }
  EXPECT_EQ(session_.names.current_file_name, "old.dll") << "the last record with a file name";
}

TEST_F(RecordsTest, WithoutExcludeRangesNoExclusionFieldsAreStored) {
  FileRecordSpec with = TwoVersionRecord(file_flags::kExcludeRanges);
  FileRecordSpec without = TwoVersionRecord(0);
  const size_t with_size = GroupWriter("b").File(with).Bytes().size();
  const size_t without_size = GroupWriter("b").File(without).Bytes().size();
  // 8 bytes for the new file's exclusion fields plus 8 for each of the two versions: 24 in all.
  EXPECT_EQ(with_size - without_size, 8u + 2 * 8u);

  Load({User(GroupWriter("b").File(without))});
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  const RecordState& r = seen_.at(0).record;
  EXPECT_EQ(r.file.new_exclude_offset, 0u);
  EXPECT_EQ(r.file.new_exclude_length, 0u);
  EXPECT_EQ(r.versions[0].exclude_offset, 0u);
  EXPECT_EQ(r.versions[1].exclude_length, 0u);
  // The same step as in the previous test without the 8 exclusion bytes: 11 + 1 + 32 = 44.
  EXPECT_EQ(r.versions[1].stream_offsets[0], r.versions[0].stream_offsets[0] + 11 + 1 + 32);
}

TEST_F(RecordsTest, GroupWithOnlyGroupEndStillMakesItsStagingFolder) {
  Load({User(GroupWriter("backup"))});
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  EXPECT_TRUE(seen_.empty());
  // The folder is made per group even when no record is handed over.
  EXPECT_TRUE(fs::is_directory(dir_.path() / "PATCH0.TMP"));
}

TEST_F(RecordsTest, VersionCountZeroIsHandedOver) {
  FileRecordSpec f;
  f.file_name = "new.dll";
  Load({User(GroupWriter("backup").File(f))});
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  ASSERT_EQ(seen_.size(), 1u);
  // A record with no versions is passed on, not refused.
  EXPECT_EQ(seen_[0].record.file.version_count, 0);
}

// ztx's compact form of a file record reads into the state the format's form
// does, field for field, and its streams where they are.
TEST_F(RecordsTest, CompactFileRecordsReadAsTheFullForm) {
  // grown: 5000 against version 1's 4500, a difference of +500. shrunk: 3 against 4500, a
  // difference of -4497.
  FileRecordSpec grown = TwoVersionRecord(file_flags::kOptionalFile);
  FileRecordSpec shrunk = TwoVersionRecord(file_flags::kExcludeRanges);
  shrunk.new_size = 3;  // below the last version's size: a negative difference
  FileRecordSpec none;
  none.file_name = "new.dll";
  // No versions at all, with the largest positive 32-bit size.
  none.new_size = 0x7FFFFFFF;
  // Every spec is tried in both the compact and the streamed form.
  for (RecordForm form : {RecordForm::kCompact, RecordForm::kStreamed})
  for (const FileRecordSpec& spec : {grown, shrunk, none}) {
    SCOPED_TRACE(::testing::Message() << spec.new_size << (form == RecordForm::kStreamed ? " streamed" : " compact"));
    ReadOwnCodings();
    // Group 0 holds the full form as the reference; group 1 holds the tested form followed by a
    // removal. A misread length in group 1 would then show as a wrong name for "x".
    Load({User(GroupWriter("b").File(spec)), User(GroupWriter("c", form).File(spec).RemoveFile("x"))});
    // The fixture persists across iterations, so snapshots from earlier loops are dropped.
    seen_.clear();
    ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
    ASSERT_EQ(seen_.size(), 3u);
    const RecordState& full = seen_[0].record;
    const RecordState& compact = seen_[1].record;
    EXPECT_EQ(seen_[1].kind, RecordKind::kFile);
    EXPECT_EQ(compact.file_name, full.file_name);
    EXPECT_EQ(compact.file.new_crc, full.file.new_crc);
    // Compared with the spec, so a difference stored relative to a version must add back to the
    // written size.
    EXPECT_EQ(compact.file.new_size, spec.new_size);
    EXPECT_EQ(compact.file.new_timestamp, full.file.new_timestamp);
    EXPECT_EQ(compact.file.version_count, full.file.version_count);
    EXPECT_EQ(compact.file.file_flags, full.file.file_flags);
    EXPECT_EQ(compact.file.new_exclude_offset, full.file.new_exclude_offset);
    EXPECT_EQ(compact.file.new_exclude_length, full.file.new_exclude_length);
    for (int v = 0; v < full.file.version_count; ++v) {
      const VersionEntry& a = full.versions[v];
      const VersionEntry& b = compact.versions[v];
      EXPECT_EQ(b.source_name, a.source_name);
      EXPECT_EQ(b.version.crc, a.version.crc);
      EXPECT_EQ(b.version.size, a.version.size);
      EXPECT_EQ(b.version.stream_lengths, a.version.stream_lengths);
      EXPECT_EQ(b.version.tail_length_period, a.version.tail_length_period);
      EXPECT_EQ(b.version.delta_flags, a.version.delta_flags);
      EXPECT_EQ(b.version.insert_block_size, a.version.insert_block_size);
      EXPECT_EQ(b.exclude_offset, a.exclude_offset);
      EXPECT_EQ(b.exclude_length, a.exclude_length);
      // Each stream is read back at the offset the compact reader reports and compared with the
      // spec's bytes.
      for (int k = 0; k < kStreamCount; ++k) {
        std::string stream(b.version.stream_lengths[k], '\0');
        ASSERT_TRUE(session_.script.SeekTo(b.stream_offsets[k]));
        ASSERT_TRUE(session_.script.Read(stream.data(), b.version.stream_lengths[k]));
        EXPECT_EQ(stream, spec.versions[v].streams[k]) << "stream " << k;
      }
    }
    EXPECT_EQ(seen_[2].record.file_name, "x") << "the record after it is read where it starts";
  }
  // The compact form saves more than 30 bytes on this record. The streamed form only reorders
  // fields, so its size is the same as the compact form's.
  EXPECT_LT(GroupWriter("b", RecordForm::kCompact).File(grown).Size() + 30, GroupWriter("b").File(grown).Size());
  EXPECT_EQ(GroupWriter("b", RecordForm::kStreamed).File(grown).Size(),
            GroupWriter("b", RecordForm::kCompact).File(grown).Size());
}

// The example of docs/patch-format.md, byte for byte.
TEST(CompactRecordTest, IsTheDocumentedExample) {
  FileRecordSpec f;
  f.file_name = "readme.txt";
  f.new_crc = 0x11223344;
  f.new_size = 8;
  VersionSpec v;
  v.crc = 0xAABBCCDD;
  v.size = 9;
  v.delta_flags = 0x80;
  v.streams = {"ab", "c", "de", "f", ""};
  f.versions = {v};
  // The expected bytes are compared whole, so any change to the compact encoding must also update
  // the documented example.
  const std::string compact = GroupWriter("b", RecordForm::kCompact).File(f).Bytes().substr(2);  // after "b"
  EXPECT_EQ(compact, std::string("\x06\x0Areadme.txt\x44\x33\x22\x11", 16) + std::string(5, '\0') + '\x01' +
                         std::string("\x00\xDD\xCC\xBB\xAA\x09\x02\x01\x02\x01\x00\x00\x80\x00", 14) + "abcdef" +
                         '\x01' + '\0');
  // The streamed form: the new size before the streams, and the differences
  // ("f") after the uncovered bytes (none here).
  const std::string streamed = GroupWriter("b", RecordForm::kStreamed).File(f).Bytes().substr(2);
  // 44 bytes, the same length as the compact form above.
  EXPECT_EQ(streamed, std::string("\x07\x0Areadme.txt\x44\x33\x22\x11", 16) + std::string(5, '\0') + '\x01' +
                          std::string("\x00\xDD\xCC\xBB\xAA\x09\x02\x01\x02\x01\x00\x00\x80\x00", 14) + '\x01' +
                          "abcdef" + '\0');
}

TEST_F(RecordsTest, StagingFolderSkipsExistingFoldersAndFailsOnAFile) {
  // An existing PATCH0.TMP folder makes the search move on to PATCH1.TMP.
  fs::create_directory(dir_.path() / "PATCH0.TMP");
  Load({User(GroupWriter("backup"))});
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  EXPECT_EQ(session_.staging_folders[0], dir_.path().string() + "\\PATCH1.TMP");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "PATCH1.TMP"));

  // A new apply starts a new search from PATCH0.TMP. A file under that name ends it with
  // kStagingFolderFailed instead of being skipped like a folder.
  BeginApply(session_);
  fs::remove_all(dir_.path() / "PATCH0.TMP");
  dir_.Write("PATCH0.TMP", "a file");
  EXPECT_EQ(ForEachRecord(session_, Recorder(), true), msg::kStagingFolderFailed);
}

TEST_F(RecordsTest, StagingFolderCreatesTheTargetAndItsParents) {
  // The target does not exist yet; MakeStagingFolder creates it and its parents before the staging
  // folder.
  const std::string target = dir_ / "new\\deep";
  std::string name;
  ASSERT_EQ(MakeStagingFolder(session_, target, &name), msg::kOk);
  EXPECT_EQ(name, target + "\\PATCH0.TMP");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "new" / "deep" / "PATCH0.TMP"));
}

TEST_F(RecordsTest, PassWithoutStopReturnsTheFirstErrorAfterTheGroup) {
  // Two groups; the handler fails on the first record of the first. The rest of
  // that group is never handed over; the second group is visited.
  LocatedGroup first = User(GroupWriter("b").RemoveFile("a").RemoveFile("b"));
  LocatedGroup second = User(GroupWriter("b").RemoveFile("z"));
  // The handler fails only on its first call, on record "a".
  const std::string records = BuildRecords({first, second});
  LoadBytes(records);
  std::vector<std::string> names;
  const MessageId r = ForEachRecord(session_, [&](int, RecordKind) {
    names.push_back(session_.record.file_name);
    return names.size() == 1 ? msg::kCannotReachFile : msg::kOk;
  }, false);
  EXPECT_EQ(r, msg::kCannotReachFile);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z"}));

  names.clear();
  EXPECT_EQ(ForEachRecord(session_, [&](int, RecordKind) {
    names.push_back(session_.record.file_name);
    return msg::kCannotReachFile;
  }, true), msg::kCannotReachFile);
  // The same failing handler with stop true is called once.
  EXPECT_EQ(names.size(), 1u) << "with stop at error, the pass ends at once";
}

TEST_F(RecordsTest, CancelIsSeenAtTheStartOfAGroupOnlyWhenStoppingAtErrors) {
  Load({User(GroupWriter("b").RemoveFile("a"))});
  // Set before the pass, so the check at the start of group 0 sees it.
  ui_.cancel = true;
  EXPECT_EQ(ForEachRecord(session_, Recorder(), true), msg::kCancelled);
  EXPECT_TRUE(seen_.empty());
  // Without stopping at errors, the cancel request is ignored and the record is handed over.
  EXPECT_EQ(ForEachRecord(session_, Recorder(), false), msg::kOk);
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(RecordsTest, HandlersCannotDesynchroniseThePasses) {
  // A handler that leaves the position anywhere (here: in the middle of the
  // stored content) does not change which record comes next.
  Load({User(GroupWriter("b").StoredFile("a", "RM\x03" "fake").RemoveFile("z"))});
  std::vector<std::string> names;
  ASSERT_EQ(ForEachRecord(session_, [&](int, RecordKind) {
    names.push_back(session_.record.file_name);
    // Leaves the script position inside the stored content. The pass still goes on to "z", so
    // ForEachRecord must not take the next record from wherever the handler left the position.
    session_.script.SeekTo(session_.record.data_offset + 2);
    return msg::kOk;
  }, true), msg::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z"}));
}

TEST_F(RecordsTest, SeveralLocationsEachWithItsGroup) {
  TempFolder other;
  LocatedGroup a = User(GroupWriter("bak1").RemoveFile("one").RemoveFile("two"));
  LocatedGroup b{LocationSpec{LocationKind::kUserFolder}, GroupWriter("bak2").RemoveFile("three")};
  Load({a, b});
  // Two located groups fill rows 0 and 1.
  EXPECT_EQ(session_.locations.last_row, 1);
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[0].backup, "bak1");
  EXPECT_EQ(seen_[2].group, 1);
  EXPECT_EQ(seen_[2].backup, "bak2");
  EXPECT_EQ(seen_[2].record.file_name, "three");
  // A second pass visits the same three records again, bringing the snapshots to 6.
  EXPECT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk) << "passes can be repeated";
  EXPECT_EQ(seen_.size(), 6u);
}

TEST_F(RecordsTest, EachApplyMakesItsOwnStagingFolder) {
  Load({User(GroupWriter("b"))});
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  TempFolder second_target;
  session_.requested_target = second_target.path().string();
  // BeginApply, a new target and a new location pass come before the second walk. Its staging
  // folder is then PATCH0.TMP under the new target, not a later number under the old one.
  BeginApply(session_);
  ASSERT_EQ(RunLocationPass(session_), msg::kOk);
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  EXPECT_EQ(session_.staging_folders[0], second_target.path().string() + "\\PATCH0.TMP");
  EXPECT_TRUE(fs::is_directory(second_target.path() / "PATCH0.TMP"));
}

// Damaged and hostile records: each ends the pass with its message, and a check
// before any pass finds it without touching a file.
struct BadCase {
  const char* name;
  // Built lazily, per parameter, when the test runs.
  std::function<std::string()> records;
  // Expected from both CheckRecordGroups and ForEachRecord.
  MessageId pass_result;
  bool own_codings = false;  // read as a patch that reads ztx's own codings
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadRecordTest : public RecordsTest, public ::testing::WithParamInterface<BadCase> {};

// One group with a default location, serialised on its own.
std::string Group(const GroupWriter& g) { return BuildRecords({{LocationSpec{}, g}}); }

// Works on a copy; at must lie inside bytes.
std::string WithBytePatched(std::string bytes, size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

// A FileRecord whose fixed part is written by hand.
std::string FileRecordHeader(std::uint16_t version_count, const std::string& name) {
  // Kind byte 1, zeroed fixed fields with only the version count set, then the name. The caller
  // appends the versions.
  ByteWriter w;
  w.U8(1).U32(0).U32(0).U32(0).U16(0).U16(version_count).U8(0).U8(0).String(name);
  return w.bytes();
}

// The fixed part of a compact file record named "a", written by hand.
std::string CompactHeader(std::uint8_t version_count, std::uint8_t kind = kCompactFileRecord) {
  ByteWriter w;
  // Only the kind and the version count vary; the record is always named "a".
  w.U8(kind).String("a").U32(0).U32(0).U8(0).U8(version_count);
  return w.bytes();
}

// The same in the streamed form, whose new size precedes the streams.
std::string StreamedOneVersion(std::uint32_t size, std::uint32_t first_length, std::uint32_t new_size) {
  ByteWriter w;
  // Unlike CompactOneVersion, the new size varint comes after the stream lengths and the two bytes
  // that follow them.
  w.Bytes(CompactHeader(1, kStreamedFileRecord)).String("").U32(0).Varint(size);
  w.Varint(first_length).Varint(0).Varint(0).Varint(0).Varint(0).Varint(0).U8(0).U8(0).Varint(new_size);
  return Group(GroupWriter("b").Raw(w.bytes()));
}

// A group of one compact record of one version, the rest of it empty:
// the version's size, its first stream's length, its tail period, and the
// new size's difference as written.
std::string CompactOneVersion(std::uint32_t size, std::uint32_t first_length, std::uint32_t tail,
                              std::uint32_t new_size) {
  ByteWriter w;
  w.Bytes(CompactHeader(1)).String("").U32(0).Varint(size);
  w.Varint(first_length).Varint(0).Varint(0).Varint(0).Varint(0).Varint(tail).U8(0).U8(0).Varint(new_size);
  return Group(GroupWriter("b").Raw(w.bytes()));
}

TEST_P(BadRecordTest, IsRefused) {
  const std::string bytes = GetParam().records();
  // Bad cases that need ztx's codings mark the header before the script is loaded.
  if (GetParam().own_codings) ReadOwnCodings();
  testing::LoadScript(session_, bytes);
  session_.requested_target = dir_.path().string();
  ASSERT_EQ(RunLocationPass(session_), msg::kOk);
  EXPECT_EQ(CheckRecordGroups(session_), GetParam().pass_result);
  // The check runs before any pass, so a refused script must leave the target folder empty.
  EXPECT_TRUE(fs::is_empty(dir_.path())) << "the check touches no file";
  EXPECT_EQ(ForEachRecord(session_, Recorder(), true), GetParam().pass_result);
  // On a refusal no handler call may happen at all.
  EXPECT_TRUE(seen_.empty() || GetParam().pass_result == msg::kOk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadRecordTest,
    ::testing::Values(
        BadCase{"kind_4", [] { return Group(GroupWriter("b").Raw("\x04")); }, msg::kBadStructure},
        BadCase{"kind_255", [] { return Group(GroupWriter("b").Raw("\xFF")); }, msg::kBadStructure},
        BadCase{"version_count_21",
                [] { return Group(GroupWriter("b").Raw(FileRecordHeader(21, "a"))); },
                msg::kBadStructure},
        BadCase{"version_count_65535",
                [] { return Group(GroupWriter("b").Raw(FileRecordHeader(65535, "a"))); },
                msg::kBadStructure},
        BadCase{"stream_length_past_end",
                [] {
                  ByteWriter w;
                  // A first stream of 0x7FFFFFFF bytes reaches far past the few bytes the group
                  // holds.
                  w.Bytes(FileRecordHeader(1, "a")).String("").U32(0).U32(0).U32(0x7FFFFFFF);
                  w.U32(0).U32(0).U32(0).U32(0).U16(0).U8(0).U8(0);
                  return Group(GroupWriter("b").Raw(w.bytes()));
                },
                msg::kBadStructure},
        BadCase{"stream_lengths_wrap_32_bits",
                [] {
                  ByteWriter w;
                  w.Bytes(FileRecordHeader(1, "a")).String("").U32(0).U32(0);
                  // In 32-bit arithmetic the three lengths sum to 0 (0xFFFFFFFF + 0xFFFFFFFF + 2 =
                  // 2^33), so the bound must be checked without that wraparound.
                  w.U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(2).U32(0).U32(0).U16(0).U8(0).U8(0);
                  return Group(GroupWriter("b").Raw(w.bytes()));
                },
                msg::kBadStructure},
        BadCase{"data_size_max",
                [] {
                  ByteWriter w;
                  // A stored file claiming 0xFFFFFFFF bytes of content, with none following.
                  w.U8(2).String("a").U32(0xFFFFFFFF).U32(0).U16(0);
                  return Group(GroupWriter("b").Raw(w.bytes()));
                },
                msg::kBadStructure},
        BadCase{"block_length_past_end",
                [] {
                  ByteWriter w;
                  // Kind 5 with a block length of 1000 but only 5 bytes after it.
                  w.U8(5).U32(1000).Bytes("short");
                  return Group(GroupWriter("b").Raw(w.bytes()));
                },
                msg::kBadStructure},
        BadCase{"truncated_record",
                [] {
                  std::string g = Group(GroupWriter("b").StoredFile("a", "xyz"));
                  // Cuts the group's last 6 bytes, ending inside the stored record.
                  return g.substr(0, g.size() - 6);
                },
                msg::kBadStructure},
        BadCase{"file_name_climbs_out",
                [] { return Group(GroupWriter("b").RemoveFile("..\\x")); }, msg::kBadStructure},
        BadCase{"file_name_empty", [] { return Group(GroupWriter("b").StoredFile("", "x")); },
                msg::kBadStructure},
        BadCase{"source_name_absolute",
                [] {
                  FileRecordSpec f;
                  f.file_name = "a";
                  VersionSpec v;
                  v.source_name = "C:\\Windows\\x.dll";
                  f.versions = {v};
                  return Group(GroupWriter("b").File(f));
                },
                msg::kBadStructure},
        BadCase{"compact_without_own_codings",
                [] { return Group(GroupWriter("b", RecordForm::kCompact).File(TwoVersionRecord(0))); },
                msg::kBadStructure},
        BadCase{"streamed_without_own_codings",
                [] { return Group(GroupWriter("b", RecordForm::kStreamed).File(TwoVersionRecord(0))); },
                msg::kBadStructure},
        BadCase{"streamed_version_count_21",
                [] { return Group(GroupWriter("b").Raw(CompactHeader(21, kStreamedFileRecord))); },
                msg::kBadStructure, true},
        BadCase{"streamed_stream_length_past_end", [] { return StreamedOneVersion(0, 0x7FFFFFFF, 0); },
                msg::kBadStructure, true},
        BadCase{"streamed_new_size_below_zero", [] { return StreamedOneVersion(5, 0, Zigzag(-6)); },
                msg::kBadStructure, true},
        BadCase{"compact_version_count_21",
                [] { return Group(GroupWriter("b").Raw(CompactHeader(21))); }, msg::kBadStructure, true},
        BadCase{"compact_size_beyond_32_bits",
                [] {
                  ByteWriter w;
                  w.Bytes(CompactHeader(1)).String("").U32(0).Bytes("\xFF\xFF\xFF\xFF\x1F");
                  return Group(GroupWriter("b").Raw(w.bytes()));
                },
                msg::kBadStructure, true},
        BadCase{"compact_tail_period_over_16_bits", [] { return CompactOneVersion(0, 0, 0x10000, 0); },
                msg::kBadStructure, true},
        BadCase{"compact_stream_length_past_end", [] { return CompactOneVersion(0, 0x7FFFFFFF, 0, 0); },
                msg::kBadStructure, true},
        BadCase{"compact_new_size_below_zero", [] { return CompactOneVersion(5, 0, 0, Zigzag(-6)); },
                msg::kBadStructure, true},
        BadCase{"compact_new_size_beyond_32_bits", [] { return CompactOneVersion(0xFFFFFFFF, 0, 0, Zigzag(1)); },
                msg::kBadStructure, true},
        BadCase{"backup_folder_empty", [] { return Group(GroupWriter("")); }, msg::kPatchDamaged},
        BadCase{"backup_folder_dot", [] { return Group(GroupWriter(".")); }, msg::kPatchDamaged},
        BadCase{"backup_folder_climbs_out", [] { return Group(GroupWriter("..\\bak")); },
                msg::kPatchDamaged},
        BadCase{"backup_folder_is_staging", [] { return Group(GroupWriter("PATCH0.TMP")); },
                msg::kPatchDamaged},
        BadCase{"backup_folder_leads_into_staging", [] { return Group(GroupWriter("x\\..\\PATCH0.TMP")); },
                msg::kPatchDamaged},
        BadCase{"backup_folder_unreadable",
                [] { return WithBytePatched(Group(GroupWriter("b")), 2, '\x7F'); },
                msg::kPatchDamaged}),
    [](const auto& info) { return std::string(info.param.name); });

// Names compared as Windows compares them: letters without case (ASCII, and
// the fullwidth Latin and Greek letters of Big5), "." and ".." resolved, a
// trail byte in 0x40..0x7E no letter. Two records that name one file, a new
// file that would be staged under a name of the staging folder's own, and a
// new file named like a staging folder, are refused before any pass.
TEST_F(RecordsTest, NamesThatClashAreRefused) {
  struct Case {
    const char* name;
    GroupWriter group;
    MessageId expected;
  };
  const Case cases[] = {
      {"removal_of_a_file_another_record_writes",
       GroupWriter("b").RemoveFile("Readme.txt").StoredFile("README.TXT", "x"), msg::kBadStructure},
      {"two_records_writing_one_file",
       GroupWriter("b").File(TwoVersionRecord(0)).StoredFile("BIN\\Game.EXE", "x"), msg::kBadStructure},
      {"dots_resolved", GroupWriter("b").StoredFile("a\\b.dll", "x").StoredFile("A\\.\\c\\..\\B.dll", "y"),
       msg::kBadStructure},
      {"removed_twice", GroupWriter("b").RemoveFile("old.txt").RemoveFile("OLD.TXT"), msg::kBadStructure},
      // 0xA4 0x61 and 0xA4 0x41 are two characters: their trail bytes are no letters.
      {"big5_trail_bytes_keep_their_case",
       GroupWriter("b").StoredFile("\xA4\x61.txt", "x").StoredFile("\xA4\x41.txt", "y"), msg::kOk},
      // ω\ａ.dll and Ω\Ａ.DLL: Greek and fullwidth letters have a case too.
      {"greek_and_fullwidth_letters_in_two_cases",
       GroupWriter("b").StoredFile("\xA3\x73\\\xA2\xE9.dll", "x").StoredFile("\xA3\x5B\\\xA2\xCF.DLL", "y"),
       msg::kBadStructure},
      {"different_names", GroupWriter("b").StoredFile("a.txt", "x").RemoveFile("a.txt.bak"), msg::kOk},
      // The staging folder's own files: a new file staged under their names
      // would meet them; a removal stages nothing, and below the top is free.
      {"staged_as_a_chain_file", GroupWriter("b").StoredFile("ztxtmp1.tmp", "x"), msg::kBadStructure},
      {"staged_as_the_waiting_mark", GroupWriter("b").StoredFile(".\\ZTXWAIT.TMP", "x"), msg::kBadStructure},
      {"removal_of_a_chain_file_name", GroupWriter("b").RemoveFile("ZTXTMP2.TMP"), msg::kOk},
      {"chain_file_name_in_a_folder", GroupWriter("b").StoredFile("sub\\ZTXTMP2.TMP", "x"), msg::kOk},
      // A staging folder's name at the top: the new file would be moved from
      // inside the staging folder onto the folder itself.
      {"staged_as_a_staging_folder", GroupWriter("b").StoredFile("Patch0.tmp", "x"), msg::kBadStructure},
      {"a_staging_folder_once_dots_resolve", GroupWriter("b").StoredFile("a\\..\\PATCH12.TMP", "x"),
       msg::kBadStructure},
      {"removal_of_a_staging_folder_name", GroupWriter("b").RemoveFile("PATCH0.TMP"), msg::kOk},
      {"staging_folder_name_in_a_folder", GroupWriter("b").StoredFile("sub\\PATCH0.TMP", "x"), msg::kOk},
  };
  for (const Case& c : cases) {
    // Each case reloads the same session from scratch, then sets the target and reruns the
    // location pass before the check.
    testing::LoadScript(session_, Group(c.group));
    session_.requested_target = dir_.path().string();
    ASSERT_EQ(RunLocationPass(session_), msg::kOk) << c.name;
    EXPECT_EQ(CheckRecordGroups(session_), c.expected) << c.name;
    // The check alone must never create a staging folder or any other file.
    EXPECT_TRUE(fs::is_empty(dir_.path())) << c.name << ": the check touches no file";
  }
  // The same name in two groups names two files: each group has its folder.
  Load({User(GroupWriter("b").StoredFile("a.txt", "x")), User(GroupWriter("c").StoredFile("A.TXT", "y"))});
  EXPECT_EQ(CheckRecordGroups(session_), msg::kOk);
}

TEST_F(RecordsTest, VersionCountOver20WritesNoSlot) {
  Load({User(GroupWriter("b").File(TwoVersionRecord(0)))});
  ASSERT_EQ(ForEachRecord(session_, Recorder(), true), msg::kOk);
  // A copy of the record slot after a good two-version read.
  const RecordState before = session_.record;
  testing::LoadScript(session_, Group(GroupWriter("b").Raw(FileRecordHeader(21, "x"))));
  ASSERT_EQ(RunLocationPass(session_), msg::kOk);
  // The 21-version header is refused without touching the slot. The earlier source name and the
  // count of 2 both survive.
  EXPECT_EQ(ForEachRecord(session_, Recorder(), true), msg::kBadStructure);
  EXPECT_EQ(session_.record.versions[0].source_name, before.versions[0].source_name);
  EXPECT_EQ(session_.record.file.version_count, 2);
}

// The whole chain as the applier runs it: a patch file built by the writers,
// opened by the container reader, located, and walked. Also runs under Wine.
TEST_F(RecordsTest, WalksARealPatchFile) {
  ContainerContent content;
  content.description = "demo";
  content.records = BuildRecords({User(GroupWriter("backup")
                                           .File(TwoVersionRecord(file_flags::kExcludeRanges))
                                           .StoredFile("\xB3\x5C\\\xA5\x5C.txt", "big5 name")
                                           .RemoveFile("gone.txt"))});
  const auto data = BuildPatchData(content);
  // The container data follows a short prefix, as in an executable stub.
  dir_.Write("patch.exe", "MZ stub" + std::string(data.begin(), data.end()));

  Session s(*os_, ui_);
  // The program path points at the built file, which is the only patch file this session is given.
  s.names.program_path = dir_ / "patch.exe";
  s.requested_target = dir_ / "target";
  // The applier's order: open the container, locate, check, then walk.
  ASSERT_EQ(OpenPatchContainer(s), msg::kOk);
  ASSERT_EQ(RunLocationPass(s), msg::kOk);
  ASSERT_EQ(CheckRecordGroups(s), msg::kOk);
  std::vector<std::string> names;
  ASSERT_EQ(ForEachRecord(s, [&](int, RecordKind) {
    names.push_back(s.record.file_name);
    return msg::kOk;
  }, true), msg::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"bin\\game.exe", "\xB3\x5C\\\xA5\x5C.txt", "gone.txt"}));
  // The walk creates the missing target folder along with the staging folder.
  EXPECT_TRUE(fs::is_directory(dir_.path() / "target" / "PATCH0.TMP"));
}

}  // namespace
}  // namespace ztx
