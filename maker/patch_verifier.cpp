// Proves a patch before it is handed out: the applier's own engine applies it to
// a copy of every old tree, finding names as Windows finds them, and the result
// must be the new tree exactly, file by file as Windows tells files apart.
// Its progress is counted in bytes of each old tree: its files copied, the
// new tree's bytes once the apply has written them, and the new tree's bytes
// again as they are compared; one item per old tree.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "commit/apply_driver.h"
#include "core/container.h"
#include "core/names.h"
#include "maker/trees/file_record.h"
#include "maker/patch_maker.h"
#include "maker/support/progress_meter.h"
#include "maker/trees/source_tree.h"
#include "platform/fs_path.h"
#include "platform/interrupt_cleanup.h"
#include "platform/stand_in_os.h"
#include "platform/text_codec.h"
#include "platform/tool_process.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// Collects the log as text, for the report when an apply fails; each message
// carries its number, as in `ztx apply`.
class LogCollector : public UiHooks {
 public:
  void MessageStarts(int id) override { label_ = MessageNumberLabel(id); }
  void LogPutChar(char b) override {
    if (b == '\r') {
      log += '\n';
      return;
    }
    log += label_ + b;
    label_.clear();
  }
  void LogFlushWord() override { label_.clear(); }
  std::string log;

 private:
  std::string label_;
};

// A fresh folder in the temporary folder, gone when the object is, and on an
// interrupt.
class WorkFolder {
 public:
  WorkFolder() {
    std::random_device rd;
    for (;;) {
      path_ = FsPath(TemporaryFolder()) / ("ztx-verify-" + std::to_string(rd()));
      std::error_code ec;
      if (fs::create_directory(path_, ec)) break;
      if (ec) throw MakeError(PathText(path_), "cannot make the folder for the proof: " + ec.message());
    }
    guard_ = std::make_unique<RemovedOnInterrupt>(PathText(path_));
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::unique_ptr<RemovedOnInterrupt> guard_;
};

// Copies a file in pieces; MakeError naming the side that failed and why (a
// full temporary disk is the copy's failure, not the source's).
void CopyFile(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw MakeError(PathText(from), std::strerror(errno));
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) throw MakeError(PathText(to), std::strerror(errno));
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0 && !out.write(buffer.data(), in.gcount())) throw MakeError(PathText(to), std::strerror(errno));
  }
  if (in.bad()) throw MakeError(PathText(from), std::strerror(errno));
  out.close();
  if (!out) throw MakeError(PathText(to), std::strerror(errno));
}

std::uint64_t TreeBytes(const SourceTree& tree) {
  std::uint64_t bytes = 0;
  for (const TreeFile& f : tree.files()) bytes += f.size;
  return bytes;
}

// Copies the files and folders of `tree` to `to` (a link to a file becomes the
// file, as the patch saw it).
void CopyTree(const SourceTree& tree, const fs::path& to, ProgressMeter& meter) {
  fs::create_directory(to);
  for (const std::string& folder : tree.folders()) fs::create_directory(to / FsPath(folder));
  for (const TreeFile& f : tree.files()) {
    CopyFile(tree.PathOf(f), to / FsPath(f.relative));
    meter.Advance(f.size, PathText(tree.root()));
  }
}

// The files below `root` by the key Windows knows them by, the backup folder
// left aside.
std::map<std::string, std::string> FilesByKey(const fs::path& root, const std::string& backup_key) {
  std::map<std::string, std::string> files;
  for (const std::string& relative : ListFiles(root)) {
    const std::string key = TreeKey(relative);
    if (key == backup_key || key.rfind(backup_key + "\\", 0) == 0) continue;
    files[key] = relative;
  }
  return files;
}

