/*
 * Builds the reason line for a failed apply and keeps it in the session. TemplateOf picks the
 * text, ReasonLine fills in the path and appends the system's words, and NoteReason stores only
 * the first line noted. NoteFailure maps the system's failure kind to a reason.
 */
#include "core/failure_reason.h"

#include "platform/big5.h"

namespace ztx {
namespace {

// kOther, and any value not listed, falls through to the general failure text.
std::string TemplateOf(Reason reason) {
  switch (reason) {
    case Reason::kInUse: return text::FileInUseReason();
    case Reason::kCannotRead: return text::CannotReadReason();
    case Reason::kNoWriteRight: return text::NoWriteRightReason();
    case Reason::kPathTooLong: return text::PathTooLongReason();
    case Reason::kFileInTheWay: return text::FileInTheWayReason();
    case Reason::kOther: break;
  }
  return text::OtherFailureReason();
}

}  // namespace

std::string ReasonLine(Reason reason, const std::string& path, const std::string& system_words) {
  MessageNames names;
  names.current_file_name = path;
  std::string line = ExpandMessage(TemplateOf(reason), names);
  // The lines that end in a line break take no words of the system.
  if (!line.empty() && line.back() == '\r') return line;
  // The system's words follow the expanded line, which then ends with '\r'.
  return line + system_words + '\r';
}

void NoteReason(Session& s, Reason reason, const std::string& path, const Failure& failure) {
  // The first reason noted stays; later failures leave it unchanged.
  if (!s.failure_reason.empty()) return;
  s.failure_reason = ReasonLine(reason, path, s.files.os().FailureText(failure));
}

void NoteFailure(Session& s, const std::string& path, const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::kInUse: NoteReason(s, Reason::kInUse, path, failure); break;
    // Access denied names the folder that holds the file, since the line is about the right to
    // write there.
    case FailureKind::kAccessDenied: NoteReason(s, Reason::kNoWriteRight, FolderOf(path), failure); break;
    case FailureKind::kPathTooLong: NoteReason(s, Reason::kPathTooLong, path, failure); break;
    case FailureKind::kOther: NoteReason(s, Reason::kOther, path, failure); break;
    // These kinds note nothing, so failure_reason is left as it was.
    case FailureKind::kNone:
    case FailureKind::kNotFound:
    case FailureKind::kDiskFull:
    case FailureKind::kExists:
      break;
  }
}

std::string FolderOf(const std::string& path) {
  PathScanner scanner;
  size_t last = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (scanner.IsSeparator(path[i])) last = i;
  }
  // "a\b" gives "a", a bare name gives ".", and "\x" gives "" since the separator is at 0.
  return last == std::string::npos ? std::string(".") : path.substr(0, last);
}

}  // namespace ztx
