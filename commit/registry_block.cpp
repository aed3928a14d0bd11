#include "commit/registry_block.h"

#include "commit/location.h"
#include "engine/stream_reader.h"

namespace ztx {
namespace {

// The block's fields, one reader bounded by BlockLength.
class BlockReader {
 public:
  explicit BlockReader(Session& s) : in_(s.script, s.record.block_offset, s.record.block_length, 1024) {}
  bool U8(std::uint8_t* v) { return in_.ReadByte(v); }
  bool U32(std::uint32_t* v) {
    std::uint8_t b[4];
    if (!in_.Read(b, 4)) return false;
    *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
  }
  bool String(std::string* text) {
    std::uint8_t length = 0;
    if (!U8(&length)) return false;
    text->resize(length);
    return in_.Read(reinterpret_cast<std::uint8_t*>(text->data()), length);
  }
  bool Bytes(std::string* data, std::uint32_t count) {
    data->resize(count);
    return in_.Read(reinterpret_cast<std::uint8_t*>(data->data()), count);
  }

 private:
  ScriptRangeReader in_;
};

// Notes every part; with an Os, asks it each question the registry pass asks.
class BlockRecorder final : public RegistryBlockVisitor {
 public:
  BlockRecorder(Os* os, RegistryBlockContents* contents) : os_(os), out_(*contents) {}

  MessageId Check(std::uint32_t root, const std::string& sub_key, const std::string& value_name) override {
    out_.check_root = root;
    out_.check_sub_key = sub_key;
    out_.check_value = value_name;
    if (os_) out_.check_result = ReadInstallPath(*os_, root, sub_key, value_name, kMaxValueData, &out_.install_path);
    return out_.check_result;
  }
  MessageId OpenKey(std::uint32_t root, const std::string& sub_key) override {
    RegistryOperation op;
    op.open = true;
    op.root = root_ = root;
    op.sub_key = sub_key_ = sub_key;
    opened_ = true;
    RegKey key = 0;
    if (os_) {
      if (os_->RegOpenKey(root, sub_key, RegAccess::kAll, &key)) {
        os_->RegCloseKey(key);
      } else {
        op.result = msg::kRegistryFailed;
      }
    }
    out_.operations.push_back(op);
    return op.result;
  }
  MessageId SetValue(const std::string& name, std::uint32_t type, const std::string& data) override {
    RegistryOperation op;
    op.root = root_;
    op.sub_key = sub_key_;
    op.name = name;
    op.type = type;
    op.data = data;
    if (os_ && !opened_) op.result = msg::kRegistryFailed;  // no key was opened for writing
    out_.operations.push_back(op);
    return op.result;
  }

 private:
  Os* os_;
  RegistryBlockContents& out_;
  bool opened_ = false;
  std::uint32_t root_ = 0;
  std::string sub_key_;
};

}  // namespace

MessageId ReadRegistryBlock(Session& s, Os* os, RegistryBlockContents* contents) {
  *contents = RegistryBlockContents{};
  BlockRecorder recorder(os, contents);
  return WalkRegistryBlock(s, recorder);
}

MessageId WalkRegistryBlock(Session& s, RegistryBlockVisitor& visitor) {
  BlockReader in(s);
  std::uint32_t check_root = 0, reserved32 = 0;
  std::uint8_t reserved8 = 0;
  std::string check_sub_key, check_value;
  if (!in.U32(&check_root) || !in.String(&check_sub_key) || !in.String(&check_value) ||
      !in.U32(&reserved32) || !in.U8(&reserved8)) {
    return msg::kPatchDamaged;
  }
  if (MessageId r = visitor.Check(check_root, check_sub_key, check_value)) return r;
  for (;;) {
    std::uint8_t code = 0;
    if (!in.U8(&code)) return msg::kPatchDamaged;
    if (code == 0) return msg::kOk;
    if (code == 1) {
      std::uint32_t root = 0;
      std::string sub_key;
      if (!in.U32(&root) || !in.String(&sub_key)) return msg::kPatchDamaged;
      if (MessageId r = visitor.OpenKey(root, sub_key)) return r;
    } else if (code == 2) {
      std::string name, data;
      std::uint32_t type = 0, length = 0;
      if (!in.String(&name) || !in.U32(&type) || !in.U32(&length)) return msg::kPatchDamaged;
      if (length > kMaxValueData || !in.Bytes(&data, length)) return msg::kPatchDamaged;
      if (MessageId r = visitor.SetValue(name, type, data)) return r;
    }
    // Any other code stands alone and is passed over.
  }
}

}  // namespace ztx
