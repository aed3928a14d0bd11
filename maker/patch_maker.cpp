#include "maker/patch_maker.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>

#include "core/author_link.h"
#include "core/container.h"
#include "core/names.h"
#include "maker/trees/file_record.h"
#include "maker/make_warnings.h"
#include "maker/support/ordered_pool.h"
#include "maker/support/parallel.h"
#include "maker/support/progress_meter.h"
#include "maker/trees/record_order.h"
#include "maker/format/script_writer.h"
#include "maker/trees/source_tree.h"
#include "maker/trees/twin_files.h"
#include "platform/fs_path.h"
#include "platform/text_codec.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// The last-write time as a DOS date (high half) and time (low half), local time.
std::uint32_t DosTime(const fs::path& path) {
  const auto system = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  if (local.tm_year < 80) return 0;  // before 1980: no DOS time, leave the time alone
  const std::uint32_t date = static_cast<std::uint32_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const std::uint32_t time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return (date << 16) | time;
}

// Text in UTF-8 as the patch carries it, in Big5; `what` names it in a refusal.
std::string Big5Text(const std::string& utf8, const std::string& what, size_t limit) {
  if (!IsUtf8(utf8)) throw MakeError(what, "not valid UTF-8");
  std::string big5;
  if (!Utf8ToBig5(utf8, &big5)) throw MakeError(what, "has a character that Big5 cannot hold: " + utf8);
  if (big5.size() > limit) {
    throw MakeError(what, std::to_string(big5.size()) + " bytes in Big5; a patch holds at most " +
                              std::to_string(limit));
  }
  return big5;
}

std::string Big5Of(const std::string& utf8, const std::string& what) { return Big5Text(utf8, what, 255); }

// The skipped text block with the author's link; empty without one.
std::string LinkBlock(const MakeOptions& o) {
  if (o.link_text_utf8.empty() && o.link_address.empty()) return "";
  if (o.link_text_utf8.empty()) throw MakeError("--link-url", "needs --link-text, the words the link shows");
  if (o.link_address.empty()) throw MakeError("--link-text", "needs --link-url, the page the link opens");
  AuthorLink link;
  link.text = Big5Text(o.link_text_utf8, "the link text", kMaxLinkTextLength);
  if (!IsLinkText(link.text)) throw MakeError("the link text", "holds a control character");
  if (!IsLinkAddress(o.link_address)) {
    throw MakeError("the link address " + o.link_address,
                    "not an http:// or https:// address of at most " + std::to_string(kMaxLinkAddressLength) +
                        " printable ASCII characters without blanks or double quotes");
  }
  link.address = o.link_address;
  return AuthorLinkBlock(link);
}

std::string RegistryBlock(const RegistrySpec& r) {
  RegistryBlockWriter block(r.check.root, Big5Of(r.check.key, "a registry key"),
                            Big5Of(r.check.value, "a registry value name"));
  for (const RegistrySpec::Operation& op : r.operations) {
    if (op.open) {
      block.OpenKey(op.key.root, Big5Of(op.key.key, "a registry key"));
    } else {
      if (op.data.size() > 1001) throw MakeError("registry value " + op.key.value, "more than 1001 bytes");
      block.SetValue(Big5Of(op.key.value, "a registry value name"), op.type, op.data);
    }
  }
  return block.Bytes();
}

// Whether a file named by the author (a relative path with '/') is `file`, by
// Windows' rule.
bool Names(const std::string& relative, const TreeFile& file) {
  return WindowsNameKey(PatchName(relative, relative)) == file.key;
}

bool Listed(const std::vector<std::string>& list, const TreeFile& file) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& f) { return Names(f, file); });
}

// Folders and files that trade places cannot be patched: the applier would
// find a folder where it puts a file, or a file where it makes a folder.
void CheckShapes(const std::vector<SourceTree>& olds, const SourceTree& new_tree) {
  for (const SourceTree& old : olds) {
    for (const TreeFile& f : new_tree.files()) {
      if (const std::string* folder = old.FindFolder(f.key)) {
        throw MakeError(new_tree.Shown(f.relative), "a file in the new version but a folder in the old one (" +
                                                        old.Shown(*folder) +
                                                        "); a patch cannot turn a folder into a file");
      }
    }
    for (const TreeFile& f : old.files()) {
      if (const std::string* folder = new_tree.FindFolder(f.key)) {
        throw MakeError(old.Shown(f.relative), "a file in the old version but a folder in the new one (" +
                                                   new_tree.Shown(*folder) +
                                                   "); a patch cannot turn a file into a folder");
      }
    }
  }
}

