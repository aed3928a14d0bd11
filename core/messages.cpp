/*
 * Turns message ids into display text and feeds it to the log. MessageTemplate looks an id up in
 * the included table, ExpandMessage fills its placeholders from MessageNames, and MessageText
 * joins the two. LogMessage tells the UI hooks which id starts before it passes the expanded bytes
 * on through LogText. The functions in the text namespace each return one fixed string from the
 * same included constants.
 */
#include "core/messages.h"

#include "core/text.h"

namespace ztx {
namespace {

#include "core/message_table.inc"

// How a placeholder value is shown: the current folder gets words instead of
// "." or ".\", and a leading ".\" is dropped from a relative path.
std::string ShownValue(const std::string& value) {
  // A bare ".\" is caught here, so the next line only ever strips the prefix from a longer path.
  if (value == "." || value == ".\\") return kCurrentFolderText;
  // For example ".\sub\a.dll" shows as "sub\a.dll", while "..\a.dll" is left alone because its
  // first two bytes are "..".
  if (value.size() > 2 && value.compare(0, 2, ".\\") == 0) return value.substr(2);
  return value;
}

}  // namespace

std::string MessageTemplate(MessageId id) {
  // A negative id, an id of 42 or more, and a table slot with no text all give an empty template,
  // which MessageText then expands to an empty string.
  if (id < 0 || id >= kMessageIdLimit || kMessageTable[id] == nullptr) return {};
  return kMessageTable[id];
}

std::string RestartCaption() { return kRestartCaptionText; }

std::string UsageCaption() { return kUsageCaptionText; }

namespace text {
// Each accessor builds a new std::string from its table constant, so a caller may change the
// result freely.
std::string AuthorLabel() { return kAuthorLabelText; }
std::string TargetLabel() { return kTargetLabelText; }
std::string LogLabel() { return kLogLabelText; }
std::string ApplyButton() { return kApplyButtonText; }
std::string BrowseButton() { return kBrowseButtonText; }
std::string ExitButtonIdle() { return kExitButtonIdleText; }
std::string ClassFailed() { return kClassFailedText; }
std::string ErrorCaption() { return kErrorCaptionText; }
std::string ConfirmCancel() { return kConfirmCancelText; }
std::string ConfirmCaption() { return kConfirmCaptionText; }
std::string ChooserTitle() { return kChooserTitleText; }
std::string BrowserFallbackBefore() { return kBrowserFallbackBeforeText; }
std::string BrowserFallbackAfter() { return kBrowserFallbackAfterText; }
std::string RollbackFailed() { return kRollbackFailedText; }
std::string AnotherApply() { return kAnotherApplyText; }
std::string WaitingFiles() { return kWaitingFilesText; }
std::string WaitingForRestart() { return kWaitingForRestartText; }
std::string FileInUseReason() { return kFileInUseReasonText; }
std::string CannotReadReason() { return kCannotReadReasonText; }
std::string NoWriteRightReason() { return kNoWriteRightReasonText; }
std::string PathTooLongReason() { return kPathTooLongReasonText; }
std::string FileInTheWayReason() { return kFileInTheWayReasonText; }
std::string OtherFailureReason() { return kOtherFailureReasonText; }
std::string UnspellablePath() { return kUnspellablePathText; }
std::string WindowCaption() { return kWindowCaptionText; }
std::string CreditText() { return kCreditTextText; }
std::string FontFace() { return kFontFaceText; }
std::string UsageSwitches() { return kUsageSwitchesText; }
std::string LogUnwritable() { return kLogUnwritableText; }
std::string CheckRecord() { return kCheckRecordText; }
std::string CheckAlreadyNew() { return kCheckAlreadyNewText; }
std::string CheckVersion() { return kCheckVersionText; }
std::string CheckBackupCopy() { return kCheckBackupCopyText; }
std::string CheckUnknown() { return kCheckUnknownText; }
std::string CheckInUse() { return kCheckInUseText; }
std::string CheckUnreadable() { return kCheckUnreadableText; }
std::string CheckMissing() { return kCheckMissingText; }
std::string CheckPresent() { return kCheckPresentText; }
std::string CheckAbsent() { return kCheckAbsentText; }
std::string CheckRegistry() { return kCheckRegistryText; }
std::string CheckNothing() { return kCheckNothingText; }
std::string CheckReplace() { return kCheckReplaceText; }
std::string CheckAdd() { return kCheckAddText; }
std::string CheckRemove() { return kCheckRemoveText; }
std::string CheckSkip() { return kCheckSkipText; }
std::string CheckSet() { return kCheckSetText; }
std::string CheckFail() { return kCheckFailText; }
std::string CheckWouldApply() { return kCheckWouldApplyText; }
std::string CheckWouldFail() { return kCheckWouldFailText; }
}  // namespace text

std::string ExpandMessage(const std::string& templ, const MessageNames& names) {
  std::string out;
  // Byte by byte is exact for Big5: '%' never occurs inside a double-byte
  // character, so the byte after it always starts a character of its own.
  for (size_t i = 0; i < templ.size(); ++i) {
    // A '%' that is the last byte of the template has no letter to read and is copied as it is.
    if (templ[i] != '%' || i + 1 == templ.size()) {
      out += templ[i];
      continue;
    }
    // An inserted value is appended to the output and never scanned, so a '%' inside a path stays
    // literal.
    switch (templ[i + 1]) {
      case 'n': out += '\r'; break;
      case 'p': out += ShownValue(names.program_path); break;
      case 'm': out += ShownValue(names.current_file_name); break;
      case 's': out += ShownValue(names.current_target_folder); break;
      default:
        // Nothing escapes a '%'. With "%%p", the first '%' is copied here and the second starts
        // "%p", so the output is "%" followed by the program path.
        out += '%';  // the next byte is then read as ordinary text
        continue;
    }
    // This skips the placeholder letter, which the switch has already used.
    ++i;
  }
  return out;
}

std::string MessageText(MessageId id, const MessageNames& names) {
  return ExpandMessage(MessageTemplate(id), names);
}

std::string MessageNumberLabel(MessageId id) {
  // These ids print without a label, and every other id gets one. For example, id 33 gives
  // "message 33: ".
  switch (id) {
    case 18: case 19: case 20: case 21: case 22: case 23: case msg::kSuccess: case 25: case 26:
    case msg::kChecking: case msg::kNoMatchingSource: case msg::kAlreadyUpdated: case 35: case msg::kDone:
      return "";
    default:
      return "message " + DecimalText(id) + ": ";
  }
}

void LogMessage(MessageId id, const MessageNames& names, UiHooks& ui) {
  // The hooks learn the id before the first byte arrives, so they can act on the message as a
  // whole.
  ui.MessageStarts(id);
  LogText(MessageText(id, names), ui);
}

void LogText(const std::string& text, UiHooks& ui) {
  for (char c : text) ui.LogPutChar(c);
  // The flush runs even when the text is empty.
  ui.LogFlushWord();
}

}  // namespace ztx
