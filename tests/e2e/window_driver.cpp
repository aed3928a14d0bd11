// Drives the real applier window from another process, as a user would, and
// checks what it shows. Runs under Wine with a (virtual) display.
//
//   window_driver SCENARIO PATCH.exe [ARGUMENTS...]
//
// Scenarios:
//   success PATCH TARGET         the first run succeeds by itself; then only Exit
//                                is left (Apply hidden, Browse and box disabled)
//   retry PATCH BAD GOOD         the first run fails (no known version); typing
//                                another folder and pressing Apply succeeds
//   in-use PATCH TARGET FILE     FILE is held open by this driver: the restart
//                                question comes; No is answered
//   cancel PATCH [ARGUMENTS...]  closing during the run asks for confirmation;
//                                Yes ends the run with message 13 and the window
//   box PATCH EXPECTED_EXIT [ARGS...]
//                                a message box comes before any window (usage,
//                                no patch data); it is confirmed; the exit code
//                                is checked
//   twice PATCH TARGET1 TARGET2  two copies started at once on two spellings of
//                                one folder: each ends in success, or changes
//                                nothing and says another update is running
//   unspellable PATCH TARGET     TARGET holds a letter the code page lacks: the
//                                run is refused with 5, the log names TARGET as
//                                given, and so does a second try from the box
//   held PATCH TARGET FILE       FILE is held without sharing: the run ends with
//                                8 and the log names FILE and the reason
//   held-check PATCH TARGET FILE the same with /check
//   scanner PATCH TARGET         a scanner opens each new file under TARGET for
//                                a moment, without sharing: the apply succeeds
//   exit PATCH TARGET ID CODE    the first run ends with message ID; Exit gives
//                                exit status CODE
//   quiet PATCH [ARGUMENTS...]   an unattended run (the arguments carry /quiet):
//                                no window of the applier's process is ever
//                                seen; prints its exit status ("exit N")
//   quiet-in-use PATCH TARGET FILE
//                                FILE is held open as in in-use; /quiet ends
//                                with 10 (restart declined) and Windows holds
//                                the delayed moves of FILE
//   log PATCH TARGET LOG         the window's run with /log LOG succeeds; LOG
//                                holds the lines the window shows, in UTF-8
//                                behind a byte-order mark
//   timed PATCH [ARGUMENTS...]   how long a run takes that ends in success, in
//                                milliseconds from the start: a quiet one to its
//                                exit, a window's until Apply is gone (then Exit
//                                is pressed). Nothing is read from the window
//                                meanwhile, so the driver costs the run nothing.
// The log lines are printed in UTF-8. Exit status 0 when the scenario held.
// With ZTX_DRIVER_PAUSE_MS set, the driver waits that long after each run, for
// screenshots.
#include "platform/win32_names.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/messages.h"
#include "tests/support/pending_renames.h"

