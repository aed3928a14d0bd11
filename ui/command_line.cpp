#include "ui/command_line.h"

#include <vector>

namespace ztx {
namespace {

enum class Switch { kNone, kQuiet, kRestart, kLog, kCheck, kUsage };

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The switch a token names: "/name" or "-name", the name in any case.
Switch SwitchOf(const std::string& token) {
  if (token.size() < 2 || (token[0] != '/' && token[0] != '-')) return Switch::kNone;
  std::string name;
  for (size_t i = 1; i < token.size(); ++i) name += Lower(token[i]);
  if (name == "quiet") return Switch::kQuiet;
  if (name == "restart") return Switch::kRestart;
  if (name == "log") return Switch::kLog;
  if (name == "check") return Switch::kCheck;
  if (name == "?") return Switch::kUsage;
  return Switch::kNone;
}

// The tokens of the line, quotes taken out; the program's own name first.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  bool in_quotes = false;
  std::string token;
  // A blank at the end ends the last token like every other.
  for (char c : text + " ") {
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (c != ' ' || in_quotes) {
      token += c;
    } else if (!token.empty()) {
      tokens.push_back(token);
      token.clear();
    }
  }
  // Still in quotes: the last token swallowed the final blank and is dropped.
  return tokens;
}

}  // namespace

CommandLine ParseCommandLine(const std::string& text) {
  CommandLine result;
  const std::vector<std::string> tokens = Tokens(text);
  auto usage = [&result](const std::string& bad) {
    result.show_usage = true;
    result.bad_switch = bad;
    return result;
  };
  for (const std::string& token : tokens) {
    if (token == "-h") return usage("");  // the one switch of old, lower case only
  }
  bool has_target = false;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    bool* flag = nullptr;
    switch (SwitchOf(token)) {
      case Switch::kUsage: return usage("");
      case Switch::kQuiet: flag = &result.quiet; break;
      case Switch::kRestart: flag = &result.restart; break;
      case Switch::kCheck: flag = &result.check; break;
      case Switch::kLog:
        if (result.log || i + 1 == tokens.size() || SwitchOf(tokens[i + 1]) != Switch::kNone) return usage(token);
        result.log = true;
        result.log_file = tokens[++i];
        continue;
      case Switch::kNone:
        if (token[0] == '/') return usage(token);
        if (has_target) return usage("");
        result.requested_target = token;
        has_target = true;
        continue;
    }
    if (*flag) return usage(token);
    *flag = true;
  }
  // A restart is granted only where no one is asked.
  if (result.restart && !result.quiet) return usage("/restart");
  return result;
}

}  // namespace ztx
