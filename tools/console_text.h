// Texts of a patch (Big5) as the ztx command shows them (UTF-8), and the
// registry values of registry records in words.
#pragma once

#include <cstdint>
#include <string>

namespace ztx {

// Big5 to UTF-8, the applier's line breaks (carriage return, 0x01) as '\n'.
std::string ForConsole(std::string big5);

// A message for a one-line error: its line breaks and the blanks around them
// as one blank, none at the ends.
std::string OneLine(const std::string& utf8);

// A CRC as ztx shows it everywhere: eight upper-case hex digits.
std::string CrcText(std::uint32_t crc);

// REG_SZ, REG_DWORD...; "type N" for a type without a name.
std::string RegistryTypeName(std::uint32_t type);
// ROOT\Sub\Key in UTF-8 (ROOT as HKLM...).
std::string RegistryKeyText(std::uint32_t root, const std::string& sub_key);
// What a value holds: a string (up to its terminating zero) for REG_SZ and
// REG_EXPAND_SZ, a number for a 4-byte REG_DWORD, hex digits otherwise.
enum class DataForm { kText, kNumber, kHex };
DataForm RegistryDataForm(std::uint32_t type, const std::string& data);
std::string RegistryDataText(std::uint32_t type, const std::string& data);

}  // namespace ztx
