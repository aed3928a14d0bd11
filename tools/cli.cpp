/*
 * Builds the ztx command line with CLI11: one subcommand each for make, verify, apply, check,
 * info, pack and help. Each binds its options to an args struct, and its callback runs the command
 * and stores the exit status. Before CLI11 parses, RunCommandLine deals with a missing or unknown
 * command and scans the typed options itself, so an unknown option is reported, with a suggestion,
 * ahead of CLI11's own complaints. Any CLI11 parse error is turned by UsageErrorText into one line
 * that names the option as typed. The synopsis at the end of the main help is generated from the
 * registered options.
 */
#include "tools/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>
#include <string>
#include <utility>

#include "tools/commands.h"
#include "tools/suggestion.h"
#include "tools/system_options.h"

#ifndef ZTX_VERSION
#define ZTX_VERSION "0"
#endif

namespace ztx {
namespace {

// The exit status of every usage error; the commands return their own statuses.
constexpr int kUsageError = 2;
constexpr size_t kSynopsisWidth = 80;
// The top of the -j range; the check also limits the text to three digits.
constexpr int kMaxThreads = 256;

// An option as the synopsis names it: one that takes a value by its short name
// when it has one (-o), a flag by its long name (--quiet).
std::string OptionName(const CLI::Option* o) {
  // A positional shows its registered name, such as PATCH.
  if (o->get_positional()) return o->get_name();
  const bool takes_value = o->get_items_expected_max() > 0;
  // So --output shows as -o because it takes a value and has a short name, --quiet shows long
  // although it has -q, and --json, having no short name, shows long.
  return takes_value && !o->get_snames().empty() ? "-" + o->get_snames().front() : "--" + o->get_lnames().front();
}

// One option as the synopsis shows it: "--old DIR...", "[--json]".
std::string OptionText(const CLI::Option* o) {
  // A positional that takes several values gets "..."; a repeatable option like --old becomes
  // "--old DIR...".
  if (o->get_positional()) return o->get_name() + (o->get_expected_max() > 1 ? "..." : "");
  std::string text = OptionName(o);
  if (o->get_items_expected_max() > 0) text += " " + o->get_type_name();
  if (o->get_expected_max() > 1) text += "...";
  return text;
}

// Every command's options in one line each, wrapped: generated from the
// options themselves, so that the synopsis cannot tell another story. Options
// that exclude each other stand in one bracket.
std::string Synopsis(const CLI::App& app) {
  std::string out = "Synopsis:\n";
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == "help") continue;
    // Continuation lines are indented by the width of this head, so the wrapped parts line up
    // after the command name.
    const std::string head = "  ztx " + sub->get_name();
    std::string line = head;
    auto add = [&](const std::string& part) {
      // The part goes on a new line when a blank plus the part would pass 80 columns; a part
      // longer than that still stands whole on its own line.
      if (line.size() + 1 + part.size() > kSynopsisWidth) {
        out += line + "\n";
        line = std::string(head.size(), ' ');
      }
      line += " " + part;
    };
    std::set<const CLI::Option*> shown;
    std::vector<const CLI::Option*> options = sub->get_options();
    std::stable_partition(options.begin(), options.end(), [](const CLI::Option* o) { return o->get_positional(); });
    // The second stable partition puts required options first while keeping the positional-first
    // order inside each group. The result is required positionals, required options, optional
    // positionals, then optional options.
    std::stable_partition(options.begin(), options.end(), [](const CLI::Option* o) { return o->get_required(); });
    for (const CLI::Option* o : options) {
      // CLI11 gives each command --help, which is left out. `shown` skips an option already
      // printed inside another option's bracket.
      if (o->get_name() == "--help" || shown.count(o)) continue;
      shown.insert(o);
      std::string part = OptionText(o);
      for (const CLI::Option* other : o->get_excludes()) {
        // An excluded option joins the same bracket as "a | b" only if it has not been shown yet,
        // so no option appears twice.
        if (shown.insert(other).second) part += " | " + OptionText(other);
      }
      // Required options stand bare and optional ones in brackets, such as "[--json]".
      add(o->get_required() ? part : "[" + part + "]");
    }
    out += line + "\n";
  }
  return out;
}

// An option on a command's line as it was typed ("-j", "--threads"), and the
// option it names; null when the command has none of that name.
struct TypedOption {
  std::string name;
  const CLI::Option* option;
};

