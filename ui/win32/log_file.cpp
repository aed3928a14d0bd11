#include "ui/win32/log_file.h"

#include "ui/win32/user_text.h"

namespace ztx {

LogFile::~LogFile() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  Finish();
  CloseHandle(file_);
}

bool LogFile::Open(const wchar_t* path) {
  // Others may read the log while the patch runs; nobody writes it but us.
  file_ = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  static const char kBom[] = "\xEF\xBB\xBF";
  DWORD written = 0;
  return WriteFile(file_, kBom, 3, &written, nullptr) && written == 3;
}

void LogFile::WriteLine(const std::string& line) {
  // The line as the list box shows it (escapes for what the code page lacks
  // turned back into their characters), then in UTF-8.
  const std::string text = Narrow(FromLogText(line).data(), CP_UTF8) + "\r\n";
  DWORD written = 0;
  WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void LogFile::AddItem(const std::string& text) {
  if (list_) list_->AddItem(text);
  FinalLineView::AddItem(text);
}

void LogFile::DeleteItem(int index) {
  if (list_) list_->DeleteItem(index);
  FinalLineView::DeleteItem(index);
}

void LogFile::SetTopIndex(int index) {
  if (list_) list_->SetTopIndex(index);
}

void LogFile::ResetContent() {
  if (list_) list_->ResetContent();
  FinalLineView::ResetContent();
}

}  // namespace ztx
