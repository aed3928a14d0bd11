/*
 * Groups the given new-tree files into twins, reading files only where a size is shared. Files are
 * bucketed by size, each shared size by the CRC of its new bytes, and within a CRC bucket each
 * file is checked against the leaders found so far: equal old-version lists, equal excluded
 * ranges, then a byte-for-byte read. A file that matches no leader becomes one, so every returned
 * index names a leader.
 */
#include "maker/trees/twin_files.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

#include "maker/trees/file_record.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// Whether two files of `size` bytes hold the same bytes, read in pieces.
bool SameBytes(const fs::path& a, const fs::path& b, std::uint64_t size) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  // Pieces of at most 1 MiB: a pair of 300-byte files uses 300-byte buffers, a 5 MiB pair takes
  // five reads each. Size 0 reads nothing and counts as equal.
  const auto piece = static_cast<size_t>(std::min<std::uint64_t>(size, 1 << 20));
  std::string x(piece, '\0'), y(piece, '\0');
  for (std::uint64_t left = size; left > 0;) {
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, x.size()));
    // A file that ends early fails its read, so the pair is not taken as equal.
    if (!in_a.read(x.data(), n) || !in_b.read(y.data(), n) || x.compare(0, n, y, 0, n) != 0) return false;
    left -= static_cast<std::uint64_t>(n);
  }
  return true;
}

// What the applier can tell of a file in one old tree: missing, or its size
// and CRC.
using OldVersion = std::optional<std::pair<std::uint64_t, std::uint32_t>>;

}  // namespace

std::vector<size_t> FindTwins(const std::vector<const TreeFile*>& files, const SourceTree& new_tree,
                              const std::vector<SourceTree>& olds,
                              const std::function<ExcludedRange(const TreeFile&)>& excluded) {
  std::vector<size_t> first(files.size());
  std::map<std::uint64_t, std::vector<size_t>> by_size;
  for (size_t i = 0; i < files.size(); ++i) {
    first[i] = i;
    by_size[files[i]->size].push_back(i);
  }
  const auto old_versions = [&](const TreeFile& f) {
    std::vector<OldVersion> out;
    for (const SourceTree& tree : olds) {
      const TreeFile* old = tree.FindFile(f.key);
      out.push_back(old ? OldVersion({old->size, FileCrc(tree.PathOf(*old), old->size)}) : std::nullopt);
    }
    return out;
  };
  for (const auto& [size, same_size] : by_size) {
    // A size held by only one file can have no twin, so that file is never read.
    if (same_size.size() < 2) continue;
    // Candidates by CRC, then each proved byte for byte against the first.
    std::map<std::uint32_t, std::vector<size_t>> by_crc;
    for (size_t i : same_size) by_crc[FileCrc(new_tree.PathOf(*files[i]), size)].push_back(i);
    for (const auto& [crc, same_crc] : by_crc) {
      std::vector<std::pair<size_t, std::vector<OldVersion>>> leaders;
      for (size_t i : same_crc) {
        std::vector<OldVersion> mine = old_versions(*files[i]);
        for (const auto& [leader, theirs] : leaders) {
          if (theirs == mine && excluded(*files[leader]) == excluded(*files[i]) &&
              SameBytes(new_tree.PathOf(*files[leader]), new_tree.PathOf(*files[i]), size)) {
            first[i] = leader;
            break;
          }
        }
        // Leaders point to themselves, so no chain of twins forms; `mine` is moved only here,
        // where nothing reads it again.
        if (first[i] == i) leaders.emplace_back(i, std::move(mine));
      }
    }
  }
  return first;
}

}  // namespace ztx
