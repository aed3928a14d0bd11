/*
 * Builds patch executables in memory, as "MZ" plus filler followed by the patch data from
 * BuildPatchData, writes each one to patch.exe and opens it with OpenPatchContainer. The checks
 * cover the unpacked script, the prepared description and the author's link, or else the message
 * the open ends with. PatchFile damages the data in one place at a time, through offsets into the
 * header, into the body behind PatchHeader::kSize and into the 8-byte trailer. Damage tables, a
 * cut at every length and a failure at each system operation in turn check that no broken input
 * passes for a patch.
 */
#include "core/container.h"

#include <gtest/gtest.h>

#include <set>

#include "core/author_link.h"
#include "core/failure_reason.h"
#include "maker/format/container_writer.h"
#include "tests/support/faulty_os.h"
#include "tests/support/temp_folder.h"

namespace ztx {
namespace {

using testing::FaultyOs;
using testing::TempFolder;

// A patch executable as bytes: a stand-in program followed by patch data, with
// verbs that damage it in one place each.
struct PatchFile {
  // The MZ tag and 3000 filler bytes come ahead of the patch data, so the data starts well inside
  // the file; HeaderAt gives its start.
  std::string program = "MZ" + std::string(3000, '\x90');
  // The patch data is a header, then the body, then an 8-byte trailer whose first 4 bytes hold the
  // data length.
  std::string data;

