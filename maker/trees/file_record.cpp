#include "maker/trees/file_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

#include "core/crc32.h"
#include "maker/body/strongest_body.h"
#include "maker/encoder/coded_size.h"
#include "maker/encoder/delta_encoder.h"
#include "maker/format/delta_writer.h"
#include "platform/fs_path.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// A version in the chain: which file of which tree, and what it holds.
struct ChainEntry {
  const SourceTree* tree;
  const TreeFile* file;
  std::uint32_t crc;  // over every byte, to tell contents apart
  bool front;         // another file, for a tree that lacks this one
};

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The last element of a relative path and its extension, as Windows compares them.
std::string BaseName(const std::string& relative) { return UpperAscii(relative.substr(relative.rfind('/') + 1)); }
std::string Extension(const std::string& relative) {
  const std::string base = BaseName(relative);
  const size_t dot = base.rfind('.');
  return dot == std::string::npos ? "" : base.substr(dot);
}

std::uint64_t Distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The files of `tree` most likely to hold what `wanted` holds, best first: the
// same name in another folder, the same extension, any file, each group by
// nearest size. At most `count`, each of them `allowed`, and none whose name
// Big5 cannot hold: the record would name it.
std::vector<const TreeFile*> SourceCandidates(const SourceTree& tree, const TreeFile& wanted, std::uint64_t size,
                                              size_t count, const std::function<bool(const TreeFile&)>& allowed) {
  std::vector<const TreeFile*> picked;
  const std::string base = BaseName(wanted.relative), extension = Extension(wanted.relative);
  auto nearest = [&](auto&& fits) {
    const TreeFile* best = nullptr;
    for (const TreeFile& f : tree.files()) {
      if (!f.Named() || !fits(f) || std::find(picked.begin(), picked.end(), &f) != picked.end()) continue;
      // `allowed` may read the file: asked last.
      if ((!best || Distance(f.size, size) < Distance(best->size, size)) && allowed(f)) best = &f;
    }
    if (best && picked.size() < count) picked.push_back(best);
  };
  nearest([&](const TreeFile& f) { return BaseName(f.relative) == base; });
  nearest([&](const TreeFile& f) { return !extension.empty() && Extension(f.relative) == extension; });
  nearest([](const TreeFile&) { return true; });
  nearest([](const TreeFile&) { return true; });
  return picked;
}

// Chooses, for a tree that lacks the file, the source whose step to `target`
// is smallest among the files `allowed`. False when there is none.
bool ChooseFrontSource(const SourceTree& tree, const TreeFile& wanted, const std::string& target,
                       const EncodeOptions& encode, const std::function<bool(const TreeFile&)>& allowed,
                       ChainEntry* out) {
  // The trials tell nothing: the file's progress is its chain's (EncodeChain).
  EncodeOptions trial = encode;
  trial.progress = nullptr;
  size_t best_size = std::numeric_limits<size_t>::max();
  for (const TreeFile* candidate : SourceCandidates(tree, wanted, target.size(), 3, allowed)) {
    const std::string bytes = ReadTreeFile(tree.PathOf(*candidate), candidate->size);
    const size_t size = EncodedSize(EncodeDelta(bytes, target, trial));
    if (size < best_size) {
      best_size = size;
      *out = {&tree, candidate, CrcOf(bytes), true};
    }
  }
  return best_size != std::numeric_limits<size_t>::max();
}

bool SameContent(const ChainEntry& a, const ChainEntry& b) { return a.file->size == b.file->size && a.crc == b.crc; }

}  // namespace

// Telling versions apart holds no file in memory.
std::ifstream OpenTreeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MakeError(PathText(path), std::string("cannot read: ") + std::strerror(errno));
  return in;
}

MakeError ChangedWhileMade(const fs::path& path) {
  return MakeError(PathText(path), "the file changed while the patch was made");
}

std::uint32_t FileCrc(const fs::path& path, std::uint64_t size) {
  std::ifstream in = OpenTreeFile(path);
  // Sized for the file (one byte more shows a file that grew): a tree of
  // small files would otherwise clear a megabyte for each.
  std::string buffer(std::min<std::uint64_t>(size + 1, 1 << 20), '\0');
  std::uint32_t reg = kCrcInitial;
  std::uint64_t total = 0;
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    reg = Crc32Update(reg, buffer.data(), static_cast<std::uint32_t>(in.gcount()));
    total += static_cast<std::uint64_t>(in.gcount());
  }
  if (total != size) throw ChangedWhileMade(path);
  return reg;
}

