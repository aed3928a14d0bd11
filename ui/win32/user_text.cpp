#include "ui/win32/user_text.h"

namespace ztx {
namespace {

std::wstring FromAnsi(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ToAnsiExactly(const std::wstring& text, std::string* ansi) {
  ansi->clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr,
                                    &used_default);
  if (n <= 0 || used_default) return false;
  std::string out(n, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, out.data(), n, nullptr, &used_default);
  // Some code pages map two characters to one byte sequence without calling
  // it a default: the way back tells.
  if (used_default || FromAnsi(out) != text) return false;
  *ansi = std::move(out);
  return true;
}

std::string ToUtf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string LogEscaped(const std::wstring& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out, one;
  for (wchar_t c : text) {
    if (ToAnsiExactly(std::wstring(1, c), &one) && one.find(kLogEscape) == std::string::npos) {
      out += one;
      continue;
    }
    out += kLogEscape;
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
  }
  return out;
}

std::wstring FromLogText(const std::string& line) {
  std::wstring out;
  std::string run;  // ANSI bytes waiting for their conversion
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == kLogEscape && i + 4 < line.size()) {
      int unit = 0;
      for (size_t k = 1; k <= 4 && unit >= 0; ++k) {
        const int d = HexDigit(line[i + k]);
        unit = d < 0 ? -1 : unit * 16 + d;
      }
      if (unit >= 0) {
        out += FromAnsi(run);
        run.clear();
        out += static_cast<wchar_t>(unit);
        i += 4;
        continue;
      }
    }
    run += line[i];
  }
  return out + FromAnsi(run);
}

}  // namespace ztx
