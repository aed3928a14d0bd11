// The author's link block: what the maker writes reads back whole, and every
// other block -- cut short, too long, with a text or address the applier must
// not show or open -- is no link at all.
#include "core/author_link.h"

#include <gtest/gtest.h>

namespace ztx {
namespace {

// A block field by field: the tag, the text with its length byte, the address
// with its length byte. `text_length` and `address_length` say what the
// length bytes claim.
std::string Block(const std::string& text, const std::string& address, int text_length = -1,
                  int address_length = -1) {
  std::string out("ZTXLINK\x01", 8);
  out += static_cast<char>(text_length < 0 ? text.size() : text_length);
  out += text;
  out += static_cast<char>(address_length < 0 ? address.size() : address_length);
  out += address;
  return out;
}

TEST(AuthorLink, WhatTheMakerWritesReadsBack) {
  const AuthorLink link{"\xA7\xDE\xB3\x4E\xA4\xE4\xB4\xA9", "HTTPS://example.com/help?topic=1%202"};
  ASSERT_TRUE(IsLinkText(link.text));
  ASSERT_TRUE(IsLinkAddress(link.address));
  const std::string block = AuthorLinkBlock(link);
  EXPECT_EQ(block, Block(link.text, link.address));
  AuthorLink read;
  ASSERT_TRUE(ReadAuthorLink(block, &read));
  EXPECT_EQ(read.text, link.text);
  EXPECT_EQ(read.address, link.address);
}

TEST(AuthorLink, AnyOtherBlockIsNoLink) {
  const std::string address = "https://example.com/";
  const struct {
    const char* name;
    std::string block;
  } kCases[] = {
      {"empty", ""},
      {"other_text", "a text another maker left here"},
      {"tag_only", std::string("ZTXLINK\x01", 8)},
      {"another_tag_version", "ZTXLINK\x02" + Block("Help", address).substr(8)},
      {"text_length_past_the_end", Block("Help", address, 200)},
      {"address_length_past_the_end", Block("Help", address, -1, 99)},
      {"bytes_after_the_address", Block("Help", address) + "x"},
      {"empty_text", Block("", address)},
      {"text_of_17_bytes", Block(std::string(17, 'a'), address)},
      {"control_byte_in_text", Block("He\rlp", address)},
      {"no_scheme", Block("Help", "example.com")},
      {"scheme_alone", Block("Help", "https://")},
      {"other_scheme", Block("Help", "file:///C:/Windows/system32/calc.exe")},
      {"blank_in_address", Block("Help", "https://example.com/ --flag")},
      {"quote_in_address", Block("Help", "https://example.com/\"x")},
      {"byte_beyond_ascii_in_address", Block("Help", "https://example.com/\xA4\xA4")},
  };
  for (const auto& c : kCases) {
    AuthorLink link{"stale", "stale"};
    EXPECT_FALSE(ReadAuthorLink(c.block, &link)) << c.name;
    EXPECT_TRUE(link.text.empty() && link.address.empty()) << c.name;
  }
}

}  // namespace
}  // namespace ztx
