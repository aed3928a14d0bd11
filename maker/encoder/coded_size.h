// What bytes cost once the LZMA body codes them, estimated fast: raw LZMA1
// through liblzma with the body's nice length but a match finder that
// searches less deep (a few per cent larger than the body, several times
// faster). The encoder ranks its candidates and fits its prices by it; the
// body itself is coded by maker/body/strongest_body.h.
#pragma once

#include <cstddef>
#include <string>

namespace ztx {

size_t LzmaEstimate(const std::string& data);

}  // namespace ztx
