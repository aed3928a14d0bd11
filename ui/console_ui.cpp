/*
 * Prints each finished log line as UTF-8, and answers the restart question with the preset answer,
 * printing caption, text and answer.
 */
#include "ui/console_ui.h"

#include "platform/text_codec.h"

namespace ztx {

void ConsoleLogView::WriteLine(const std::string& line) {
  std::fprintf(out_, "%s\n", Big5ToUtf8(line).c_str());
  std::fflush(out_);
}

void ConsoleUi::LogPutChar(char b) {
  // The pending number goes out before the first character that is not a carriage return, so it
  // follows the message's leading line breaks.
  if (!label_.empty() && b != '\r') {
    for (char c : label_) log_.PutChar(c);
    label_.clear();
  }
  log_.PutChar(b);
}

bool ConsoleUi::AskYesNo(const std::string& text, const std::string& caption) {
  Finish();
  std::string shown = text;
  for (char& c : shown) {
    if (c == '\r') c = '\n';
  }
  std::fprintf(out_, "[%s]%s\n-> %s\n", Big5ToUtf8(caption).c_str(), Big5ToUtf8(shown).c_str(),
               restart_answer_ ? "yes" : "no");
  return restart_answer_;
}

}  // namespace ztx
