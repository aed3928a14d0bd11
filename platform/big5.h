// Big5 (code page 950) byte scanning for paths.
//
// A Big5 character is one ASCII byte or two bytes: a lead byte 0x81..0xFE and a
// trail byte 0x40..0x7E or 0xA1..0xFE. Trail bytes can be 0x5C, the backslash: the
// second byte of characters such as 許 (B3 5C), 功 (A5 5C) or 蓋 (BB 5C). A path scan
// that looked at single bytes would cut such a name into two folders, so every scan
// for separators goes through PathScanner, which skips the byte after a lead byte.
#pragma once

#include <string>

namespace ztx {

constexpr bool IsBig5LeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool IsBig5TrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

// Whether the bytes are Big5 by its form: ASCII bytes, and lead bytes each
// with a trail byte. (Whether code page 950 gives every pair a character is
// not asked.)
inline bool IsBig5Text(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) continue;
    if (!IsBig5LeadByte(b) || i + 1 == text.size() || !IsBig5TrailByte(static_cast<unsigned char>(text[i + 1]))) {
      return false;
    }
    ++i;
  }
  return true;
}

// Feed the bytes of one path in order, each to exactly one of the two calls;
// tells which of them are separators, or which are trail bytes of a character.
class PathScanner {
 public:
  bool IsSeparator(char c) { return !InCharacter(c) && (c == '\\' || c == '/'); }

  // True when the byte is the second byte of a double-byte character.
  bool InCharacter(char c) {
    if (in_character_) {
      in_character_ = false;
      return true;
    }
    in_character_ = IsBig5LeadByte(static_cast<unsigned char>(c));
    return false;
  }

 private:
  bool in_character_ = false;  // the next byte is the trail byte of a character
};

// The text as Windows compares file names: each character upper-cased. Windows
// turns an ANSI name into Unicode by code page 950 and compares that with every
// character mapped to its simple uppercase (NTFS's upcase table), so 'a' is 'A',
// the fullwidth ａ is Ａ, the Greek ω is Ω, and a character that code page 950
// holds under two codes (十 as A2CC and A451) is one character. Each character
// becomes the Big5 code of its uppercase; a trail byte is never taken for a
// letter, and separators stay where they are.
std::string WindowsUpperCase(const std::string& big5);

}  // namespace ztx