namespace {

using ztx::MessageId;

[[noreturn]] void Fail(const std::string& why) {
  std::printf("FAILED: %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(1);
}

std::string Utf8(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Big5(const std::wstring& wide) {
  const int n = WideCharToMultiByte(950, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(950, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// A message as one log line shows it: its text without line breaks.
std::string LogLineOf(MessageId id) {
  std::string text = ztx::MessageText(id, {});
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The arguments as the user typed them, in UTF-16: main's are in the ANSI code
// page, which has no spelling for some.
std::vector<std::wstring> WideArguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> out(argv + 1, argv + count);
  LocalFree(argv);
  return out;
}

class Applier {
 public:
  Applier(const std::string& patch, const std::vector<std::string>& args) {
    std::vector<std::wstring> wide;
    for (const std::string& a : args) wide.push_back(Wide(a));
    Start(Wide(patch), wide);
  }
  Applier(const std::wstring& patch, const std::vector<std::wstring>& args) { Start(patch, args); }
  ~Applier() {
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  DWORD WaitForExit() {
    if (WaitForSingleObject(pi_.hProcess, 60000) != WAIT_OBJECT_0) Fail("the applier did not end");
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }
  DWORD pid() const { return pi_.dwProcessId; }
  bool StillRunning(DWORD wait_ms) const { return WaitForSingleObject(pi_.hProcess, wait_ms) == WAIT_TIMEOUT; }

 private:
  void Start(const std::wstring& patch, const std::vector<std::wstring>& args) {
    std::wstring command = L"\"" + patch + L"\"";
    for (const std::wstring& a : args) command += L" \"" + a + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) {
      Fail("cannot start " + Utf8(patch));
    }
  }
  PROCESS_INFORMATION pi_ = {};
};

// A top-level window of the applier's process with the given class.
HWND FindTopLevel(DWORD pid, const char* window_class) {
  struct Search {
    DWORD pid;
    const char* window_class;
    HWND found;
  } search{pid, window_class, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lparam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lparam);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        char name[64] = {};
        GetClassNameA(hwnd, name, sizeof name);
        if (pid == s->pid && std::string(name) == s->window_class && IsWindowVisible(hwnd)) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A window of the class, as soon as the process shows one; a process that ends
// first fails at once, with its exit status (a crash's is an exception code).
HWND WaitFor(DWORD pid, const char* window_class) {
  const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  for (int i = 0; i < 600; ++i) {
    if (HWND w = FindTopLevel(pid, window_class)) {
      if (process) CloseHandle(process);
      return w;
    }
    if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      char status[16];
      std::snprintf(status, sizeof status, "0x%lX", static_cast<unsigned long>(code));
      Fail(std::string("the applier ended with status ") + status + " before a window of class " + window_class);
    }
    Sleep(100);
  }
  Fail(std::string("no window of class ") + window_class);
}

struct Window {
  HWND main, exit, apply, browse, target, list;
};

Window Controls(HWND main) {
  Window w{main, nullptr, nullptr, nullptr, nullptr, nullptr};
  w.exit = FindWindowExA(main, nullptr, "BUTTON", nullptr);
  w.apply = FindWindowExA(main, w.exit, "BUTTON", nullptr);
  w.browse = FindWindowExA(main, w.apply, "BUTTON", nullptr);
  w.target = FindWindowExA(main, nullptr, "EDIT", nullptr);
  w.list = FindWindowExA(main, nullptr, "LISTBOX", nullptr);
  if (!w.exit || !w.apply || !w.browse || !w.target || !w.list) Fail("controls missing");
  return w;
}

// The log lines as the list box holds them, in UTF-16.
std::vector<std::wstring> WideLogLines(HWND list) {
  std::vector<std::wstring> lines;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // The run goes on meanwhile: the last line may grow between the two
    // questions (LB_GETTEXT takes no buffer size), or go. Room to spare, and
    // the length the copy reports.
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, i, 0);
    std::wstring item((length > 0 ? length : 0) + 4096, L'\0');
    const LRESULT copied = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()));
    item.resize(copied > 0 && static_cast<size_t>(copied) < item.size() ? copied : 0);
    lines.push_back(item);
  }
  return lines;
}

// The log lines, in Big5 as the window shows them. A list box item sent across
// processes as ANSI comes back garbled under Wine, so it is asked for in UTF-16.
std::vector<std::string> LogLines(HWND list) {
  std::vector<std::string> lines;
  for (const std::wstring& item : WideLogLines(list)) lines.push_back(Big5(item));
  return lines;
}

// The log as one text, lines joined, without blanks: a message may span
// lines, and the log wraps long ones at blanks.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    for (char c : line) {
      if (c != ' ') out += c;
    }
  }
  return out;
}

// A text as Joined gives it: no line breaks, no blanks.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\r') out += c;
  }
  return out;
}

// Whether the message `id` stands in the log, whatever lines it spans: its
// text up to the first name it shows.
bool Logged(const std::vector<std::string>& lines, MessageId id) {
  std::string templ = ztx::MessageTemplate(id);
  for (const char* placeholder : {"%s", "%m", "%p"}) templ = templ.substr(0, templ.find(placeholder));
  return Joined(lines).find(Squeezed(ztx::ExpandMessage(templ, {}))) != std::string::npos;
}

bool HasLine(const std::vector<std::string>& lines, MessageId id) {
  const std::string wanted = LogLineOf(id);
  for (const std::string& line : lines) {
    std::string trimmed = line;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (trimmed == wanted) return true;
  }
  return false;
}

