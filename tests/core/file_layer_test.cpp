// The file helper layer against the backend of the build: the POSIX stand-in
// natively, the Win32 backend under Wine. The same expectations hold for both.
#include "core/file_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/patch_script.h"
#include "tests/support/byte_pattern.h"
#include "tests/support/faulty_os.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wine.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;
using testing::FaultyOs;
using testing::TempFolder;

class FileLayerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Os> os_ = MakeNativeOs();
  FileLayer files_{*os_};
  TempFolder dir_;
};

TEST_F(FileLayerTest, CreateNewFileRefusesAnExistingName) {
  dir_.Write("a.txt", "old");
  EXPECT_EQ(files_.CreateNewFile(dir_ / "a.txt"), kNullHandle);
  EXPECT_EQ(dir_.Read("a.txt"), "old");

  ScopedFile f(files_, files_.CreateNewFile(dir_ / "b.txt"));
  ASSERT_TRUE(f);
  EXPECT_TRUE(files_.WriteBytes(f.get(), "new", 3));
  f.Reset();
  EXPECT_EQ(dir_.Read("b.txt"), "new");
}

TEST_F(FileLayerTest, FileExistsOnlyForReadableFiles) {
  dir_.Write("file", "x");
  fs::create_directory(dir_.path() / "folder");
  EXPECT_TRUE(files_.FileExists(dir_ / "file"));
  EXPECT_FALSE(files_.FileExists(dir_ / "folder"));
  EXPECT_FALSE(files_.FileExists(dir_ / "missing"));
  // Folders are not files whichever way they are opened.
  EXPECT_EQ(files_.OpenReadWrite(dir_ / "folder"), kNullHandle);
}

// Only the system's own "not found" is absence; a query that fails in any
// other way leaves the question open. A folder is no file.
TEST_F(FileLayerTest, PresenceHasThreeAnswers) {
  dir_.Write("file", "x");
  fs::create_directory(dir_.path() / "folder");
  struct Case {
    const char* name;
    std::string path;
    Presence anything, file;
  };
  const Case cases[] = {
      {"a file", dir_ / "file", Presence::kPresent, Presence::kPresent},
      {"a folder", dir_ / "folder", Presence::kPresent, Presence::kAbsent},
      {"nothing", dir_ / "missing", Presence::kAbsent, Presence::kAbsent},
      {"no folder on the way", dir_ / "none\\x", Presence::kAbsent, Presence::kAbsent},
      {"a file on the way", dir_ / "file\\x", Presence::kAbsent, Presence::kAbsent},
#ifdef _WIN32
      {"a name Windows refuses", dir_ / "a*b", Presence::kUnknown, Presence::kUnknown},
#endif
  };
  for (const Case& c : cases) {
    std::uint32_t attributes = 0;
    EXPECT_EQ(files_.PathPresence(c.path, &attributes), c.anything) << c.name;
    EXPECT_EQ(files_.FilePresence(c.path), c.file) << c.name;
    if (c.anything == Presence::kPresent) {
      EXPECT_EQ((attributes & attr::kDirectory) != 0, c.file == Presence::kAbsent) << c.name;
    }
  }
#ifndef _WIN32
  // A link that leads to itself: stat fails with ELOOP, which is no "not found".
  fs::create_symlink("loop", dir_.path() / "loop");
  EXPECT_EQ(files_.PathPresence(dir_ / "loop"), Presence::kUnknown);
  EXPECT_EQ(files_.FilePresence(dir_ / "loop"), Presence::kUnknown);
#endif
  // The fault double's failed query answers the same way, never "absent".
  FaultyOs failing(*os_);
  failing.FailWhen([](const std::string&) { return true; });
  FileLayer files(failing);
  EXPECT_EQ(files.PathPresence(dir_ / "missing"), Presence::kUnknown);
  EXPECT_EQ(files.FilePresence(dir_ / "file"), Presence::kUnknown);
}

