// ztx apply and ztx check: the applier's engine, for real or as a dry run, on
// the system's own backend (on Linux the POSIX stand-in, which finds names as
// Windows does), with the Windows folders and registry values the command line
// gives standing in for the system's.
#include <cstdio>
#include <string>

#include "commit/apply_driver.h"
#include "commit/dry_run.h"
#include "core/container.h"
#include "core/session.h"
#include "maker/command_checks.h"
#include "platform/interrupt_cleanup.h"
#include "platform/stand_in_os.h"
#include "tools/commands.h"
#include "tools/console_text.h"
#include "tools/patch_file_problem.h"
#include "tools/patch_json.h"
#include "tools/tool_checks.h"
#include "ui/console_ui.h"

namespace ztx {
namespace {

using State = RecordForecast::State;
using Action = RecordForecast::Action;

// Names are found as Windows finds them, so that a try on Linux goes as the
// apply on the user's machine will.
std::unique_ptr<Os> Backend() { return MakeNativeOs(NativeOsSettings{.windows_names = true}); }

// Shared by Apply and Check before the patch is opened. It checks the target and the temporary
// folder, feeds the --windows-dir, --system-dir and --registry values into `os`, and then gives
// the session both paths through EnginePath.
void Prepare(const ApplyArgs& args, StandInOs& os, Session& session) {
  CheckApplyTarget(args.target);
  CheckTemporaryFolder(TemporaryFolder());
  ApplySystemOptions(args.system, os);
  session.names.program_path = EnginePath(args.patch);
  session.requested_target = EnginePath(args.target);
}

// A message text converted for the console and joined into one line, for the check's verdict.
std::string Text(MessageId r, const MessageNames& names) { return OneLine(ForConsole(MessageText(r, names))); }

std::string Counts(const ApplyCounts& c) {
  return std::to_string(c.updated) + " updated, " + std::to_string(c.added) + " added, " +
         std::to_string(c.removed) + " removed, " + std::to_string(c.backed_up) + " backed up";
}

// The last entry of f.known is the new version, and the earlier ones are numbered from 1. With
// three entries the text reads "... (version 1), ... (version 2), ... (new)".
std::string Known(const RecordForecast& f) {
  std::string out;
  for (size_t i = 0; i < f.known.size(); ++i) {
    const bool last = i + 1 == f.known.size();
    out += (i ? ", " : "") + std::to_string(f.known[i].size) + " bytes CRC " + CrcText(f.known[i].crc) +
           (last ? " (new)" : " (version " + std::to_string(i + 1) + ")");
  }
  return out;
}

std::string FileState(const RecordForecast& f) {
  // The old versions are all entries but the last, and f.version counts from 0. So version 0 with
  // three known entries prints "version 1 of 2", and the source name is added only when it differs
  // from the name.
  const std::string of = " of " + std::to_string(f.known.size() - 1);
  const std::string from = f.source_name != f.name ? " (" + ForConsole(f.source_name) + ")" : "";
  switch (f.state) {
    case State::kAlreadyNew: return "already new";
    case State::kVersion: return "version " + std::to_string(f.version + 1) + of + from;
    case State::kBackupCopy:
      return "version " + std::to_string(f.version + 1) + of + from + ", its copy in the backup folder";
    case State::kUnknownVersion:
      // An unknown version that could not be read is reported the same way as kUnreadable.
      if (!f.readable) return "there, but it cannot be read";
      return "unknown version: size " + std::to_string(f.size) + ", CRC " + CrcText(f.crc) + "; expected one of " +
             Known(f);
    // Only plain file records list the versions they expected; other kinds just say missing.
    case State::kMissing: return f.kind == RecordKind::kFile ? "missing; expected one of " + Known(f) : "missing";
    case State::kPresent: return f.kind == RecordKind::kStoredFile ? "there, not the new version" : "there";
    case State::kAbsent: return "not there";
    case State::kInUse: return "in use: another program holds it, so its version cannot be told";
    case State::kUnreadable: return "there, but it cannot be read";
    // Registry records never reach here, because PrintForecast hands them to PrintRegistry; any
    // state not returning above gives an empty text.
    case State::kRegistry: break;
  }
  return "";
}

std::string ActionText(const RecordForecast& f) {
  switch (f.action) {
    case Action::kNothing: return "nothing to do";
    case Action::kReplace: return "replace it, the old file into the backup folder";
    case Action::kAdd: return "add it";
    case Action::kRemove: return "remove it into the backup folder";
    case Action::kSkipOptional: return "leave it out (optional)";
    case Action::kSetValues: return "set the values";
    // A failing record shows its own message number, which can differ from the forecast's overall
    // result.
    case Action::kFail: return "fails: message " + std::to_string(f.result);
  }
  return "";
}

void PrintRegistry(const RegistryBlockContents& b) {
  std::printf("  registry: install path %s:%s", RegistryKeyText(b.check_root, b.check_sub_key).c_str(),
              ForConsole(b.check_value).c_str());
  // When the install path value is missing or empty, none of the block's operations are printed.
  if (b.check_result != msg::kOk) {
    std::printf(" missing or empty (message %d)\n", b.check_result);
    return;
  }
  std::printf(" = %s\n", ForConsole(b.install_path).c_str());
  for (const RegistryOperation& op : b.operations) {
    const std::string key = RegistryKeyText(op.root, op.sub_key);
    if (op.open) {
      // A nonzero op.result marks the open or set that would fail; both texts name message 41.
      std::printf("    open %s%s\n", key.c_str(), op.result ? ": no such key (message 41)" : "");
    } else {
      std::printf("    set %s:%s = %s (%s)%s\n", key.c_str(), ForConsole(op.name).c_str(),
                  RegistryDataText(op.type, op.data).c_str(), RegistryTypeName(op.type).c_str(),
                  op.result ? ": no key opened for it (message 41)" : "");
    }
  }
}

void PrintForecast(const Forecast& f, const std::string& message) {
  // Records are printed under their location by comparing their group with the location index, so
  // each record appears under its own location.
  for (size_t g = 0; g < f.locations.size(); ++g) {
    std::printf("location %zu: %s (backup folder %s)\n", g + 1, ForConsole(f.locations[g].folder).c_str(),
                ForConsole(f.locations[g].backup_folder).c_str());
    for (const RecordForecast& r : f.records) {
      if (r.group != static_cast<int>(g)) continue;
      if (r.kind == RecordKind::kRegistry) {
        PrintRegistry(r.registry);
        continue;
      }
      const char* what = r.kind == RecordKind::kRemoveFile ? " (removed by the patch)" : "";
      std::printf("  %s%s: %s -> %s\n", ForConsole(r.name).c_str(), what, FileState(r).c_str(),
                  ActionText(r).c_str());
      if (!r.reason.empty()) std::printf("    %s\n", OneLine(ForConsole(r.reason)).c_str());
    }
  }
  // Only the first record whose result matches the overall result gets its reason printed, since
  // that record gives the verdict.
  if (f.result != msg::kOk) {
    std::printf("would not apply: message %d: %s\n", f.result, message.c_str());
    for (const RecordForecast& r : f.records) {
      if (r.result != f.result) continue;
      if (!r.reason.empty()) std::printf("%s\n", OneLine(ForConsole(r.reason)).c_str());
      break;
    }
  } else if (f.counts == ApplyCounts{}) {
    std::printf("would apply: nothing to change\n");
  } else {
    std::printf("would apply: %s\n", Counts(f.counts).c_str());
  }
}

// The names a message shows: the file and folder of the first record that fails.
MessageNames NamesOfFailure(const Forecast& f, MessageNames names) {
  // When no record carries the forecast's result, the names come back unchanged. r.group must be a
  // valid index into f.locations.
  for (const RecordForecast& r : f.records) {
    if (r.result != f.result) continue;
    names.current_file_name = r.name;
    names.current_target_folder = f.locations[r.group].folder;
    break;
  }
  return names;
}

}  // namespace

int Apply(const ApplyArgs& args) {
  const std::unique_ptr<Os> backend = Backend();
  // `os` wraps the backend and is declared after it, so it is destroyed first; `session` likewise
  // uses `os` and `ui`.
  StandInOs os(*backend);
  ConsoleUi ui(stdout, args.restart);
  Session session(os, ui);
  Prepare(args, os, session);
  // On a failed open the reason goes to stderr and the message number becomes the exit status, as
  // it does for the apply itself.
  if (const MessageId r = OpenPatchContainer(session, Unpacking::kBesideThePasses)) {
    std::fprintf(stderr, "ztx: %s: %s\n", args.patch.c_str(), PatchOpenFailure(args.patch, r, session.names).c_str());
    return r;
  }
  // From here until Apply returns, an interrupt sets the console's cancel request, which the apply
  // then obeys.
  CancelledOnInterrupt cancel(ui.cancel_request());
  const MessageId r = ApplyPatch(session);
  // The success message is logged before Finish so that it reaches the output with the rest.
  if (r == msg::kOk) LogMessage(msg::kSuccess, session.names, ui);
  ui.Finish();
  // The summary is printed for these three results only; CountApplied is given `r` and also
  // reports how many replacements wait for the next start of Windows.
  if (r == msg::kOk || r == msg::kFileInUse || r == msg::kRestartDeclined) {
    const ApplyCounts counts = CountApplied(session, r);
    std::printf("summary: %s, %d deferred to the next start of Windows\n", Counts(counts).c_str(), counts.deferred);
  }
  return r;
}

int Check(const ApplyArgs& args) {
  const std::unique_ptr<Os> backend = Backend();
  StandInOs os(*backend);
  // No window and no progress: the check's output is only the forecast printed below or its JSON.
  UiHooks no_window;
  Session session(os, no_window);
  Prepare(args, os, session);
  Forecast forecast;
  // The open result is kept in the forecast so that an unreadable patch is reported through the
  // same printing and exit status as a failed forecast.
  forecast.result = OpenPatchContainer(session);
  const std::string problem = PatchFileProblem(args.patch, forecast.result);
  if (forecast.result == msg::kOk) forecast = ForecastApply(session);
  // Empty when the forecast result is 0, that is kOk; otherwise it names the failing record's file
  // and folder.
  std::string message = forecast.result ? Text(forecast.result, NamesOfFailure(forecast, session.names)) : "";
  if (!problem.empty()) message += " (" + problem + ")";
  if (args.json) {
    std::printf("%s\n", CheckJson(args.patch, forecast, message).dump(2).c_str());
  } else {
    PrintForecast(forecast, message);
  }
  return forecast.result;
}

}  // namespace ztx