void Print(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const int n = MultiByteToWideChar(950, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(950, 0, line.c_str(), static_cast<int>(line.size()), wide.data(), n);
    std::printf("  | %s\n", Utf8(wide).c_str());
  }
}

// Waits until a run has ended with one of the messages `ids` in the log and
// the window is idle again (Exit enabled); which one it was goes to *ended.
std::vector<std::string> WaitForRunEnd(const Window& w, const std::vector<MessageId>& ids, MessageId* ended) {
  for (int i = 0; i < 600; ++i) {
    const std::vector<std::string> lines = LogLines(w.list);
    for (MessageId id : ids) {
      if (IsWindowEnabled(w.exit) && Logged(lines, id)) {
        if (const char* pause = std::getenv("ZTX_DRIVER_PAUSE_MS")) Sleep(std::stoul(pause));
        *ended = id;
        return lines;
      }
    }
    Sleep(100);
  }
  Print(LogLines(w.list));
  Fail("the run did not end with message " + std::to_string(ids.front()));
}

std::vector<std::string> WaitForRunEnd(const Window& w, MessageId id) {
  MessageId ended = 0;
  return WaitForRunEnd(w, {id}, &ended);
}

void Press(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// A message box of the applier's, its text and the button pressed.
std::string AnswerBox(DWORD pid, int button) {
  HWND box = WaitFor(pid, "#32770");
  wchar_t text[2048] = {};
  HWND label = FindWindowExA(box, nullptr, "Static", nullptr);
  while (label && GetWindowTextLengthW(label) == 0) label = FindWindowExA(box, label, "Static", nullptr);
  if (label) GetWindowTextW(label, text, 2048);
  HWND b = GetDlgItem(box, button);
  if (!b) Fail("the box has no such button");
  Press(b);
  return Big5(text);
}

void ExpectExit(Applier& app, DWORD expected) {
  const DWORD code = app.WaitForExit();
  if (code != expected) Fail("exit code " + std::to_string(code) + ", expected " + std::to_string(expected));
}

int Success(const std::string& patch, const std::string& target) {
  Applier app(patch, {target});
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  const auto lines = WaitForRunEnd(w, ztx::msg::kSuccess);
  Print(lines);
  if (lines.empty() || lines[0] != LogLineOf(ztx::msg::kChecking)) Fail("the log does not start with message 30");
  if (IsWindowVisible(w.apply)) Fail("Apply is still shown after success");
  if (IsWindowEnabled(w.browse) || IsWindowEnabled(w.target)) Fail("Browse or the box still enabled");
  Press(w.exit);
  ExpectExit(app, 0);
  return 0;
}

int Retry(const std::string& patch, const std::string& bad, const std::string& good) {
  Applier app(patch, {bad});
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  Print(WaitForRunEnd(w, ztx::msg::kRequiredFileError));
  if (!IsWindowVisible(w.apply) || !IsWindowEnabled(w.apply)) Fail("Apply not offered after a failure");
  if (!IsWindowEnabled(w.browse) || !IsWindowEnabled(w.target)) Fail("Browse or the box disabled after a failure");
  SendMessageA(w.target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(good.c_str()));
  Press(w.apply);
  Print(WaitForRunEnd(w, ztx::msg::kSuccess));
  Press(w.exit);
  ExpectExit(app, 0);
  return 0;
}

int InUse(const std::string& patch, const std::string& target, const std::string& file) {
  HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) Fail("cannot hold " + file);
  Applier app(patch, {target});
  const std::string question = AnswerBox(app.pid(), IDNO);
  std::string expected = ztx::MessageText(ztx::msg::kRestartQuestion, {});
  if (question.find(expected.substr(2, 20)) == std::string::npos) Fail("not the restart question");
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  for (int i = 0; i < 100 && !IsWindowEnabled(w.exit); ++i) Sleep(100);
  Print(LogLines(w.list));
  CloseHandle(held);
  Press(w.exit);
  ExpectExit(app, ztx::msg::kRestartDeclined);  // the restart was declined
  return 0;
}

