/*
 * Runs an apply or a check and writes the outcome to the log. ApplyAndReport logs the success
 * message after ApplyPatch succeeds. CheckAndReport reads the rest of the script, asks the dry run
 * for a forecast, and logs one line per record with its state and planned action. On failure it
 * then logs the failure message and its reason, and finally whether the apply would succeed.
 */
#include "ui/applier_run.h"

#include <algorithm>

#include "commit/apply_driver.h"
#include "commit/dry_run.h"
#include "core/container.h"
#include "core/text.h"

namespace ztx {
namespace {

using State = RecordForecast::State;
using Action = RecordForecast::Action;

std::string StateText(const RecordForecast& f) {
  switch (f.state) {
    case State::kAlreadyNew: return text::CheckAlreadyNew();
    // The stored version is shown one higher: a version of 2 is printed as 3.
    case State::kVersion: return text::CheckVersion() + DecimalText(f.version + 1);
    case State::kBackupCopy: return text::CheckBackupCopy() + DecimalText(f.version + 1);
    case State::kUnknownVersion: return text::CheckUnknown();
    case State::kMissing: return text::CheckMissing();
    case State::kPresent: return text::CheckPresent();
    case State::kAbsent: return text::CheckAbsent();
    case State::kRegistry: return text::CheckRegistry();
    case State::kInUse: return text::CheckInUse();
    case State::kUnreadable: return text::CheckUnreadable();
  }
  return {};
}

std::string ActionText(Action action) {
  switch (action) {
    case Action::kNothing: return text::CheckNothing();
    case Action::kReplace: return text::CheckReplace();
    case Action::kAdd: return text::CheckAdd();
    case Action::kRemove: return text::CheckRemove();
    case Action::kSkipOptional: return text::CheckSkip();
    case Action::kSetValues: return text::CheckSet();
    case Action::kFail: return text::CheckFail();
  }
  return {};
}

}  // namespace

MessageId ApplyAndReport(Session& s) {
  const MessageId r = ApplyPatch(s);
  if (r == msg::kOk) LogMessage(msg::kSuccess, s.names, s.ui);
  return r;
}

MessageId CheckAndReport(Session& s) {
  LogMessage(msg::kChecking, s.names, s.ui);
  // The dry run reads the records ahead of any pass: the whole script first.
  MessageId r = FinishPatchScript(s);
  Forecast forecast;
  // If the script cannot be read to its end, no forecast is made and records stays empty, so the
  // loop below logs nothing.
  if (r == msg::kOk) {
    forecast = ForecastApply(s);
    r = forecast.result;
  }
  for (const RecordForecast& f : forecast.records) {
    // A copy per record, so the record's name never leaks into s.names.
    MessageNames names = s.names;
    names.current_file_name = f.name;
    const std::string line =
        f.kind == RecordKind::kRegistry ? StateText(f) : ExpandMessage(text::CheckRecord(), names) + StateText(f);
    LogText(line + ExpandMessage(ActionText(f.action), names), s.ui);
  }
  if (r != msg::kOk) {
    LogMessage(r, s.names, s.ui);
    // The line that names what stands in the way: the first failing record's,
    // or the location pass's when no record was reached.
    const auto failing = std::find_if(forecast.records.begin(), forecast.records.end(),
                                      [r](const RecordForecast& f) { return f.result == r; });
    // When records exist but none failed with r, the reason is empty and no line is logged.
    const std::string reason = failing != forecast.records.end() ? failing->reason
                               : forecast.records.empty()        ? s.failure_reason
                                                                 : "";
    if (!reason.empty()) LogText(reason, s.ui);
  }
  LogText(ExpandMessage(r == msg::kOk ? text::CheckWouldApply() : text::CheckWouldFail(), s.names), s.ui);
  return r;
}

}  // namespace ztx
