// One version of a program folder as a patch sees it: every file with its name
// in Big5, the key by which Windows tells names apart, and its size, all known
// before a byte of content is read. Anything a patch cannot carry faithfully
// (special files, links to folders, names Windows would take for one another,
// files too large for the format) is refused here, with the name. A name Big5
// cannot hold is listed without a Big5 name: only a record needs one, and the
// maker refuses such a file only where a record would name it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "maker/trees/exclude_globs.h"
#include "platform/fs_path.h"

namespace ztx {

// A refusal that a patch author can act on: "<file or option>: <reason>".
class MakeError : public std::runtime_error {
 public:
  MakeError(const std::string& subject, const std::string& reason) : std::runtime_error(subject + ": " + reason) {}
  // Several at once: "<reason>:", then "  <line>" each.
  MakeError(const std::string& reason, const std::vector<std::string>& lines)
      : std::runtime_error(Listed(reason, lines)) {}

 private:
  static std::string Listed(const std::string& reason, const std::vector<std::string>& lines) {
    std::string text = reason + ":";
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
  }
};

// The largest file, and the largest patch script, the format can describe.
constexpr std::uint64_t kMaxFormatSize = 0x7FFFFFFF;

struct TreeFile {
  std::string relative;  // as on disk, '/' between folders
  std::string name;      // as the patch names it: Big5, '\' between folders; empty when Big5 cannot hold it
  std::string key;       // TreeKey(relative)
  std::uint64_t size = 0;
  bool Named() const { return !name.empty(); }
};

class SourceTree {
 public:
  // Lists `root`, leaving out what the globs `excluded` match
  // (maker/trees/exclude_globs.h). A link to a file counts as a file under the
  // link's own name. Throws MakeError for a folder that cannot be listed, a
  // link to a folder or to nothing (or in a loop), a FIFO, socket or device, a
  // name Windows cannot hold (a '\' in a name on Linux too), two names that
  // are one to Windows, and a file of 2 GiB or more.
  explicit SourceTree(const std::filesystem::path& root, const std::vector<std::string>& excluded = {});

  const std::filesystem::path& root() const { return root_; }
  const std::vector<TreeFile>& files() const { return files_; }  // sorted by relative
  std::vector<std::string> folders() const;                      // relative, parents first
  // The file or folder with this key; null or false when there is none.
  const TreeFile* FindFile(const std::string& key) const;
  const std::string* FindFolder(const std::string& key) const;
  std::filesystem::path PathOf(const TreeFile& f) const { return root_ / FsPath(f.relative); }
  // root/relative, as an author reads it in a message (Printable).
  std::string Shown(const std::string& relative) const;
  // Whether `glob`, one of the exclusions, left out a file or folder here.
  bool LeftOut(const std::string& glob) const;

 private:
  void Scan(const std::filesystem::path& folder);
  void Add(const std::string& relative, bool folder, std::uint64_t size);

  std::filesystem::path root_;
  std::vector<std::string> excluded_;
  ExcludeGlobs globs_;
  std::vector<bool> left_out_;  // by glob of excluded_
  std::vector<TreeFile> files_;
  std::map<std::string, size_t> file_keys_;          // key -> index in files_
  std::map<std::string, std::string> folder_keys_;   // key -> relative
  std::set<std::string> backslashed_;                // relative paths with a '\' in a name
};

// A relative path ('/') as the patch names it: Big5 with '\', each element
// taken from UTF-8, or as it is when it is Big5 and not UTF-8 (a tree unpacked
// from a Big5 archive). False when an element is neither, or Big5 cannot hold
// one of its characters.
bool Big5Path(const std::string& relative, std::string* name);

// The relative path as the patch names it (Big5Path). Throws MakeError naming
// `shown` when Big5 or Windows cannot hold it.
std::string PatchName(const std::string& relative, const std::string& shown);

// The key by which a tree knows the file at `relative`: WindowsNameKey of its
// Big5 name; for a name Big5 cannot hold, one made of its own bytes, ASCII
// letters upper-cased, which no Big5 name has, so that the same name pairs
// across trees.
std::string TreeKey(const std::string& relative);

// Bytes for a message: UTF-8 as it is, every byte of no UTF-8 character as
// \xHH, so that no name reaches a terminal raw.
std::string Printable(const std::string& bytes);

}  // namespace ztx
