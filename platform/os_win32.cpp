// The Win32 backend: the ANSI file API with the access rights, share modes,
// dispositions and flags that each use of a file needs. Where the system
// gives a name of its own (the program's path, the temporary folder, a
// folder's listing) the wide API takes it: converted to the code page, a
// name it cannot spell would become a look-alike that names another file.
#include "platform/win32_names.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/big5.h"
#include "platform/lock_name.h"
#include "platform/os.h"

namespace ztx {
namespace {

HANDLE ToWin(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

// The error code of the latest failed call, taken from GetLastError right
// after the call: later calls, even successful ones, may change the last
// error. One for the process, not one per thread: the applier's second thread
// only unpacks the patch script, and a failure of its own ends the apply
// whatever a pass was told. (Thread-local storage would link a threads
// library, or three more imports, into the applier.)
std::atomic<DWORD> latest_failure{0};

void NoteFailure(DWORD error) { latest_failure.store(error, std::memory_order_relaxed); }

DWORD LatestFailure() { return latest_failure.load(std::memory_order_relaxed); }

FailureKind KindOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME:
      return FailureKind::kNotFound;
    // A scanner, an indexer or a program that opened the file without
    // sharing it; a mapped file cannot be replaced either.
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: case ERROR_USER_MAPPED_FILE:
      return FailureKind::kInUse;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: case ERROR_PRIVILEGE_NOT_HELD:
      return FailureKind::kAccessDenied;
    case ERROR_FILENAME_EXCED_RANGE: case ERROR_BUFFER_OVERFLOW:
      return FailureKind::kPathTooLong;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
      return FailureKind::kDiskFull;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: case ERROR_DIR_NOT_EMPTY:
      return FailureKind::kExists;
    default:
      return FailureKind::kOther;
  }
}

// Notes the last error as the latest failure; returns `result` so that a
// failure path can end with it.
template <typename T>
T Failed(T result, DWORD error = GetLastError()) {
  NoteFailure(error);
  return result;
}

// For the calls that answer with a BOOL.
bool Checked(BOOL ok) { return ok != 0 || Failed(false); }

// A path made full ("." and ".." resolved, relative to the current folder),
// its short 8.3 elements in their long form when it is there (a folder not
// made yet keeps the spelling it is given), without a separator at its end.
std::string LongFullPath(const std::string& path) {
  char full[MAX_PATH * 2], long_name[MAX_PATH * 2];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return "";
  const DWORD m = GetLongPathNameA(full, long_name, sizeof long_name);
  std::string out = m > 0 && m < sizeof long_name ? std::string(long_name, m) : std::string(full, n);
  while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  return out;
}

class MutexLock final : public HeldLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override { CloseHandle(mutex_); }

 private:
  HANDLE mutex_;
};

// The predefined root handles are 32-bit values sign-extended to pointer size
// (HKEY_LOCAL_MACHINE is (HKEY)(ULONG_PTR)(LONG)0x80000002).
HKEY RootHandle(std::uint32_t root) {
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
}