// A file whose name Big5 cannot hold can stay where it is, unchanged in every
// old tree; where a record would have to name it (new or changed, or gone from
// the new tree) it is refused, all such files in one message.
void CheckUnnamed(const std::vector<SourceTree>& olds, const SourceTree& new_tree) {
  std::vector<std::string> lines;
  for (const TreeFile& f : new_tree.files()) {
    if (f.Named()) continue;
    std::optional<std::uint32_t> crc;  // read once, when a size matches
    for (const SourceTree& old : olds) {
      const TreeFile* was = old.FindFile(f.key);
      if (!was) {
        lines.push_back(new_tree.Shown(f.relative) + ": not in " + Printable(PathText(old.root())));
        break;
      }
      if (!crc && was->size == f.size) crc = FileCrc(new_tree.PathOf(f), f.size);
      if (was->size != f.size || FileCrc(old.PathOf(*was), was->size) != *crc) {
        lines.push_back(new_tree.Shown(f.relative) + ": changed since " + old.Shown(was->relative));
        break;
      }
    }
  }
  std::map<std::string, std::string> gone;  // key -> shown, as the oldest tree that has it shows it
  for (const SourceTree& old : olds) {
    for (const TreeFile& f : old.files()) {
      if (!f.Named() && !new_tree.FindFile(f.key)) gone.emplace(f.key, old.Shown(f.relative));
    }
  }
  for (const auto& [key, shown] : gone) lines.push_back(shown + ": not in the new tree, so a record removes it");
  if (!lines.empty()) {
    throw MakeError("a record would name these files, and Big5 cannot hold their names; rename them, or leave "
                    "them out with --exclude",
                    lines);
  }
}

// The files that no old version has go into the script whole: when they alone
// pass what the format can hold, nothing is encoded.
void CheckStoredTotal(const std::vector<SourceTree>& olds, const SourceTree& new_tree) {
  std::uint64_t total = 0;
  for (const TreeFile& f : new_tree.files()) {
    if (std::none_of(olds.begin(), olds.end(), [&](const SourceTree& t) { return t.FindFile(f.key); })) total += f.size;
  }
  if (total > kMaxFormatSize) {
    throw MakeError(PathText(new_tree.root()), "the files that no old version has come to " + std::to_string(total) +
                                                  " bytes; a patch holds at most 2147483647 bytes");
  }
}

// The files of the new tree in the order their records take in the script
// (maker/trees/record_order.h).
std::vector<const TreeFile*> InScriptOrder(const std::vector<TreeFile>& files) {
  std::vector<std::string> relatives;
  for (const TreeFile& file : files) relatives.push_back(file.relative);
  std::vector<const TreeFile*> ordered;
  for (const std::string& relative : OrderForCompression(relatives)) {
    ordered.push_back(&*std::lower_bound(files.begin(), files.end(), relative,
                                         [](const TreeFile& f, const std::string& r) { return f.relative < r; }));
  }
  return ordered;
}

// What planning a file's record holds in memory at most, roughly: its new
// version and its largest old one, their indexes and the parse's tables, as
// measured on large executables.
std::uint64_t MemoryToPlan(const std::vector<SourceTree>& olds, const TreeFile& file) {
  std::uint64_t old_size = 0;
  for (const SourceTree& tree : olds) {
    if (const TreeFile* f = tree.FindFile(file.key)) old_size = std::max(old_size, f->size);
  }
  return 12 * (file.size + old_size) + (4 << 20);
}

// Records planned at once, at most, when they are the largest: enough to keep
// every core busy on a tree of many files; a large file's parse uses every core itself.
constexpr std::uint64_t kJobsAtOnce = 2;

void RequireFolder(const fs::path& tree) {
  std::error_code ec;
  const fs::file_status status = fs::status(tree, ec);
  if (!fs::exists(status)) throw MakeError(PathText(tree), "folder not found");
  if (!fs::is_directory(status)) throw MakeError(PathText(tree), "not a folder");
}

}  // namespace

