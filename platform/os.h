// The operating system interface: the only way the rest of ztx touches files,
// folders and the process. One abstract class, one backend per system (Win32 in
// os_win32.cpp, POSIX in os_posix.cpp), chosen at run time so that tests can wrap
// the real backend and make any single call fail.
//
// Paths and texts are 8-bit strings in the ANSI code page of Windows (Big5, code
// page 950, on the systems we ship to). Failures are reported as the null handle or
// false; deciding what a failure means is the caller's business.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ztx {

// An open file. 0 is the null handle: every failed open returns it.
using FileHandle = std::uintptr_t;
constexpr FileHandle kNullHandle = 0;

// How a file is opened. Each mode fixes access, sharing and disposition:
enum class OpenMode {
  kReadShared,      // read only, others may read too; the file must exist
  kReadWrite,       // read and write, others may read; the file must exist
  kCreateNew,       // read and write, unshared; fails when the name exists
};

// An open registry key. 0 is no key.
using RegKey = std::uintptr_t;

enum class RegAccess {
  kRead,  // query values
  kAll,   // query and set values
};

// The predefined root keys, by the numbers Windows gives their handles. A patch
// names roots by these numbers; no other number is a root.
namespace root_key {
constexpr std::uint32_t kClassesRoot = 0x80000000;
constexpr std::uint32_t kCurrentUser = 0x80000001;
constexpr std::uint32_t kLocalMachine = 0x80000002;
constexpr std::uint32_t kUsers = 0x80000003;
constexpr std::uint32_t kCurrentConfig = 0x80000005;
constexpr bool IsPredefined(std::uint32_t root) {
  return root >= kClassesRoot && root <= 0x80000006 && root != 0x80000004;
}
}  // namespace root_key

// File attributes, in the values Windows uses for them.
namespace attr {
constexpr std::uint32_t kReadOnly = 0x01;
constexpr std::uint32_t kHidden = 0x02;
constexpr std::uint32_t kSystem = 0x04;
constexpr std::uint32_t kDirectory = 0x10;
constexpr std::uint32_t kArchive = 0x20;
constexpr std::uint32_t kNormal = 0x80;
}  // namespace attr

// What the system says when asked whether a name is there. Only its own "not
// found" is an answer of absence: a query that fails for any other reason
// (access denied, a sharing violation, a disk that went away) leaves it open,
// and a caller must never act as if the name were absent then.
enum class Presence {
  kPresent,
  kAbsent,   // no such file, or no such folder on the way to it
  kUnknown,  // the query failed
};

// Why a call failed, in the words the applier's messages need.
enum class FailureKind {
  kNone,
  kNotFound,      // no such file, or a folder on the way to it is missing
  kInUse,         // another program holds the file: a sharing or lock violation
  kAccessDenied,  // no right to do it
  kPathTooLong,   // past the length the system takes
  kDiskFull,
  kExists,        // the name is taken
  kOther,
};

// The failure of a call: its kind, and the system's own number for it (a
// Windows error code, an errno), which the system can put in words.
struct Failure {
  FailureKind kind = FailureKind::kNone;
  std::uint32_t code = 0;
};

// An answer the system may not be able to give.
enum class Answer { kYes, kNo, kUnknown };

// What asking for a folder's lock gave.
enum class LockResult {
  kTaken,
  kBusy,    // another holder has it: another process, or another lock object
  kFailed,  // the system would not tell
};

// A held lock; destroying it gives the lock up.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// A lock with a wake-up call, shared by two threads.
class Monitor {
 public:
  virtual ~Monitor() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // With the lock held: wakes the thread that waits, if one does.
  virtual void Notify() = 0;
  // With the lock held: gives it up until Notify or until `milliseconds` have
  // passed, and takes it again before it returns.
  virtual void Wait(std::uint32_t milliseconds) = 0;
};

// A second thread of the process; destroying it waits for its end.
class Thread {
 public:
  virtual ~Thread() = default;
};

class Os {
 public:
  virtual ~Os() = default;

  // Files. Reads and writes report how much they moved in *done; a short
  // transfer is not a failure at this level.
  virtual FileHandle Open(const std::string& path, OpenMode mode) = 0;
  // An anonymous file, named with the prefix "ztx" in the temporary folder, open
  // for reading and writing, unshared, deleted when its handle is closed.
  virtual FileHandle CreateScratch() = 0;
  virtual bool Read(FileHandle h, void* buffer, std::uint32_t count, std::uint32_t* done) = 0;
  virtual bool Write(FileHandle h, const void* buffer, std::uint32_t count,
                     std::uint32_t* done) = 0;
  // The full 64-bit size; false when it cannot be had.
  virtual bool Size(FileHandle h, std::uint64_t* size) = 0;
  // Positions are 32-bit signed, as the format's: false beyond that.
  virtual bool Seek(FileHandle h, std::uint32_t position) = 0;
  virtual bool Tell(FileHandle h, std::uint32_t* position) = 0;
  // Makes the written data durable, or starts to: a backend may leave the
  // waiting to FinishFlushes, so that many files cost one wait.
  virtual bool Flush(FileHandle h) = 0;
  // Starts writing what a long file holds so far, without waiting, so that
  // its Flush later waits for its last part only. A hint: a system without
  // such a call does nothing.
  virtual void StartWriting(FileHandle h) {}
  // Returns when every file flushed so far in `folder` is on the disk; false
  // when that cannot be made sure.
  virtual bool FinishFlushes(const std::string& folder) = 0;
  virtual void Close(FileHandle h) = 0;
  // Sets the last-write time from a DOS date (high 16 bits) and time (low 16
  // bits) in local time. Needs a handle opened for writing.
  virtual bool SetWriteTimeDos(FileHandle h, std::uint32_t dos_date_time) = 0;

