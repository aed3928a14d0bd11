// The applier program: a patch executable is this program with patch data
// appended. It reads its command line, opens its own patch, shows its window and
// applies the patch to the target folder; or, with /quiet, does the same
// without any window and tells the result by its exit status.
#include "platform/win32_names.h"

#include <memory>

#include "core/container.h"
#include "core/session.h"
#include "platform/message_box.h"
#include "platform/os.h"
#include "ui/applier_run.h"
#include "ui/command_line.h"
#include "ui/quiet_ui.h"
#include "ui/win32/log_file.h"
#include "ui/win32/main_window.h"
#include "ui/win32/user_text.h"

namespace {

// Exit statuses beside the results of a run (0 or a message number).
constexpr int kExitUsage = 1;  // the command line, or its log file, cannot be used
constexpr int kExitStartUp = 255;  // no patch to run

// A downloaded patch sits in a folder beside whatever else was downloaded: no
// DLL is ever loaded from the program's own folder or the current one, only
// from the system folder.
void LoadDllsFromTheSystemFolderOnly() {
  SetDllDirectoryA("");
  using SetDefault = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto set_default = reinterpret_cast<SetDefault>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The usage box: message 28 and the switches, after the switch that was not
// understood, if one was.
void ShowUsage(const ztx::CommandLine& command_line, ztx::MessageNames names) {
  std::string text;
  if (!command_line.bad_switch.empty()) {
    names.current_target_folder = command_line.bad_switch;
    text = ztx::MessageText(ztx::msg::kBadArgument, names);
  }
  text += ztx::MessageText(ztx::msg::kUsage, names) + ztx::ExpandMessage(ztx::text::UsageSwitches(), names);
  ztx::ShowMessageBox(text, ztx::UsageCaption());
}

// What the window's first run does, without the window: open the patch, run
// once, and end with the result.
int RunWithoutWindow(ztx::Session& session, const ztx::CommandLine& command_line,
                     const std::string& unspellable_target) {
  const ztx::Unpacking unpacking =
      command_line.check ? ztx::Unpacking::kBeforeReturning : ztx::Unpacking::kBesideThePasses;
  if (const ztx::MessageId opened = ztx::OpenPatchContainer(session, unpacking)) {
    ztx::LogMessage(opened, session.names, session.ui);
    if (!session.failure_reason.empty()) ztx::LogText(session.failure_reason, session.ui);
    return kExitStartUp;
  }
  if (!unspellable_target.empty()) return ztx::RefuseUnspellableTarget(session, unspellable_target);
  return command_line.check ? ztx::CheckAndReport(session) : ztx::ApplyAndReport(session);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  LoadDllsFromTheSystemFolderOnly();
  std::unique_ptr<ztx::Os> os = ztx::MakeNativeOs();
  ztx::MessageNames names;
  // Shown as the system names it, every character whole (the log's escapes).
  names.program_path = ztx::LogEscaped(ztx::OwnProgramPath().data());
  // The line as the user wrote it, in UTF-8, which loses nothing and splits as
  // the ANSI text does (blanks and quotes are the same bytes); the target is
  // then put in the code page, or refused by name when it cannot be.
  const ztx::CommandLine command_line = ztx::ParseCommandLine(ztx::Narrow(GetCommandLineW(), CP_UTF8));
  if (command_line.show_usage || names.program_path.empty()) {
    if (!command_line.quiet) ShowUsage(command_line, names);
    return kExitUsage;
  }
  ztx::LogFile log_file;
  if (command_line.log && !log_file.Open(ztx::Widen(command_line.log_file, CP_UTF8).data())) {
    if (!command_line.quiet) {
      names.current_target_folder = ztx::Narrow(ztx::Widen(command_line.log_file, CP_UTF8).data(), CP_ACP);
      ztx::ShowMessageBox(ztx::ExpandMessage(ztx::text::LogUnwritable(), names), ztx::text::ErrorCaption());
    }
    return kExitUsage;
  }
  std::string target;
  std::string unspellable_target;
  if (!ztx::ToAnsiExactly(ztx::Widen(command_line.requested_target, CP_UTF8).data(), &target)) {
    unspellable_target = command_line.requested_target;
  }
  auto prepare = [&](ztx::Session& session) {
    session.names = names;
    session.patch_is_own_program = true;
    session.requested_target = target;
  };

  if (command_line.quiet) {
    // Nor any box of the system's: a drive without its disk, a crash.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    ztx::NoLogView no_log;
    ztx::QuietUi ui(command_line.log ? static_cast<ztx::LogView&>(log_file) : no_log, command_line.restart);
    ztx::Session session(*os, ui);
    prepare(session);
    return RunWithoutWindow(session, command_line, unspellable_target);
  }
  ztx::MainWindow window(instance);
  if (command_line.check) window.SetCheckOnly();
  if (command_line.log) window.SetLogFile(&log_file);
  if (!unspellable_target.empty()) window.SetUnspellableTarget(unspellable_target);
  ztx::Session session(*os, window);
  prepare(session);
  return window.Run(session);
}
