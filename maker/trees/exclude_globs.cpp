/*
 * Matches relative paths against exclude globs. Each glob and each path is split at '/' into
 * elements, and each element is split into characters: Big5 in Windows upper case when it
 * converts, UTF-8 otherwise. A glob without '/' is tested against the last path element alone; a
 * glob with '/' walks the whole path. Excludes tests every glob, so each glob's matched flag is
 * set.
 */
#include "maker/trees/exclude_globs.h"

#include "platform/big5.h"
#include "platform/native_name.h"

namespace ztx {
namespace {

// The elements of a path between '/'s, which no Big5 or UTF-8 character holds.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> elements;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('/', start);
    const std::string element = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!element.empty()) elements.push_back(element);
    if (end == std::string::npos) return elements;
    start = end + 1;
  }
}

// The characters of Big5 text: a lead byte and its trail byte are one.
std::vector<std::string> Big5Chars(const std::string& big5) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < big5.size(); ++i) {
    const bool pair = IsBig5LeadByte(static_cast<unsigned char>(big5[i])) && i + 1 < big5.size();
    chars.push_back(big5.substr(i, pair ? 2 : 1));
    i += pair;
  }
  return chars;
}

// The characters of UTF-8 text, ASCII letters upper-cased; a byte of no
// character is one of its own.
std::vector<std::string> Utf8Chars(const std::string& utf8) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length; below 0xC0 it is one byte, so a stray continuation byte
    // stands alone. If any expected continuation byte is missing or not of the form 10xxxxxx, the
    // lead byte stands alone.
    size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    for (size_t k = 1; k < n; ++k) {
      if (i + k >= utf8.size() || (static_cast<unsigned char>(utf8[i + k]) >> 6) != 2) n = 1;
    }
    std::string c = utf8.substr(i, n);
    if (n == 1 && c[0] >= 'a' && c[0] <= 'z') c[0] = static_cast<char>(c[0] - 'a' + 'A');
    chars.push_back(c);
    i += n;
  }
  return chars;
}

// Whether `name` matches `glob`, character by character: '*' any run, '?' one.
bool Wild(const std::vector<std::string>& glob, const std::vector<std::string>& name) {
  // This is a greedy match that backtracks to the last '*'. Here star is where that '*' sits and
  // resume is where its run ends. For glob A*C against ABBC, '*' first takes nothing, then one
  // more character on each mismatch, until C meets C.
  size_t g = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (g < glob.size() && (glob[g] == "?" || glob[g] == name[n])) {
      ++g;
      ++n;
    } else if (g < glob.size() && glob[g] == "*") {
      star = g++;
      resume = n;
    } else if (star != std::string::npos) {
      g = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == "*") ++g;
  return g == glob.size();
}

}  // namespace

ExcludeGlobs::ExcludeGlobs(const std::vector<std::string>& globs) {
  for (const std::string& text : globs) {
    Glob glob;
    glob.from_root = text.find('/') != std::string::npos;
    for (const std::string& e : Split(text)) glob.elements.push_back(ElementOf(e));
    globs_.push_back(std::move(glob));
  }
}

ExcludeGlobs::Element ExcludeGlobs::ElementOf(const std::string& element) {
  Element e;
  std::string big5;
  e.big5 = NativeNameToBig5(element, &big5);
  e.utf8 = Utf8Chars(element);
  // The UTF-8 form is kept even for a Big5 element, because a glob must also match names that do
  // not convert to Big5.
  e.chars = e.big5 ? Big5Chars(WindowsUpperCase(big5)) : e.utf8;
  return e;
}

bool ExcludeGlobs::ElementMatches(const Element& glob, const Element& name) {
  // A name in Big5 matches only a glob that also converted to Big5. Any other name is compared
  // with the glob's UTF-8 characters.
  if (name.big5) return glob.big5 && Wild(glob.chars, name.chars);
  return Wild(glob.utf8, name.chars);
}

bool ExcludeGlobs::PathMatches(const std::vector<Element>& glob, size_t g, const std::vector<Element>& path,
                               size_t p) {
  if (g == glob.size()) return p == path.size();
  // A "**" element becomes two '*' characters in either encoding. It then tries every count of
  // skipped path elements, zero included.
  if (glob[g].chars == std::vector<std::string>{"*", "*"}) {
    for (size_t rest = p; rest <= path.size(); ++rest) {
      if (PathMatches(glob, g + 1, path, rest)) return true;
    }
    return false;
  }
  return p < path.size() && ElementMatches(glob[g], path[p]) && PathMatches(glob, g + 1, path, p + 1);
}

bool ExcludeGlobs::Excludes(const std::string& relative, std::vector<bool>* matched) const {
  if (globs_.empty()) return false;
  std::vector<Element> path;
  for (const std::string& e : Split(relative)) path.push_back(ElementOf(e));
  bool excluded = false;
  for (size_t i = 0; i < globs_.size(); ++i) {
    const Glob& glob = globs_[i];
    const bool match = glob.from_root ? PathMatches(glob.elements, 0, path, 0)
                                      : glob.elements.size() == 1 && !path.empty() &&
                                            ElementMatches(glob.elements[0], path.back());
    // matched must hold at least one entry per glob.
    if (match) (*matched)[i] = true;
    excluded = excluded || match;
  }
  return excluded;
}

}  // namespace ztx
