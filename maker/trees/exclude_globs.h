// Files and folders an author leaves out of every tree: `ztx make --exclude
// GLOB`, or a string in the manifest's "exclude" list. What a glob leaves out
// no tree lists, so nothing else asks of it (a link, a FIFO, a name Big5
// cannot hold): it is neither patched nor removed, and stays as the user has it.
//
// Names compare as Windows compares them: ASCII letters without case, Big5
// characters by their Windows upper case, one character each (a trail byte is
// never a wildcard or a separator). A name Big5 cannot hold compares by its
// UTF-8 characters, ASCII letters without case.
//
//   *     any run of characters within one element
//   ?     one character
//   **    (a whole element) any number of elements, none too
//   *.pdb without '/': the last element, at any depth
//   sub/** with '/': the path from the tree's root
//
// A glob that matches a folder leaves out the folder and all it holds.
#pragma once

#include <string>
#include <vector>

namespace ztx {

class ExcludeGlobs {
 public:
  explicit ExcludeGlobs(const std::vector<std::string>& globs);

  // Whether a glob matches the file or folder at `relative` (as on disk, '/'
  // between elements); sets matched[i] for each glob i that does.
  bool Excludes(const std::string& relative, std::vector<bool>* matched) const;

 private:
  // One element of a name or a glob, a character a string.
  struct Element {
    bool big5 = false;                // in Big5; otherwise in UTF-8
    std::vector<std::string> chars;   // upper-cased as Windows compares names
    std::vector<std::string> utf8;    // a glob's UTF-8 form, for names Big5 cannot hold
  };
  struct Glob {
    bool from_root = false;  // matched against the path, not the last element
    std::vector<Element> elements;
  };
  static Element ElementOf(const std::string& element);
  static bool ElementMatches(const Element& glob, const Element& name);
  static bool PathMatches(const std::vector<Element>& glob, size_t g, const std::vector<Element>& path, size_t p);

  std::vector<Glob> globs_;
};

}  // namespace ztx