// The options on a command's line in order, as typed, up to the first one the
// command does not have (after it, which words are values cannot be told).
// Read before CLI11 parses, so that its errors can name an option as typed.
std::vector<TypedOption> TypedOptions(const CLI::App& command, int argc, char** argv) {
  std::vector<TypedOption> typed;
  bool value_next = false;
  // argv[0] is the program and argv[1] the command, so the scan starts at the third word.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--" every word is positional, and no more options are read.
    if (arg == "--") break;
    // A dash followed by a digit is a value such as -5, not an option; a lone "-" is not one
    // either.
    const bool option = arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]));
    // std::exchange clears value_next while testing it, so the word after a value-taking option is
    // skipped as its value even when it starts with a dash.
    if (std::exchange(value_next, false) || !option) continue;
    if (arg.rfind("--", 0) == 0) {
      // For "--threads=4" the name is "--threads"; the value is attached, so value_next stays
      // false.
      const std::string name = arg.substr(0, arg.find('='));
      const CLI::Option* known = command.get_option_no_throw(name);
      typed.push_back({name, known});
      // Past an unknown option it cannot be told whether the next word is its value, so the scan
      // stops.
      if (!known) break;
      value_next = known->get_items_expected_max() > 0 && arg.find('=') == std::string::npos;
      continue;
    }
    // Short names: flags together in one word ("-qv"), the last one perhaps
    // with its value attached ("-j4").
    for (size_t at = 1; at < arg.size(); ++at) {
      const std::string name = "-" + arg.substr(at, 1);
      const CLI::Option* known = command.get_option_no_throw(name);
      typed.push_back({name, known});
      // An unknown short name ends the whole scan, not just this word.
      if (!known) return typed;
      if (known->get_items_expected_max() > 0) {
        value_next = at + 1 == arg.size();
        break;
      }
    }
  }
  return typed;
}

// The first option typed that the command does not have ("--olld", "-x"); ""
// when there is none. Told before CLI11 parses: it would first say that a
// required option is missing, or take the unknown option's value for an
// unexpected argument.
std::string UnknownOption(const std::vector<TypedOption>& typed) {
  for (const TypedOption& t : typed) {
    if (!t.option) return t.name;
  }
  return "";
}

// The option CLI11 calls `cli_name` ("--output") as the author typed it
// ("-o"), the last time it was typed; as the synopsis names it when it was
// not typed at all.
std::string AsTyped(const CLI::App& command, const std::vector<TypedOption>& typed, const std::string& cli_name) {
  // `cli_name` comes from CLI11's error text; a name that matches no option is returned as it
  // stands.
  const CLI::Option* option = command.get_option_no_throw(cli_name);
  if (!option) return cli_name;
  // Searching from the end gives the last spelling typed: for "-o a --output b" the error names
  // --output.
  for (auto t = typed.rbegin(); t != typed.rend(); ++t) {
    if (t->option == option) return t->name;
  }
  // For an option never typed, such as a missing required one, the synopsis name is used.
  return OptionName(option);
}

// A CLI11 error as one line of ours, naming the option as typed and the reason.
std::string UsageErrorText(const CLI::ParseError& e, const CLI::App& command, const std::vector<TypedOption>& typed) {
  const std::string what = e.what();
  // `ztx help` has no options to list: the help of ztx itself.
  const bool own_help = command.get_parent() && command.get_name() != "help";
  const std::string help = own_help ? "ztx " + command.get_name() + " --help" : "ztx --help";
  const auto named = [&](const std::string& cli_name) { return AsTyped(command, typed, cli_name); };
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // Only the first extra word after the first ": " is named. A word starting with a dash is
    // called an unknown option, anything else an unexpected argument.
    const std::string list = what.substr(what.find(": ") + 2);
    const std::string extra = list.substr(0, list.find(' '));
    if (extra.rfind("-", 0) == 0) return extra + ": unknown option (" + help + " lists the options)";
    return extra + ": unexpected argument (" + help + ")";
  }
  // For these errors the text before the first colon is the option's CLI11 name, which `named`
  // turns into its typed spelling.
  const std::string subject = what.substr(0, what.find(':'));
  const bool mismatch = dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr;
  if (mismatch && what.find("At Most") != std::string::npos) {
    return named(subject) + ": given more than once; it takes one value";
  }
  if (mismatch && what.find("missing") != std::string::npos) {
    return named(subject) + ": needs a value (" + help + ")";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) && what.find(" is required") != std::string::npos) {
    return named(what.substr(0, what.find(" is required"))) + ": required (" + help + ")";
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e)) {
    const size_t cut = what.find(" excludes ");
    // " excludes " is 10 characters long, so the second name starts right after it.
    return named(what.substr(0, cut)) + ": cannot be given with " + named(what.substr(cut + 10));
  }
  // A validation error about an option keeps the reason its check gave, after the typed name, such
  // as the -j text from the threads check.
  if (dynamic_cast<const CLI::ValidationError*>(&e) && subject.rfind("-", 0) == 0) {
    return named(subject) + what.substr(subject.size()) + " (" + help + ")";
  }
  // Any other error keeps CLI11's own wording, with the help pointer added.
  return what + " (" + help + ")";
}