  explicit PatchFile(const ContainerContent& content) {
    const auto bytes = BuildPatchData(content);
    data.assign(bytes.begin(), bytes.end());
  }
  // The comma operator sets the body kind on the by-value copy before delegating, so the caller's
  // content is left as it was.
  PatchFile(ContainerContent content, BodyKind body) : PatchFile((content.body = body, content)) {}
  std::string Bytes() const { return program + data; }
  size_t HeaderAt() const { return program.size(); }
  void SetDataLength(std::uint32_t v) {
    // Writes the length little-endian into the first 4 of the last 8 bytes; for 3100 bytes of data
    // that gives 1C 0C 00 00.
    for (int i = 0; i < 4; ++i) data[data.size() - 8 + i] = static_cast<char>(v >> (8 * i));
  }
  // Changes a text length and its copy, so that the text-block checks are reached.
  void SetHeaderU16(size_t offset, std::uint16_t v) {
    // Each text length has a copy after the flags copy at kFieldCopyOffset. The length at 74 is
    // copied at kFieldCopyOffset + 1, and the one at 76 at kFieldCopyOffset + 3; writing both
    // keeps the copy check from stopping the open first.
    for (size_t at : {offset, offset - 74 + kFieldCopyOffset + 1}) {
      data[at] = static_cast<char>(v);
      data[at + 1] = static_cast<char>(v >> 8);
    }
  }
  // Flips one byte of the body.
  void DamageBody(size_t offset) { data[PatchHeader::kSize + offset] ^= 0x55; }
  void SetBodyU32(size_t offset, std::uint32_t v) {
    // Writes a little-endian 32-bit value into the body, for the fields of the LZMA header that
    // opens an LZMA body.
    for (int i = 0; i < 4; ++i) data[PatchHeader::kSize + offset + i] = static_cast<char>(v >> (8 * i));
  }
  // Sets both bytes that hold the flags.
  void SetFlags(std::uint8_t flags) { data[9] = data[kFieldCopyOffset] = static_cast<char>(flags); }
  // Declares another script size, in the header and in the LZMA header, so
  // that the decoder's own checks are reached.
  void DeclareLzmaSize(std::uint64_t size) {
    // The header holds the script size in 4 bytes at kScriptSizeOffset. The LZMA header holds it
    // in 8 bytes at body offset 5, after the properties byte and the 4-byte dictionary size.
    for (size_t at : {size_t{kScriptSizeOffset}, size_t{PatchHeader::kSize + 5}}) {
      for (int i = 0; i < (at == kScriptSizeOffset ? 4 : 8); ++i) data[at + i] = static_cast<char>(size >> (8 * i));
    }
  }
  void InsertBeforeTrailer(const std::string& bytes) {
    // The bytes go ahead of the trailer so the trailer stays last, and the length is then raised
    // to match, so the data is still found.
    data.insert(data.size() - 8, bytes);
    SetDataLength(static_cast<std::uint32_t>(data.size()));
  }
  size_t BodySize() const { return data.size() - PatchHeader::kSize - 8; }
};

std::string BodyName(BodyKind body) {
  return body == BodyKind::kLzma ? "lzma" : body == BodyKind::kDeflate ? "deflate" : "stored";
}

class RecordingUi : public UiHooks {
 public:
  void ShowDescription(const std::string& text) override {
    shown.push_back(text);
  }
  std::vector<std::string> shown;
};

std::string ScriptBytes(Session& s) {
  // Reads the whole scratch script from its start, whatever position the open left; an empty
  // script gives an empty string.
  const std::uint32_t size = s.files.FileSize(s.script.handle());
  std::string out(size, '\0');
  s.script.SeekTo(0);
  EXPECT_TRUE(s.script.Read(out.data(), size));
  return out;
}

std::string Pattern(size_t n) {
  std::string s;
  // The bytes don't repeat every 256, since i / 13 adds to i * 7: byte 13 is 91 + 1 = 92.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + i / 13) & 0xFF);
  return s;
}

class ContainerTest : public ::testing::Test {
 protected:
  MessageId Open(const std::string& bytes, Os* os = nullptr) {
    session_.reset();  // Windows cannot rewrite a file that is still open
    dir_.Write("patch.exe", bytes);
    // The session keeps a reference to the Os passed in, such as a FaultyOs, so that Os must
    // outlive it.
    session_ = std::make_unique<Session>(os ? *os : *os_, ui_);
    session_->names.program_path = dir_ / "patch.exe";
    return OpenPatchContainer(*session_);
  }
  void ExpectEveryFailedOperationEndsWithItsMessage(BodyKind body);
  std::unique_ptr<Os> os_ = MakeNativeOs();
  TempFolder dir_;
  RecordingUi ui_;
  std::unique_ptr<Session> session_;
};

TEST_F(ContainerTest, StoredBodyIsCopiedExactly) {
  ContainerContent c;
  c.body = BodyKind::kStored;
  c.records = Pattern(2500);
  ASSERT_EQ(Open(PatchFile(c).Bytes()), msg::kOk);
  EXPECT_EQ(ScriptBytes(*session_), c.records.ToString());
  EXPECT_TRUE(ui_.shown.empty()) << "no description, nothing shown";
}

TEST_F(ContainerTest, CompressedBodiesUnpackBeyondOneChunk) {
  ContainerContent c;
  // Far more than one input chunk's worth, and more than the LZMA window of a
  // small script: the window wraps around many times.
  c.records = std::string(200000, 'z') + Pattern(5000) + std::string(300000, 'y') + Pattern(70000);
  for (BodyKind body : {BodyKind::kDeflate, BodyKind::kLzma}) {
    const PatchFile patch(c, body);
    // More than 575000 bytes of records must fit in under 8000 bytes of data, which shows the body
    // really is compressed.
    ASSERT_LT(patch.data.size(), 8000u) << BodyName(body);
    ASSERT_EQ(Open(patch.Bytes()), msg::kOk) << BodyName(body);
    EXPECT_EQ(ScriptBytes(*session_), c.records.ToString()) << BodyName(body);
  }
}

TEST_F(ContainerTest, EmptyScriptInEveryBody) {
  for (BodyKind body : {BodyKind::kStored, BodyKind::kDeflate, BodyKind::kLzma}) {
    ASSERT_EQ(Open(PatchFile(ContainerContent{}, body).Bytes()), msg::kOk) << BodyName(body);
    EXPECT_EQ(ScriptBytes(*session_), "") << BodyName(body);
  }
}

// Patches of other makers leave bits 1 to 7 of the flags uninterpreted: with
// bit 1 set and no signature of ours, the body is read by bit 0 alone.
TEST_F(ContainerTest, BitOneIsNoLzmaWithoutTheSignature) {
  ContainerContent c;
  c.records = Pattern(3000);
  PatchFile patch(c, BodyKind::kDeflate);
  patch.data[0] = 'X';  // no signature
  // Only byte 9 changes, not its copy at kFieldCopyOffset, and the open is still expected to
  // succeed.
  patch.data[9] = PatchHeader::kBodyCompressed | PatchHeader::kBodyLzma;
  ASSERT_EQ(Open(patch.Bytes()), msg::kOk);
  EXPECT_EQ(ScriptBytes(*session_), c.records.ToString());
}

TEST_F(ContainerTest, TextBlocksAreReadAndTheDescriptionPrepared) {
  ContainerContent c;
  c.skipped_text = "skip me, whatever I hold: \x00\xFF";
  c.description = "\xA7\xB9\xB2\xA6\nline 2\n";
  c.records = std::string("LOC");
  ASSERT_EQ(Open(PatchFile(c).Bytes()), msg::kOk);
  // The script begins with the skipped text and the description, so the location records start
  // after both.
  EXPECT_EQ(session_->location_block_start, c.skipped_text.size() + c.description.size());
  ASSERT_EQ(ui_.shown.size(), 1u);
  // Each newline of the description is shown as byte 1, and the other bytes pass unchanged.
  EXPECT_EQ(ui_.shown[0], "\xA7\xB9\xB2\xA6\x01line 2\x01");
  char loc[3];
  ASSERT_TRUE(session_->script.Read(loc, 3));
  EXPECT_EQ(std::string(loc, 3), "LOC");
}

// The author's link rides in the skipped text block of a patch of ours; the
// same bytes in another maker's patch are text to read past, as is any other
// block.
TEST_F(ContainerTest, TheAuthorsLinkIsReadFromPatchesOfOursOnly) {
  const std::string link = AuthorLinkBlock({"\xA4\xE4\xB4\xA9", "https://support.example.com/app"});
  const struct {
    const char* name;
    std::string skipped;
    bool signed_by_us;
    std::string text, address;  // empty: no link
  } kCases[] = {
      {"ours", link, true, "\xA4\xE4\xB4\xA9", "https://support.example.com/app"},
      {"another_makers", link, false, "", ""},
      {"other_text", "skip me", true, "", ""},
      {"none", "", true, "", ""},
  };
  for (const auto& k : kCases) {
    ContainerContent c;
    c.skipped_text = k.skipped;
    c.description = "about";
    c.records = std::string("LOC");
    PatchFile patch(c);
    if (!k.signed_by_us) patch.data[0] = 'X';
    ASSERT_EQ(Open(patch.Bytes()), msg::kOk) << k.name;
    EXPECT_EQ(session_->link.text, k.text) << k.name;
    EXPECT_EQ(session_->link.address, k.address) << k.name;
    EXPECT_EQ(session_->description, "about") << k.name;
  }
}

TEST_F(ContainerTest, BytesAfterTheDeflateStreamAreIgnored) {
  ContainerContent c;
  c.records = Pattern(3000);
  PatchFile patch(c);
  // The junk goes behind the body and ahead of the trailer, and the length is raised next so the
  // data is still found.
  patch.data.insert(patch.data.size() - 8, "trailing junk");
  patch.SetDataLength(static_cast<std::uint32_t>(patch.data.size()));
  ASSERT_EQ(Open(patch.Bytes()), msg::kOk);
  EXPECT_EQ(ScriptBytes(*session_), c.records.ToString());
}

struct DamageCase {
  std::string name;
  // Changes the freshly built patch in place; it may also replace the patch as a whole.
  std::function<void(PatchFile&)> damage;
  MessageId expected;
  BodyKind body = BodyKind::kDeflate;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ContainerDamageTest : public ContainerTest,
                            public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ContainerDamageTest, EndsWithTheRightMessage) {
  ContainerContent c;
  c.description = "about";
  c.records = Pattern(3000);
  PatchFile patch(c, GetParam().body);
  GetParam().damage(patch);
  EXPECT_EQ(Open(patch.Bytes()), GetParam().expected);
}

// Damage that a body of either compressed kind must turn into message 1, and
// damage only an LZMA body can have: one table, run against each body.
std::vector<DamageCase> CompressedBodyCases() {
  // This is damage that either decoder must catch: a flipped byte at the start, middle or end of
  // the body, a cut body, wrong body bits, or no body at all.
  const std::vector<DamageCase> either = {
      {"first_byte", [](PatchFile& p) { p.DamageBody(0); }, msg::kPatchDamaged},
      {"middle_byte", [](PatchFile& p) { p.DamageBody(p.BodySize() / 2); }, msg::kPatchDamaged},
      {"last_byte", [](PatchFile& p) { p.DamageBody(p.BodySize() - 1); }, msg::kPatchDamaged},
      {"truncated",
       [](PatchFile& p) {
         // Keeps the header, the first 20 bytes of the body and the 8-byte trailer.
         p.data.erase(PatchHeader::kSize + 20, p.data.size() - PatchHeader::kSize - 28);
         p.SetDataLength(static_cast<std::uint32_t>(p.data.size()));
       },
       msg::kPatchDamaged},
      {"both_body_bits", [](PatchFile& p) { p.SetFlags(PatchHeader::kBodyCompressed | PatchHeader::kBodyLzma); },
       msg::kPatchDamaged},
      {"body_of_the_other_kind",
       [](PatchFile& p) {
         // Reads the kind the patch was built with from the flags, so the swap works for either
         // body.
         const bool lzma = p.data[9] & PatchHeader::kBodyLzma;
         p.SetFlags(lzma ? PatchHeader::kBodyCompressed : PatchHeader::kBodyLzma);
       },
       msg::kPatchDamaged},
      {"no_body_at_all",
       [](PatchFile& p) {
         p.data.erase(PatchHeader::kSize, p.BodySize());
         p.SetDataLength(static_cast<std::uint32_t>(p.data.size()));
       },
       msg::kPatchDamaged},
  };
  // This is damage to the LZMA header at the start of the body. The properties byte at offset 0
  // tops out at (4*5+4)*9+8 = 224, and 4 + 9*1 gives lc 4 with lp 1. The dictionary size sits at
  // offset 1 and the 8-byte size at 5, and the true script size is 3005: 5 bytes of description
  // plus 3000 of records.
  const std::vector<DamageCase> lzma_only = {
      {"property_byte_225", [](PatchFile& p) { p.data[PatchHeader::kSize] = static_cast<char>(225); },
       msg::kPatchDamaged},
      {"lc_plus_lp_above_4", [](PatchFile& p) { p.data[PatchHeader::kSize] = 4 + 9 * 1; }, msg::kPatchDamaged},
      {"dictionary_beyond_8_MiB", [](PatchFile& p) { p.SetBodyU32(1, (8u << 20) + 1); }, msg::kPatchDamaged},
      {"dictionary_4_GiB", [](PatchFile& p) { p.SetBodyU32(1, 0xFFFFFFFF); }, msg::kPatchDamaged},
      {"size_unknown", [](PatchFile& p) { p.SetBodyU32(5, 0xFFFFFFFF), p.SetBodyU32(9, 0xFFFFFFFF); },
       msg::kPatchDamaged},
      {"size_other_than_the_header_says", [](PatchFile& p) { p.SetBodyU32(5, 3000 + 5 - 1); },
       msg::kPatchDamaged},
      {"stream_runs_on_past_the_declared_size", [](PatchFile& p) { p.DeclareLzmaSize(3000 + 5 - 100); },
       msg::kPatchDamaged},
      {"stream_ends_before_the_declared_size", [](PatchFile& p) { p.DeclareLzmaSize(3000 + 5 + 100); },
       msg::kPatchDamaged},
      {"declared_size_2_GiB", [](PatchFile& p) { p.DeclareLzmaSize(0x80000000u); }, msg::kPatchDamaged},
      {"bytes_behind_the_stream", [](PatchFile& p) { p.InsertBeforeTrailer("x"); }, msg::kPatchDamaged},
  };
  // Each case of the first table runs once per compressed body, with the body's name as prefix,
  // and the LZMA-only cases follow: 7 × 2 + 10 = 24 cases.
  std::vector<DamageCase> out;
  for (BodyKind body : {BodyKind::kDeflate, BodyKind::kLzma}) {
    for (DamageCase c : either) {
      c.name = BodyName(body) + "_" + c.name;
      c.body = body;
      out.push_back(c);
    }
  }
  for (DamageCase c : lzma_only) {
    c.name = "lzma_" + c.name;
    c.body = BodyKind::kLzma;
    out.push_back(c);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Bodies, ContainerDamageTest, ::testing::ValuesIn(CompressedBodyCases()),
                         [](const auto& info) { return info.param.name; });

// These cases damage the header and the trailer. Data lengths that cannot hold the data end with
// kNotAPatch, and text lengths past the data end with kNoPatchInside. A field that disagrees with
// its copy or with the script CRC ends with kPatchDamaged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerDamageTest,
    ::testing::Values(
        DamageCase{"data_length_0", [](PatchFile& p) { p.SetDataLength(0); }, msg::kNotAPatch},
        DamageCase{"data_length_40", [](PatchFile& p) { p.SetDataLength(40); }, msg::kNotAPatch},
        DamageCase{"data_length_85", [](PatchFile& p) { p.SetDataLength(85); }, msg::kNotAPatch},
        DamageCase{"data_length_past_start",
                   [](PatchFile& p) { p.SetDataLength(static_cast<std::uint32_t>(p.Bytes().size() + 1)); },
                   msg::kNotAPatch},
        DamageCase{"data_length_max", [](PatchFile& p) { p.SetDataLength(0xFFFFFFFF); }, msg::kNotAPatch},
        DamageCase{"description_1003", [](PatchFile& p) { p.SetHeaderU16(76, 1003); }, msg::kNoPatchInside},
        DamageCase{"description_65535", [](PatchFile& p) { p.SetHeaderU16(76, 65535); }, msg::kNoPatchInside},
        DamageCase{"skipped_text_past_end", [](PatchFile& p) { p.SetHeaderU16(74, 65535); }, msg::kNoPatchInside},
        DamageCase{"text_length_without_its_copy", [](PatchFile& p) { p.data[74] ^= 0x01; }, msg::kPatchDamaged},
        DamageCase{"flags_without_their_copy", [](PatchFile& p) { p.data[9] ^= 0x01; }, msg::kPatchDamaged},
        DamageCase{"script_crc", [](PatchFile& p) { p.data[kScriptCrcOffset] ^= 0x01; }, msg::kPatchDamaged},
        DamageCase{"stored_body_byte",
                   [](PatchFile& p) {
                     // A body written stored, one byte changed: only the CRC can tell.
                     ContainerContent c;
                     c.body = BodyKind::kStored;
                     c.records = Pattern(300);
                     // Replaces the prepared patch with a stored one of 300 bytes, since a stored
                     // body has no stream of its own that could fail.
                     p = PatchFile(c);
                     p.DamageBody(100);
                   },
                   msg::kPatchDamaged}),
    [](const auto& info) { return info.param.name; });

// A signed patch: a PE whose security directory names a certificate table at the
// end of the file, behind the patch data and up to 7 bytes of zero padding.
std::string SignedPatch(const std::string& data, size_t padding, bool pe32_plus) {
  // A 0x200-byte stub. e_lfanew at 0x3C points to the PE signature at 0x80, and the 4-byte
  // signature plus the 20-byte file header put the optional header at 0x80 + 24.
  std::string pe(0x200, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = '\x80';  // e_lfanew
  pe.replace(0x80, 4, std::string("PE\0\0", 4));
  const size_t optional_header = 0x80 + 24;
  pe[optional_header] = pe32_plus ? '\x0B' : '\x0B';
  // The magic is stored little-endian: 0B 01 is 0x10B for PE32, and 0B 02 is 0x20B for PE32+.
  pe[optional_header + 1] = pe32_plus ? '\x02' : '\x01';
  // Data directories begin 96 bytes into a PE32 optional header and 112 into a PE32+ one; each is
  // 8 bytes, so 4 * 8 reaches entry 4, the certificate table.
  const size_t security = optional_header + (pe32_plus ? 112 : 96) + 4 * 8;
  const std::string certificates = "certificate table ending in zeros\0\0\0\0\0\0\0\0";
  // The table's file offset lies past the stub, the data and the padding; with 3 bytes of padding
  // it is 0x200 + data size + 3.
  const std::uint32_t table = static_cast<std::uint32_t>(pe.size() + data.size() + padding);
  const std::uint32_t table_size = static_cast<std::uint32_t>(certificates.size());
  for (int i = 0; i < 4; ++i) {
    pe[security + i] = static_cast<char>(table >> (8 * i));
    pe[security + 4 + i] = static_cast<char>(table_size >> (8 * i));
  }
  return pe + data + std::string(padding, '\0') + certificates;
}

TEST_F(ContainerTest, FindsItsDataBeforeASignature) {
  ContainerContent c;
  c.description = "signed";
  c.records = Pattern(700);
  const PatchFile patch(c);
  for (bool pe32_plus : {false, true}) {
    for (size_t padding : {0u, 3u, 7u}) {
      ASSERT_EQ(Open(SignedPatch(patch.data, padding, pe32_plus)), msg::kOk) << padding << pe32_plus;
      EXPECT_EQ(ScriptBytes(*session_), "signed" + c.records.ToString());
    }
  }
  // A certificate table that does not end the file is no signature of ours.
  std::string moved = SignedPatch(patch.data, 0, true) + "x";
  EXPECT_EQ(Open(moved), msg::kNotAPatch);
}

TEST_F(ContainerTest, MissingProgramFile) {
  Session s(*os_, ui_);
  s.names.program_path = dir_ / "missing.exe";
  EXPECT_EQ(OpenPatchContainer(s), msg::kCannotOpenProgram);
}

// The applier opens itself by the name the system knows it by; when that
// fails, the failure names the program and the system's reason.
TEST_F(ContainerTest, OwnProgramThatCannotBeOpenedIsNamedWithTheReason) {
  FaultyOs faulty(*os_);
  faulty.FailWhen([](const std::string& call) { return call == "OpenOwnProgram"; });
  faulty.FailWith({FailureKind::kInUse, 32});
  Session s(faulty, ui_);
  // With this set, the container is opened through OpenOwnProgram rather than by program_path.
  s.patch_is_own_program = true;
  s.names.program_path = "C:\\Downloads\\patch.exe";
  EXPECT_EQ(OpenPatchContainer(s), msg::kCannotOpenProgram);
  EXPECT_EQ(faulty.calls(), std::vector<std::string>{"OpenOwnProgram"}) << "never opened by its shown name";
  // The reason line still names program_path, the name the user knows.
  EXPECT_EQ(s.failure_reason, ReasonLine(Reason::kInUse, "C:\\Downloads\\patch.exe",
                                         faulty.FailureText({FailureKind::kInUse, 32})));
}

TEST_F(ContainerTest, ProgramWithoutPatchData) {
  EXPECT_EQ(Open(""), msg::kNotAPatch);
  EXPECT_EQ(Open("MZ"), msg::kNotAPatch);
  EXPECT_EQ(Open("MZ" + std::string(5000, '\0')), msg::kNotAPatch);
}

// Cutting the file anywhere never crashes and never passes for a patch.
TEST_F(ContainerTest, EveryTruncationEndsWithAMessage) {
  for (BodyKind body : {BodyKind::kStored, BodyKind::kDeflate, BodyKind::kLzma}) {
    ContainerContent c;
    c.body = body;
    c.description = "desc";
    c.records = Pattern(600);
    const std::string bytes = PatchFile(c).Bytes();
    std::set<MessageId> seen;
    // Tries every prefix, from 0 bytes up to one short of the whole file, for each body kind.
    for (size_t n = 0; n < bytes.size(); ++n) {
      const MessageId r = Open(bytes.substr(0, n));
      ASSERT_NE(r, msg::kOk) << "length " << n << " body " << BodyName(body);
      seen.insert(r);
    }
    EXPECT_EQ(Open(bytes), msg::kOk);
    // Only messages 1, 14 and 16 may come from a cut; CompressedBodyCases uses message 1 for
    // damage.
    for (MessageId r : seen) EXPECT_TRUE(r == 1 || r == 14 || r == 16) << r;
  }
}

// Every single failing system operation ends the opening with the message of
// its step, never with success.
TEST_F(ContainerTest, EveryFailedOperationEndsWithItsMessage) {
  for (BodyKind body : {BodyKind::kStored, BodyKind::kDeflate, BodyKind::kLzma}) {
    SCOPED_TRACE(BodyName(body));
    ExpectEveryFailedOperationEndsWithItsMessage(body);
  }
}

void ContainerTest::ExpectEveryFailedOperationEndsWithItsMessage(BodyKind body) {
  ContainerContent c;
  c.description = "desc";
  c.records = Pattern(5000);
  const std::string bytes = PatchFile(c, body).Bytes();
  FaultyOs counting(*os_);
  // A first open through a FaultyOs that fails nothing counts the system operations a clean open
  // makes.
  const MessageId first = Open(bytes, &counting);
  session_.reset();
  ASSERT_EQ(first, msg::kOk);
  const int operations = counting.operations();
  // More than 10 operations, so the sweep below reaches several steps of the open.
  ASSERT_GT(operations, 10);
  for (int k = 1; k <= operations; ++k) {
    FaultyOs faulty(*os_);
    faulty.FailAt(k);
    const MessageId r = Open(bytes, &faulty);
    session_.reset();  // it holds handles of `faulty`, which ends here
    // calls() records each operation in order, so entry k - 1 names the one that failed.
    const std::string failed = faulty.calls()[k - 1];
    if (failed == "Close") continue;  // closing cannot fail
    EXPECT_NE(r, msg::kOk) << "operation " << k << " " << failed;
    // A failed Open call must end with kCannotOpenProgram, and a failure to create or write the
    // scratch script with kScratchFull; any other failure only has to keep the open from
    // succeeding.
    if (failed.rfind("Open ", 0) == 0) {
      EXPECT_EQ(r, msg::kCannotOpenProgram);
    } else if (failed == "CreateScratch" || failed == "Write") {
      EXPECT_EQ(r, msg::kScratchFull) << k;
    }
  }
}

}  // namespace
}  // namespace ztx
