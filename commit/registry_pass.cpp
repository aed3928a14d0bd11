#include "commit/registry_pass.h"

#include "commit/location.h"
#include "commit/registry_block.h"

namespace ztx {
namespace {

// Writes what the block says. Values are written only into keys the block
// opened for writing; the check key was opened for reading and is not one of
// them.
class RegistryWriter final : public RegistryBlockVisitor {
 public:
  explicit RegistryWriter(Os& os) : os_(os) {}
  ~RegistryWriter() override { Reset(0); }

  MessageId Check(std::uint32_t root, const std::string& sub_key, const std::string& value_name) override {
    std::string path;
    return ReadInstallPath(os_, root, sub_key, value_name, kMaxValueData, &path);
  }
  MessageId OpenKey(std::uint32_t root, const std::string& sub_key) override {
    RegKey opened = 0;
    if (!os_.RegOpenKey(root, sub_key, RegAccess::kAll, &opened)) return msg::kRegistryFailed;
    Reset(opened);
    return msg::kOk;
  }
  MessageId SetValue(const std::string& name, std::uint32_t type, const std::string& data) override {
    if (key_ == 0 || !os_.RegSetValue(key_, name, type, data)) return msg::kRegistryFailed;
    return msg::kOk;
  }

 private:
  void Reset(RegKey key) {
    if (key_ != 0) os_.RegCloseKey(key_);
    key_ = key;
  }
  Os& os_;
  RegKey key_ = 0;  // the key that SetValue writes to
};

}  // namespace

MessageId RegistryRecordHandler(Session& s, int group, RecordKind kind) {
  if (kind != RecordKind::kRegistry) return msg::kOk;
  RegistryWriter writer(s.files.os());
  return WalkRegistryBlock(s, writer);
}

}  // namespace ztx
