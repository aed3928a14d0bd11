#include "tools/patch_file_problem.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/container.h"
#include "tools/console_text.h"
#include "tools/patch_summary.h"
#include "platform/fs_path.h"

namespace ztx {
namespace {

// Where the last header of ours starts: its signature, and (when the file
// holds the header whole) the copy at offset 18 of the flags and text lengths
// agreeing with the fields themselves, which tells it from the signature the
// applier's own code holds. npos when there is none.
size_t LastHeader(const std::string& bytes) {
  const std::string signature(kZtxSignature, sizeof kZtxSignature);
  for (size_t at = bytes.rfind(signature); at != std::string::npos;
       at = at == 0 ? std::string::npos : bytes.rfind(signature, at - 1)) {
    if (bytes.size() - at < PatchHeader::kSize) return at;  // cut inside the header
    if (bytes.compare(at + kFieldCopyOffset, 1, bytes, at + 9, 1) == 0 &&
        bytes.compare(at + kFieldCopyOffset + 1, 4, bytes, at + 74, 4) == 0) {
      return at;
    }
  }
  return std::string::npos;
}

}  // namespace

std::string PatchFileProblem(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return std::strerror(errno);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t header = LastHeader(bytes);
  if (header == std::string::npos) {
    return ProgramBits(bytes.substr(0, 4096)) ? "a Windows program, but not a patch: no patch data of ours in it"
                                              : "not a patch: neither an applier nor patch data of ours";
  }
  const size_t size = bytes.size();
  if (size - header < PatchHeader::kSize) return "truncated: the file ends inside the patch data's header";
  // The trailer names the length of the data from the header on; the last
  // position that does so is where the data ends.
  for (size_t trailer = size - kTrailerSize; trailer >= header + PatchHeader::kSize; --trailer) {
    if (U32At(bytes, trailer) != trailer + kTrailerSize - header) continue;
    const size_t after = size - trailer - kTrailerSize;
    PatchSummary whole;
    if (after == 0 && ReadPatchSummary(path, &whole) == msg::kOk) return "";
    if (after == 0) return "damaged: the patch data is whole, but its body does not unpack as its header says";
    return std::to_string(after) + " bytes after the patch data; a patch ends where its data does";
  }
  return "truncated: the patch data starting at byte " + std::to_string(header) +
         " has no end; the file was cut short";
}

std::string PatchFileProblem(const std::string& path, MessageId r) {
  const bool about_the_file =
      r == msg::kCannotOpenProgram || r == msg::kNotAPatch || r == msg::kPatchDamaged || r == msg::kNoPatchInside;
  return about_the_file ? PatchFileProblem(path) : "";
}

std::string PatchOpenFailure(const std::string& path, MessageId r, MessageNames names) {
  if (names.program_path.empty()) names.program_path = path;
  std::string text = "message " + std::to_string(r) + ": " + OneLine(ForConsole(MessageText(r, names)));
  const std::string problem = PatchFileProblem(path, r);
  return problem.empty() ? text : text + " (" + problem + ")";
}

}  // namespace ztx
