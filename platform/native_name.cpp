/*
 * Converts a UTF-8 name to Big5, or keeps a non-UTF-8 name that already has Big5's form.
 */
#include "platform/native_name.h"

#include "platform/big5.h"
#include "platform/text_codec.h"

namespace ztx {

bool NativeNameToBig5(const std::string& native, std::string* big5) {
  if (IsUtf8(native)) return Utf8ToBig5(native, big5);
  if (!IsBig5Text(native)) return false;
  *big5 = native;
  return true;
}

}  // namespace ztx
