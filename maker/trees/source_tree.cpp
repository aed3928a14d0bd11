#include "maker/trees/source_tree.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "core/names.h"
#include "platform/big5.h"
#include "platform/native_name.h"
#include "platform/text_codec.h"
#include "platform/fs_path.h"

namespace ztx {
namespace {

namespace fs = std::filesystem;

// What a special file is, for the refusal that names it.
const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a FIFO (named pipe)";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    default: return "neither a file nor a folder";
  }
}

constexpr char kNotAWindowsName[] =
    "not a name Windows can hold (a device name, a trailing dot or blank, or a character such as \\ : * ? \" < > |)";

// Refuses a Big5 name that no record can carry.
void CheckPatchName(const std::string& name, const std::string& shown) {
  if (name.size() > 255) throw MakeError(shown, "the name is longer than the 255 bytes a patch can carry");
  if (!IsSafeRelativeName(name)) throw MakeError(shown, kNotAWindowsName);
}

// Whether a name on disk holds a '\' of its own (Linux allows one): in the
// patch's name, where '\' separates folders, "a\b" would be the file b in a
// folder a. The Big5 name has one separator more than the path on disk has.
bool HoldsBackslash(const std::string& relative, const std::string& big5_name) {
  PathScanner scanner;
  const auto separators = std::count_if(big5_name.begin(), big5_name.end(), [&](char c) { return scanner.IsSeparator(c); });
  return separators != std::count(relative.begin(), relative.end(), '/');
}

// The links from `link` on, as each is written, until one leads back to a
// link already met: "a -> b -> a".
std::string LinkChain(const fs::path& link) {
  std::string chain = Printable(PathText(link.filename()));
  std::set<fs::path> met{link.lexically_normal()};
  fs::path at = link;
  for (;;) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) return chain;
    chain += " -> " + Printable(PathText(target));
    at = (at.parent_path() / target).lexically_normal();
    if (!met.insert(at).second || met.size() > 40) return chain;
  }
}

}  // namespace

bool Big5Path(const std::string& relative, std::string* name) {
  name->clear();
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    std::string element;
    if (!NativeNameToBig5(relative.substr(start, end == std::string::npos ? end : end - start), &element)) {
      name->clear();
      return false;
    }
    *name += element;
    if (end == std::string::npos) return true;
    *name += '\\';
    start = end + 1;
  }
}

std::string PatchName(const std::string& relative, const std::string& shown) {
  std::string name;
  if (!Big5Path(relative, &name)) throw MakeError(shown, "the name has a character that Big5 cannot hold");
  CheckPatchName(name, shown);
  return name;
}

std::string TreeKey(const std::string& relative) {
  std::string name;
  if (Big5Path(relative, &name)) return WindowsNameKey(name);
  // No name of a patch holds a control character. A '\' in a name on disk
  // is no separator.
  std::string key = "\x01" + relative;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '\\') c = '\x02';
    if (c == '/') c = '\\';
  }
  return key;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = 1;
    while (n <= 4 && i + n <= bytes.size() && !IsUtf8(bytes.substr(i, n))) ++n;
    if (n <= 4 && i + n <= bytes.size()) {
      out += bytes.substr(i, n);
      i += n;
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(bytes[i]));
    out += hex;
    ++i;
  }
  return out;
}

SourceTree::SourceTree(const fs::path& root, const std::vector<std::string>& excluded)
    : root_(root), excluded_(excluded), globs_(excluded), left_out_(excluded.size(), false) {
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec || !fs::exists(status)) throw MakeError(PathText(root), "folder not found");
  if (!fs::is_directory(status)) throw MakeError(PathText(root), "not a folder");
  Scan(root);
  // Refused once the whole tree is listed, so that a name that is another's
  // through its '\' is told as that, whichever of the two is listed first.
  if (!backslashed_.empty()) throw MakeError(Shown(*backslashed_.begin()), kNotAWindowsName);
  std::sort(files_.begin(), files_.end(), [](const TreeFile& a, const TreeFile& b) { return a.relative < b.relative; });
  file_keys_.clear();
  for (size_t i = 0; i < files_.size(); ++i) file_keys_[files_[i].key] = i;
}