int Cancel(const std::string& patch, const std::vector<std::string>& args) {
  Applier app(patch, args);
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  for (int i = 0; i < 600 && IsWindowEnabled(w.exit); ++i) Sleep(20);  // the run has begun
  PostMessageA(w.main, WM_CLOSE, 0, 0);
  const std::string confirm = AnswerBox(app.pid(), IDYES);
  if (confirm != ztx::text::ConfirmCancel()) Fail("not the cancel confirmation");
  const DWORD confirmed = GetTickCount();
  ExpectExit(app, ztx::msg::kCancelled);  // the window closes once the run has wound down
  std::printf("closed %lu ms after the confirmation\n", static_cast<unsigned long>(GetTickCount() - confirmed));
  return 0;
}

int Box(const std::string& patch, DWORD expected, const std::vector<std::string>& args) {
  Applier app(patch, args);
  AnswerBox(app.pid(), IDOK);
  ExpectExit(app, expected);
  return 0;
}

// The line of ours that follows a failure's message, as Joined has it.
std::string ReasonText(const std::string& templ, const std::string& named) {
  ztx::MessageNames names;
  names.current_file_name = named;
  names.current_target_folder = named;
  return Squeezed(ztx::ExpandMessage(templ, names));
}

// Two copies of the patch started together on one folder, as a double click
// on a slow patch starts them: each ends in success, or changes nothing and
// says so; no other ending.
int Twice(const std::string& patch, const std::string& one, const std::string& two) {
  Applier first(patch, {one});
  Applier second(patch, {two});
  const Window w1 = Controls(WaitFor(first.pid(), "Orvale GUI"));
  const Window w2 = Controls(WaitFor(second.pid(), "Orvale GUI"));
  int refused = 0;
  MessageId endings[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const Window& w = i == 0 ? w1 : w2;
    const auto lines = WaitForRunEnd(w, {ztx::msg::kSuccess, ztx::msg::kCannotReachFile}, &endings[i]);
    Print(lines);
    if (endings[i] == ztx::msg::kCannotReachFile) {
      ++refused;
      const std::string said = ReasonText(ztx::text::AnotherApply(), i == 0 ? one : two);
      if (Joined(lines).find(said) == std::string::npos) Fail("the refused copy does not say another update runs");
    }
  }
  // A copy that found the work done already ended in success too.
  Press(w1.exit);
  ExpectExit(first, endings[0] == ztx::msg::kSuccess ? 0 : endings[0]);
  Press(w2.exit);
  ExpectExit(second, endings[1] == ztx::msg::kSuccess ? 0 : endings[1]);
  std::printf("refused: %d\n", refused);
  return 0;
}

// A target path the code page cannot spell: refused by name, as given, from
// the command line and again from the box; the best-fit namesake is never
// touched (the script checks that).
int Unspellable(const std::wstring& patch, const std::wstring& target) {
  Applier app(patch, {target});
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    WaitForRunEnd(w, ztx::msg::kTargetUnusable);
    bool named = false;
    for (const std::wstring& line : WideLogLines(w.list)) named = named || line.find(target) != std::wstring::npos;
    for (const std::wstring& line : WideLogLines(w.list)) std::printf("  | %s\n", Utf8(line).c_str());
    if (!named) Fail("the log does not name the folder as it was given");
    if (attempt == 0) {
      SendMessageW(w.target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
      SendMessageW(w.list, LB_RESETCONTENT, 0, 0);
      Press(w.apply);
      Sleep(300);
    }
  }
  Press(w.exit);
  ExpectExit(app, ztx::msg::kTargetUnusable);
  return 0;
}

// A file another program holds without sharing: not an unknown version but a
// file in use, named, with the system's reason.
int Held(const std::string& patch, const std::string& target, const std::string& file, bool check) {
  HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) Fail("cannot hold " + file);
  Applier app(patch, check ? std::vector<std::string>{"/check", target} : std::vector<std::string>{target});
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  const auto lines = WaitForRunEnd(w, ztx::msg::kCannotReachFile);
  Print(lines);
  const std::string log = Joined(lines);
  std::string said = ReasonText(ztx::text::FileInUseReason(), target + "\\" + file.substr(file.rfind('\\') + 1));
  if (log.find(said) == std::string::npos) Fail("the log does not name the file in use");
  if (HasLine(lines, ztx::msg::kNoMatchingSource)) Fail("a file in use is reported as no matching source");
  CloseHandle(held);
  Press(w.exit);
  ExpectExit(app, ztx::msg::kCannotReachFile);
  return 0;
}

