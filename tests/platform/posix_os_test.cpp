#include "platform/os_posix.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "platform/interrupt_cleanup.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

// Writes `count` files into `folder` and flushes each, as staging does.
void WriteAndFlush(PosixOs& os, const std::string& folder, int count) {
  ASSERT_TRUE(os.MakeFolder(folder));
  for (int i = 0; i < count; ++i) {
    const FileHandle h = os.Open(folder + "\\f" + std::to_string(i), OpenMode::kCreateNew);
    ASSERT_NE(h, kNullHandle);
    std::uint32_t done = 0;
    ASSERT_TRUE(os.Write(h, "staged bytes", 12, &done));
    ASSERT_TRUE(os.Flush(h));
    os.Close(h);
  }
}

// The wait covers the files flushed in the folder it names, and says so when
// one of them can no longer be made durable (it vanished after its flush).
TEST(PosixOsTest, FinishFlushesWaitsForTheFilesOfItsFolder) {
  testing::TempFolder temp;
  PosixOs os;
  const std::string a = temp / "PATCH0.TMP", b = temp / "PATCH1.TMP";
  WriteAndFlush(os, a, 3);
  WriteAndFlush(os, b, 2);
  std::filesystem::remove(std::filesystem::path(b) / "f1");

  EXPECT_TRUE(os.FinishFlushes(a));
  EXPECT_FALSE(os.FinishFlushes(b));
  // A failed wait is not forgotten: asking again fails again.
  EXPECT_FALSE(os.FinishFlushes(b));
}

// Many files are waited for with one wait for the whole file system.
TEST(PosixOsTest, FinishFlushesOfManyFilesSucceeds) {
  testing::TempFolder temp;
  PosixOs os;
  const std::string folder = temp / "PATCH0.TMP";
  WriteAndFlush(os, folder, 100);
  EXPECT_TRUE(os.FinishFlushes(folder));
}

// With Windows' names, each operation finds an entry spelled otherwise in the
// case of its letters, as the Win32 calls do: ASCII letters, and Big5's Greek
// and fullwidth ones (ω is Ω). Other bytes of a Big5 character are no letters
// and no separators (許 ends in the byte of '\\', 功 in that of 'e'; 兀 ends in
// the byte of 'a', and 乙 differs from it only there). Each case starts from the
// folder holding Readme.txt, Data/x.txt, 兀.txt, 許功.txt and Ω.txt.
struct WindowsNameCase {
  const char* name;
  std::function<bool(PosixOs&, const testing::TempFolder&)> act;
  bool succeeds;
  std::vector<std::string> after;  // every entry afterwards, as spelled on disk
};

