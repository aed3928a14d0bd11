// The /log file: the lines of the output log as the window shows them, in
// UTF-8 behind a byte-order mark (Notepad then reads the Chinese texts), each
// ending in CR LF. With a window, the list box gets every change as well.
#pragma once

#include "platform/win32_names.h"

#include "ui/output_log.h"

namespace ztx {

class LogFile final : public FinalLineView {
 public:
  LogFile() = default;
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the file (replacing one of that name) and writes its byte-order
  // mark: a log that cannot be written is known before anything is touched.
  bool Open(const wchar_t* path);
  // The list box of the window, which gets every change of the log too.
  void Show(LogView* list) { list_ = list; }

  void AddItem(const std::string& text) override;
  void DeleteItem(int index) override;
  void SetTopIndex(int index) override;
  void ResetContent() override;

 private:
  void WriteLine(const std::string& line) override;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  LogView* list_ = nullptr;
};

}  // namespace ztx