// Opens every file that appears or changes below a folder, without sharing,
// for a moment, as an on-access scanner does.
struct Scanner {
  std::string root;
  volatile bool stop = false;
  int held = 0;
  std::vector<std::pair<std::string, ULONGLONG>> seen;

  void Walk(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        Walk(path);
        continue;
      }
      const ULONGLONG stamp = (ULONGLONG(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
      bool known = false;
      for (auto& s : seen) {
        if (s.first == path) {
          known = s.second == stamp;
          s.second = stamp;
        }
      }
      if (known) continue;
      if (std::none_of(seen.begin(), seen.end(), [&](const auto& s) { return s.first == path; })) {
        seen.emplace_back(path, stamp);
      }
      HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) continue;
      ++held;
      Sleep(150);
      CloseHandle(h);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  static DWORD WINAPI Run(LPVOID self) {
    auto* s = static_cast<Scanner*>(self);
    while (!s->stop) {
      s->Walk(s->root);
      Sleep(2);
    }
    return 0;
  }
};

int ScannerScenario(const std::string& patch, const std::string& target) {
  Scanner scanner;
  scanner.root = target;
  scanner.Walk(target);  // what is there before the patch is not new
  scanner.held = 0;
  HANDLE thread = CreateThread(nullptr, 0, Scanner::Run, &scanner, 0, nullptr);
  Applier app(patch, {target});
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  MessageId ended = 0;
  const auto lines = WaitForRunEnd(w, {ztx::msg::kSuccess, ztx::msg::kBadStructure, ztx::msg::kCannotReachFile}, &ended);
  scanner.stop = true;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  Print(lines);
  std::printf("files the scanner held: %d\n", scanner.held);
  if (ended != ztx::msg::kSuccess) Fail("the apply did not get past the scanner");
  if (scanner.held == 0) Fail("the scanner held nothing");
  Press(w.exit);
  ExpectExit(app, 0);
  return 0;
}

// The exit status is the result of the last run.
int ExitStatus(const std::string& patch, const std::string& target, MessageId id, DWORD code) {
  Applier app(patch, {target});
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  Print(WaitForRunEnd(w, id));
  Press(w.exit);
  ExpectExit(app, code);
  return 0;
}

// Every top-level window of the process, shown or not.
int WindowsOf(DWORD pid) {
  struct Count {
    DWORD pid;
    int windows;
  } count{pid, 0};
  EnumWindows(
      [](HWND hwnd, LPARAM lparam) -> BOOL {
        auto* c = reinterpret_cast<Count*>(lparam);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == c->pid) ++c->windows;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.windows;
}

// Runs the applier to its end, looking for its windows all the while.
DWORD RunUnseen(const std::wstring& patch, const std::vector<std::wstring>& args) {
  Applier app(patch, args);
  int seen = 0;
  do {
    seen += WindowsOf(app.pid());
  } while (app.StillRunning(5));
  const DWORD code = app.WaitForExit();
  if (seen > 0) Fail("the quiet run showed a window");
  return code;
}

DWORD RunUnseen(const std::string& patch, const std::vector<std::string>& args) {
  std::vector<std::wstring> wide;
  for (const std::string& a : args) wide.push_back(Wide(a));
  return RunUnseen(Wide(patch), wide);
}

// The arguments as given, whatever the code page can spell.
int Quiet(const std::wstring& patch, const std::vector<std::wstring>& args) {
  std::printf("exit %lu\n", static_cast<unsigned long>(RunUnseen(patch, args)));
  return 0;
}

int Timed(const std::string& patch, const std::vector<std::string>& args) {
  const DWORD start = GetTickCount();
  Applier app(patch, args);
  DWORD code = 0;
  if (std::find(args.begin(), args.end(), "/quiet") != args.end()) {
    code = app.WaitForExit();
  } else {
    const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
    for (int i = 0; i < 30000 && !(IsWindowEnabled(w.exit) && !IsWindowVisible(w.apply)); ++i) Sleep(20);
    const DWORD ran = GetTickCount() - start;
    Press(w.exit);
    code = app.WaitForExit();
    std::printf("%lu ms\n", static_cast<unsigned long>(ran));
    return code == 0 ? 0 : 1;
  }
  std::printf("%lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
  return code == 0 ? 0 : 1;
}

int QuietInUse(const std::string& patch, const std::string& target, const std::string& file) {
  HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) Fail("cannot hold " + file);
  const DWORD code = RunUnseen(patch, {"/quiet", target});
  CloseHandle(held);
  if (code != static_cast<DWORD>(ztx::msg::kRestartDeclined)) Fail("exit code " + std::to_string(code) + ", not 10");
  char full[MAX_PATH] = {};
  GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
  // Both moves name the file: the old one into the backup folder, the new
  // one into its place.
  const std::string pending = ztx::testing::PendingRenames();
  size_t named = 0;
  for (size_t at = pending.find(full); at != std::string::npos; at = pending.find(full, at + 1)) ++named;
  if (named < 2) Fail(std::string("Windows does not hold the moves of ") + full);
  return 0;
}

// The window's run with /log: the file holds the lines the list box shows.
int Log(const std::string& patch, const std::string& target, const std::string& log) {
  Applier app(patch, {"/log", log, target});
  const Window w = Controls(WaitFor(app.pid(), "Orvale GUI"));
  WaitForRunEnd(w, ztx::msg::kSuccess);
  const std::vector<std::wstring> shown = WideLogLines(w.list);
  Press(w.exit);
  ExpectExit(app, 0);
  HANDLE file = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("no log file");
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0) Fail("the log has no byte-order mark");
  std::string expected = "\xEF\xBB\xBF";
  for (const std::wstring& line : shown) expected += Utf8(line) + "\r\n";
  if (bytes != expected) {
    std::printf("log file:\n%s\nwindow:\n%s\n", bytes.c_str(), expected.c_str());
    Fail("the log file is not what the window shows");
  }
  std::printf("%s", bytes.c_str() + 3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "success") return Success(a[1], a[2]);
  if (a.size() == 4 && a[0] == "retry") return Retry(a[1], a[2], a[3]);
  if (a.size() == 4 && a[0] == "in-use") return InUse(a[1], a[2], a[3]);
  if (a.size() >= 3 && a[0] == "cancel") return Cancel(a[1], std::vector<std::string>(a.begin() + 2, a.end()));
  if (a.size() == 4 && a[0] == "twice") return Twice(a[1], a[2], a[3]);
  if (a.size() == 3 && a[0] == "unspellable") {
    const std::vector<std::wstring> wide = WideArguments();
    return Unspellable(wide[1], wide[2]);
  }
  if (a.size() == 4 && a[0] == "held") return Held(a[1], a[2], a[3], false);
  if (a.size() == 4 && a[0] == "held-check") return Held(a[1], a[2], a[3], true);
  if (a.size() == 3 && a[0] == "scanner") return ScannerScenario(a[1], a[2]);
  if (a.size() == 5 && a[0] == "exit") {
    return ExitStatus(a[1], a[2], std::stoi(a[3]), static_cast<DWORD>(std::stoul(a[4])));
  }
  if (a.size() >= 2 && a[0] == "quiet") {
    const std::vector<std::wstring> wide = WideArguments();
    return Quiet(wide[1], std::vector<std::wstring>(wide.begin() + 2, wide.end()));
  }
  if (a.size() == 4 && a[0] == "quiet-in-use") return QuietInUse(a[1], a[2], a[3]);
  if (a.size() >= 2 && a[0] == "timed") return Timed(a[1], std::vector<std::string>(a.begin() + 2, a.end()));
  if (a.size() == 4 && a[0] == "log") return Log(a[1], a[2], a[3]);
  if (a.size() >= 3 && a[0] == "box") {
    return Box(a[1], static_cast<DWORD>(std::stoul(a[2])), std::vector<std::string>(a.begin() + 3, a.end()));
  }
  std::printf("usage: window_driver SCENARIO PATCH ... (the scenarios: see window_driver.cpp)\n");
  return 2;
}
