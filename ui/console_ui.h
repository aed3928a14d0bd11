// The user interface without a window: the output log printed to a stream as
// UTF-8 lines, each message with its number, and the restart question
// answered in advance. Used by `ztx apply`
// and by tests that run a whole apply.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "core/messages.h"
#include "core/ui_hooks.h"
#include "ui/output_log.h"

namespace ztx {

// Prints each log line once it is final, in UTF-8.
class ConsoleLogView : public FinalLineView {
 public:
  explicit ConsoleLogView(std::FILE* out) : out_(out) {}
  ~ConsoleLogView() override { Finish(); }

 private:
  void WriteLine(const std::string& line) override;
  std::FILE* out_;
};

class ConsoleUi : public UiHooks {
 public:
  ConsoleUi(std::FILE* out, bool restart_answer)
      : view_(out), log_(view_, [] {}), out_(out), restart_answer_(restart_answer) {}
  // Each message of the table carries its number ("message 33: "), after the
  // line breaks it starts with, so that an author can look it up.
  void MessageStarts(int id) override { label_ = MessageNumberLabel(id); }
  void LogPutChar(char b) override;
  void LogFlushWord() override {
    label_.clear();
    log_.FlushWord();
  }
  // The user's cancel (Ctrl-C, for `ztx apply`): the passes that stop at
  // errors end at the start of their next record group with 13, and the apply
  // rolls back and cleans up.
  bool CancelRequested() override { return cancel_request_; }
  std::atomic<bool>& cancel_request() { return cancel_request_; }
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void Finish() { view_.Finish(); }

 private:
  ConsoleLogView view_;
  OutputLog log_;
  std::FILE* out_;
  std::string label_;  // still to go in front of the message's first character
  bool restart_answer_;
  std::atomic<bool> cancel_request_{false};
};

}  // namespace ztx