std::vector<std::string> ListFiles(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(GenericPathText(e.path().lexically_relative(root)));
  }
  std::sort(files.begin(), files.end());
  return files;
}


void CheckMakeOptions(const MakeOptions& o) {
  if (o.old_trees.empty()) throw MakeError("--old", "no old version given");
  if (o.old_trees.size() > kMaxVersions) throw MakeError("--old", "more than 20 old versions");
  for (const fs::path& tree : o.old_trees) RequireFolder(tree);
  RequireFolder(o.new_tree);
  Big5Text(o.description_utf8, "the description", kMaxDescriptionLength);
  LinkBlock(o);
  // Judged as the applier resolves it; the cause named.
  const std::string shown = "--backup-folder " + o.backup_folder;
  std::string backup;
  if (Big5Path(o.backup_folder, &backup) && !IsSafeBackupFolder(backup)) {
    throw MakeError(shown, IsSafeRelativeName(backup)
                               ? "leads into " + Big5ToUtf8(NormalizedElements(backup).front()) +
                                     ", a staging folder where the applier rebuilds the new files; name a folder of "
                                     "its own"
                               : "not a folder below the target folder (empty, the target itself, absolute, a "
                                 "device name, a character Windows forbids, or out of it through ..)");
  }
  PatchName(o.backup_folder, shown);
  if (o.location == LocationKind::kRegistryPath) {
    Big5Of(o.install_path.key, "the install path key");
    Big5Of(o.install_path.value, "the install path value name");
  }
  for (const RegistrySpec& r : o.registry) RegistryBlock(r);
}

