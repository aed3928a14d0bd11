// One version of a program folder as a patch sees it: every file with its name
// in Big5, the key by which Windows tells names apart, and its size, all known
// before a byte of content is read. Anything a patch cannot carry faithfully
// (special files, links to folders, names Windows would take for one another,
// files too large for the format) is refused here, with the name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ztx {

// A refusal that a patch author can act on: "<file or option>: <reason>".
class MakeError : public std::runtime_error {
 public:
  MakeError(const std::string& subject, const std::string& reason) : std::runtime_error(subject + ": " + reason) {}
};

// The largest file, and the largest patch script, the format can describe.
constexpr std::uint64_t kMaxFormatSize = 0x7FFFFFFF;

struct TreeFile {
  std::string relative;  // as on disk: UTF-8, '/' between folders
  std::string name;      // as the patch names it: Big5, '\' between folders
  std::string key;       // WindowsNameKey(name)
  std::uint64_t size = 0;
};

class SourceTree {
 public:
  // Lists `root`. A link to a file counts as a file under the link's own name.
  // Throws MakeError for a folder that cannot be listed, a link to a folder or
  // to nothing, a FIFO, socket or device, a name Big5 or Windows cannot hold,
  // two names that are one to Windows, and a file of 2 GiB or more.
  explicit SourceTree(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }
  const std::vector<TreeFile>& files() const { return files_; }  // sorted by relative
  std::vector<std::string> folders() const;                      // relative, parents first
  // The file or folder with this key; null or false when there is none.
  const TreeFile* FindFile(const std::string& key) const;
  const std::string* FindFolder(const std::string& key) const;
  std::filesystem::path PathOf(const TreeFile& f) const { return root_ / f.relative; }
  // root/relative, as an author reads it in a message.
  std::string Shown(const std::string& relative) const { return (root_ / relative).string(); }

 private:
  void Scan(const std::filesystem::path& folder);
  void Add(const std::string& relative, bool folder, std::uint64_t size);

  std::filesystem::path root_;
  std::vector<TreeFile> files_;
  std::map<std::string, size_t> file_keys_;          // key -> index in files_
  std::map<std::string, std::string> folder_keys_;   // key -> relative
};

// A relative path (UTF-8, '/') as the patch names it: Big5 with '\'. Throws
// MakeError naming `shown` when Big5 or Windows cannot hold it.
std::string PatchName(const std::string& relative, const std::string& shown);

}  // namespace ztx
