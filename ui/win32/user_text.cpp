/*
 * Converts text between UTF-16, UTF-8 and the ANSI code page, and between the log's escaped form
 * and wide text. LogEscaped writes each non-ASCII character, and the escape character itself, as
 * the escape plus four hex digits; FromLogText reverses this. ToAnsiExactly decides whether a path
 * fits the code page, and RefuseUnspellableTarget logs a refusal naming such a path.
 */
#include "ui/win32/user_text.h"

namespace ztx {
namespace {

// Uppercase only, as LogEscaped writes; -1 makes FromLogText keep the escape byte as plain text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

WideText Widen(const std::string& text, UINT code_page) {
  const int size = static_cast<int>(text.size());
  // The first call only measures; empty input or a failed conversion yields just the terminating
  // zero.
  const int n = size == 0 ? 0 : MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  WideText wide(n > 0 ? n + 1 : 1, L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* text, UINT code_page) {
  // With length -1 the count includes the terminating zero, so n of 0 (failure) or 1 (empty) gives
  // an empty string.
  const int n = WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 1 ? n : 1, '\0');
  if (n > 1) WideCharToMultiByte(code_page, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(n > 1 ? n - 1 : 0);  // less the terminating zero
  return out;
}

bool ToAnsiExactly(const wchar_t* text, std::string* ansi) {
  ansi->clear();
  if (text[0] == L'\0') return true;
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &used_default);
  // No best-fit look-alikes: any character without an exact mapping refuses the text; text is
  // non-empty here, so n <= 1 means failure.
  if (n <= 1 || used_default) return false;
  std::string out(n, '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out.data(), n, nullptr, &used_default);
  if (used_default) return false;
  out.resize(n - 1);
  *ansi = std::move(out);
  return true;
}

// Every character beyond ASCII travels as an escape, those the code page has
// too: the list box shows them all alike.
std::string LogEscaped(const wchar_t* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (; *text != L'\0'; ++text) {
    // For example U+00E9 becomes the escape then "00E9"; the escape itself is escaped so
    // FromLogText cannot misread it.
    if (*text < 0x80 && *text != kLogEscape) {
      out += static_cast<char>(*text);
      continue;
    }
    out += kLogEscape;
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(*text >> shift) & 0xF];
  }
  return out;
}

WideText FromLogText(const std::string& line) {
  // Each byte gives at most one UTF-16 unit.
  WideText out(line.size() + 1, L'\0');
  size_t length = 0;
  std::string run;  // ANSI bytes waiting for their conversion
  auto flush = [&] {
    if (run.empty()) return;
    // Converted per run, so a multibyte character's bytes convert together.
    length += MultiByteToWideChar(CP_ACP, 0, run.data(), static_cast<int>(run.size()), out.data() + length,
                                  static_cast<int>(out.size() - 1 - length));
    run.clear();
  };
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == kLogEscape && i + 4 < line.size()) {
      int unit = 0;
      for (size_t k = 1; k <= 4 && unit >= 0; ++k) {
        const int d = HexDigit(line[i + k]);
        unit = d < 0 ? -1 : unit * 16 + d;
      }
      if (unit >= 0) {
        flush();
        out[length++] = static_cast<wchar_t>(unit);
        i += 4;
        continue;
      }
    }
    run += line[i];
  }
  flush();
  out[length] = L'\0';
  return out;
}

MessageId RefuseUnspellableTarget(Session& session, const std::string& target) {
  // Escaped, so the log shows the path whole.
  session.names.current_target_folder = LogEscaped(Widen(target, CP_UTF8).data());
  LogMessage(msg::kTargetUnusable, session.names, session.ui);
  LogText(ExpandMessage(text::UnspellablePath(), session.names), session.ui);
  return msg::kTargetUnusable;
}

}  // namespace ztx