TEST_F(FileLayerTest, HasParentFolderAndListFolder) {
  dir_.Write("file", "x");
  fs::create_directory(dir_.path() / "folder");
  const std::string xu = "\xB3\x5C";  // 許: its trail byte is no separator
  ASSERT_TRUE(files_.MakeFolder(dir_ / xu));
  EXPECT_TRUE(files_.HasParentFolder(dir_ / "folder\\new.txt"));
  EXPECT_TRUE(files_.HasParentFolder(dir_ / (xu + "\\new.txt")));
  EXPECT_TRUE(files_.HasParentFolder("new.txt")) << "the current folder";
  EXPECT_FALSE(files_.HasParentFolder(dir_ / "missing\\new.txt"));
  EXPECT_FALSE(files_.HasParentFolder(dir_ / "file\\new.txt"));

  // 功 is A5 5C: a file of that name ends with the byte of a backslash, which
  // therefore cannot mark the folders.
  const std::string gong = "\xA5\x5C";
  files_.Close(files_.CreateNewFile(dir_ / gong));
  std::vector<std::string> entries;
  ASSERT_TRUE(files_.ListFolder(dir_.path().string(), &entries));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"file", "folder/", gong, xu + "/"})) << "names come back in Big5";
  EXPECT_TRUE(files_.ListFolder(dir_ / "folder", &entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(files_.ListFolder(dir_ / "missing", &entries));
}

TEST_F(FileLayerTest, DeleteFileForceDeletesReadOnlyFiles) {
  dir_.Write("ro", "x");
  ASSERT_TRUE(os_->SetAttributes(dir_ / "ro", attr::kReadOnly));
  EXPECT_FALSE(os_->DeleteFile(dir_ / "ro")) << "a plain delete must refuse a read-only file";
  EXPECT_TRUE(dir_.Exists("ro"));
  EXPECT_TRUE(files_.DeleteFileForce(dir_ / "ro"));
  EXPECT_FALSE(dir_.Exists("ro"));
  EXPECT_FALSE(files_.DeleteFileForce(dir_ / "ro"));
}

TEST_F(FileLayerTest, MoveFileToNeverReplaces) {
  dir_.Write("from", "1");
  dir_.Write("to", "2");
  EXPECT_FALSE(files_.MoveFileTo(dir_ / "from", dir_ / "to"));
  EXPECT_EQ(dir_.Read("from"), "1");
  EXPECT_EQ(dir_.Read("to"), "2");
  EXPECT_TRUE(files_.MoveFileTo(dir_ / "from", dir_ / "new"));
  EXPECT_FALSE(dir_.Exists("from"));
  EXPECT_EQ(dir_.Read("new"), "1");
}

TEST_F(FileLayerTest, IsPlainFolderWantsAFolderWithNoOtherAttribute) {
  fs::create_directory(dir_.path() / "plain");
  fs::create_directory(dir_.path() / "ro");
  dir_.Write("file", "x");
  ASSERT_TRUE(os_->SetAttributes(dir_ / "ro", attr::kReadOnly));
  EXPECT_TRUE(files_.IsPlainFolder(dir_ / "plain"));
  EXPECT_FALSE(files_.IsPlainFolder(dir_ / "file"));
  EXPECT_FALSE(files_.IsPlainFolder(dir_ / "missing"));
  std::uint32_t ro = 0;
  if (testing::RunningUnderWine() && os_->GetAttributes(dir_ / "ro", &ro) == Presence::kPresent &&
      ro == attr::kDirectory) {
    GTEST_SKIP() << "Wine keeps no read-only attribute on folders";
  }
  EXPECT_FALSE(files_.IsPlainFolder(dir_ / "ro"));
}

TEST_F(FileLayerTest, ShortReadsAndReadsAtTheEndFail) {
  dir_.Write("f", "abc");
  ScopedFile f(files_, files_.OpenForRead(dir_ / "f"));
  ASSERT_TRUE(f);
  char buffer[8];
  EXPECT_FALSE(files_.ReadBytes(f.get(), buffer, 4)) << "3 bytes are not 4";
  ASSERT_TRUE(files_.SeekTo(f.get(), 1));
  EXPECT_TRUE(files_.ReadBytes(f.get(), buffer, 2));
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(files_.CurrentPosition(f.get()), 3u);
  EXPECT_FALSE(files_.ReadBytes(f.get(), buffer, 1));
  EXPECT_TRUE(files_.ReadBytes(f.get(), buffer, 0));
}

// Reads and writes go on from one position, wherever a seek put it; a write
// past the end leaves zeros in the gap.
TEST_F(FileLayerTest, ReadsAndWritesShareOnePosition) {
  ScopedFile f(files_, files_.CreateNewFile(dir_ / "f"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(files_.WriteBytes(f.get(), "abcdef", 6));
  ASSERT_TRUE(files_.SeekTo(f.get(), 2));
  char buffer[8];
  ASSERT_TRUE(files_.ReadBytes(f.get(), buffer, 2));
  EXPECT_EQ(std::string(buffer, 2), "cd");
  ASSERT_TRUE(files_.WriteBytes(f.get(), "X", 1));
  EXPECT_EQ(files_.CurrentPosition(f.get()), 5u);
  ASSERT_TRUE(files_.SeekTo(f.get(), 8));
  ASSERT_TRUE(files_.WriteBytes(f.get(), "Z", 1));
  EXPECT_EQ(files_.FileSize(f.get()), 9u);
  f.Reset();
  EXPECT_EQ(dir_.Read("f"), std::string("abcdXf\0\0Z", 9));
}

TEST_F(FileLayerTest, ReadOnlyHandleCannotWrite) {
  dir_.Write("f", "abc");
  ScopedFile f(files_, files_.OpenForRead(dir_ / "f"));
  EXPECT_FALSE(files_.WriteBytes(f.get(), "x", 1));
  f.Reset();
  EXPECT_EQ(dir_.Read("f"), "abc");
}

TEST_F(FileLayerTest, FileSizeNeverMistakesAHugeFileForASmallOne) {
  dir_.Write("small", "12345");
  // Sparse: no disk space is used for the hole.
  { std::ofstream create(dir_.path() / "huge"); }
  fs::resize_file(dir_.path() / "huge", (std::uint64_t{1} << 32) + 100);
  ScopedFile small(files_, files_.OpenForRead(dir_ / "small"));
  ScopedFile huge(files_, files_.OpenForRead(dir_ / "huge"));
  EXPECT_EQ(files_.FileSize(small.get()), 5u);
  EXPECT_EQ(files_.FileSize(huge.get()), kFileSizeUnknown);
  EXPECT_FALSE(files_.SeekTo(huge.get(), 0x80000000u)) << "positions are signed 32-bit";
}

TEST_F(FileLayerTest, SetWriteTimeNeedsAWritableHandle) {
  dir_.Write("f", "x");
  const auto path = dir_.path() / "f";
  // 2001-02-03 04:05:06 and 2020-12-31 23:59:58, DOS date in the high half.
  const std::uint32_t early = ((21u << 9 | 2u << 5 | 3u) << 16) | (4u << 11 | 5u << 5 | 3u);
  const std::uint32_t late = ((40u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  {
    ScopedFile f(files_, files_.OpenReadWrite(dir_ / "f"));
    files_.SetWriteTime(f.get(), late);
  }
  const auto late_time = fs::last_write_time(path);
  {
    ScopedFile f(files_, files_.OpenReadWrite(dir_ / "f"));
    files_.SetWriteTime(f.get(), early);
  }
  const auto early_time = fs::last_write_time(path);
  EXPECT_LT(early_time, late_time);
  EXPECT_NEAR(std::chrono::duration_cast<std::chrono::hours>(late_time - early_time).count(),
              (19 * 365 + 5 + 331) * 24 + 20, 2);
  if (testing::RunningUnderWine()) {
    GTEST_SKIP() << "Wine sets file times through handles without write access";
  }
  {
    ScopedFile f(files_, files_.OpenForRead(dir_ / "f"));
    files_.SetWriteTime(f.get(), late);
  }
  EXPECT_EQ(fs::last_write_time(path), early_time) << "a read-only handle changes nothing";
}

// Windows keeps the name while the delete-on-close handle is open; POSIX drops
// it at once, so that a killed process leaves no scratch file behind either.
TEST_F(FileLayerTest, ScratchFileCarriesThePrefixAndVanishesOnClose) {
  // A private temporary folder (TMP for Windows, TMPDIR for POSIX).
  testing::ScopedEnv tmp("TMP", dir_.path().string());
  testing::ScopedEnv tmpdir("TMPDIR", dir_.path().string());
  const FileHandle h = files_.CreateScratchFile();
  ASSERT_NE(h, kNullHandle);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
#ifdef _WIN32
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("ztx", 0), 0u) << names[0];
  // Windows names it .TMP, Wine .tmp.
  EXPECT_TRUE(names[0].ends_with(".TMP") || names[0].ends_with(".tmp")) << names[0];
#else
  EXPECT_TRUE(names.empty()) << names[0];
#endif

  EXPECT_TRUE(files_.WriteBytes(h, "hello", 5));
  EXPECT_TRUE(files_.SeekTo(h, 0));
  char back[5];
  EXPECT_TRUE(files_.ReadBytes(h, back, 5));
  EXPECT_EQ(std::string(back, 5), "hello");
  files_.Close(h);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(FileLayerTest, MakeParentFoldersCreatesEachFolderInOrder) {
  FaultyOs recording(*os_);
  FileLayer files(recording);
  files.MakeParentFolders(dir_ / "a\\b\\c.txt");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "a" / "b"));
  EXPECT_FALSE(fs::exists(dir_.path() / "a" / "b" / "c.txt"));
  std::vector<std::string> made;
  for (const auto& call : recording.calls()) {
    if (call.rfind("MakeFolder ", 0) == 0) made.push_back(call.substr(11));
  }
  // Every ancestor is tried (and fails harmlessly where it exists), then a, then
  // a/b; the prefixes are joined with '/', which Windows takes too.
  ASSERT_GE(made.size(), 2u);
  EXPECT_TRUE(made[made.size() - 2].ends_with("/a")) << made[made.size() - 2];
  EXPECT_TRUE(made.back().ends_with("/a/b")) << made.back();

  FaultyOs quiet(*os_);
  FileLayer files2(quiet);
  files2.MakeParentFolders("name-without-separator");
  EXPECT_TRUE(quiet.calls().empty());
}

TEST_F(FileLayerTest, MakeParentFoldersKeepsBig5CharactersWhole) {
  // 許 is B3 5C and 功 is A5 5C: the 0x5C trail bytes are not separators.
  const std::string xu = "\xB3\x5C", gong = "\xA5\x5C";
  FaultyOs recording(*os_);
  FileLayer files(recording);
  files.MakeParentFolders(dir_ / (xu + "\\" + gong + ".txt"));
  std::vector<std::string> made;
  for (const auto& call : recording.calls()) {
    if (call.rfind("MakeFolder ", 0) == 0) made.push_back(call.substr(11));
  }
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(made.back().ends_with("/" + xu)) << made.back();
  EXPECT_TRUE(files.IsPlainFolder(dir_ / xu));
}

TEST_F(FileLayerTest, PruneEmptyFoldersRemovesInnermostFirstAsFarAsEmpty) {
  fs::create_directories(dir_.path() / "x" / "y");
  fs::create_directories(dir_.path() / "keep" / "y");
  dir_.Write("keep/other", "x");
  files_.PruneEmptyFolders(dir_.path().string(), "x\\y\\z.txt");
  files_.PruneEmptyFolders(dir_.path().string(), "keep\\y\\z.txt");
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
  EXPECT_FALSE(fs::exists(dir_.path() / "keep" / "y"));
  EXPECT_TRUE(fs::exists(dir_.path() / "keep" / "other"));
}

TEST_F(FileLayerTest, PruneEmptyFoldersNeverLeavesItsTree) {
  // An empty base, and empty folders above it, stay.
  fs::create_directories(dir_.path() / "outer" / "base" / "a");
  files_.PruneEmptyFolders(dir_ / "outer\\base", "a\\f.txt");
  EXPECT_FALSE(fs::exists(dir_.path() / "outer" / "base" / "a"));
  EXPECT_TRUE(fs::exists(dir_.path() / "outer" / "base"));

  FaultyOs recording(*os_);
  FileLayer files(recording);
  files.PruneEmptyFolders("T", "a\\.\\b\\..\\c/d\\f");
  EXPECT_EQ(recording.calls(), (std::vector<std::string>{"RemoveFolder T\\a\\c\\d", "RemoveFolder T\\a\\c",
                                                         "RemoveFolder T\\a"}));
}

// Script strings through a real scratch file.
class ScriptStringTest : public FileLayerTest {
 protected:
  void Load(const std::string& bytes) {
    script_.Attach(files_.CreateScratchFile());
    ASSERT_TRUE(files_.WriteBytes(script_.handle(), bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    ASSERT_TRUE(script_.SeekTo(0));
  }
  PatchScript script_{files_};
};

TEST_F(ScriptStringTest, ReadsLengthPrefixedStrings) {
  Load(std::string("\x00\x03" "abc" "\x04" "ab\0d" "\x05" "xy", 12));
  std::string text = "unchanged";
  EXPECT_TRUE(script_.ReadString(&text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(script_.Position(), 1u);
  EXPECT_TRUE(script_.ReadString(&text));
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(script_.ReadString(&text));
  EXPECT_EQ(text, "ab") << "a 0 byte ends the text";
  EXPECT_EQ(script_.Position(), 10u) << "but all stored bytes are consumed";
  EXPECT_FALSE(script_.ReadString(&text)) << "5 bytes announced, 2 stored";
}

TEST_F(ScriptStringTest, ReadsLittleEndianNumbers) {
  Load(std::string("\x34\x12\x78\x56\x34\x12\xFF", 7));
  std::uint16_t a;
  std::uint32_t b;
  std::uint8_t c;
  ASSERT_TRUE(script_.ReadU16(&a));
  ASSERT_TRUE(script_.ReadU32(&b));
  ASSERT_TRUE(script_.ReadU8(&c));
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, 0x12345678u);
  EXPECT_EQ(c, 0xFF);
  EXPECT_FALSE(script_.ReadU8(&c));
}

// A writer that has put `written` bytes into the script's file so far.
class GrowingFeed : public ScriptFeed {
 public:
  std::uint64_t written = 0;
  std::uint64_t WaitFor(std::uint64_t) override { return written; }
  bool Reaches(std::uint64_t end) override { return end <= written; }
  void Lock() override {}
  void Unlock() override {}
};

// Small reads are served from bytes read ahead: never from bytes the writer
// had not written when they were read ahead, and never past the script's end.
TEST_F(ScriptStringTest, ReadsAheadOnlyWhatIsThere) {
  const std::string bytes = testing::BytePattern(10000);
  GrowingFeed feed;
  script_.Attach(files_.CreateScratchFile(), &feed);
  const auto append = [&](size_t from, size_t to) {
    ASSERT_TRUE(files_.SeekTo(script_.handle(), static_cast<std::uint32_t>(from)));
    ASSERT_TRUE(files_.WriteBytes(script_.handle(), bytes.data() + from, static_cast<std::uint32_t>(to - from)));
    feed.written = to;
  };
  const auto read_at = [&](std::uint32_t position, std::uint32_t count) {
    std::string got(count, '\0');
    return script_.ReadAt(position, got.data(), count) ? got : std::string("failed");
  };
  append(0, 100);
  EXPECT_EQ(read_at(0, 4), bytes.substr(0, 4));
  EXPECT_EQ(read_at(98, 4), "failed") << "2 of its bytes are not written yet";
  append(100, 6000);
  EXPECT_EQ(read_at(98, 4), bytes.substr(98, 4)) << "straddles what was read ahead at first";
  for (std::uint32_t at : {4094u, 4096u, 4099u, 5990u}) EXPECT_EQ(read_at(at, 6), bytes.substr(at, 6)) << at;
  EXPECT_EQ(read_at(5998, 4), "failed");
  EXPECT_EQ(read_at(10, 3000), bytes.substr(10, 3000)) << "a large read";
  append(6000, bytes.size());
  script_.Detach();
  EXPECT_EQ(read_at(5998, 4), bytes.substr(5998, 4)) << "the complete script";
  EXPECT_EQ(read_at(9998, 2), bytes.substr(9998, 2));
  EXPECT_EQ(read_at(9998, 4), "failed") << "past the end";
}

}  // namespace
}  // namespace ztx

namespace ztx {
namespace {

bool ShareAKey(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const std::string& k : a) {
    if (std::find(b.begin(), b.end(), k) != b.end()) return true;
  }
  return false;
}

// However a folder is spelled, its keys meet; another folder's do not. A
// folder that is not there yet has a key too, which meets the key it has
// once it is made.
TEST_F(FileLayerTest, FolderKeysMeetHoweverTheFolderIsSpelled) {
  fs::create_directories(dir_.path() / "app" / "sub");
  fs::create_directory(dir_.path() / "other");
  const std::vector<std::string> app = os_->FolderKeys(dir_ / "app");
  ASSERT_FALSE(app.empty());
  for (const std::string& spelling : {dir_ / "app\\", dir_ / "app\\.", dir_ / "app\\sub\\..", dir_ / "APP"}) {
    EXPECT_TRUE(ShareAKey(app, os_->FolderKeys(spelling))) << spelling;
  }
  EXPECT_FALSE(ShareAKey(app, os_->FolderKeys(dir_ / "other")));
  EXPECT_FALSE(ShareAKey(app, os_->FolderKeys(dir_ / "app\\sub")));
  const std::vector<std::string> before = os_->FolderKeys(dir_ / "app\\BACKUP");
  ASSERT_FALSE(before.empty());
  fs::create_directory(dir_.path() / "app" / "BACKUP");
  EXPECT_TRUE(ShareAKey(before, os_->FolderKeys(dir_ / "app\\backup")));
}

// A lock has one holder at a time, whoever asks, and is free again once it
// is given up.
TEST_F(FileLayerTest, ALockHasOneHolderAtATime) {
  const std::string key = "path:" + dir_.path().string();
  std::unique_ptr<HeldLock> first, second;
  ASSERT_EQ(os_->TakeLock(key, &first), LockResult::kTaken);
  EXPECT_EQ(os_->TakeLock(key, &second), LockResult::kBusy);
  EXPECT_EQ(os_->TakeLock(key + "2", &second), LockResult::kTaken) << "another key is another lock";
  second.reset();
  first.reset();
  EXPECT_EQ(os_->TakeLock(key, &first), LockResult::kTaken);
}

TEST_F(FileLayerTest, FailuresSayWhy) {
  dir_.Write("a.txt", "a");
  dir_.Write("b.txt", "b");
  EXPECT_EQ(files_.OpenForRead(dir_ / "missing.txt"), kNullHandle);
  EXPECT_EQ(os_->LastFailure().kind, FailureKind::kNotFound);
  EXPECT_FALSE(os_->FailureText(os_->LastFailure()).empty()) << "the system's own words";
  EXPECT_FALSE(os_->MoveFile(dir_ / "a.txt", dir_ / "b.txt"));
  EXPECT_EQ(os_->LastFailure().kind, FailureKind::kExists);
  EXPECT_NE(os_->CanWriteInFolder(dir_.path().string()), Answer::kNo) << "a folder of our own";
}

// A move or a removal that another program's brief hold stops is tried again
// for about two seconds; a hold that lasts longer, or any other failure,
// stands.
TEST_F(FileLayerTest, MovesAndRemovalsWaitForABriefHold) {
  struct Case {
    const char* name;
    FailureKind kind;
    int failures;
    bool succeeds;
  } cases[] = {
      {"a scanner holds it three times", FailureKind::kInUse, 3, true},
      {"a program holds it for good", FailureKind::kInUse, 1000, false},
      {"no right: no retry", FailureKind::kAccessDenied, 1, false},
  };
  for (const Case& c : cases) {
    dir_.Write("from.txt", "x");
    fs::remove(dir_.path() / "to.txt");
    FaultyOs faulty(*os_);
    faulty.FailWith({c.kind, 32});
    int failed = 0;
    faulty.FailWhen([&](const std::string& call) { return call.rfind("MoveFile ", 0) == 0 && failed++ < c.failures; });
    FileLayer files(faulty);
    EXPECT_EQ(files.MoveFileTo(dir_ / "from.txt", dir_ / "to.txt"), c.succeeds) << c.name;
    EXPECT_LE(faulty.slept(), 2000u) << c.name;
    if (c.kind != FailureKind::kInUse) {
      EXPECT_EQ(faulty.slept(), 0u) << c.name;
    }
    if (!c.succeeds && c.kind == FailureKind::kInUse) {
      EXPECT_GE(faulty.slept(), 1900u) << c.name;
    }
  }
  FaultyOs faulty(*os_);
  faulty.FailWith({FailureKind::kInUse, 32});
  int failed = 0;
  faulty.FailWhen([&](const std::string& call) { return call.rfind("DeleteFile ", 0) == 0 && failed++ < 2; });
  FileLayer files(faulty);
  dir_.Write("gone.txt", "x");
  EXPECT_TRUE(files.DeleteFileForce(dir_ / "gone.txt"));
  EXPECT_FALSE(dir_.Exists("gone.txt"));
}

}  // namespace
}  // namespace ztx
