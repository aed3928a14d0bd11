// The user interface of an unattended run: no window and no question. The
// log goes to a view (a log file, or nowhere), the lines as the window would
// show them; the restart question is answered in advance.
#pragma once

#include "core/ui_hooks.h"
#include "ui/output_log.h"

namespace ztx {

class QuietUi final : public UiHooks {
 public:
  QuietUi(LogView& view, bool restart_answer) : log_(view, [] {}), restart_answer_(restart_answer) {}
  void LogPutChar(char b) override { log_.PutChar(b); }
  void LogFlushWord() override { log_.FlushWord(); }
  bool AskYesNo(const std::string&, const std::string&) override { return restart_answer_; }

 private:
  OutputLog log_;
  bool restart_answer_;
};

// A view that keeps nothing: the log of a quiet run without /log.
class NoLogView final : public LogView {
 public:
  void AddItem(const std::string&) override {}
  void DeleteItem(int) override {}
  void SetTopIndex(int) override {}
  void ResetContent() override {}
};

}  // namespace ztx