void SourceTree::Scan(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  const std::string shown_folder = Printable(PathText(folder));
  if (ec) throw MakeError(shown_folder, "cannot list the folder: " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) throw MakeError(shown_folder, "cannot list the folder: " + ec.message());
    const fs::path path = it->path();
    const std::string relative = GenericPathText(path.lexically_relative(root_));
    // Left out before anything is asked of it: not even what it is.
    if (globs_.Excludes(relative, &left_out_)) continue;
    const std::string shown = Shown(relative);
    const fs::file_status own = it->symlink_status(ec);
    if (ec) throw MakeError(shown, ec.message());
    fs::file_status target = own;
    if (fs::is_symlink(own)) {
      target = fs::status(path, ec);
      if (ec == std::errc::too_many_symbolic_link_levels) {
        throw MakeError(shown, "a link in a loop (" + LinkChain(path) + "), which leads to no file; make one of "
                               "them a file or remove the link");
      }
      if (ec || !fs::exists(target)) {
        throw MakeError(shown, "a link to " + Printable(PathText(fs::read_symlink(path, ec))) +
                                   ", which does not exist; remove the link or put the file there");
      }
      if (fs::is_directory(target)) {
        throw MakeError(shown, "a link to a folder; a patch cannot make links: copy the folder in");
      }
    }
    if (fs::is_directory(target)) {
      Add(relative, true, 0);
      Scan(path);
    } else if (fs::is_regular_file(target)) {
      const std::uint64_t size = fs::file_size(path, ec);
      if (ec) throw MakeError(shown, ec.message());
      if (size > kMaxFormatSize) {
        throw MakeError(shown, std::to_string(size) + " bytes; a patch holds files below 2 GiB");
      }
      Add(relative, false, size);
    } else {
      throw MakeError(shown, std::string(KindOf(target.type())) + "; a patch carries only files and folders");
    }
  }
}

void SourceTree::Add(const std::string& relative, bool folder, std::uint64_t size) {
  const std::string shown = Shown(relative);
  TreeFile f{relative, "", "", size};
  // A name Big5 cannot hold stays unnamed; one it holds must be one Windows does.
  if (Big5Path(relative, &f.name)) {
    CheckPatchName(f.name, shown);
    if (HoldsBackslash(relative, f.name)) backslashed_.insert(relative);
  }
  f.key = f.Named() ? WindowsNameKey(f.name) : TreeKey(relative);
  const std::string* other = FindFolder(f.key);
  if (!other && file_keys_.count(f.key)) other = &files_[file_keys_[f.key]].relative;
  if (other) {
    const bool through_backslash = backslashed_.count(relative) || backslashed_.count(*other);
    throw MakeError(shown, "one name to Windows with " + Shown(*other) +
                               (through_backslash ? " (Windows reads the \\ in a name as a folder separator)"
                                                  : " (they differ only in case)") +
                               "; rename or remove one of them");
  }
  if (folder) {
    folder_keys_[f.key] = relative;
  } else {
    file_keys_[f.key] = files_.size();
    files_.push_back(std::move(f));
  }
}

// root/relative as the author named the root, '/' after it on every system:
// the same words in a message whichever system made the patch.
std::string SourceTree::Shown(const std::string& relative) const {
  const std::string root = PathText(root_);
  const bool separated = root.empty() || root.back() == '/' || root.back() == '\\';
  return Printable(root + (separated ? "" : "/") + relative);
}

bool SourceTree::LeftOut(const std::string& glob) const {
  for (size_t i = 0; i < excluded_.size(); ++i) {
    if (excluded_[i] == glob && left_out_[i]) return true;
  }
  return false;
}

const TreeFile* SourceTree::FindFile(const std::string& key) const {
  const auto it = file_keys_.find(key);
  return it == file_keys_.end() ? nullptr : &files_[it->second];
}

std::vector<std::string> SourceTree::folders() const {
  std::vector<std::string> out;
  for (const auto& [key, relative] : folder_keys_) out.push_back(relative);
  std::sort(out.begin(), out.end());
  return out;
}

const std::string* SourceTree::FindFolder(const std::string& key) const {
  const auto it = folder_keys_.find(key);
  return it == folder_keys_.end() ? nullptr : &it->second;
}

}  // namespace ztx