ContainerContent MakePatchContent(const MakeOptions& o) {
  CheckMakeOptions(o);
  std::vector<SourceTree> olds;
  for (const fs::path& tree : o.old_trees) olds.emplace_back(tree, o.excluded);
  const SourceTree new_tree(o.new_tree, o.excluded);
  CheckShapes(olds, new_tree);
  CheckUnnamed(olds, new_tree);
  CheckStoredTotal(olds, new_tree);
  if (o.warn) WarnAboutTrees(o, olds, new_tree, o.warn);

  // A patch that may carry the cover coding reads ztx's own record form too.
  GroupWriter group(PatchName(o.backup_folder, o.backup_folder),
                    o.cover_coding ? RecordForm::kStreamed : RecordForm::kFormat);
  // A file without a Big5 name is, by CheckUnnamed, the same in every old tree.
  std::vector<TreeFile> named;
  std::copy_if(new_tree.files().begin(), new_tree.files().end(), std::back_inserter(named),
               [](const TreeFile& f) { return f.Named(); });
  const std::vector<const TreeFile*> files = InScriptOrder(named);
  const unsigned threads = o.threads != 0 ? o.threads : DefaultThreads();
  std::uint64_t total = 0;
  for (const TreeFile* file : files) total += file->size;
  ProgressMeter meter(o.progress, MakeProgress::Phase::kEncoding, total, static_cast<std::uint32_t>(files.size()));
  const auto excluded = [&](const TreeFile& file) {
    ExcludedRange range;
    for (const MakeOptions::Exclusion& e : o.exclusions) {
      if (e.length != 0 && Names(e.file, file)) range = {e.offset, e.length};
    }
    return range;
  };
  // A twin takes the plan of the first of its set, kept until the last twin
  // has taken it.
  const std::vector<size_t> twin_of = FindTwins(files, new_tree, olds, excluded);
  std::vector<size_t> twins_left(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (twin_of[i] != i) ++twins_left[twin_of[i]];
  }
  std::map<size_t, FilePlan> kept_for_twins;
  std::vector<std::uint64_t> memory;
  for (size_t i = 0; i < files.size(); ++i) memory.push_back(twin_of[i] != i ? 0 : MemoryToPlan(olds, *files[i]));
  // A new tree without files plans nothing: its patch only removes.
  const std::uint64_t budget =
      memory.empty() ? 0 : kJobsAtOnce * *std::max_element(memory.begin(), memory.end(), std::less<>());

  struct Planned {
    FilePlan plan;
    std::uint32_t stamp = 0;
  };
  const auto plan = [&](size_t i) {
    const TreeFile& file = *files[i];
    if (twin_of[i] != i) {
      meter.ItemDone(file.size, file.relative);
      return Planned{{}, DosTime(new_tree.PathOf(file))};  // planned as it is written
    }
    FileInputs in{&olds, &new_tree, &file};
    in.whole_file_chains = o.whole_file_chains;
    const ExcludedRange range = excluded(file);
    in.exclude_offset = range.offset;
    in.exclude_length = range.length;
    // The parse tells of the new file's bytes; a file whose record takes
    // more than one step is told once, whatever it took.
    const std::string shown = Printable(file.relative);
    std::uint64_t told = 0;
    in.encode.threads = threads;
    in.cover_coding = o.cover_coding;
    in.encode.progress = [&](Index bytes) {
      const std::uint64_t more = std::min<std::uint64_t>(static_cast<std::uint64_t>(bytes), file.size - told);
      told += more;
      meter.Advance(more, shown);
    };
    Planned planned{PlanFile(in), DosTime(new_tree.PathOf(file))};
    meter.ItemDone(file.size - told, shown);
    return planned;
  };
  std::uint64_t repeated_bytes = 0;
  const auto write = [&](size_t i, Planned& planned) {
    const TreeFile& file = *files[i];
    const size_t written_before = group.Size();
    if (twin_of[i] != i) {
      const auto first = kept_for_twins.find(twin_of[i]);
      planned.plan = PlanTwin(first->second, file);
      if (--twins_left[twin_of[i]] == 0) kept_for_twins.erase(first);
    } else if (twins_left[i] > 0) {
      for (VersionSpec& v : planned.plan.record.versions) planned.plan.shared_streams.push_back(ShareStreams(v));
      kept_for_twins.emplace(i, planned.plan);
    }
    if (planned.plan.kind == FilePlan::Kind::kStored) {
      group.StoredFile(file.name, planned.plan.content, planned.stamp);
    } else if (planned.plan.kind == FilePlan::Kind::kDelta) {
      FileRecordSpec& f = planned.plan.record;
      f.new_timestamp = planned.stamp;
      if (f.new_exclude_length != 0) f.file_flags |= file_flags::kExcludeRanges;
      if (Listed(o.optional_files, file)) f.file_flags |= file_flags::kOptionalFile;
      if (Listed(o.quiet_optional_files, file)) f.file_flags |= file_flags::kOptionalFile | file_flags::kQuietOptional;
      group.File(f, planned.plan.shared_streams);
    }
    if (twin_of[i] != i) repeated_bytes += group.Size() - written_before;
    if (group.Size() > kMaxFormatSize) {
      throw MakeError(PathText(new_tree.root()), "the patch script passes 2147483647 bytes, what a patch can hold, at " +
                                                    Printable(file.relative) + " (" + std::to_string(group.Size()) +
                                                    " bytes)");
    }
  };
  RunInOrder<Planned>(files.size(), threads, [&](size_t i) { return memory[i]; }, budget, plan, write);

  // Files that the new version no longer has, each once, as the oldest tree
  // that has it spells it.
  std::map<std::string, std::string> removed;  // key -> name
  for (const SourceTree& old : olds) {
    for (const TreeFile& f : old.files()) {
      if (!new_tree.FindFile(f.key)) removed.emplace(f.key, f.name);
    }
  }
  for (const auto& [key, name] : removed) group.RemoveFile(name);
  for (const RegistrySpec& r : o.registry) group.Registry(RegistryBlock(r));

  ContainerContent content;
  content.description = Big5Text(o.description_utf8, "the description", kMaxDescriptionLength);
  content.skipped_text = LinkBlock(o);
  LocationSpec location{o.location};
  if (o.location == LocationKind::kRegistryPath) {
    location.root = o.install_path.root;
    location.sub_key = Big5Of(o.install_path.key, "the install path key");
    location.value_name = Big5Of(o.install_path.value, "the install path value name");
  }
  std::vector<LocatedGroup> groups;  // the records are moved, not copied: they are most of the patch
  groups.push_back({location, std::move(group)});
  content.records = BuildRecordPieces(groups);
  content.repeated_bytes = repeated_bytes;
  return content;
}

}  // namespace ztx
