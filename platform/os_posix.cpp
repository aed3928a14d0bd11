#include "platform/os_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "platform/big5.h"
#include "platform/lock_name.h"
#include "platform/posix_name_lookup.h"
#include "platform/text_codec.h"

namespace ztx {
namespace {

// The failure of the latest failed call of each thread, as errno told it
// right after the call, before anything else could change errno.
thread_local Failure last_failure;

FailureKind KindOf(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return FailureKind::kNotFound;
    case EACCES: case EPERM: case EROFS: return FailureKind::kAccessDenied;
    case ENAMETOOLONG: return FailureKind::kPathTooLong;
    case ENOSPC: case EDQUOT: return FailureKind::kDiskFull;
    case EEXIST: case ENOTEMPTY: return FailureKind::kExists;
    case EBUSY: case ETXTBSY: return FailureKind::kInUse;
    default: return FailureKind::kOther;
  }
}

// Notes errno as the calling thread's latest failure; returns `result` so
// that a failure path can end with it.
template <typename T>
T Failed(T result, int error = errno) {
  last_failure = Failure{KindOf(error), static_cast<std::uint32_t>(error)};
  return result;
}

// Paths come in Big5, as the ANSI calls of Windows take them, and go to the file
// system in UTF-8, as Windows would store them in Unicode. After the conversion a
// backslash is always a separator: UTF-8 has no byte 0x5C inside a character.
std::string NativePath(const std::string& path) {
  std::string out = Big5ToUtf8(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Names from the system, in UTF-8, as the Big5 that the rest of ztx works in.
std::string FromNative(const std::string& name) {
  std::string big5;
  return Utf8ToBig5(name, &big5) ? big5 : name;
}

// Decodes a DOS date/time (local time). False for values no DOS clock shows.
bool DosToUnixTime(std::uint32_t dos, time_t* out) {
  const unsigned date = dos >> 16, time = dos & 0xFFFF;
  struct tm tm = {};
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  tm.tm_year = static_cast<int>(date >> 9) + 80;
  tm.tm_sec = static_cast<int>(time & 31) * 2;
  tm.tm_min = static_cast<int>((time >> 5) & 63);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_isdst = -1;
  if (tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59) {
    return false;
  }
  *out = mktime(&tm);
  return *out != static_cast<time_t>(-1);
}

}  // namespace

std::string PosixOs::Native(const std::string& path) const {
  std::string native = NativePath(path);
  return windows_names_ ? FindAsWindows(native) : native;
}

PosixOs::~PosixOs() {
  for (;;) {
    FileHandle h = kNullHandle;
    {
      std::lock_guard<std::mutex> guard(open_lock_);
      if (open_.empty()) return;
      h = open_.begin()->first;
    }
    Close(h);
  }
}

FileHandle PosixOs::Open(const std::string& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kReadShared: flags |= O_RDONLY; break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  const std::string native = Native(path);
  const int fd = open(native.c_str(), flags, 0666);
  if (fd < 0) return Failed(kNullHandle);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Failed(kNullHandle, EACCES);  // Windows opens no folder as a file
  }
  return Remember(fd, mode != OpenMode::kReadShared, native);
}

// The name goes as soon as the file is open: the open descriptor keeps the
// data, and whatever ends the process (a kill included) takes the file along,
// as Windows' delete-on-close does.
FileHandle PosixOs::CreateScratch() {
  const char* tmp = getenv("TMPDIR");
  const std::string folder = !scratch_folder_.empty() ? scratch_folder_ : tmp && *tmp ? tmp : "/tmp";
  std::string name = folder + "/ztxXXXXXX.TMP";
  const int fd = mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return Failed(kNullHandle);
  if (unlink(name.c_str()) != 0) {
    const int error = errno;
    close(fd);
    return Failed(kNullHandle, error);
  }
  return Remember(fd, true, "");
}

bool PosixOs::Read(FileHandle h, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  Entry* e = Find(h);
  if (!e) return false;
  auto* p = static_cast<char*>(buffer);
  while (*done < count) {
    const ssize_t n = pread(e->fd, p + *done, count - *done, static_cast<off_t>(e->position));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // end of file: a short read, reported by *done
    *done += static_cast<std::uint32_t>(n);
    e->position += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool PosixOs::Write(FileHandle h, const void* buffer, std::uint32_t count,
           std::uint32_t* done) {
  *done = 0;
  Entry* e = Find(h);
  if (!e || !e->writable) return false;
  const auto* p = static_cast<const char*>(buffer);
  while (*done < count) {
    const ssize_t n = pwrite(e->fd, p + *done, count - *done, static_cast<off_t>(e->position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Failed(false, n == 0 ? ENOSPC : errno);  // a full disk
    *done += static_cast<std::uint32_t>(n);
    e->position += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool PosixOs::Size(FileHandle h, std::uint64_t* size) {
  const Entry* e = Find(h);
  struct stat st;
  if (!e || fstat(e->fd, &st) != 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// The position is kept here and every transfer names it (pread, pwrite): a
// seek costs no system call, and the source block cache seeks before each of
// its reads.
bool PosixOs::Seek(FileHandle h, std::uint32_t position) {
  Entry* e = Find(h);
  if (!e || position > 0x7FFFFFFFu) return false;
  e->position = position;
  return true;
}

bool PosixOs::Tell(FileHandle h, std::uint32_t* position) {
  const Entry* e = Find(h);
  if (!e || e->position > 0xFFFFFFFFu) return false;
  *position = static_cast<std::uint32_t>(e->position);
  return true;
}

// An fsync at the end of each file costs a wait for its writing and a journal
// commit each (about 1 ms here, most of an apply of many small files). Flush
// only starts the writing of the file's bytes and notes the file; FinishFlushes
// then waits for all of them at once. For a few files it waits for each: their
// writing is done or under way by then, and the first wait's journal commit
// holds the others' too; a syncfs would also write out the scratch file, which
// is on the same file system more often than not and is never needed after the
// apply (megabytes for a large patch). For many files, reopening each costs
// more than that, and one syncfs waits for them all.
bool PosixOs::Flush(FileHandle h) {
  const Entry* e = Find(h);
  if (!e) return false;
  if (!durable_ || e->path.empty()) return true;  // a scratch file need not last
  if (sync_file_range(e->fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) {
    flushed_paths_.push_back(e->path);
    return true;
  }
  // A file system that cannot start the writing alone still can flush.
  return (errno == EINVAL || errno == ENOSYS || errno == ESPIPE) && fsync(e->fd) == 0;
}

void PosixOs::StartWriting(FileHandle h) {
  const Entry* e = Find(h);
  if (e && durable_ && !e->path.empty()) sync_file_range(e->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool PosixOs::FinishFlushes(const std::string& folder) {
  constexpr size_t kWaitForEachUpTo = 64;
  const std::string prefix = Native(folder) + "/";
  std::vector<std::string> here, elsewhere;
  for (std::string& path : flushed_paths_) {
    (path.starts_with(prefix) ? here : elsewhere).push_back(std::move(path));
  }
  bool done = true;
  if (here.size() > kWaitForEachUpTo) {
    const int fd = open(Native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    done = fd >= 0 && syncfs(fd) == 0;
    if (fd >= 0) close(fd);
  } else {
    for (const std::string& path : here) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || fdatasync(fd) != 0) done = false;
      if (fd >= 0) close(fd);
    }
  }
  flushed_paths_ = std::move(elsewhere);
  if (!done) flushed_paths_.insert(flushed_paths_.end(), here.begin(), here.end());
  return done;
}

void PosixOs::Close(FileHandle h) {
  Entry closed;
  {
    std::lock_guard<std::mutex> guard(open_lock_);
    auto it = open_.find(h);
    if (it == open_.end()) return;
    closed = std::move(it->second);
    open_.erase(it);
  }
  close(closed.fd);
}

bool PosixOs::SetWriteTimeDos(FileHandle h, std::uint32_t dos_date_time) {
  const Entry* e = Find(h);
  time_t when;
  if (!e || !e->writable || !DosToUnixTime(dos_date_time, &when)) return false;
  struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  return futimens(e->fd, times) == 0;
}

Presence PosixOs::GetAttributes(const std::string& path, std::uint32_t* attributes) {
  struct stat st;
  if (stat(Native(path).c_str(), &st) != 0) {
    return Failed(errno == ENOENT || errno == ENOTDIR ? Presence::kAbsent : Presence::kUnknown);
  }
  std::uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= attr::kDirectory;
  if (!(st.st_mode & S_IWUSR)) a |= attr::kReadOnly;
  *attributes = a == 0 ? attr::kNormal : a;
  return Presence::kPresent;
}

bool PosixOs::SetAttributes(const std::string& path, std::uint32_t attributes) {
  const std::string native = Native(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return Failed(false);
  mode_t mode = st.st_mode & 07777;
  if (attributes & attr::kReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return chmod(native.c_str(), mode) == 0 || Failed(false);
}

bool PosixOs::DeleteFile(const std::string& path) {
  const std::string native = Native(path);
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) return Failed(false);
  if (S_ISDIR(st.st_mode)) return Failed(false, EACCES);
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Failed(false, EACCES);  // read-only
  return unlink(native.c_str()) == 0 || Failed(false);
}

bool PosixOs::MoveFile(const std::string& from, const std::string& to) {
  const std::string src = Native(from), dst = Native(to);
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return Failed(false);
  // File systems without RENAME_NOREPLACE: check, then rename.
  struct stat st;
  if (lstat(dst.c_str(), &st) == 0) return Failed(false, EEXIST);
  return rename(src.c_str(), dst.c_str()) == 0 || Failed(false);
}

bool PosixOs::MakeFolder(const std::string& path) {
  return mkdir(Native(path).c_str(), 0777) == 0 || Failed(false);
}

bool PosixOs::RemoveFolder(const std::string& path) {
  return rmdir(Native(path).c_str()) == 0 || Failed(false);
}

bool PosixOs::ListFolder(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  const int fd = open(Native(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(false);
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  bool complete = false;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (!e) {
      complete = errno == 0;  // the end, or a failure
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {  // file systems that do not tell: ask
      struct stat st;
      is_folder = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    names->push_back(FromNative(name) + (is_folder ? "/" : ""));
  }
  closedir(dir);
  return complete;
}

std::string PosixOs::ProgramPath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  path.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return FromNative(path);
}

Answer PosixOs::MovesWaitFrom(const std::string& folder) {
  if (!record_next_start_) return Answer::kNo;
  for (const auto& move : delayed_moves_) {
    const std::string& from = move.first;
    if (from.size() > folder.size() && from.compare(0, folder.size(), folder) == 0 &&
        (from[folder.size()] == '\\' || from[folder.size()] == '/')) {
      return Answer::kYes;
    }
  }
  return Answer::kNo;
}

std::string PosixOs::CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? FromNative(buffer) : std::string();
}

// POSIX names have no short form: an existing path is its own.
std::string PosixOs::ShortPath(const std::string& path) {
  struct stat st;
  return stat(Native(path).c_str(), &st) == 0 ? path : std::string();
}

Failure PosixOs::LastFailure() { return last_failure; }

std::string PosixOs::FailureText(const Failure& failure) {
  if (failure.kind == FailureKind::kNone) return "";
  return std::strerror(static_cast<int>(failure.code));
}

// As the effective user: root may write anywhere, as an administrator may on
// Windows.
Answer PosixOs::CanWriteInFolder(const std::string& path) {
  if (faccessat(AT_FDCWD, Native(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0) return Answer::kYes;
  Failed(false);
  return errno == EACCES || errno == EROFS || errno == EPERM ? Answer::kNo : Answer::kUnknown;
}

// The path key: the real path of the nearest folder that is there (links,
// "." and ".." resolved), the rest as given, in upper case as Windows compares
// names. The identity key: the device and inode.
std::vector<std::string> PosixOs::FolderKeys(const std::string& path) {
  std::string native = Native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  std::string rest;
  for (;;) {
    char* real = realpath(native.empty() ? "." : native.c_str(), nullptr);
    if (real) {
      native = real;
      std::free(real);
      break;
    }
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash == 0) return {};
    rest = native.substr(slash) + rest;
    native.resize(slash);
  }
  std::vector<std::string> keys{"path:" + WindowsUpperCase(FromNative(native + rest))};
  struct stat st;
  if (rest.empty() && stat(native.c_str(), &st) == 0) {
    keys.push_back("id:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
  }
  return keys;
}

namespace {

class SocketLock final : public HeldLock {
 public:
  explicit SocketLock(int fd) : fd_(fd) {}
  ~SocketLock() override { close(fd_); }

 private:
  int fd_;
};

}  // namespace

// A socket bound in the abstract name space: the name is the kernel's for as
// long as the socket is open, and a process that ends, however it ends,
// closes it. Nothing is left on any disk.
LockResult PosixOs::TakeLock(const std::string& key, std::unique_ptr<HeldLock>* lock) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failed(LockResult::kFailed);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string name = LockName(key);
  name.copy(address.sun_path + 1, std::min(name.size(), sizeof address.sun_path - 2));
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    close(fd);
    return Failed(error == EADDRINUSE ? LockResult::kBusy : LockResult::kFailed, error);
  }
  *lock = std::make_unique<SocketLock>(fd);
  return LockResult::kTaken;
}

void PosixOs::Sleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

FileHandle PosixOs::Remember(int fd, bool writable, std::string path) {
  const FileHandle h = static_cast<FileHandle>(fd) + 1;  // fd 0 must not be the null handle
  std::lock_guard<std::mutex> guard(open_lock_);
  open_[h] = Entry{fd, writable, 0, std::move(path)};
  return h;
}

// An entry stays where it is while others come and go; each handle is used by
// one thread at a time.
PosixOs::Entry* PosixOs::Find(FileHandle h) {
  std::lock_guard<std::mutex> guard(open_lock_);
  auto it = open_.find(h);
  return it == open_.end() ? nullptr : &it->second;
}

namespace {

class PosixMonitor final : public Monitor {
 public:
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }
  void Notify() override { wake_.notify_all(); }
  void Wait(std::uint32_t milliseconds) override {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    wake_.wait_for(held, std::chrono::milliseconds(milliseconds));
    held.release();  // the caller still holds it
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
};

class PosixThread final : public Thread {
 public:
  explicit PosixThread(std::thread t) : thread_(std::move(t)) {}
  ~PosixThread() override { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Thread> PosixOs::StartThread(void (*run)(void*), void* context) {
  try {
    return std::make_unique<PosixThread>(std::thread(run, context));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

std::unique_ptr<Monitor> PosixOs::MakeMonitor() { return std::make_unique<PosixMonitor>(); }

// The arguments of the process joined again, each quoted when it holds a blank.
std::string PosixOs::CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line, arg;
  for (char c : raw) {
    if (c != '\0') {
      arg += c;
      continue;
    }
    if (!line.empty()) line += ' ';
    line += arg.find(' ') == std::string::npos ? arg : '"' + arg + '"';
    arg.clear();
  }
  return line;
}


std::unique_ptr<Os> MakeNativeOs() { return std::make_unique<PosixOs>(); }

std::unique_ptr<Os> MakeNativeOs(const NativeOsSettings& settings) {
  auto os = std::make_unique<PosixOs>();
  os->SetWindowsNames(settings.windows_names);
  os->SetDurable(settings.durable);
  if (!settings.scratch_folder.empty()) os->SetScratchFolder(settings.scratch_folder);
  return os;
}

}  // namespace ztx
