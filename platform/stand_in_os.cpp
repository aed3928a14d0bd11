/*
 * Registry calls go to the in-memory registry once registry() has been called, and to the backend
 * before that. A folder uses its set value unless that value is empty. After RefuseNextStart,
 * delayed moves and profile writes fail without reaching the backend.
 */
#include "platform/stand_in_os.h"

namespace ztx {

bool StandInOs::RegOpenKey(std::uint32_t root, const std::string& sub_key, RegAccess access, RegKey* key) {
  return own_registry_ ? registry_.Open(root, sub_key, access, key) : backend_.RegOpenKey(root, sub_key, access, key);
}

bool StandInOs::RegQueryValue(RegKey key, const std::string& name, std::uint32_t capacity, std::string* data) {
  return own_registry_ ? registry_.Query(key, name, capacity, data) : backend_.RegQueryValue(key, name, capacity, data);
}

bool StandInOs::RegSetValue(RegKey key, const std::string& name, std::uint32_t type, const std::string& data) {
  return own_registry_ ? registry_.Set(key, name, type, data) : backend_.RegSetValue(key, name, type, data);
}

void StandInOs::RegCloseKey(RegKey key) {
  // The choice is made on each call, so a key opened before registry() was first called is then
  // closed on registry_, not on the backend.
  if (own_registry_) {
    registry_.Close(key);
  } else {
    backend_.RegCloseKey(key);
  }
}

// An empty string counts as not set, so setting "" brings back the backend's folder.
std::string StandInOs::WindowsFolder() { return windows_folder_.empty() ? backend_.WindowsFolder() : windows_folder_; }

std::string StandInOs::SystemFolder() { return system_folder_.empty() ? backend_.SystemFolder() : system_folder_; }

bool StandInOs::DelayedMove(const std::string& from, const std::string& to) {
  // The backend is not called while refusing, so it queues nothing for the next start.
  return !refuse_next_start_ && backend_.DelayedMove(from, to);
}

bool StandInOs::WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                                   const std::string& file) {
  return !refuse_next_start_ && backend_.WriteProfileString(section, key, value, file);
}

}  // namespace ztx