std::string ReadTreeFile(const fs::path& path, std::uint64_t size) {
  std::ifstream in = OpenTreeFile(path);
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(in.gcount()) != size || in.peek() != std::char_traits<char>::eof()) {
    throw ChangedWhileMade(path);
  }
  return bytes;
}

std::uint32_t CrcOf(const std::string& bytes, std::uint32_t offset, std::uint32_t length) {
  if (length == 0) return Crc32Update(kCrcInitial, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  const size_t head = std::min<size_t>(offset, bytes.size());
  std::uint32_t reg = Crc32Update(kCrcInitial, bytes.data(), static_cast<std::uint32_t>(head));
  const std::uint64_t resume = std::uint64_t{offset} + length;
  if (resume < bytes.size()) {
    reg = Crc32Update(reg, bytes.data() + resume, static_cast<std::uint32_t>(bytes.size() - resume));
  }
  return reg;
}

namespace {

std::string AllStreams(const VersionSpec& v) {
  std::string out;
  for (const std::string& stream : v.streams) out += stream;
  return out;
}

// The step in the coding the LZMA body holds in fewer bytes; the format's on
// a tie. Measured with the body's own coder: the fast estimate ranks the
// format's streams of a Go executable, differences with their zeros in line,
// 9 % too high against the cover coding's, and would pick the larger. A step
// whose format streams are larger than kWeighBothBelow takes the cover
// coding unweighed: on each of five release executables and DLLs of 3 to
// 19 MB (Go, Rust, MinGW) it coded 2.3 to 3.9 % smaller, and the two full
// encodings took longer than the rest of the step.
constexpr size_t kWeighBothBelow = 256u << 10;

VersionSpec SmallerCoding(std::array<VersionSpec, 2> both) {
  if (EncodedSize(both[0]) >= kWeighBothBelow) return std::move(both[1]);
  const auto coded = [](const VersionSpec& v) { return CompressBodyStrongest(AllStreams(v), BodyKind::kLzma).size(); };
  return coded(both[1]) < coded(both[0]) ? std::move(both[1]) : std::move(both[0]);
}

// The record whose chain runs through `chain`, oldest first, to `content`.
FilePlan EncodeChain(const FileInputs& in, const std::vector<ChainEntry>& chain, const std::string& content) {
  FilePlan plan;
  plan.kind = FilePlan::Kind::kDelta;
  FileRecordSpec& f = plan.record;
  f.file_name = in.file->name;
  f.new_size = static_cast<std::uint32_t>(content.size());
  f.new_exclude_offset = in.exclude_offset;
  f.new_exclude_length = in.exclude_length;
  f.new_crc = CrcOf(content, in.exclude_offset, in.exclude_length);
  // Each step tells the bytes it makes, scaled so that the steps together
  // tell the new file's size once: its progress runs through all of them.
  std::uint64_t made = 0;
  for (size_t i = 0; i + 1 < chain.size(); ++i) made += chain[i + 1].file->size;
  const std::uint64_t all = made + content.size();
  std::uint64_t done = 0, told = 0;
  EncodeOptions encode = in.encode;
  if (in.encode.progress) {
    encode.progress = [&](Index bytes) {
      done += static_cast<std::uint64_t>(bytes);
      const auto now = all == 0 ? 0 : static_cast<std::uint64_t>(static_cast<double>(done) / all * content.size());
      if (now > told) in.encode.progress(static_cast<Index>(now - told));
      told = std::max(told, now);
    };
  }
  std::string from = ReadTreeFile(chain.front().tree->PathOf(*chain.front().file), chain.front().file->size);
  for (size_t i = 0; i < chain.size(); ++i) {
    const ChainEntry& e = chain[i];
    std::string next = i + 1 < chain.size()
                           ? ReadTreeFile(chain[i + 1].tree->PathOf(*chain[i + 1].file), chain[i + 1].file->size)
                           : std::string();
    const std::string& to = i + 1 < chain.size() ? next : content;
    // A front source is another file: nothing of it differs from copy to copy.
    const bool exclude = in.exclude_length != 0 && !e.front;
    // What the new file takes from the old one never comes from the
    // excluded range, or bytes of the user's copy would leak into the result.
    EncodeOptions step = encode;
    step.exclude_offset = exclude ? in.exclude_offset : 0;
    step.exclude_length = exclude ? in.exclude_length : 0;
    VersionSpec v = in.cover_coding ? SmallerCoding(EncodeDeltaBothWays(from, to, step)) : EncodeDelta(from, to, step);
    v.crc = exclude ? CrcOf(from, in.exclude_offset, in.exclude_length) : e.crc;
    v.exclude_offset = exclude ? in.exclude_offset : 0;
    v.exclude_length = exclude ? in.exclude_length : 0;
    if (e.file->name != in.file->name) v.source_name = e.file->name;  // another file, or another spelling
    f.versions.push_back(std::move(v));
    plan.sources.push_back({e.tree, e.file, !e.front});
    from = std::move(next);
  }
  return plan;
}

// The streams of a step from `v` (its size and parameters) made by `commands`.
void SetSteps(VersionSpec& v, const DeltaParameters& p, const std::vector<DeltaCommand>& commands) {
  v.tail_length_period = p.tail_length_period;
  v.delta_flags = p.delta_flags;
  v.insert_block_size = p.insert_block_size;
  v.streams = WriteDeltaStreams(p, commands);
}

// The chain's record with every step before the last making bytes nobody
// reads, of the size the next step expects, and the last one bringing
// `content` whole.
FilePlan WholeFileChain(FilePlan plan, const std::string& content) {
  std::vector<VersionSpec>& versions = plan.record.versions;
  for (size_t i = 0; i < versions.size(); ++i) {
    VersionSpec& v = versions[i];
    const bool last = i + 1 == versions.size();
    const auto made = static_cast<std::uint32_t>(last ? content.size() : versions[i + 1].size);
    DeltaParameters p{v.size, made, 1, 0, last ? std::uint8_t{255} : std::uint8_t{16}};
    std::vector<DeltaCommand> commands;
    if (last) {
      if (!content.empty()) {
        commands.push_back(DeltaCommand::Insert(
            content, std::vector<bool>(InsertChunks(made, p.insert_block_size).size(), true)));
      }
    } else if (made != 0 && v.size == 0) {
      commands.push_back(DeltaCommand::Insert(std::string(made, '\0'),
                                              std::vector<bool>(InsertChunks(made, 16).size(), true)));
    } else if (made != 0) {
      // The source, then the output's own start again (each piece reads what
      // is written already) until the size is reached.
      const std::uint32_t first = std::min(v.size, made);
      commands.push_back(DeltaCommand::Copy(static_cast<std::int32_t>(first), 0));
      if (made > first) commands.push_back(DeltaCommand::Copy(static_cast<std::int32_t>(made - first), 0));
    }
    SetSteps(v, p, commands);
  }
  return plan;
}

std::string AllStreams(const FilePlan& plan) {
  std::string out;
  for (const VersionSpec& v : plan.record.versions) out += AllStreams(v);
  return out;
}

// The chain of real steps, or the whole-file chain where that codes smaller.
// Only a chain whose steps together are larger than the new file is worth
// the estimates.
FilePlan SmallerChain(const FileInputs& in, FilePlan chained, const std::string& content) {
  if (!in.whole_file_chains || chained.record.versions.size() < 2) return chained;
  size_t raw = 0;
  for (const VersionSpec& v : chained.record.versions) raw += EncodedSize(v);
  if (raw <= content.size()) return chained;
  FilePlan whole = WholeFileChain(chained, content);
  return LzmaEstimate(AllStreams(whole)) < LzmaEstimate(AllStreams(chained)) ? whole : chained;
}

FilePlan Stored(std::string content) {
  FilePlan plan;
  plan.kind = FilePlan::Kind::kStored;
  plan.content = std::make_shared<const std::string>(std::move(content));
  return plan;
}

// Whether the patch replaces or removes `f` of `tree` anyway: the new tree
// lacks it or has other bytes under its name. A new file made from such a
// file asks nothing more of the user's folder than the patch already does.
bool Replaced(const SourceTree& tree, const TreeFile& f, const SourceTree& new_tree) {
  const TreeFile* now = new_tree.FindFile(f.key);
  return !now || now->size != f.size ||
         FileCrc(tree.PathOf(f), f.size) != FileCrc(new_tree.PathOf(*now), now->size);
}

// A file that no old tree has in another version: stored whole, unless every
// tree that lacks it has a file that the patch replaces or removes (the file
// renamed or moved, one split in two) from which it costs less to make.
FilePlan PlanNewFile(const FileInputs& in, std::string content, const std::vector<const SourceTree*>& lacking) {
  std::vector<ChainEntry> chain;
  for (const SourceTree* tree : lacking) {
    ChainEntry front{};
    if (!ChooseFrontSource(*tree, *in.file, content, in.encode,
                           [&](const TreeFile& f) { return Replaced(*tree, f, *in.new_tree); }, &front)) {
      return Stored(std::move(content));
    }
    if (std::none_of(chain.begin(), chain.end(), [&](const ChainEntry& c) { return SameContent(c, front); })) {
      chain.push_back(front);
    }
  }
  FilePlan plan = SmallerChain(in, EncodeChain(in, chain, content), content);
  return LzmaEstimate(AllStreams(plan)) < LzmaEstimate(content) ? plan : Stored(std::move(content));
}

}  // namespace

FilePlan PlanFile(const FileInputs& in) {
  const TreeFile& file = *in.file;
  std::string content = ReadTreeFile(in.new_tree->PathOf(file), file.size);
  const ChainEntry newest{in.new_tree, &file, CrcOf(content), false};

  // The old versions, each distinct content once, oldest first; one content at
  // a time in memory.
  std::vector<ChainEntry> versions;
  std::vector<const SourceTree*> lacking;
  for (const SourceTree& tree : *in.olds) {
    const TreeFile* old = tree.FindFile(file.key);
    if (!old) {
      lacking.push_back(&tree);
      continue;
    }
    const ChainEntry entry{&tree, old, FileCrc(tree.PathOf(*old), old->size), false};
    if (SameContent(entry, newest)) continue;
    if (std::none_of(versions.begin(), versions.end(), [&](const ChainEntry& v) { return SameContent(v, entry); })) {
      versions.push_back(entry);
    }
  }
  if (versions.empty() && lacking.empty()) return {};  // every old tree has it as it is
  // A new file, or one only some trees have already.
  if (versions.empty()) return PlanNewFile(in, std::move(content), lacking);

  // Trees that lack the file start from another file they have.
  std::vector<ChainEntry> chain;
  if (!lacking.empty()) {
    const std::string first = ReadTreeFile(versions.front().tree->PathOf(*versions.front().file),
                                           versions.front().file->size);
    for (const SourceTree* tree : lacking) {
      ChainEntry front{};
      if (!ChooseFrontSource(*tree, file, first, in.encode, [](const TreeFile&) { return true; }, &front)) {
        return Stored(std::move(content));  // a tree with no file at all: nothing to start from
      }
      if (std::none_of(chain.begin(), chain.end(), [&](const ChainEntry& c) { return SameContent(c, front); })) {
        chain.push_back(front);
      }
    }
  }
  chain.insert(chain.end(), versions.begin(), versions.end());
  return SmallerChain(in, EncodeChain(in, chain, content), content);
}

FilePlan PlanTwin(const FilePlan& plan, const TreeFile& twin) {
  FilePlan out;
  out.kind = plan.kind;
  out.content = plan.content;
  if (plan.kind != FilePlan::Kind::kDelta) return out;
  out.record = plan.record;
  out.sources = plan.sources;
  out.shared_streams = plan.shared_streams;
  out.record.file_name = twin.name;
  for (size_t k = 0; k < out.sources.size(); ++k) {
    FilePlan::Source& source = out.sources[k];
    if (!source.own) continue;  // another file: the twin starts from it too
    source.file = source.tree->FindFile(twin.key);
    out.record.versions[k].source_name = source.file->name != twin.name ? source.file->name : "";
  }
  return out;
}

}  // namespace ztx