// Whether the applied file holds the `size` bytes of the new tree's file at
// `expected`, read side by side in pieces: a file of 1.5 GiB would otherwise
// take 3 GiB to compare.
bool SameBytes(const fs::path& applied, const fs::path& expected, std::uint64_t size) {
  constexpr std::uint64_t kPiece = 1 << 20;
  std::ifstream a = OpenTreeFile(applied), b = OpenTreeFile(expected);
  std::vector<char> x(kPiece), y(kPiece);
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::streamsize>(std::min(kPiece, size - done));
    a.read(x.data(), n);
    b.read(y.data(), n);
    if (b.gcount() != n) throw ChangedWhileMade(expected);
    if (a.gcount() != n || std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  if (b.peek() != std::char_traits<char>::eof()) throw ChangedWhileMade(expected);
  return a.peek() == std::char_traits<char>::eof();
}

// What differs between the applied tree and the new one; empty when nothing.
std::string Compare(const fs::path& applied, const SourceTree& new_tree, const std::string& backup_key,
                    ProgressMeter& meter, const std::string& item) {
  const std::map<std::string, std::string> got = FilesByKey(applied, backup_key);
  for (const TreeFile& f : new_tree.files()) {
    meter.Advance(f.size, item);
    const auto it = got.find(f.key);
    if (it == got.end()) return Printable(f.relative) + " is missing";
    const fs::path path = applied / FsPath(it->second);
    if (fs::file_size(path) != f.size || !SameBytes(path, new_tree.PathOf(f), f.size)) {
      return Printable(f.relative) + " differs from the new version";
    }
  }
  for (const auto& [key, relative] : got) {
    if (!new_tree.FindFile(key)) return Printable(relative) + " is there, but not in the new version";
  }
  return "";
}

// A system on which the patch finds `target` where its location says: as the
// user's folder, the install path in the registry, or the Windows or system
// folder; and the registry keys and values its registry records expect.
void Prepare(StandInOs& os, const MakeOptions& o, const std::string& target) {
  os.SetWindowsFolder(target);
  os.SetSystemFolder(target);
  auto big5 = [](const std::string& utf8) {
    std::string out;
    Utf8ToBig5(utf8, &out);
    return out;
  };
  const RegistryName& p = o.install_path;
  os.registry().Put(p.root, big5(p.key), big5(p.value), 1, target + '\0');
  for (const RegistrySpec& r : o.registry) {
    os.registry().Put(r.check.root, big5(r.check.key), big5(r.check.value), 1, target + '\0');
    for (const RegistrySpec::Operation& op : r.operations) {
      if (op.open) os.registry().AddKey(op.key.root, big5(op.key.key));
    }
  }
}

// A path of the proof as the applier's engine takes it: Big5.
std::string EnginePathOf(const fs::path& path, const std::string& remedy) {
  std::string big5;
  if (!Utf8ToBig5(PathText(path), &big5)) {
    throw MakeError(PathText(path), "the proof needs this path in Big5, which cannot hold it; " + remedy);
  }
  return big5;
}

// Applies the patch to a copy of one old tree; what went wrong, or nothing.
std::string ProveOn(const fs::path& patch, const MakeOptions& options, const SourceTree& old_tree,
                    const SourceTree& new_tree, const fs::path& work, const fs::path& scratch, ProgressMeter& meter) {
  const std::string item = PathText(old_tree.root());
  fs::remove_all(work);
  CopyTree(old_tree, work, meter);
  // Durability is not needed: the copy is thrown away.
  const std::unique_ptr<Os> backend =
      MakeNativeOs(NativeOsSettings{.windows_names = true, .durable = false, .scratch_folder = PathText(scratch)});
  StandInOs os(*backend);
  os.RefuseNextStart();
  const std::string work_path =
      EnginePathOf(work, "set " + std::string(TemporaryFolderVariable()) + " to another folder");
  const std::string patch_path = EnginePathOf(patch, "name the patch otherwise");
  Prepare(os, options, work_path);
  LogCollector ui;
  MessageId r = msg::kOk;
  {
    Session session(os, ui);
    // The copies lie in a temporary folder, not where the program is
    // installed: the lengths of their paths say nothing (make warns of names
    // that come near Windows' limit).
    session.windows_path_limit = false;
    session.names.program_path = patch_path;
    session.requested_target = work_path;
    r = OpenPatchContainer(session);
    if (r == msg::kOk) r = ApplyPatch(session);
  }
  if (r != msg::kOk) return "the apply ended with message " + std::to_string(r) + ":\n" + Big5ToUtf8(ui.log);
  meter.Advance(TreeBytes(new_tree), item);
  std::string backup;
  if (!Utf8ToBig5(options.backup_folder, &backup)) backup = options.backup_folder;
  return Compare(work, new_tree, WindowsNameKey(backup), meter, item);
}

}  // namespace

std::string VerifyPatch(const fs::path& patch, const MakeOptions& options) {
  std::error_code ec;
  if (!fs::is_regular_file(patch, ec)) throw MakeError(PathText(patch), "patch file not found");
  const SourceTree new_tree(options.new_tree, options.excluded);
  std::vector<SourceTree> olds;
  for (const fs::path& tree : options.old_trees) olds.emplace_back(tree, options.excluded);
  // Each tree's share of the total, so that a tree that fails early still
  // leaves the next one where it starts.
  std::vector<std::uint64_t> shares;
  std::uint64_t total = 0;
  for (const SourceTree& old_tree : olds) total += shares.emplace_back(TreeBytes(old_tree) + 2 * TreeBytes(new_tree));
  ProgressMeter meter(options.progress, MakeProgress::Phase::kVerifying, total, static_cast<std::uint32_t>(olds.size()));
  std::string report;
  try {
    const WorkFolder work;
    fs::create_directory(work.path() / "scratch");
    std::uint64_t started = 0;
    for (size_t i = 0; i < olds.size(); ++i) {
      const std::string item = PathText(olds[i].root());
      meter.Advance(0, item);
      const std::string problem =
          ProveOn(patch, options, olds[i], new_tree, work.path() / "tree", work.path() / "scratch", meter);
      if (!problem.empty()) report += item + ": " + problem + "\n";
      started += shares[i];
      meter.Reach(started);
      meter.ItemDone(0, item);
    }
  } catch (const fs::filesystem_error& e) {
    throw MakeError(e.path1().empty() ? "the proof on copies of the old trees" : PathText(e.path1()),
                    e.code().message());
  }
  return report;
}

}  // namespace ztx
