// An Os that passes every call to a real backend, records the calls, and can make
// chosen calls fail: the k-th operation counted from the start (once, or that
// one and every later one, as on a disk that went away), so a test can walk k
// over every operation of a scenario. A failed query of a name answers
// "unknown", never "absent": the system did not say that the name is missing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace ztx::testing {

class FaultyOs final : public Os {
 public:
  explicit FaultyOs(Os& real) : real_(real) {}

  // Makes operation number k (1-based) fail; 0 fails nothing.
  void FailAt(int k) { fail_at_ = k; }
  // Makes operation number k and every operation after it fail.
  void FailFrom(int k) { fail_from_ = k; }
  // Makes every operation fail whose call text (as in calls()) the predicate accepts.
  void FailWhen(std::function<bool(const std::string&)> predicate) { fail_when_ = std::move(predicate); }
  // Runs `action` right before every operation whose call text the predicate
  // accepts, as another program would act at that moment.
  void Before(std::function<bool(const std::string&)> predicate, std::function<void()> action) {
    before_when_ = std::move(predicate);
    before_ = std::move(action);
  }
  // The failure that failed operations report (LastFailure): the kind that
  // makes the applier retry, say why, or take a file for one in use.
  void FailWith(Failure failure) { injected_ = failure; }
  // Answers CanWriteInFolder with kNo for the folders the predicate accepts.
  void DenyWritingWhen(std::function<bool(const std::string&)> predicate) { deny_when_ = std::move(predicate); }
  int operations() const { return count_; }
  // "MakeFolder a/b" and the like, in call order.
  const std::vector<std::string>& calls() const { return calls_; }

