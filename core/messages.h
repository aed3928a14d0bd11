// The message table: every text the applier shows, in Big5, by number. The number
// of a message is also the error code of every operation that can fail (0 is
// success), and the texts carry placeholders filled from the program's state:
//   %n  a line break (one carriage return, 0x0D)
//   %p  the program's own path
//   %m  the file name of the record being worked on
//   %s  the target folder of the record group being worked on
#pragma once

#include <string>

#include "core/ui_hooks.h"

namespace ztx {

using MessageId = int;

// The ids the code refers to by name. Their texts are in core/messages.txt.
namespace msg {
constexpr MessageId kOk = 0;
constexpr MessageId kPatchDamaged = 1;           // patch data cannot be read
// The target folder as the user gave it cannot be used: its name holds what
// the code page cannot spell.
constexpr MessageId kTargetUnusable = 5;
constexpr MessageId kFileInUse = 7;              // old file cannot go to the backup folder
// A file the commit must move or delete cannot be reached: an older backup copy
// that cannot be deleted, a name the system cannot tell about, replacements
// that nothing will carry out at the next start.
constexpr MessageId kCannotReachFile = 8;
constexpr MessageId kRestartQuestion = 9;
constexpr MessageId kRestartDeclined = 10;       // same text as 9
constexpr MessageId kStagingFolderFailed = 11;
constexpr MessageId kCrcMismatch = 12;
constexpr MessageId kCancelled = 13;
constexpr MessageId kNoPatchInside = 14;         // text blocks of the script unreadable
constexpr MessageId kCannotOpenProgram = 15;
constexpr MessageId kNotAPatch = 16;             // trailer or header unreadable
constexpr MessageId kCannotUpdate = 17;          // a failed apply whose rollback could not put all back
constexpr MessageId kWorkingOnFile = 20;
constexpr MessageId kSuccess = 24;
constexpr MessageId kUsage = 28;
constexpr MessageId kBadArgument = 29;          // %s: the argument not understood
constexpr MessageId kChecking = 30;
constexpr MessageId kNoMatchingSource = 31;
constexpr MessageId kOptionalFileWarning = 32;
constexpr MessageId kRequiredFileError = 33;
constexpr MessageId kAlreadyUpdated = 34;
constexpr MessageId kDone = 36;
constexpr MessageId kBadStructure = 37;
constexpr MessageId kDiskFull = 38;
constexpr MessageId kScratchFull = 39;
constexpr MessageId kInstallPathMissing = 40;
constexpr MessageId kRegistryFailed = 41;
}  // namespace msg

// One past the highest id of the table.
constexpr int kMessageIdLimit = 42;

// The state that placeholders read, at the moment a message is expanded.
struct MessageNames {
  std::string program_path;           // %p
  std::string current_file_name;      // %m
  std::string current_target_folder;  // %s
};

// The raw Big5 template of a message; empty for an id without a text.
std::string MessageTemplate(MessageId id);
// The caption of the restart question.
std::string RestartCaption();
// The caption of the usage box.
std::string UsageCaption();

// The other fixed texts of the window, in Big5.
namespace text {
std::string AuthorLabel();
std::string TargetLabel();
std::string LogLabel();
std::string ApplyButton();
std::string BrowseButton();
std::string ExitButtonIdle();
std::string ClassFailed();
std::string ErrorCaption();
std::string ConfirmCancel();
std::string ConfirmCaption();
std::string ChooserTitle();
std::string BrowserFallbackBefore();
std::string BrowserFallbackAfter();
// The line of a rollback that could not put everything back; %m stands for
// the backup folder that keeps the old files.
std::string RollbackFailed();
// Lines of ours that follow a message of the table where its text alone would
// mislead. %s or %m names the folder or the file; the system's own words
// follow the ones that say so.
std::string AnotherApply();          // %s: the folder another apply works in
std::string WaitingFiles();          // then the files, one a line
std::string WaitingForRestart();     // %s: the folder whose earlier update waits
std::string FileInUseReason();       // %m, then the system's words
std::string CannotReadReason();      // %m, then the system's words
std::string NoWriteRightReason();    // %m: the folder; then the system's words
std::string PathTooLongReason();     // %m
std::string FileInTheWayReason();    // %m: the file where a folder must go
std::string OtherFailureReason();    // %m, then the system's words
std::string UnspellablePath();       // %s: the folder as the user gave it
std::string WindowCaption();
std::string CreditText();
std::string FontFace();
// The switches of unattended runs, named in the usage box after message 28;
// a log file that cannot be written (%s: the file).
std::string UsageSwitches();
std::string LogUnwritable();
// The lines of a check: "%m" names the record's file, then what is there,
// then (from a comma on, ending the line) what the apply would do.
std::string CheckRecord();
std::string CheckAlreadyNew();
std::string CheckVersion();
std::string CheckBackupCopy();
std::string CheckUnknown();
std::string CheckInUse();
std::string CheckUnreadable();
std::string CheckMissing();
std::string CheckPresent();
std::string CheckAbsent();
std::string CheckRegistry();
std::string CheckNothing();
std::string CheckReplace();
std::string CheckAdd();
std::string CheckRemove();
std::string CheckSkip();
std::string CheckSet();
std::string CheckFail();
std::string CheckWouldApply();
std::string CheckWouldFail();
}  // namespace text

// What a console log puts in front of a message so that an author can look it
// up: "message 33: ". Progress lines (working on a file, done, already new...)
// get nothing.
std::string MessageNumberLabel(MessageId id);

// Fills in the placeholders of a template. Inserted values are never expanded
// again, and "." or ".\" reads as the words for the current folder.
std::string ExpandMessage(const std::string& templ, const MessageNames& names);
std::string MessageText(MessageId id, const MessageNames& names);
// Feeds the text of a message to the output log, byte by byte, then ends it.
void LogMessage(MessageId id, const MessageNames& names, UiHooks& ui);
// The same for a text put together already.
void LogText(const std::string& text, UiHooks& ui);

}  // namespace ztx
