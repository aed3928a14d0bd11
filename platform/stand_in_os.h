// The system as ztx's own commands show it to the applier's engine: the real
// backend for files, names, locks and the process, with parts of Windows
// stood in for where the command says so. `ztx apply --windows-dir D` and a
// patch's proof on copies of the old trees need a Windows folder, a system
// folder and registry values that are not the machine's own; and a proof must
// never leave a move for the next start of Windows behind.
//
// What is not stood in goes to the backend: on Windows the real folders and
// registry, on Linux the POSIX stand-in's (empty until set).
#pragma once

#include <string>

#include "platform/memory_registry.h"
#include "platform/os.h"

namespace ztx {

class StandInOs final : public Os {
 public:
  explicit StandInOs(Os& backend) : backend_(backend) {}

  // Big5 paths, as the engine asks for them.
  void SetWindowsFolder(std::string folder) { windows_folder_ = std::move(folder); }
  void SetSystemFolder(std::string folder) { system_folder_ = std::move(folder); }
  // From the first call on, the registry is this one, empty until filled: the
  // machine's registry is neither read nor written.
  MemoryRegistry& registry() {
    own_registry_ = true;
    return registry_;
  }
  // Delayed moves and WININIT.INI lines refused, as if nothing could carry
  // them out: an apply that meets a file in use rolls back.
  void RefuseNextStart() { refuse_next_start_ = true; }

  FileHandle Open(const std::string& path, OpenMode mode) override { return backend_.Open(path, mode); }
  FileHandle CreateScratch() override { return backend_.CreateScratch(); }
  bool Read(FileHandle h, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return backend_.Read(h, buffer, count, done);
  }
  bool Write(FileHandle h, const void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return backend_.Write(h, buffer, count, done);
  }
  bool Size(FileHandle h, std::uint64_t* size) override { return backend_.Size(h, size); }
  bool Seek(FileHandle h, std::uint32_t position) override { return backend_.Seek(h, position); }
  bool Tell(FileHandle h, std::uint32_t* position) override { return backend_.Tell(h, position); }
  bool Flush(FileHandle h) override { return backend_.Flush(h); }
  void StartWriting(FileHandle h) override { backend_.StartWriting(h); }
  bool FinishFlushes(const std::string& folder) override { return backend_.FinishFlushes(folder); }
  void Close(FileHandle h) override { backend_.Close(h); }
  bool SetWriteTimeDos(FileHandle h, std::uint32_t dos_date_time) override {
    return backend_.SetWriteTimeDos(h, dos_date_time);
  }

  Presence GetAttributes(const std::string& path, std::uint32_t* attributes) override {
    return backend_.GetAttributes(path, attributes);
  }
  bool SetAttributes(const std::string& path, std::uint32_t attributes) override {
    return backend_.SetAttributes(path, attributes);
  }
  bool DeleteFile(const std::string& path) override { return backend_.DeleteFile(path); }
  bool MoveFile(const std::string& from, const std::string& to) override { return backend_.MoveFile(from, to); }
  bool MakeFolder(const std::string& path) override { return backend_.MakeFolder(path); }
  bool RemoveFolder(const std::string& path) override { return backend_.RemoveFolder(path); }
  bool ListFolder(const std::string& path, std::vector<std::string>* names) override {
    return backend_.ListFolder(path, names);
  }

  Failure LastFailure() override { return backend_.LastFailure(); }
  std::string FailureText(const Failure& failure) override { return backend_.FailureText(failure); }
  Answer CanWriteInFolder(const std::string& path) override { return backend_.CanWriteInFolder(path); }
  std::vector<std::string> FolderKeys(const std::string& path) override { return backend_.FolderKeys(path); }
  LockResult TakeLock(const std::string& key, std::unique_ptr<HeldLock>* lock) override {
    return backend_.TakeLock(key, lock);
  }

  bool RegOpenKey(std::uint32_t root, const std::string& sub_key, RegAccess access, RegKey* key) override;
  bool RegQueryValue(RegKey key, const std::string& name, std::uint32_t capacity, std::string* data) override;
  bool RegSetValue(RegKey key, const std::string& name, std::uint32_t type, const std::string& data) override;
  void RegCloseKey(RegKey key) override;

  std::string WindowsFolder() override;
  std::string SystemFolder() override;

  std::uint32_t Version() override { return backend_.Version(); }
  bool DelayedMove(const std::string& from, const std::string& to) override;
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                          const std::string& file) override;
  // A proof registers no move: the machine's are not its own.
  Answer MovesWaitFrom(const std::string& folder) override {
    return refuse_next_start_ ? Answer::kNo : backend_.MovesWaitFrom(folder);
  }
  std::string CurrentFolder() override { return backend_.CurrentFolder(); }
  std::string ShortPath(const std::string& path) override { return backend_.ShortPath(path); }
  bool RequestRestart() override { return backend_.RequestRestart(); }

  void Sleep(std::uint32_t milliseconds) override { backend_.Sleep(milliseconds); }
  std::unique_ptr<Thread> StartThread(void (*run)(void* context), void* context) override {
    return backend_.StartThread(run, context);
  }
  std::unique_ptr<Monitor> MakeMonitor() override { return backend_.MakeMonitor(); }
  FileHandle OpenOwnProgram() override { return backend_.OpenOwnProgram(); }
  std::string CommandLine() override { return backend_.CommandLine(); }

 private:
  Os& backend_;
  std::string windows_folder_, system_folder_;
  bool own_registry_ = false;
  MemoryRegistry registry_;
  bool refuse_next_start_ = false;
};

}  // namespace ztx