  // Names.
  // The attributes of a file or folder, in *attributes when it is present.
  virtual Presence GetAttributes(const std::string& path, std::uint32_t* attributes) = 0;
  virtual bool SetAttributes(const std::string& path, std::uint32_t attributes) = 0;
  // Deletes a file; fails on a read-only file and on a folder.
  virtual bool DeleteFile(const std::string& path) = 0;
  // Renames a file or folder; fails when `to` exists.
  virtual bool MoveFile(const std::string& from, const std::string& to) = 0;
  virtual bool MakeFolder(const std::string& path) = 0;
  // Removes an empty folder.
  virtual bool RemoveFolder(const std::string& path) = 0;
  // The names of the files and folders in a folder, "." and ".." left out, a
  // folder's with a '/' at its end (a byte no Big5 character holds); false
  // when it cannot be listed.
  virtual bool ListFolder(const std::string& path, std::vector<std::string>* names) = 0;

  // Why the latest failed call failed: the calling thread's, or, in a backend
  // that keeps one for the process, any thread's (a caller asks right after
  // its own call). Calls that succeed leave it as it was.
  virtual Failure LastFailure() = 0;
  // The system's own words for a failure, in the user's language and the
  // ANSI code page, on one line; empty when it has none.
  virtual std::string FailureText(const Failure& failure) = 0;
  // Whether files and folders can be made in the folder, asked without making
  // any: kUnknown when the system will not say.
  virtual Answer CanWriteInFolder(const std::string& path) = 0;

  // Locks on folders, which keep two applies out of one folder. A folder's
  // keys are the names it goes by however it is spelled ("a", "A\", "x\..\a",
  // a short 8.3 name): its full path in Windows' case and, where the system
  // tells it, its identity on its volume. Two spellings of one folder share a
  // key. A folder that is not there yet has its path key only.
  virtual std::vector<std::string> FolderKeys(const std::string& path) = 0;
  // Takes the lock of a key, system wide. A lock goes when it is given up or
  // when its process ends, however it ends: a killed apply leaves none.
  virtual LockResult TakeLock(const std::string& key, std::unique_ptr<HeldLock>* lock) = 0;

  // The registry. Keys are opened, never created. A value is read whole or not
  // at all: data longer than `capacity` bytes is a failure.
  virtual bool RegOpenKey(std::uint32_t root, const std::string& sub_key, RegAccess access,
                          RegKey* key) = 0;
  virtual bool RegQueryValue(RegKey key, const std::string& name, std::uint32_t capacity,
                             std::string* data) = 0;
  virtual bool RegSetValue(RegKey key, const std::string& name, std::uint32_t type,
                           const std::string& data) = 0;
  virtual void RegCloseKey(RegKey key) = 0;

  // The Windows folder and the system folder; empty when they cannot be had.
  virtual std::string WindowsFolder() = 0;
  virtual std::string SystemFolder() = 0;

  // Replacing files at the next start of Windows.
  // The GetVersion answer: high bit set on the Windows 95 family.
  virtual std::uint32_t Version() = 0;
  // Registers a move for the next start (an empty `to` deletes `from`). False
  // when it is not registered: nothing will carry it out.
  virtual bool DelayedMove(const std::string& from, const std::string& to) = 0;
  // Writes a line of an INI file; WININIT.INI's [rename] section is the next
  // start's list on the Windows 95 family.
  virtual bool WriteProfileString(const std::string& section, const std::string& key,
                                  const std::string& value, const std::string& file) = 0;
  // Whether a move registered for the next start takes a file out of
  // `folder` (or out of a folder in it): kUnknown when the system will not say.
  virtual Answer MovesWaitFrom(const std::string& folder) = 0;
  virtual std::string CurrentFolder() = 0;
  // The short (8.3) form of an existing path; empty when there is none.
  virtual std::string ShortPath(const std::string& path) = 0;
  // Asks the system to restart; false when it will not.
  virtual bool RequestRestart() = 0;

  // The process.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // The applier has at most one thread besides its own: the one that unpacks
  // the patch script while the passes read it. nullptr when none can be had.
  virtual std::unique_ptr<Thread> StartThread(void (*run)(void* context), void* context) = 0;
  virtual std::unique_ptr<Monitor> MakeMonitor() = 0;
  // Opens the running program's own file for reading, by the name the system
  // knows it by, never by a name in the code page: where the code page cannot
  // spell a character of the path, its look-alike could name another file.
  virtual FileHandle OpenOwnProgram() = 0;
  // The command line as one text, the program name first.
  virtual std::string CommandLine() = 0;
};

// The backend of the system this program was built for.
std::unique_ptr<Os> MakeNativeOs();

// What ztx's own commands ask of the backend beyond the applier's needs.
struct NativeOsSettings {
  // Names found as Windows finds them: the POSIX backend emulates the rule
  // (Windows keeps it anyway).
  bool windows_names = false;
  // Whether Flush reaches the disk: a proof on throwaway copies skips the cost.
  bool durable = true;
  // Where the POSIX backend puts scratch files (a native path); the temporary
  // folder when empty. Windows' go to its temporary folder, and its
  // delete-on-close takes them along whatever ends the process.
  std::string scratch_folder;
};
std::unique_ptr<Os> MakeNativeOs(const NativeOsSettings& settings);

}  // namespace ztx