CLI::Option* Path(CLI::App* app, const std::string& name, std::string& into, const std::string& type,
                  const std::string& description) {
  // The help and synopsis show `type` as the value's name, such as DIR.
  return app->add_option(name, into, description)->type_name(type);
}

// A positional argument: the help shows its name once ("PATCH REQUIRED").
CLI::Option* Positional(CLI::App* app, const std::string& name, std::string& into, const std::string& description) {
  // An empty type name keeps the help from printing the name twice.
  return app->add_option(name, into, description)->type_name("");
}

CLI::Option* Repeated(CLI::App* app, const std::string& name, std::vector<std::string>& into, const std::string& type,
                      const std::string& description) {
  // Each use takes exactly one word, so several values mean repeating the option; "--old a b"
  // leaves b as a separate argument.
  return app->add_option(name, into, description)->type_name(type)->allow_extra_args(false);
}

void VerbosityFlags(CLI::App* app, Verbosity* into) {
  auto* quiet = app->add_flag_function("-q,--quiet", [into](std::int64_t) { *into = Verbosity::kQuiet; },
                                       "no progress and no lines but warnings, errors and --json");
  auto* verbose = app->add_flag_function("-v,--verbose", [into](std::int64_t) { *into = Verbosity::kVerbose; },
                                         "a progress line per file and phase, also when not on a terminal");
  // Giving both flags is a CLI11 ExcludesError, reported as "cannot be given with", and the
  // synopsis shows them in one bracket.
  quiet->excludes(verbose);
}

// Shared by apply and check, so both accept the same system folders and registry values.
void SystemOptionsOf(CLI::App* app, SystemOptions& into) {
  Path(app, "--windows-dir", into.windows_dir, "DIR", "the folder standing for the Windows folder");
  Path(app, "--system-dir", into.system_dir, "DIR", "the folder standing for the Windows system folder");
  Repeated(app, "--registry", into.registry, "'ROOT\\Key:Value=Data'",
           "a registry value (REG_SZ) as the patch will find it; ROOT is HKLM, HKCU, HKCR, HKU, HKCC or a long "
           "name; without :Value=Data, the key alone")
      ->check(
          [](const std::string& text) {
            try {
              ParseRegistrySetting(text);
            } catch (const std::exception& e) {
              return std::string(e.what());
            }
            return std::string();
          },
          "");
}