  FileHandle Open(const std::string& path, OpenMode mode) override {
    return Next("Open " + path) ? real_.Open(path, mode) : kNullHandle;
  }
  FileHandle CreateScratch() override {
    return Next("CreateScratch") ? real_.CreateScratch() : kNullHandle;
  }
  bool Read(FileHandle h, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    *done = 0;
    return Next("Read") && real_.Read(h, buffer, count, done);
  }
  bool Write(FileHandle h, const void* buffer, std::uint32_t count,
             std::uint32_t* done) override {
    *done = 0;
    return Next("Write") && real_.Write(h, buffer, count, done);
  }
  bool Size(FileHandle h, std::uint64_t* size) override {
    return Next("Size") && real_.Size(h, size);
  }
  bool Seek(FileHandle h, std::uint32_t position) override {
    return Next("Seek") && real_.Seek(h, position);
  }
  bool Tell(FileHandle h, std::uint32_t* position) override {
    return Next("Tell") && real_.Tell(h, position);
  }
  bool Flush(FileHandle h) override { return Next("Flush") && real_.Flush(h); }
  // A hint that cannot fail: passed on, not counted.
  void StartWriting(FileHandle h) override { real_.StartWriting(h); }
  bool FinishFlushes(const std::string& folder) override {
    return Next("FinishFlushes " + folder) && real_.FinishFlushes(folder);
  }
  void Close(FileHandle h) override {
    Next("Close");  // counted, but always done: a leaked handle would hide other faults
    real_.Close(h);
  }
  bool SetWriteTimeDos(FileHandle h, std::uint32_t t) override {
    return Next("SetWriteTimeDos") && real_.SetWriteTimeDos(h, t);
  }
  Presence GetAttributes(const std::string& path, std::uint32_t* attributes) override {
    return Next("GetAttributes " + path) ? real_.GetAttributes(path, attributes) : Presence::kUnknown;
  }
  bool SetAttributes(const std::string& path, std::uint32_t a) override {
    return Next("SetAttributes " + path) && real_.SetAttributes(path, a);
  }
  bool DeleteFile(const std::string& path) override {
    return Next("DeleteFile " + path) && real_.DeleteFile(path);
  }
  bool MoveFile(const std::string& from, const std::string& to) override {
    return Next("MoveFile " + from + " " + to) && real_.MoveFile(from, to);
  }
  bool MakeFolder(const std::string& path) override {
    return Next("MakeFolder " + path) && real_.MakeFolder(path);
  }
  bool RemoveFolder(const std::string& path) override {
    return Next("RemoveFolder " + path) && real_.RemoveFolder(path);
  }
  bool ListFolder(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    return Next("ListFolder " + path) && real_.ListFolder(path, names);
  }
  // The injected failure, unless the real backend has failed since.
  Failure LastFailure() override {
    const Failure real = real_.LastFailure();
    const bool real_since = real.kind != real_at_injection_.kind || real.code != real_at_injection_.code;
    return injected_any_ && !real_since ? injected_ : real;
  }
  std::string FailureText(const Failure& failure) override {
    return failure.code == injected_.code ? "injected failure" : real_.FailureText(failure);
  }
  Answer CanWriteInFolder(const std::string& path) override {
    if (!Next("CanWriteInFolder " + path)) return Answer::kUnknown;
    return deny_when_ && deny_when_(path) ? Answer::kNo : real_.CanWriteInFolder(path);
  }
  std::vector<std::string> FolderKeys(const std::string& path) override {
    return Next("FolderKeys " + path) ? real_.FolderKeys(path) : std::vector<std::string>{};
  }
  LockResult TakeLock(const std::string& key, std::unique_ptr<HeldLock>* lock) override {
    return Next("TakeLock " + key) ? real_.TakeLock(key, lock) : LockResult::kFailed;
  }
  // Counted and told, never waited: a sweep would take hours.
  void Sleep(std::uint32_t milliseconds) override {
    Next("Sleep " + std::to_string(milliseconds));
    slept_ += milliseconds;
  }
  std::uint32_t slept() const { return slept_; }
  bool RegOpenKey(std::uint32_t root, const std::string& sub_key, RegAccess access,
                  RegKey* key) override {
    return Next("RegOpenKey " + sub_key) && real_.RegOpenKey(root, sub_key, access, key);
  }
  bool RegQueryValue(RegKey key, const std::string& name, std::uint32_t capacity,
                     std::string* data) override {
    return Next("RegQueryValue " + name) && real_.RegQueryValue(key, name, capacity, data);
  }
  bool RegSetValue(RegKey key, const std::string& name, std::uint32_t type,
                   const std::string& data) override {
    return Next("RegSetValue " + name) && real_.RegSetValue(key, name, type, data);
  }
  void RegCloseKey(RegKey key) override {
    Next("RegCloseKey");
    real_.RegCloseKey(key);
  }
  std::string WindowsFolder() override { return Next("WindowsFolder") ? real_.WindowsFolder() : ""; }
  std::string SystemFolder() override { return Next("SystemFolder") ? real_.SystemFolder() : ""; }
  std::uint32_t Version() override { return real_.Version(); }
  bool DelayedMove(const std::string& from, const std::string& to) override {
    return Next("DelayedMove " + from + " " + to) && real_.DelayedMove(from, to);
  }
  bool WriteProfileString(const std::string& section, const std::string& key,
                          const std::string& value, const std::string& file) override {
    return Next("WriteProfileString " + key) && real_.WriteProfileString(section, key, value, file);
  }
  std::string CurrentFolder() override { return Next("CurrentFolder") ? real_.CurrentFolder() : ""; }
  Answer MovesWaitFrom(const std::string& folder) override {
    return Next("MovesWaitFrom " + folder) ? real_.MovesWaitFrom(folder) : Answer::kUnknown;
  }
  std::string ShortPath(const std::string& path) override {
    return Next("ShortPath " + path) ? real_.ShortPath(path) : "";
  }
  bool RequestRestart() override { return Next("RequestRestart") && real_.RequestRestart(); }
  std::unique_ptr<Thread> StartThread(void (*run)(void*), void* context) override {
    return real_.StartThread(run, context);
  }
  std::unique_ptr<Monitor> MakeMonitor() override { return real_.MakeMonitor(); }
  FileHandle OpenOwnProgram() override { return Next("OpenOwnProgram") ? real_.OpenOwnProgram() : kNullHandle; }
  std::string CommandLine() override { return real_.CommandLine(); }

 private:
  bool Next(std::string call) {
    if (before_when_ && before_when_(call)) before_();
    ++count_;
    const bool fail = count_ == fail_at_ || (fail_from_ > 0 && count_ >= fail_from_) ||
                      (fail_when_ && fail_when_(call));
    calls_.push_back(std::move(call));
    if (fail) {
      injected_any_ = true;
      real_at_injection_ = real_.LastFailure();
    }
    return !fail;
  }

  Os& real_;
  int fail_at_ = 0;
  int fail_from_ = 0;
  std::function<bool(const std::string&)> fail_when_;
  std::function<bool(const std::string&)> before_when_;
  std::function<void()> before_;
  int count_ = 0;
  std::vector<std::string> calls_;
  Failure injected_{FailureKind::kOther, 0xFA17};
  bool injected_any_ = false;
  Failure real_at_injection_;  // the real backend's latest failure when we last injected one
  std::function<bool(const std::string&)> deny_when_;
  std::uint32_t slept_ = 0;
};

}  // namespace ztx::testing
