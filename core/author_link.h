// The patch author's own link, which the applier's credit line shows and
// opens in place of its own: a support page, the product's site.
//
// It travels in the skipped text block at the start of the script, which the
// format reads past, so every applier of the format still reads the patch; only
// a patch with the ztx signature is looked at, and only a block that is exactly
//
//   8 bytes   "ZTXLINK" and the byte 1
//   u8        T, then T bytes: the text, Big5, 1 to 16 bytes, no control byte
//   u8        A, then A bytes: the address, http:// or https://, printable
//             ASCII without blanks or double quotes
//
// Any other block is read past, as it always was. docs/patch-format.md tells it.
#pragma once

#include <string>

namespace ztx {

struct AuthorLink {
  std::string text;     // Big5; empty: the patch has no link of its own
  std::string address;
};

// The credit line's room: 16 bytes of its font fill the text's click region.
constexpr size_t kMaxLinkTextLength = 16;
constexpr size_t kMaxLinkAddressLength = 255;

bool IsLinkText(const std::string& big5);
// An address a browser opens as a web page, and that a browser's command line
// takes as one argument: nothing in it can end the quotes around it.
bool IsLinkAddress(const std::string& address);

// The block for `link`, whose text and address pass the checks above.
std::string AuthorLinkBlock(const AuthorLink& link);
// The link in a skipped text block; false (and *link empty) when the block
// is no such link.
bool ReadAuthorLink(const std::string& block, AuthorLink* link);

}  // namespace ztx
