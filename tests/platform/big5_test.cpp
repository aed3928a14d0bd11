// WindowsUpperCase against the system's own tables: every double-byte code
// converted to Unicode by the system's code page 950 and upper-cased by its
// Unicode data. Natively that is iconv and the C library; under Wine, Windows'
// own conversion and uppercase.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#endif

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "platform/big5.h"

namespace ztx {
namespace {

// The uppercase of the character that code page 950 gives for `code`; false
// when the system has no character for it.
#ifdef _WIN32
bool SystemUpper(const std::string& code, std::uint32_t* upper) {
  wchar_t ch = 0, up = 0;
  if (MultiByteToWideChar(950, MB_ERR_INVALID_CHARS, code.data(), 2, &ch, 1) != 1) return false;
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &ch, 1, &up, 1) != 1) return false;
  *upper = up;
  return true;
}
#else
bool SystemUpper(const std::string& code, std::uint32_t* upper) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const iconv_t cd = iconv_open("WCHAR_T", "CP950");
  if (cd == reinterpret_cast<iconv_t>(-1) || !unicode) return false;
  wchar_t ch = 0;
  char* in = const_cast<char*>(code.data());
  char* out = reinterpret_cast<char*>(&ch);
  size_t in_left = code.size(), out_left = sizeof ch;
  const bool ok = iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1) && in_left == 0;
  iconv_close(cd);
  if (ok) *upper = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(ch), unicode));
  return ok;
}
#endif

std::string Hex(const std::string& code) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X", static_cast<unsigned char>(code[0]),
                static_cast<unsigned char>(code[1]));
  return text;
}

// Two codes get one key exactly when their characters have one uppercase.
TEST(Big5Test, UpperCaseAgreesWithTheSystemForEveryCode) {
  std::map<std::uint32_t, std::string> key_of_upper;
  std::map<std::string, std::uint32_t> upper_of_key;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) trail = 0xA1;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      std::uint32_t upper = 0;
      if (!SystemUpper(code, &upper)) continue;
      const std::string key = WindowsUpperCase(code);
      const auto by_upper = key_of_upper.emplace(upper, key).first;
      EXPECT_EQ(by_upper->second, key) << Hex(code) << ": U+" << std::hex << upper << " has another key";
      const auto by_key = upper_of_key.emplace(key, upper).first;
      EXPECT_EQ(by_key->second, upper) << Hex(code) << ": key " << Hex(key) << " is another character's";
    }
  }
  EXPECT_GT(key_of_upper.size(), 13000u) << "the system does not know the characters of code page 950";
}

}  // namespace
}  // namespace ztx
