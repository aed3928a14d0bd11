// ztx make, verify and pack: what writes and proves patches.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/names.h"
#include "maker/command_checks.h"
#include "maker/format/container_writer.h"
#include "maker/manifest.h"
#include "maker/patch_maker.h"
#include "maker/trees/source_tree.h"
#include "maker/body/strongest_body.h"
#include "platform/fs_path.h"
#include "platform/interrupt_cleanup.h"
#include "platform/tool_process.h"
#include "platform/terminal.h"
#include "tools/commands.h"
#include "tools/patch_file_problem.h"
#include "tools/patch_json.h"
#include "tools/patch_summary.h"
#include "tools/progress_view.h"
#include "tools/tool_checks.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes the applier and the patch data behind it; MakeError when the file
// cannot be written whole. What it wrote, in a line for the author.
std::string WritePatch(const std::string& applier_path, const ContainerContent& content, const std::string& output,
                       const BodyCompressor& compress = CompressBody) {
  std::string applier;
  if (!ReadWholeFile(applier_path, &applier)) throw MakeError(applier_path, std::strerror(errno));
  const std::vector<std::uint8_t> data = BuildPatchData(content, compress);
  std::ofstream out(FsPath(output), std::ios::binary | std::ios::trunc);
  out.write(applier.data(), static_cast<std::streamsize>(applier.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw MakeError(output, std::string("cannot write: ") + std::strerror(errno));
  const size_t script = content.skipped_text.size() + content.description.size() + content.records.size();
  return "applier " + std::to_string(applier.size()) + " bytes + patch data " + std::to_string(data.size()) +
         " bytes (script " + std::to_string(script) + " bytes)";
}

// A file removed when the object goes, unless kept: nothing half made stays.
class Unkept {
 public:
  explicit Unkept(std::string path) : path_(std::move(path)), on_interrupt_(path_) {}
  ~Unkept() {
    std::error_code ec;
    if (!kept_) fs::remove(FsPath(path_), ec);
  }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  RemovedOnInterrupt on_interrupt_;
  bool kept_ = false;
};

void Warn(const std::string& warning) { std::fprintf(stderr, "ztx: warning: %s\n", warning.c_str()); }

// The manifest first, then the flags given, which win over it; the globs of
// --exclude add to the manifest's.
MakeOptions ReadOptions(const std::vector<std::string>& old_trees, const std::string& new_tree,
                        const std::string& manifest, const std::vector<std::string>& exclude) {
  MakeOptions options;
  for (const std::string& old : old_trees) options.old_trees.push_back(FsPath(old));
  options.new_tree = FsPath(new_tree);
  if (!manifest.empty()) {
    std::string text;
    if (!ReadWholeFile(manifest, &text)) throw MakeError(manifest, "cannot read the manifest");
    try {
      ReadManifest(text, &options);
    } catch (const MakeError&) {
      throw;
    } catch (const std::exception& e) {
      throw MakeError(manifest, e.what());
    }
  }
  options.excluded.insert(options.excluded.end(), exclude.begin(), exclude.end());
  return options;
}

// The applier of the bits asked for beside ztx, as the release archives hold them.
constexpr char kApplier32[] = "ztxapply.exe";
constexpr char kApplier64[] = "ztxapply64.exe";
fs::path ApplierBesideZtx(bool applier64) {
  return FsPath(ProgramFile()).parent_path() / (applier64 ? kApplier64 : kApplier32);
}

// The applier a patch is made from: the one given, or the 32-bit one (64-bit on
// request) next to this program or in the build tree beside it. Only one of
// the bits asked for counts: beside ztx.exe in its build folder lies the
// 64-bit applier under the 32-bit one's name.
std::string FindApplier(const MakeArgs& args) {
  if (!args.applier.empty()) return args.applier;
  const fs::path beside = ApplierBesideZtx(args.applier64);
  const int bits = args.applier64 ? 64 : 32;
  const char* build = args.applier64 ? "win64" : "win32";
  for (const fs::path& candidate : {beside, beside.parent_path() / ".." / build / "ztxapply.exe"}) {
    std::string start;
    if (fs::is_regular_file(candidate) && ReadWholeFile(PathText(candidate), &start) && ProgramBits(start) == bits) {
      return PathText(candidate.lexically_normal());
    }
  }
  return "";
}

// No applier given, and none beside ztx: where it was looked for, and the
// ways out.
MakeError ApplierNotFound(bool applier64) {
  const std::string other = applier64 ? std::string("or leave out --64 for the 32-bit one (") + kApplier32 + ")"
                                      : std::string("or give --64 for the 64-bit one (") + kApplier64 + ")";
  return MakeError(PathText(ApplierBesideZtx(applier64)),
                   std::string("no ") + (applier64 ? "64" : "32") +
                       "-bit applier here, beside ztx, where the release archive puts it; name one with --applier "
                       "EXE, " + other);
}

BodyKind BodyOf(bool deflate, bool stored) {
  if (stored) return BodyKind::kStored;
  return deflate ? BodyKind::kDeflate : BodyKind::kLzma;
}

ProgressView::Mode ProgressMode(Verbosity verbosity) {
  if (verbosity == Verbosity::kVerbose) return ProgressView::Mode::kLines;
  if (verbosity == Verbosity::kQuiet || !IsTerminal(stderr)) return ProgressView::Mode::kSilent;
  return ProgressView::Mode::kTerminal;
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The patch's files by what it does with them: from the records of the patch
// written, and the trees' names to tell added files apart.
FileTally TallyFiles(const PatchSummary& summary, const MakeOptions& options) {
  std::vector<SourceTree> olds;
  for (const fs::path& tree : options.old_trees) olds.emplace_back(tree, options.excluded);
  const SourceTree new_tree(options.new_tree, options.excluded);
  FileTally tally;
  for (const PatchSummary::Group& g : summary.groups) {
    for (const PatchSummary::Record& r : g.records) {
      tally.changed += r.kind == RecordKind::kFile;
      tally.stored += r.kind == RecordKind::kStoredFile;
      tally.removed += r.kind == RecordKind::kRemoveFile;
      if (r.kind != RecordKind::kFile && r.kind != RecordKind::kStoredFile) continue;
      const std::string key = WindowsNameKey(r.name);
      tally.added += std::none_of(olds.begin(), olds.end(), [&](const SourceTree& t) { return t.FindFile(key); });
    }
  }
  tally.unchanged = static_cast<int>(new_tree.files().size()) - tally.changed - tally.stored;
  return tally;
}

}  // namespace

int Make(const MakeArgs& args) {
  MakeOptions options = ReadOptions(args.old_trees, args.new_tree, args.manifest, args.exclude);
  const std::vector<std::string> manifest_globs(options.excluded.begin(), options.excluded.end() - args.exclude.size());
  if (args.description_given) options.description_utf8 = args.description;
  options.link_text_utf8 = args.link_text;
  options.link_address = args.link_url;
  if (args.backup_folder_given) options.backup_folder = args.backup_folder;
  if (args.location == "windows") options.location = LocationKind::kWindowsFolder;
  if (args.location == "system") options.location = LocationKind::kSystemFolder;
  if (args.location == "user") options.location = LocationKind::kUserFolder;
  options.threads = args.threads;
  options.whole_file_chains = !args.deflate && !args.stored;
  options.cover_coding = options.whole_file_chains;
  const bool quiet = args.json || args.verbosity == Verbosity::kQuiet;
  ProgressView progress(stderr, ProgressMode(args.verbosity), Seconds, TerminalWidth(stderr));
  const LineEndedOnInterrupt line_ended(fileno(stderr), progress.showing());
  options.progress = [&progress](const MakeProgress& p) { progress.Show(p); };
  options.warn = [&progress](const std::string& warning) {
    progress.Finish();  // a warning takes a line of its own
    Warn(warning);
  };
  CheckMakeOptions(options);
  CheckTreesApart(options);
  const std::string applier = FindApplier(args);
  if (applier.empty()) throw ApplierNotFound(args.applier64);
  CheckApplier(FsPath(applier));
  CheckOutput(FsPath(args.output), options);
  CheckTemporaryFolder(TemporaryFolder());  // the proof's copies; and reading an existing -o as a patch
  CheckReplaceable(args.output, applier, args.force);
  std::vector<SourceTree> trees;
  for (const fs::path& tree : options.old_trees) trees.emplace_back(tree, options.excluded);
  const SourceTree& new_files = trees.emplace_back(options.new_tree, options.excluded);
  CheckExcludesMatch(trees, manifest_globs, args.manifest + ": exclude ");
  CheckExcludesMatch(trees, args.exclude, "--exclude ");
  CheckNewFileNames(new_files, options.backup_folder);
  CheckManifestNames(options, new_files, args.manifest);
  for (const std::string& f : args.optional) {
    NamedNewFile(new_files, f, "--optional " + f);
    options.optional_files.push_back(f);
  }
  // The patch is written under another name and takes its own only once it has
  // been proved on every old tree: no patch that cannot be applied is left.
  const std::string unproved_path = args.output + ".unverified";
  Unkept unproved(unproved_path);
  ContainerContent content = MakePatchContent(options);
  const bool kind_given = args.lzma || args.deflate || args.stored;
  content.body = kind_given ? BodyOf(args.deflate, args.stored) : SmallestBodyKind(ScriptPieces(content));
  if (content.body != BodyKind::kLzma && options.cover_coding) {
    // A small script that another body holds in fewer bytes; only an LZMA
    // body may carry the cover coding. The script made again in the format's
    // own coding (under 64 KiB: in no time) takes its place where its
    // smallest body is smaller than the LZMA body of the first.
    MakeOptions format_coding = options;
    format_coding.cover_coding = false;
    // The trees' warnings and the encoding's progress were told once already.
    format_coding.warn = nullptr;
    format_coding.progress = nullptr;
    ContainerContent plain = MakePatchContent(format_coding);
    plain.body = SmallestBodyKind(ScriptPieces(plain));
    const auto body_size = [](const ContainerContent& c, BodyKind kind) {
      const SharedBytes script = ScriptPieces(c);
      return kind == BodyKind::kStored ? script.size() : CompressBodyStrongest(script, kind).size();
    };
    if (body_size(plain, plain.body) <= body_size(content, BodyKind::kLzma)) {
      content = std::move(plain);
    } else {
      content.body = BodyKind::kLzma;
    }
  }
  const std::string written =
      WritePatch(applier, content, unproved_path, [&](const SharedBytes& script, BodyKind kind) {
        return CompressBodyStrongest(script, kind, options.progress, content.repeated_bytes);
      });
  progress.Finish();  // before a line on standard output, which may share its terminal
  if (!quiet) std::printf("%s\n", written.c_str());
  if (!args.no_verify) {
    const std::string report = VerifyPatch(FsPath(unproved_path), options);
    progress.Finish();
    if (!report.empty()) {
      std::fprintf(stderr, "ztx: the patch does not apply as it should:\n%s", report.c_str());
      return 1;
    }
    if (!quiet) std::printf("verified on %zu old version(s)\n", options.old_trees.size());
  }
  std::error_code renamed;
  fs::rename(FsPath(unproved_path), FsPath(args.output), renamed);
  if (renamed) throw MakeError(args.output, "cannot write: " + renamed.message());
  unproved.Keep();
  if (args.json) {
    PatchSummary summary;
    if (MessageId r = ReadPatchSummary(args.output, &summary)) {
      throw MakeError(args.output, "cannot be read back (message " + std::to_string(r) + ")");
    }
    const int verified = args.no_verify ? -1 : static_cast<int>(options.old_trees.size());
    std::printf("%s\n", MakeJson(args.output, summary, TallyFiles(summary, options), verified).dump(2).c_str());
  } else if (!quiet) {
    std::printf("wrote %s\n", args.output.c_str());
  }
  return 0;
}

int Verify(const VerifyArgs& args) {
  const MakeOptions options = ReadOptions(args.old_trees, args.new_tree, args.manifest, args.exclude);
  CheckTreesApart(options);
  CheckTemporaryFolder(TemporaryFolder());
  const std::string report = VerifyPatch(FsPath(args.patch), options);
  if (!report.empty()) {
    // A file that is no whole patch fails on every tree alike: said once, with what is wrong with it.
    PatchSummary summary;
    if (const MessageId r = ReadPatchSummary(args.patch, &summary)) {
      throw MakeError(args.patch, PatchOpenFailure(args.patch, r));
    }
    std::fprintf(stderr, "ztx: %s", report.c_str());
    return 1;
  }
  std::printf("%s turns each of the %zu old tree(s) into the new one\n", args.patch.c_str(),
              options.old_trees.size());
  return 0;
}

int Pack(const PackArgs& args) {
  ContainerContent content;
  content.body = BodyOf(args.deflate, args.stored);
  std::string records;
  for (const auto& [path, field] : {std::pair{&args.description_file, &content.description},
                                    std::pair{&args.records, &records}}) {
    if (!path->empty() && !ReadWholeFile(*path, field)) throw MakeError(*path, "cannot read it");
  }
  content.records = std::move(records);
  if (content.description.size() > kMaxDescriptionLength) {
    throw MakeError(args.description_file, std::to_string(content.description.size()) +
                                               " bytes of description; a patch holds at most " +
                                               std::to_string(kMaxDescriptionLength));
  }
  std::printf("%s\nwrote %s\n", WritePatch(args.stub, content, args.output).c_str(), args.output.c_str());
  return 0;
}

}  // namespace ztx
