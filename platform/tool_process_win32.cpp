#include "platform/win32_names.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>

#include "platform/fs_path.h"
#include "platform/tool_process.h"

namespace ztx {
namespace {

// False for UTF-16 that UTF-8 cannot hold: an unpaired surrogate, which
// Windows allows in names.
bool ToUtf8(const wchar_t* wide, size_t length, std::string* utf8) {
  utf8->clear();
  if (length == 0) return true;
  const int n = static_cast<int>(length);
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, n, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  utf8->resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, n, utf8->data(), size, nullptr, nullptr);
  return true;
}

}  // namespace

// CommandLineToArgvW splits the UTF-16 command line as the C runtime splits
// it for wmain.
bool Utf8Arguments(int, char**, std::vector<std::string>* arguments, std::string* error) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) {
    *error = "the command line cannot be read";
    return false;
  }
  arguments->assign(static_cast<size_t>(count), "");
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    ok = ToUtf8(wide[i], wcslen(wide[i]), &(*arguments)[static_cast<size_t>(i)]);
    if (!ok) *error = "argument " + std::to_string(i) + ": holds UTF-16 that is no text (an unpaired surrogate)";
  }
  LocalFree(wide);
  return ok;
}

// Text mode would turn each '\n' into "\r\n"; the output is the same bytes
// as on Linux, and the console shows them as UTF-8.
void PrepareConsole() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  for (const DWORD id : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE console = GetStdHandle(id);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode)) SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

std::string TemporaryFolder() {
  wchar_t wide[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, wide);
  std::string folder;
  if (n == 0 || n > MAX_PATH + 1 || !ToUtf8(wide, n, &folder)) return "";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

const char* TemporaryFolderVariable() { return "TEMP"; }

std::string ProgramFile() {
  std::wstring wide(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
  std::string path;
  if (n == 0 || n >= wide.size() || !ToUtf8(wide.data(), n, &path)) return "";
  return path;
}

// libstdc++ follows no link or junction on Windows; GetFinalPathNameByHandle
// tells where an open handle really is, as "\\?\C:\..." or "\\?\UNC\server\...".
// ".." is resolved from the spelling first, as Windows itself does.
std::string ResolvedPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path existing = fs::absolute(FsPath(path), ec).lexically_normal();
  if (ec) return path;
  fs::path rest;
  while (!fs::exists(existing, ec) && existing.has_relative_path()) {
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  const HANDLE handle = CreateFileW(existing.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  std::wstring wide(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), VOLUME_NAME_DOS);
  CloseHandle(handle);
  if (n == 0 || n >= wide.size()) return path;
  wide.resize(n);
  if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    wide = L"\\" + wide.substr(7);
  } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
    wide = wide.substr(4);
  }
  std::string resolved;
  if (!ToUtf8(wide.data(), wide.size(), &resolved)) return path;
  return PathText((FsPath(resolved) / rest).lexically_normal());
}

}  // namespace ztx
