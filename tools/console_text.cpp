/*
 * Turns the Big5 texts of a patch into UTF-8 for the console and describes registry records in
 * words. RegistryDataText asks RegistryDataForm how to show a value, so the two always agree on
 * text, number or hex. OneLine squeezes a message into one line, and CrcText gives the fixed CRC
 * form the commands print.
 */
#include "tools/console_text.h"

#include <cstdio>

#include "maker/registry_names.h"
#include "platform/text_codec.h"

namespace ztx {
namespace {

constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7;

}  // namespace

std::string ForConsole(std::string big5) {
  for (char& c : big5) {
    // Both break characters become '\n' while the text is still Big5, so they are replaced before
    // any decoding happens.
    if (c == '\r' || c == '\x01') c = '\n';
  }
  return Big5ToUtf8(big5);
}

std::string OneLine(const std::string& utf8) {
  std::string out;
  bool blank = false;
  for (char c : utf8) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      continue;
    }
    // A blank is written only between two words, never at the ends: "  a\n  b \n" becomes "a b".
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string CrcText(std::uint32_t crc) {
  char text[16];
  // Zero-padded to eight digits: 0x1A2B prints as "00001A2B".
  std::snprintf(text, sizeof text, "%08X", crc);
  return text;
}

std::string RegistryTypeName(std::uint32_t type) {
  switch (type) {
    case 0: return "REG_NONE";
    case kRegSz: return "REG_SZ";
    case kRegExpandSz: return "REG_EXPAND_SZ";
    case kRegBinary: return "REG_BINARY";
    case kRegDword: return "REG_DWORD";
    case 5: return "REG_DWORD_BIG_ENDIAN";
    case kRegMultiSz: return "REG_MULTI_SZ";
    case 11: return "REG_QWORD";
  }
  return "type " + std::to_string(type);
}

std::string RegistryKeyText(std::uint32_t root, const std::string& sub_key) {
  return RootKeyName(root) + (sub_key.empty() ? "" : "\\" + Big5ToUtf8(sub_key));
}

DataForm RegistryDataForm(std::uint32_t type, const std::string& data) {
  if (type == kRegSz || type == kRegExpandSz) return DataForm::kText;
  if (type == kRegDword && data.size() == 4) return DataForm::kNumber;
  return DataForm::kHex;
}

std::string RegistryDataText(std::uint32_t type, const std::string& data) {
  switch (RegistryDataForm(type, data)) {
    // The value is cut at its first zero byte; with no zero byte, find gives npos and substr keeps
    // the whole value.
    case DataForm::kText: return Big5ToUtf8(data.substr(0, data.find('\0')));
    case DataForm::kNumber: {
      std::uint32_t v = 0;
      // The four bytes are read little-endian: 01 02 00 00 gives 513.
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
      return std::to_string(v);
    }
    case DataForm::kHex: break;
  }
  std::string hex;
  char digits[3];
  for (unsigned char c : data) {
    // Two lower-case digits per byte, with no separators: bytes 0A FF give "0aff".
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

}  // namespace ztx
