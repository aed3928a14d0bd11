// The record that brings one file of the new tree onto every old tree.
//
// The applier tests the versions of a record in record order and runs every
// later step of the chain from the first one that matches, so the chain is:
//
//   [front sources] -> old versions of the file, oldest first -> new file
//
// An old tree that lacks the file (it came in a later version) gets a front
// entry whose source is another file that tree has: its step makes the next
// entry's source, so whichever entry matches on a user's disk, the steps from
// there lead to the new file. A tree without any file leaves only a stored
// copy of the new file.
//
// The applier checks only what the last step makes. So where the chain's
// steps code larger than the new file itself (builds that differ almost
// everywhere), the steps before the last make any bytes of the size the next
// step expects (copied from their source: a command or two), and the last
// brings the new file whole, reading nothing of its source: the new file
// coded once for every old version, each version still recognised by its
// size and CRC, a file of no known version still refused.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "maker/encoder/delta_encoder.h"
#include "maker/format/script_writer.h"
#include "maker/trees/source_tree.h"

namespace ztx {

struct FilePlan {
  enum class Kind { kNothing, kStored, kDelta };
  Kind kind = Kind::kNothing;  // kNothing: every old tree has the new file as it is
  FileRecordSpec record;       // kDelta: every field but the time stamp and flags
  std::shared_ptr<const std::string> content;  // kStored: the new file's bytes
  // kDelta: where each version's step starts, in record order: the tree, the
  // file, and whether that is this file's own old version (or another file
  // that starts a tree that lacks it).
  struct Source {
    const SourceTree* tree;
    const TreeFile* file;
    bool own;
  };
  std::vector<Source> sources;
  // kDelta, for a file with twins: each version's streams, held once for all
  // of them (record.versions then hold none).
  std::vector<SharedStreams> shared_streams;
};

struct FileInputs {
  const std::vector<SourceTree>* olds;  // oldest first
  const SourceTree* new_tree;
  const TreeFile* file;  // of the new tree
  // A byte range that every version's CRC leaves out; length 0 for none.
  std::uint32_t exclude_offset = 0, exclude_length = 0;
  // Threads and progress for the steps' encoders.
  EncodeOptions encode;
  // Whether the record may take the whole-file chain where it codes smaller.
  bool whole_file_chains = false;
  // Whether each step may take ztx's cover coding where the LZMA body holds it
  // in fewer bytes (only an LZMA body may then carry the patch).
  bool cover_coding = false;
};

FilePlan PlanFile(const FileInputs& in);

// The plan for `twin`, a file of the new tree with the same bytes as the file
// of `plan` and, in every old tree, the same version or the same absence (see
// maker/trees/twin_files.h): the same steps, under its own names.
FilePlan PlanTwin(const FilePlan& plan, const TreeFile& twin);

// A file of a tree opened for reading; MakeError naming it when it cannot be.
std::ifstream OpenTreeFile(const std::filesystem::path& path);

// The MakeError for a tree's file whose size changed under us.
MakeError ChangedWhileMade(const std::filesystem::path& path);

// The bytes of a file of `size` bytes, read whole; MakeError naming it when it
// cannot be read or its size changed under us.
std::string ReadTreeFile(const std::filesystem::path& path, std::uint64_t size);

// The CRC of a whole file, read in pieces; MakeError naming it when it cannot
// be read or its size is not `size`.
std::uint32_t FileCrc(const std::filesystem::path& path, std::uint64_t size);

// The CRC register of `bytes` with [offset, offset + length) left out, as the
// applier computes it.
std::uint32_t CrcOf(const std::string& bytes, std::uint32_t offset = 0, std::uint32_t length = 0);

}  // namespace ztx
