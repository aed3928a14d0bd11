// The registry block of a RegistryRecord, read field by field and handed to a
// visitor: the registry pass writes what it is told, a dry run checks it
// without writing, `ztx info` shows it. One reader, so that all three see the
// same operations in the same order and fail at the same field.
//
// RegistryBlock: u32 CheckRoot, string CheckSubKey, string CheckValueName, u32
// and u8 reserved, then operations, each a code byte:
//   0 End; 1 OpenKey (u32 root, string sub-key); 2 SetValue (string name, u32
//   type, u32 length, that many data bytes); 3..255 nothing.
// Reads never go beyond the record's BlockLength.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/session.h"

namespace ztx {

// The largest SetValue data a block may carry.
constexpr std::uint32_t kMaxValueData = 1001;

class RegistryBlockVisitor {
 public:
  virtual ~RegistryBlockVisitor() = default;
  // The install-path check: root\sub_key must hold a non-empty `value_name`.
  virtual MessageId Check(std::uint32_t root, const std::string& sub_key, const std::string& value_name) = 0;
  // An existing key to open for the values that follow.
  virtual MessageId OpenKey(std::uint32_t root, const std::string& sub_key) = 0;
  // A value to write into the key opened last.
  virtual MessageId SetValue(const std::string& name, std::uint32_t type, const std::string& data) = 0;
};

// Reads the block of the RegistryRecord just read (session.record) and calls
// the visitor for each part, stopping at its first non-zero answer. 0 at End;
// 1 when a field cannot be read or a value is longer than 1001 bytes; or the
// visitor's answer.
MessageId WalkRegistryBlock(Session& session, RegistryBlockVisitor& visitor);

// One operation of a block as read: a key opened, or a value set in the key
// opened last (whose root and sub-key it repeats).
struct RegistryOperation {
  bool open = false;
  std::uint32_t root = 0;
  std::string sub_key;
  std::string name;  // a set's value name
  std::uint32_t type = 0;
  std::string data;
  MessageId result = msg::kOk;  // what asking the registry about it gave
};

struct RegistryBlockContents {
  std::uint32_t check_root = 0;
  std::string check_sub_key, check_value;
  std::string install_path;  // what the check found, when the registry was asked
  MessageId check_result = msg::kOk;
  std::vector<RegistryOperation> operations;
};

// Reads the block of the RegistryRecord just read into `contents`. With `os`,
// asks it what the registry pass would ask, writing nothing: whether the
// install path is there and not empty, whether each key is there and opens for
// writing, whether a value comes after a key. 0, or what the registry pass
// would end the record with (1, 40, 41); `contents` holds what came before.
MessageId ReadRegistryBlock(Session& session, Os* os, RegistryBlockContents* contents);

}  // namespace ztx