// Every long name of a command, the candidates for a suggestion after an unknown option.
std::vector<std::string> LongNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* o : command.get_options()) {
    for (const std::string& name : o->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// The candidates for a suggestion after an unknown command.
std::vector<std::string> CommandNames(CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// The command of that name; null when there is none.
CLI::App* Command(CLI::App& app, const std::string& name) {
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app{"ztx makes, proves, inspects and applies binary patches for Windows programs.", "ztx"};
  app.set_version_flag("--version", "ztx " ZTX_VERSION);
  // The width of the options column in help output.
  app.get_formatter()->column_width(34);
  // Set by the callback of whichever command ran; it stays 0 when parsing stops before any
  // callback.
  int status = 0;

  MakeArgs make;
  CLI::App* m = app.add_subcommand("make", "Compare old and new versions of a folder and write the patch executable");
  Repeated(m, "--old", make.old_trees, "DIR", "an old version of the program folder; one per version, oldest first")
      ->required();
  Path(m, "--new", make.new_tree, "DIR", "the new version of the program folder")->required();
  Path(m, "-o,--output", make.output, "PATCH", "the patch executable to write; an existing one only if a patch")
      ->required();
  auto* applier = Path(m, "--applier", make.applier, "EXE", "the applier to carry (default: the 32-bit one beside ztx)");
  // --64 and --applier exclude each other, and the synopsis shows them as one bracket.
  m->add_flag("--64", make.applier64, "carry the 64-bit applier beside ztx")->excludes(applier);
  auto* description = Path(m, "--description", make.description, "TEXT", "the text the applier shows (UTF-8)");
  Path(m, "--link-text", make.link_text, "TEXT", "the words of the author's link in the applier (UTF-8, 16 bytes in Big5)");
  Path(m, "--link-url", make.link_url, "URL", "the http:// or https:// page the author's link opens");
  auto* backup = Path(m, "--backup-folder", make.backup_folder, "NAME", "where replaced files go (default BACKUP)");
  auto* lzma = m->add_flag("--lzma", make.lzma, "an LZMA body even for a script that another kind holds in fewer bytes");
  auto* deflate = m->add_flag("--deflate", make.deflate, "a raw DEFLATE body, read by every applier of the format")
                      ->excludes(lzma);
  m->add_flag("--stored", make.stored, "the script stored as it is")->excludes(deflate)->excludes(lzma);
  m->add_flag("--no-verify", make.no_verify, "skip the proof on copies of the old trees");
  m->add_flag("--force", make.force, "let -o replace any file, not only a patch");
  m->add_option("--location", make.location, "where the patch applies (a registry install path: in a manifest)")
      ->type_name("user|windows|system")
      ->check(CLI::IsMember({"user", "windows", "system"}).description(""));
  Repeated(m, "--optional", make.optional, "FILE", "a file whose absence is a warning, not an error");
  Repeated(m, "--exclude", make.exclude, "GLOB", "files and folders left out of every tree ('*.pdb', 'logs/**')");
  Path(m, "--manifest", make.manifest, "FILE.json", "what flags cannot say: see docs/manifest.md");
  m->add_flag("--json", make.json, "a summary of the patch written, as JSON (docs/json-output.md)");
  m->add_option("-j,--threads", make.threads, "how many threads encode (default: one per core); the patch is the same")
      ->type_name("N")
      ->check(
          [](const std::string& text) {
            // At most three digits means std::stoi cannot overflow. So "007" gives 7 and is
            // accepted, while "0", "300", "4x" and "" are refused.
            const bool digits = !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
            const int n = digits ? std::stoi(text) : 0;
            if (n >= 1 && n <= kMaxThreads) return std::string();
            return text + ": not a number of threads from 1 to " + std::to_string(kMaxThreads);
          },
          "");
  VerbosityFlags(m, &make.verbosity);
  m->footer(
      "Examples:\n"
      "  ztx make --old releases/1.0 --old releases/1.1 --new releases/1.2 -o patch-1.2.exe\n"
      "  ztx make --old=old --new=new --description \"1.2 版更新\" -o patch.exe --json");
  // count() tells whether the option was given at all, even with an empty text, which the value
  // alone cannot.
  m->callback([&] {
    make.description_given = description->count() > 0;
    make.backup_folder_given = backup->count() > 0;
    status = Make(make);
  });

  VerifyArgs verify;
  CLI::App* v = app.add_subcommand("verify", "Prove a patch on copies of the old trees");
  Positional(v, "PATCH", verify.patch, "the patch executable")->required();
  Repeated(v, "--old", verify.old_trees, "DIR", "an old version; one per version")->required();
  Path(v, "--new", verify.new_tree, "DIR", "the new version")->required();
  Path(v, "--manifest", verify.manifest, "FILE.json", "the manifest the patch was made with");
  Repeated(v, "--exclude", verify.exclude, "GLOB", "a glob the patch was made with");
  v->footer("Example:\n  ztx verify patch-1.2.exe --old releases/1.0 --old releases/1.1 --new releases/1.2");
  v->callback([&] { status = Verify(verify); });

  ApplyArgs apply;
  CLI::App* a = app.add_subcommand("apply", "Apply a patch with the applier's own engine, without its window");
  Positional(a, "PATCH", apply.patch, "the patch executable (or the patch data alone)")->required();
  Path(a, "--target", apply.target, "DIR", "the folder the user would name (default: the current folder)");
  a->add_flag("--restart", apply.restart, "answer yes when asked to restart Windows");
  SystemOptionsOf(a, apply.system);
  a->footer(
      "Exit status: 0, or the number of the message that ended the apply (core/messages.txt).\n"
      "Examples:\n"
      "  ztx apply patch-1.2.exe --target copy-of-1.0\n"
      "  ztx apply patch.exe --registry 'HKLM\\Software\\Maker\\App:InstallDir=/tmp/app'");
  a->callback([&] { status = Apply(apply); });

  // check reuses ApplyArgs but offers --json and no --restart.
  ApplyArgs check;
  CLI::App* c = app.add_subcommand("check", "Tell what a patch would find and do in a folder, changing nothing");
  Positional(c, "PATCH", check.patch, "the patch executable")->required();
  Path(c, "--target", check.target, "DIR", "the folder the user would name (default: the current folder)");
  SystemOptionsOf(c, check.system);
  c->add_flag("--json", check.json, "the answer as JSON (docs/json-output.md)");
  c->footer(
      "For every file: the known version on disk (or already new, missing, an unknown version with its\n"
      "size and CRC), and what the apply would back up, add and remove.\n"
      "Exit status: 0 when the patch would apply, else the number of the message it would end with.\n"
      "Examples:\n"
      "  ztx check patch-1.2.exe --target copy-of-1.0\n"
      "  ztx check patch.exe --windows-dir /tmp/windows --json");
  c->callback([&] { status = Check(check); });

  InfoArgs info;
  CLI::App* i = app.add_subcommand("info", "Show what a patch holds: applier, body, locations, every record");
  Positional(i, "PATCH", info.patch, "the patch executable")->required();
  i->add_flag("--json", info.json, "the same as JSON (docs/json-output.md)");
  i->footer("Example:\n  ztx info patch-1.2.exe --json");
  i->callback([&] { status = Info(info); });

  PackArgs pack;
  CLI::App* p = app.add_subcommand("pack", "Append hand-made patch data to an applier");
  Path(p, "--stub", pack.stub, "APPLIER", "the applier")->required();
  Path(p, "-o,--output", pack.output, "PATCH", "the patch executable to write")->required();
  Path(p, "--description-file", pack.description_file, "BIG5.TXT", "the description, in Big5");
  Path(p, "--records", pack.records, "FILE", "the location block and record groups");
  auto* pack_deflate = p->add_flag("--deflate", pack.deflate, "a raw DEFLATE body");
  p->add_flag("--stored", pack.stored, "the script stored as it is (default: LZMA)")->excludes(pack_deflate);
  p->footer("Example:\n  ztx pack --stub ztxapply.exe --records records.bin -o hand-made.exe");
  p->callback([&] { status = Pack(pack); });

  std::string topic;
  CLI::App* h = app.add_subcommand("help", "Show the help of ztx or of one command");
  h->add_option("COMMAND", topic, "the command")->type_name("");
  h->callback([&] {
    // No topic means the help of ztx itself; a topic that names no command is a usage error.
    CLI::App* about = topic.empty() ? &app : Command(app, topic);
    if (!about) {
      std::cerr << "ztx: " << topic << ": unknown command (ztx --help lists them)\n";
      status = kUsageError;
      return;
    }
    const std::string name = about == &app ? "ztx" : "ztx " + about->get_name();
    std::cout << app.get_formatter()->make_help(about, name, CLI::AppFormatMode::Normal);
  });
  // Built after every command is added, so the synopsis covers them all; help itself is left out.
  app.footer(Synopsis(app));
  app.require_subcommand(1);

  // A first word starting with a dash, such as --version, is not a command, so `command` stays
  // empty.
  const std::string command = argc > 1 && argv[1][0] != '-' ? argv[1] : "";
  // With no arguments at all, the full help goes to stderr and the status is a usage error.
  if (argc < 2) {
    std::cerr << app.help();
    return kUsageError;
  }
  // An unknown command is refused here, before CLI11, with a suggestion from the command names
  // when one is found.
  if (!command.empty() && !Command(app, command)) {
    const std::string suggestion = Suggestion(command, CommandNames(app));
    std::cerr << "ztx: " << command << ": unknown command"
              << (suggestion.empty() ? " (ztx --help lists them)" : suggestion) << "\n";
    return kUsageError;
  }
  const CLI::App& typed_in = command.empty() ? app : *Command(app, command);
  // With no command, only ztx's own options were typed, and CLI11 alone judges them.
  const std::vector<TypedOption> typed = command.empty() ? std::vector<TypedOption>{} : TypedOptions(typed_in, argc, argv);
  if (const std::string unknown = UnknownOption(typed); !unknown.empty()) {
    // A short name is too short to guess from.
    const std::string suggestion = unknown.size() > 2 ? Suggestion(unknown, LongNames(typed_in)) : "";
    std::cerr << "ztx: " << unknown << ": unknown option"
              << (suggestion.empty() ? " (ztx " + command + " --help lists the options)" : suggestion) << "\n";
    return kUsageError;
  }
  try {
    // A successful parse runs the matched command's callback, which sets `status`.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help or version that was asked for and returns CLI11's status for it.
    return app.exit(e, std::cout, std::cerr);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, std::cout, std::cerr);
  } catch (const CLI::ParseError& e) {
    // Every other parse error becomes a one-line message that names the option as typed, with a
    // usage-error status.
    std::cerr << "ztx: " << UsageErrorText(e, typed_in, typed) << "\n";
    return kUsageError;
  }
  return status;
}

}  // namespace ztx
