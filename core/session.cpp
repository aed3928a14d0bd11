#include "core/session.h"

#include "core/script_unpacker.h"

namespace ztx {

// Here, where the unpacker's type is complete.
Session::Session(Os& os, UiHooks& ui_hooks) : files(os), ui(ui_hooks), script(files) {}

Session::~Session() = default;

}  // namespace ztx
