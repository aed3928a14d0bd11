#include "core/author_link.h"

namespace ztx {
namespace {

constexpr char kTag[] = {'Z', 'T', 'X', 'L', 'I', 'N', 'K', 1};
constexpr size_t kTagSize = sizeof kTag;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsLinkText(const std::string& big5) {
  if (big5.empty() || big5.size() > kMaxLinkTextLength) return false;
  for (char c : big5) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool IsLinkAddress(const std::string& address) {
  if (address.size() > kMaxLinkAddressLength) return false;
  const size_t scheme = StartsWithNoCase(address, "https://") ? 8 : StartsWithNoCase(address, "http://") ? 7 : 0;
  if (scheme == 0 || address.size() == scheme) return false;
  for (char c : address) {
    if (c <= 0x20 || c >= 0x7F || c == '"') return false;
  }
  return true;
}

std::string AuthorLinkBlock(const AuthorLink& link) {
  std::string block(kTag, kTagSize);
  block += static_cast<char>(link.text.size());
  block += link.text;
  block += static_cast<char>(link.address.size());
  block += link.address;
  return block;
}

bool ReadAuthorLink(const std::string& block, AuthorLink* link) {
  *link = AuthorLink();
  // One field at a time, each length checked against what is left.
  if (block.size() < kTagSize + 1 || block.compare(0, kTagSize, kTag, kTagSize) != 0) return false;
  size_t at = kTagSize;
  const size_t text_length = static_cast<unsigned char>(block[at++]);
  if (block.size() - at < text_length + 1) return false;
  std::string text = block.substr(at, text_length);
  at += text_length;
  const size_t address_length = static_cast<unsigned char>(block[at++]);
  if (block.size() - at != address_length) return false;
  std::string address = block.substr(at);
  if (!IsLinkText(text) || !IsLinkAddress(address)) return false;
  link->text = std::move(text);
  link->address = std::move(address);
  return true;
}

}  // namespace ztx
