// The state of one applier process: what the program knows about itself, its
// patch, and the record being worked on. Owned by the program's main routine and
// passed down to every pass, so that tests are independent of each other.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/author_link.h"
#include "core/file_layer.h"
#include "core/messages.h"
#include "core/names.h"
#include "core/patch_script.h"
#include "core/script_format.h"
#include "core/ui_hooks.h"

namespace ztx {

class ScriptUnpacker;

// The 78-byte header at the start of the appended patch data.
struct PatchHeader {
  static constexpr std::uint32_t kSize = 78;
  static constexpr std::uint8_t kBodyCompressed = 0x01;  // bit of header_flags: raw DEFLATE
  static constexpr std::uint8_t kBodyLzma = 0x02;        // the same, LZMA (patches of ours only)

  std::array<std::uint8_t, kSize> bytes{};
  std::uint8_t header_flags = 0;              // offset 9
  std::uint16_t skipped_text_length = 0;      // offset 74
  std::uint16_t description_length = 0;       // offset 76
};

// One row per location entry: where its record group starts and the folder
// that its records apply to.
struct LocationRow {
  std::uint32_t group_position = 0;
  std::string folder;  // kept as obtained: relative or absolute, trailing '\' or not
  std::string backup_folder;  // of its group, known once the groups are checked
};

struct LocationTable {
  std::array<LocationRow, kMaxLocations> rows;
  int last_row = -1;  // rows 0..last_row are filled
};

// What the commit pass did for one file record, so that a rollback undoes
// exactly that and never touches a copy an earlier apply left behind.
struct CommitRecord {
  int group = 0;            // the row of its group
  bool moved_old = false;   // the old file went to the backup folder
  bool placed_new = false;  // the staged file went to the target path
};

// A folder lock this program holds, under one of the folder's keys.
struct FolderLock {
  std::string key;
  std::unique_ptr<HeldLock> lock;
  // Files of the folder wait for the next start of Windows: the lock stays
  // until the program ends, and no later apply of it queues them again.
  bool waiting = false;
};

struct Session {
  Session(Os& os, UiHooks& ui_hooks);

  FileLayer files;
  UiHooks& ui;
  MessageNames names;  // program path, current file name, current target folder

  // The patch is the running program itself (the applier): its file is opened
  // by the name the system knows it by; names.program_path only shows it.
  bool patch_is_own_program = false;
  // Set by the container opener; the program's own file stays open to the end.
  ScopedFile container_file;
  std::uint32_t data_end = 0;  // where the patch data ends: the file's end, or a signature
  PatchHeader header;
  PatchScript script;
  std::uint32_t location_block_start = 0;
  std::string description;  // Big5, 0x01 for each line break
  AuthorLink link;          // the author's, when the patch has one

  // The folder the user named: command line, folder chooser or target box.
  std::string requested_target = ".";
  LocationTable locations;

  // The record passes.
  RecordState record;
  std::string backup_folder;  // of the group being walked
  std::array<std::string, kMaxLocations> staging_folders;  // per row; empty until made
  // Which of the two chain file names the next chain step writes; flips at
  // every step, for the whole run of the program.
  bool chain_file_toggle = false;

  // The file records (kinds 1 to 3) in script order: whether the staging pass
  // left a new file for it (kStaged), one byte each. The later passes go by
  // this, never by whether a file of the name seems to be in the staging
  // folder. (A string: the applier has its appending code already.)
  static constexpr char kStaged = 1;
  std::string staged;
  bool Staged(size_t index) const { return index < staged.size() && staged[index] == kStaged; }
  // The file records (kinds 1 to 3) the commit pass has passed, in script order.
  std::vector<CommitRecord> committed;
  // The folders this apply made outside its staging folders, in the order
  // made: a failed apply removes them again, as far as they are empty.
  std::vector<std::string> created_folders;

  // What the look for obstacles learnt of folders during this apply, so that
  // each folder is asked about once.
  struct FolderFacts {
    NameKeys folders;   // there, and folders
    NameKeys missing;   // not there: the apply makes them, and those below
    NameKeys writable;  // the user may make files in them
    std::string current_folder;  // of the process, for the full length of relative paths
  } folder_facts;

  // The line of ours that follows the message of the failure that ends the
  // apply, where the table's text alone would mislead: the file or folder,
  // and the system's reason. The first failure's stands.
  std::string failure_reason;
  // Whether paths longer than Windows takes stop an apply before it changes
  // anything. A proof on copies in a temporary folder does not stand where
  // the program is installed, and turns it off.
  bool windows_path_limit = true;

  // The folder locks this program holds: an apply's until it ends, and those
  // of folders whose files wait for the next start of Windows.
  std::vector<FolderLock> folder_locks;
  // The target paths of the files that wait for the next start of Windows,
  // as the log shows them.
  std::vector<std::string> waiting_files;

  // Unpacks the body beside the passes (core/script_unpacker.h); null once
  // none does. Last: it goes first, and its thread ends before anything it uses.
  std::unique_ptr<ScriptUnpacker> unpacker;
  ~Session();
};

}  // namespace ztx