void PrintTo(const WindowsNameCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kUntouched = {"Data", "Data/x.txt", "Readme.txt", "Ω.txt", "兀.txt", "許功.txt"};

const WindowsNameCase kWindowsNameCases[] = {
    {"open_other_case", [](PosixOs& os, const auto& t) {
       const FileHandle h = os.Open(t / "README.TXT", OpenMode::kReadShared);
       os.Close(h);
       return h != kNullHandle;
     }, true, kUntouched},
    {"open_through_folder", [](PosixOs& os, const auto& t) {
       const FileHandle h = os.Open(t / "data\\X.TXT", OpenMode::kReadShared);
       os.Close(h);
       return h != kNullHandle;
     }, true, kUntouched},
    {"create_new_on_other_case_fails", [](PosixOs& os, const auto& t) {
       return os.Open(t / "README.txt", OpenMode::kCreateNew) != kNullHandle;
     }, false, kUntouched},
    {"create_new_name_as_spelled", [](PosixOs& os, const auto& t) {
       const FileHandle h = os.Open(t / "DATA\\New.txt", OpenMode::kCreateNew);
       os.Close(h);
       return h != kNullHandle;
     }, true, {"Data", "Data/New.txt", "Data/x.txt", "Readme.txt", "Ω.txt", "兀.txt", "許功.txt"}},
    {"big5_trail_byte_is_no_separator", [](PosixOs& os, const auto& t) {
       std::uint32_t a = 0;
       return os.GetAttributes(t / "\xB3\x5C\xA5\x5C.TXT", &a) == Presence::kPresent;
     }, true, kUntouched},
    {"big5_trail_byte_is_no_letter", [](PosixOs& os, const auto& t) {
       std::uint32_t a = 0;
       return os.GetAttributes(t / "\xA4\x41.txt", &a) == Presence::kPresent;
     }, false, kUntouched},
    {"open_greek_other_case", [](PosixOs& os, const auto& t) {  // ω.TXT
       const FileHandle h = os.Open(t / "\xA3\x73.TXT", OpenMode::kReadShared);
       os.Close(h);
       return h != kNullHandle;
     }, true, kUntouched},
    {"create_new_on_greek_other_case_fails", [](PosixOs& os, const auto& t) {  // ω.txt
       return os.Open(t / "\xA3\x73.txt", OpenMode::kCreateNew) != kNullHandle;
     }, false, kUntouched},
    {"delete_other_case", [](PosixOs& os, const auto& t) { return os.DeleteFile(t / "readme.TXT"); }, true,
     {"Data", "Data/x.txt", "Ω.txt", "兀.txt", "許功.txt"}},
    {"move_onto_other_case_fails", [](PosixOs& os, const auto& t) {
       return os.MoveFile(t / "Data\\x.txt", t / "README.TXT");
     }, false, kUntouched},
    {"move_from_other_case", [](PosixOs& os, const auto& t) {
       return os.MoveFile(t / "readme.txt", t / "data\\Readme.txt");
     }, true, {"Data", "Data/Readme.txt", "Data/x.txt", "Ω.txt", "兀.txt", "許功.txt"}},
    {"make_folder_of_other_case_fails", [](PosixOs& os, const auto& t) { return os.MakeFolder(t / "DATA"); },
     false, kUntouched},
};

class WindowsNamesTest : public ::testing::TestWithParam<WindowsNameCase> {};

TEST_P(WindowsNamesTest, FindsNamesAsWindowsDoes) {
  testing::TempFolder t;
  std::filesystem::create_directories(t.path() / "Data");
  t.Write("Readme.txt", "r");
  t.Write("Data/x.txt", "x");
  t.Write("許功.txt", "b");
  t.Write("兀.txt", "w");
  t.Write("Ω.txt", "o");
  PosixOs os;
  os.SetWindowsNames(true);
  EXPECT_EQ(GetParam().act(os, t), GetParam().succeeds);
  std::vector<std::string> after;
  for (const auto& [name, content] : testing::Snapshot(t.path())) after.push_back(name);
  EXPECT_EQ(after, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsNamesTest, ::testing::ValuesIn(kWindowsNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the mode, Linux keeps the spellings apart.
TEST(PosixOsTest, NamesAreExactByDefault) {
  testing::TempFolder t;
  t.Write("Readme.txt", "r");
  PosixOs os;
  EXPECT_EQ(os.Open(t / "README.TXT", OpenMode::kReadShared), kNullHandle);
}

// An interrupt removes what was registered, and what was released stays; the
// process ends as shells expect. Run in a child, which the parent interrupts
// once the child says it is ready.
TEST(InterruptCleanupTest, RemovesWhatIsRegisteredAndEndsWith128PlusTheSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    testing::TempFolder t;
    std::filesystem::create_directories(t.path() / "work/sub");
    t.Write("work/sub/file", "x");
    t.Write("released", "y");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WatchInterrupts();
      RemovedOnInterrupt work((t.path() / "work").string());
      { RemovedOnInterrupt released((t.path() / "released").string()); }
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      for (;;) pause();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_FALSE(t.Exists("work"));
    EXPECT_TRUE(t.Exists("released"));
  }
}

// An interrupt ends the progress line that shows, and writes nothing when
// none does. The child's "terminal" is a pipe the parent reads when it ended.
TEST(InterruptCleanupTest, EndsTheLineThatShows) {
  for (const bool showing : {true, false}) {
    int ready[2], line[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(line), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WatchInterrupts();
      const std::atomic<bool> shows{showing};
      LineEndedOnInterrupt ended(line[1], shows);
      const char byte = 1;
      if (write(line[1], "[#-] 50%", 8) != 8 || write(ready[1], &byte, 1) != 1) _exit(2);
      for (;;) pause();
    }
    close(line[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string written;
    char buffer[64];
    for (ssize_t n; (n = read(line[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
    for (const int fd : {ready[0], ready[1], line[0]}) close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_EQ(written, showing ? "[#-] 50%\n" : "[#-] 50%");
  }
}

// While an apply listens, the first interrupt only asks it to stop (the
// process goes on); the second ends the process as shells expect. Run in a
// child, which the parent interrupts when the child says it is ready.
TEST(InterruptCleanupTest, TheFirstInterruptOfAnApplyOnlyAsksItToStop) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WatchInterrupts();
    std::atomic<bool> requested{false};
    CancelledOnInterrupt listening(requested);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    while (!requested) usleep(1000);  // the watcher's thread sets it
    byte = 2;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGINT);
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 2) << "asked to stop, and still running";
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

// There is no next start of Windows to hand moves to: they are refused, so
// that an apply does not wait for one. Recorded only when a test asks.
TEST(PosixOsTest, MovesForTheNextStartAreRefused) {
  PosixOs os;
  EXPECT_FALSE(os.DelayedMove("a", "b"));
  EXPECT_FALSE(os.WriteProfileString("rename", "b", "a", "WININIT.INI"));
  EXPECT_TRUE(os.delayed_moves().empty());
  EXPECT_TRUE(os.profile_strings().empty());
  os.RecordNextStartMoves(true);
  EXPECT_TRUE(os.DelayedMove("a", "b"));
  EXPECT_EQ(os.delayed_moves().size(), 1u);
}

}  // namespace
}  // namespace ztx
