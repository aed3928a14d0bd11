// A file name as the system lists it (UTF-8 on Linux, UTF-16 turned into UTF-8
// on Windows) in the Big5 a patch names it with.
#pragma once

#include <string>

namespace ztx {

// A name from the file system (one element) in Big5: UTF-8 converted; a name
// that is not UTF-8 but is Big5 taken as it is, as a folder unpacked from a
// Big5 archive holds it on Linux. False when it is neither, or has a character
// that Big5 cannot hold.
bool NativeNameToBig5(const std::string& native, std::string* big5);

}  // namespace ztx
