// The output log: the list of lines in the window where a run reports progress
// and errors. Text arrives one byte at a time. A blank ends a word, a carriage
// return ends a line, and words wrap at 78 bytes (Big5 bytes, so a double-byte
// character counts 2). The line still being built is shown as the last item and
// replaced as it grows, so progress within a line is visible word by word.
//
// The model is plain data; the list box is reached only through LogView.
#pragma once

#include <functional>
#include <string>

namespace ztx {

// The four operations on the list that shows the log; how often the list is
// drawn is the view's business.
class LogView {
 public:
  virtual ~LogView() = default;
  virtual void AddItem(const std::string& text) = 0;
  virtual void DeleteItem(int index) = 0;
  virtual void SetTopIndex(int index) = 0;
  virtual void ResetContent() = 0;
};

// A view that hands on each line once it is final: the line being built is
// replaced as it grows, so it goes when the next line starts, when the log
// is cleared for another run, or at Finish. For a log printed or written to a
// file; `WriteLine` gets the bytes the list box would show.
class FinalLineView : public LogView {
 public:
  void AddItem(const std::string& text) override;
  void DeleteItem(int) override { has_last_ = false; }
  void SetTopIndex(int) override {}
  void ResetContent() override { Finish(); }
  // Hands on the last line. Derived classes call it before they go.
  void Finish();

 protected:
  virtual void WriteLine(const std::string& line) = 0;

 private:
  std::string last_;
  bool has_last_ = false;
};

class OutputLog {
 public:
  static constexpr size_t kWrapWidth = 78;

  // `pump` runs after every change of the visible list.
  OutputLog(LogView& view, std::function<void()> pump)
      : view_(view), pump_(std::move(pump)) {}

  void PutChar(char b);
  // Places the pending word on the current line and shows the line.
  void FlushWord();
  void Clear();

 private:
  void ShowCurrentLine();
  void EmitLineEnd();
  void EmitText(const std::string& text) { current_line_ += text; }

  LogView& view_;
  std::function<void()> pump_;
  int item_count_ = 0;
  std::string current_line_;
  bool provisional_ = false;  // the last item shows current_line_ and will be replaced
  std::string pending_word_;
};

}  // namespace ztx
