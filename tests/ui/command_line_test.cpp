/*
 * Drives ParseCommandLine through two tables of whole Windows-style command lines, program name
 * included, and compares the CommandLine fields each line yields. The first table covers
 * tokenising: quotes, blanks, tabs, stray -h tokens, and which single token becomes
 * requested_target. The second covers the /quiet, /restart, /check and /log switches, and the
 * bad_switch the usage box names. PrintTo and the name lambda make each case appear under its own
 * name in the test output.
 */
#include "ui/command_line.h"

#include <gtest/gtest.h>

namespace ztx {
namespace {

// When `usage` is true the line asks for the usage box, and `target` is not compared, so those
// cases leave it empty.
struct Case {
  const char* name;
  std::string line;
  bool usage;
  std::string target;  // when no usage
};

// gtest prints a parameter through this overload; printing only the name keeps failure output
// short.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, Parses) {
  const Case& c = GetParam();
  // The first token is the program name and is never the target, even when quoted. Yet -h as that
  // first token still asks for usage, as the h_as_program_name case shows.
  const CommandLine result = ParseCommandLine(c.line);
  EXPECT_EQ(result.show_usage, c.usage);
  if (!c.usage) {
    EXPECT_EQ(result.requested_target, c.target);
  }
}

// Only a blank separates tokens: a tab leaves patch.exe and C:\Game as one token, so the target
// stays ".". Quotes only group, so a"b c"d is the single token ab cd, and empty quotes give no
// token at all. A second unquoted word or a lower-case -h anywhere asks for usage, while -H is an
// ordinary target. An unterminated quote leaves the target at ".". The Big5 bytes come back
// exactly as they went in.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Case{"no_argument", "patch.exe", false, "."},
        Case{"empty_line", "", false, "."},
        Case{"plain_target", "patch.exe C:\\Game", false, "C:\\Game"},
        Case{"quoted_target_with_spaces", "patch.exe \"C:\\Program Files\\Game\"", false,
             "C:\\Program Files\\Game"},
        Case{"quotes_inside_token", "patch.exe a\"b c\"d", false, "ab cd"},
        Case{"two_words", "patch.exe C:\\Program Files", true, ""},
        Case{"empty_quotes_before_target", "patch.exe \"\" target", false, "target"},
        Case{"extra_blanks", "   patch.exe    target   ", false, "target"},
        Case{"upper_case_h_is_a_target", "patch.exe -H", false, "-H"},
        Case{"lower_case_h", "patch.exe -h", true, ""},
        Case{"h_after_target", "patch.exe target -h", true, ""},
        Case{"h_as_program_name", "-h", true, ""},
        Case{"quoted_h", "patch.exe \"-h\"", true, ""},
        Case{"unterminated_quote", "patch.exe \"C:\\Game", false, "."},
        Case{"tab_does_not_separate", "patch.exe\tC:\\Game", false, "."},
        Case{"quoted_program_name", "\"C:\\My Downloads\\patch.exe\" D:\\Game", false, "D:\\Game"},
        Case{"big5_target", "patch.exe \"C:\\\xB3\x5C\xA5\x5C\"", false, "C:\\\xB3\x5C\xA5\x5C"}),
    [](const auto& info) { return std::string(info.param.name); });

// The switches beside the target: what each line asks for, or which token the
// usage box names.
struct SwitchCase {
  // Each case holds a whole command line and the fields it should produce; when `usage` is true
  // only `usage` and `bad_switch` are compared.
  const char* name;
  std::string line;
  bool usage;
  // Empty when usage comes from /? or -?, or from two targets, rather than from one faulty switch.
  std::string bad_switch;  // the token named when usage is asked for
  std::string target;
  bool quiet, restart, check;
  const char* log_file;  // nullptr: no /log
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTest, Parses) {
  const SwitchCase& c = GetParam();
  const CommandLine result = ParseCommandLine(c.line);
  EXPECT_EQ(result.show_usage, c.usage);
  EXPECT_EQ(result.bad_switch, c.bad_switch);
  // A line that asks for usage is compared only on show_usage and bad_switch; its other fields are
  // not checked.
  if (c.usage) return;
  EXPECT_EQ(result.requested_target, c.target);
  EXPECT_EQ(result.quiet, c.quiet);
  EXPECT_EQ(result.restart, c.restart);
  EXPECT_EQ(result.check, c.check);
  // `log` must be set exactly when a log file is expected, and the file name is compared only
  // then.
  EXPECT_EQ(result.log, c.log_file != nullptr);
  if (c.log_file) {
    EXPECT_EQ(result.log_file, c.log_file);
  }
}

// Switches take / or -, ignore case, and may stand before or after the target. /log takes the next
// token as its file, even a quoted one with blanks. /log with nothing after it, with a switch
// after it, or given twice asks for usage naming /log. A repeated switch is named in its second
// spelling, /QUIET. /restart without /quiet is refused. An unknown /token is a bad switch, but an
// unknown -token is taken as the target. A quoted "/quiet" still counts as the switch.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchTest,
    ::testing::Values(
        SwitchCase{"quiet_and_target", "patch.exe /quiet C:\\Game", false, "", "C:\\Game", true, false, false, nullptr},
        SwitchCase{"target_then_switches", "patch.exe C:\\Game -QUIET /Restart", false, "", "C:\\Game", true, true, false,
                   nullptr},
        SwitchCase{"quiet_alone_keeps_the_current_folder", "patch.exe /quiet", false, "", ".", true, false, false, nullptr},
        SwitchCase{"log_takes_the_next_token", "patch.exe /log \"C:\\Logs\\patch log.txt\" /quiet", false, "", ".", true,
                   false, false, "C:\\Logs\\patch log.txt"},
        SwitchCase{"check_with_log", "patch.exe -Check -LOG out.txt D:\\App", false, "", "D:\\App", false, false, true,
                   "out.txt"},
        SwitchCase{"question_mark", "patch.exe /?", true, "", "", false, false, false, nullptr},
        SwitchCase{"dash_question_mark", "patch.exe -? /quiet", true, "", "", false, false, false, nullptr},
        SwitchCase{"unknown_slash_switch", "patch.exe /quite", true, "/quite", "", false, false, false, nullptr},
        SwitchCase{"switch_twice", "patch.exe /quiet /QUIET", true, "/QUIET", "", false, false, false, nullptr},
        SwitchCase{"log_without_file", "patch.exe /quiet /log", true, "/log", "", false, false, false, nullptr},
        SwitchCase{"log_followed_by_a_switch", "patch.exe /log /quiet", true, "/log", "", false, false, false, nullptr},
        SwitchCase{"log_twice", "patch.exe /log a.txt /log b.txt", true, "/log", "", false, false, false, nullptr},
        SwitchCase{"restart_needs_quiet", "patch.exe /restart", true, "/restart", "", false, false, false, nullptr},
        SwitchCase{"two_targets_beside_a_switch", "patch.exe /quiet one two", true, "", "", false, false, false, nullptr},
        SwitchCase{"unknown_dash_token_is_a_target", "patch.exe -quite", false, "", "-quite", false, false, false,
                   nullptr},
        SwitchCase{"quoted_switch", "patch.exe \"/quiet\"", false, "", ".", true, false, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ztx