std::string FolderFrom(UINT(WINAPI* get)(LPSTR, UINT)) {
  char buffer[1024] = {};
  const UINT n = get(buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// A path of ours (ANSI) for the wide calls: what the code page spells, it
// spells one way only.
std::vector<wchar_t> WideFromAnsi(const std::string& path) {
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
  return wide;
}

// INVALID_HANDLE_VALUE is not 0; callers test for the null handle only.
FileHandle FromWin(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kNullHandle : reinterpret_cast<FileHandle>(h);
}

// A critical section and an auto-reset event: both exist on every Windows (the
// condition variables of Vista and later would keep the program from loading
// on older systems). A Notify between the Unlock and the wait of Wait stays in
// the event, so no wake-up is lost.
class Win32Monitor final : public Monitor {
 public:
  Win32Monitor() {
    InitializeCriticalSection(&section_);
    event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  ~Win32Monitor() override {
    if (event_ != nullptr) CloseHandle(event_);
    DeleteCriticalSection(&section_);
  }
  void Lock() override { EnterCriticalSection(&section_); }
  void Unlock() override { LeaveCriticalSection(&section_); }
  void Notify() override {
    if (event_ != nullptr) SetEvent(event_);
  }
  void Wait(std::uint32_t milliseconds) override {
    LeaveCriticalSection(&section_);
    if (event_ != nullptr) {
      WaitForSingleObject(event_, milliseconds);
    } else {
      Sleep(milliseconds);  // no event could be had: the waiter polls
    }
    EnterCriticalSection(&section_);
  }

 private:
  CRITICAL_SECTION section_;
  HANDLE event_ = nullptr;
};

class Win32Thread final : public Thread {
 public:
  explicit Win32Thread(HANDLE thread) : thread_(thread) {}
  ~Win32Thread() override {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }

 private:
  HANDLE thread_;
};

struct ThreadStart {
  void (*run)(void*);
  void* context;
};

DWORD WINAPI RunThread(LPVOID parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  start.run(start.context);
  return 0;
}

class Win32Os final : public Os {
 public:
  explicit Win32Os(bool durable = true) : durable_(durable) {}

  FileHandle Open(const std::string& path, OpenMode mode) override {
    DWORD access = GENERIC_READ | GENERIC_WRITE, share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING, flags = FILE_FLAG_RANDOM_ACCESS;
    switch (mode) {
      case OpenMode::kReadShared:
        access = GENERIC_READ;
        break;
      case OpenMode::kReadWrite:
        break;
      case OpenMode::kCreateNew:
        share = 0;
        disposition = CREATE_NEW;
        flags = FILE_ATTRIBUTE_NORMAL;
        break;
    }
    const HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    return h == INVALID_HANDLE_VALUE ? Failed(kNullHandle) : FromWin(h);
  }

  // Through the wide calls: the temporary folder is in the user's profile,
  // whose name the code page may not spell (a look-alike would be another
  // folder, or none).
  FileHandle CreateScratch() override {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    // GetTempFileNameW creates the empty file under a unique name; when the
    // temporary folder cannot be used, the root of drive C: is the last resort.
    if (GetTempFileNameW(folder, L"ztx", 0, name) == 0 && GetTempFileNameW(L"C:\\", L"ztx", 0, name) == 0) {
      return Failed(kNullHandle);
    }
    // Delete-on-close and no sharing: the file lives exactly as long as this
    // handle, and nobody else can open it meanwhile.
    const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    return h == INVALID_HANDLE_VALUE ? Failed(kNullHandle) : FromWin(h);
  }

  bool Read(FileHandle h, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    DWORD n = 0;
    const BOOL ok = ReadFile(ToWin(h), buffer, count, &n, nullptr);
    *done = n;
    return ok != 0;
  }

  bool Write(FileHandle h, const void* buffer, std::uint32_t count,
             std::uint32_t* done) override {
    DWORD n = 0;
    const BOOL ok = WriteFile(ToWin(h), buffer, count, &n, nullptr);
    *done = n;
    return Checked(ok);
  }

  bool Size(FileHandle h, std::uint64_t* size) override {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(ToWin(h), &n)) return false;
    *size = static_cast<std::uint64_t>(n.QuadPart);
    return true;
  }

  bool Seek(FileHandle h, std::uint32_t position) override {
    // Without a high part the distance is a signed 32-bit value.
    if (position > 0x7FFFFFFFu) return false;
    return SetFilePointer(ToWin(h), static_cast<LONG>(position), nullptr, FILE_BEGIN) !=
           INVALID_SET_FILE_POINTER;
  }

  bool Tell(FileHandle h, std::uint32_t* position) override {
    LONG high = 0;
    SetLastError(NO_ERROR);  // 0xFFFFFFFF is also a valid low part
    const DWORD low = SetFilePointer(ToWin(h), 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    if (high != 0) return false;
    *position = low;
    return true;
  }

  bool Flush(FileHandle h) override { return !durable_ || FlushFileBuffers(ToWin(h)) != 0; }
  // FlushFileBuffers has waited already: Windows has no cheaper way for a
  // program without administrator rights.
  bool FinishFlushes(const std::string&) override { return true; }

  void Close(FileHandle h) override {
    if (h != kNullHandle) CloseHandle(ToWin(h));
  }

  bool SetWriteTimeDos(FileHandle h, std::uint32_t dos_date_time) override {
    FILETIME local, utc;
    return DosDateTimeToFileTime(static_cast<WORD>(dos_date_time >> 16),
                                 static_cast<WORD>(dos_date_time & 0xFFFF), &local) &&
           LocalFileTimeToFileTime(&local, &utc) && SetFileTime(ToWin(h), nullptr, nullptr, &utc);
  }

  // GetFileAttributesA answers without opening the file, so a file that a
  // scanner or another program holds without sharing is still there. Only the
  // system's "not found" is absence; any other failure is no answer at all.
  Presence GetAttributes(const std::string& path, std::uint32_t* attributes) override {
    const DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return Failed(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Presence::kAbsent
                                                                                    : Presence::kUnknown,
                    error);
    }
    *attributes = a;
    return Presence::kPresent;
  }

  bool SetAttributes(const std::string& path, std::uint32_t attributes) override {
    return Checked(SetFileAttributesA(path.c_str(), attributes));
  }

  bool DeleteFile(const std::string& path) override { return Checked(DeleteFileA(path.c_str())); }

  // MoveFileA never replaces an existing name.
  bool MoveFile(const std::string& from, const std::string& to) override {
    return Checked(MoveFileA(from.c_str(), to.c_str()));
  }

  bool MakeFolder(const std::string& path) override {
    return Checked(CreateDirectoryA(path.c_str(), nullptr));
  }

  bool RemoveFolder(const std::string& path) override {
    return Checked(RemoveDirectoryA(path.c_str()));
  }

  // Found through the wide calls, each name put in the code page exactly or
  // with a '?' for what it cannot spell: never a look-alike, which could be
  // the name of another file, and '?' is in no file's name.
  bool ListFolder(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    WIN32_FIND_DATAW found;
    const std::vector<wchar_t> pattern = WideFromAnsi(path + "\\*");
    HANDLE search = FindFirstFileW(pattern.data(), &found);
    // Only the root of an empty drive has no "." to find.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND || Failed(false);
    do {
      char name[MAX_PATH * 2 + 1] = {};
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, found.cFileName, -1, name, sizeof name - 1, "?", nullptr);
      const std::string entry = name;
      if (entry == "." || entry == "..") continue;
      names->push_back((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? entry + "/" : entry);
    } while (FindNextFileW(search, &found));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return complete;
  }

  Failure LastFailure() override {
    const DWORD error = LatestFailure();
    return error == 0 ? Failure{} : Failure{KindOf(error), error};
  }

  // In the user's language, as the system has it; the line break at its end
  // goes.
  std::string FailureText(const Failure& failure) override {
    if (failure.kind == FailureKind::kNone) return "";
    char buffer[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, failure.code, 0,
                             buffer, sizeof buffer, nullptr);
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ')) --n;
    return std::string(buffer, n);
  }

  // Not asked ahead on Windows: the access list alone does not tell (an
  // administrator's moves at the next start, controlled folder access), and
  // the answer would cost the applier what it can least spare, its size. A
  // folder the user may not write in is named when the system refuses.
  Answer CanWriteInFolder(const std::string&) override { return Answer::kUnknown; }

  // The full long path in Windows' upper case, and the volume and file index
  // of the folder, which junctions, mapped drives and network names share.
  std::vector<std::string> FolderKeys(const std::string& path) override {
    const std::string full = LongFullPath(path);
    if (full.empty()) return {};
    std::vector<std::string> keys{"path:" + WindowsUpperCase(full)};
    const HANDLE folder = CreateFileA(full.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      if (GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        char id[64];
        wsprintfA(id, "id:%08lx:%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
        keys.push_back(id);
      }
      CloseHandle(folder);
    }
    return keys;
  }

  // A named mutex in the global name space, so that the applies of every
  // user and session meet: the kernel removes it with its last handle, which
  // the end of the process closes, however it ends. Whether anybody owns it
  // does not matter; that it exists does.
  LockResult TakeLock(const std::string& key, std::unique_ptr<HeldLock>* lock) override {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Global\\" + LockName(key)).c_str());
    if (mutex == nullptr) {
      // A mutex of another user's apply that this user may not open is there.
      const DWORD error = GetLastError();
      return Failed(error == ERROR_ACCESS_DENIED ? LockResult::kBusy : LockResult::kFailed, error);
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      return LockResult::kBusy;
    }
    *lock = std::make_unique<MutexLock>(mutex);
    return LockResult::kTaken;
  }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

  bool RegOpenKey(std::uint32_t root, const std::string& sub_key, RegAccess access,
                  RegKey* key) override {
    // Only the predefined roots: any other number would be taken for a handle.
    if (!root_key::IsPredefined(root)) return false;
    HKEY opened = nullptr;
    const REGSAM sam = access == RegAccess::kRead ? KEY_READ : KEY_ALL_ACCESS;
    if (RegOpenKeyExA(RootHandle(root), sub_key.c_str(), 0, sam, &opened) != ERROR_SUCCESS) {
      return false;
    }
    *key = reinterpret_cast<RegKey>(opened);
    return true;
  }

  bool RegQueryValue(RegKey key, const std::string& name, std::uint32_t capacity,
                     std::string* data) override {
    std::string buffer(capacity, '\0');
    DWORD size = capacity;
    // ERROR_MORE_DATA when the value does not fit: a failure, not a cut value.
    if (RegQueryValueExA(reinterpret_cast<HKEY>(key), name.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
      return false;
    }
    buffer.resize(size);
    *data = std::move(buffer);
    return true;
  }

  bool RegSetValue(RegKey key, const std::string& name, std::uint32_t type,
                   const std::string& data) override {
    return RegSetValueExA(reinterpret_cast<HKEY>(key), name.c_str(), 0, type,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }

  void RegCloseKey(RegKey key) override { ::RegCloseKey(reinterpret_cast<HKEY>(key)); }

  std::string WindowsFolder() override { return FolderFrom(GetWindowsDirectoryA); }
  std::string SystemFolder() override { return FolderFrom(GetSystemDirectoryA); }

  std::string CommandLine() override { return GetCommandLineA(); }

  std::uint32_t Version() override { return GetVersion(); }

  // No replace flag: the moves are queued so that nothing needs replacing (an
  // old file goes out before the new one comes in).
  bool DelayedMove(const std::string& from, const std::string& to) override {
    return Checked(MoveFileExA(from.c_str(), to.empty() ? nullptr : to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
  }

  bool WriteProfileString(const std::string& section, const std::string& key,
                          const std::string& value, const std::string& file) override {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
  }

  // The NT family keeps the moves for its next start in a multi-string value:
  // pairs of paths behind "\\??\\", the source first (a deletion's target is
  // empty). The 95 family's WININIT.INI is not read: it will not say.
  Answer MovesWaitFrom(const std::string& folder) override {
    if (Version() >= 0x80000000u) return Answer::kUnknown;
    wchar_t prefix[MAX_PATH * 2 + 2];
    DWORD length = GetFullPathNameW(WideFromAnsi(folder).data(), MAX_PATH * 2, prefix, nullptr);
    if (length == 0 || length >= MAX_PATH * 2) return Answer::kUnknown;
    if (prefix[length - 1] != L'\\') prefix[length++] = L'\\';
    prefix[length] = L'\0';
    CharUpperW(prefix);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
      return Answer::kUnknown;
    }
    static const wchar_t kValue[] = L"PendingFileRenameOperations";
    DWORD size = 0;
    LONG r = RegQueryValueExW(key, kValue, nullptr, nullptr, nullptr, &size);
    std::vector<wchar_t> list(size / sizeof(wchar_t) + 1, L'\0');
    if (r == ERROR_SUCCESS) r = RegQueryValueExW(key, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(list.data()), &size);
    ::RegCloseKey(key);
    if (r == ERROR_FILE_NOT_FOUND) return Answer::kNo;
    if (r != ERROR_SUCCESS) return Answer::kUnknown;  // one that grew meanwhile too: no answer
    const size_t end = size / sizeof(wchar_t);
    bool source = true;
    for (size_t at = 0; at < end; source = !source) {
      wchar_t* path = list.data() + at;
      const size_t n = lstrlenW(path);
      at += n + 1;
      if (!source || n <= 4 + length) continue;
      CharUpperBuffW(path, static_cast<DWORD>(n));
      if (path[0] == L'\\' && path[1] == L'?' && path[2] == L'?' && path[3] == L'\\' &&
          std::equal(prefix, prefix + length, path + 4)) {
        return Answer::kYes;
      }
    }
    return Answer::kNo;
  }

  std::string CurrentFolder() override {
    char buffer[501] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
  }

  std::string ShortPath(const std::string& path) override {
    char buffer[501] = {};
    const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
  }

  // On the NT family a restart needs the shutdown privilege, which a process
  // holds but has not enabled: enable it first, or the request fails.
  bool RequestRestart() override {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
      TOKEN_PRIVILEGES privileges = {};
      privileges.PrivilegeCount = 1;
      privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
      }
      CloseHandle(token);
    }
    return ExitWindowsEx(EWX_REBOOT, 0xFFFFFFFF) != 0;
  }

  std::unique_ptr<Thread> StartThread(void (*run)(void*), void* context) override {
    auto* start = new ThreadStart{run, context};
    const HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (thread == nullptr) {
      delete start;
      return nullptr;
    }
    return std::make_unique<Win32Thread>(thread);
  }

  std::unique_ptr<Monitor> MakeMonitor() override { return std::make_unique<Win32Monitor>(); }

  FileHandle OpenOwnProgram() override {
    const HANDLE h = CreateFileW(OwnProgramPath().data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_RANDOM_ACCESS, nullptr);
    return h == INVALID_HANDLE_VALUE ? Failed(kNullHandle) : FromWin(h);
  }

 private:
  bool durable_;
};

}  // namespace

std::vector<wchar_t> OwnProgramPath() {
  // The longest path the system has, not MAX_PATH: a patch may run from deep
  // in a download folder.
  std::vector<wchar_t> path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), 32768);
  path.resize((n < 32768 ? n : 0) + 1);
  path.back() = L'\0';
  return path;
}

std::unique_ptr<Os> MakeNativeOs() { return std::make_unique<Win32Os>(); }

// Windows finds names by its own rule, and keeps scratch files in its
// temporary folder.
std::unique_ptr<Os> MakeNativeOs(const NativeOsSettings& settings) {
  return std::make_unique<Win32Os>(settings.durable);
}

}  // namespace ztx
