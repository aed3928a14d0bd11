#include "core/crc32.h"

#ifdef ZTX_CRC_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <vector>

namespace ztx {
namespace {

constexpr std::uint32_t kPiece = 64 * 1024;

#ifndef ZTX_CRC_LIBDEFLATE
// The Windows builds compute the CRC here, four bytes a step ("slicing by
// four"). Table 0 is the byte step of the register: table[0][b] is the register
// 0 ... 0 b after eight shifts. Table k is table 0 followed by k more zero
// bytes, so one step over a 32-bit word XORed into the register is four
// lookups, one per byte, each carrying its byte the remaining distance. The
// 4 KB of tables are built when the program starts, in memory the program
// file does not carry: every patch download is 4 KB smaller for it.
struct CrcTables {
  std::uint32_t step[4][256];
};

const CrcTables* crc;

void FillCrcTables(CrcTables& t) {
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t reg = b;
    for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
    t.step[0][b] = reg;
  }
  for (int k = 1; k < 4; ++k) {
    for (int b = 0; b < 256; ++b) t.step[k][b] = (t.step[k - 1][b] >> 8) ^ t.step[0][t.step[k - 1][b] & 0xFF];
  }
}

// Before main, so before any thread of the program can ask for a CRC.
// (On the heap: the compiler would place a zero-filled table in the file.)
const struct CrcTablesBuilder {
  CrcTablesBuilder() {
    auto* tables = new CrcTables;
    FillCrcTables(*tables);
    crc = tables;
  }
} build_crc_tables;


std::uint32_t TableCrc(std::uint32_t reg, const std::uint8_t* p, std::size_t count) {
  for (; count >= 4; p += 4, count -= 4) {
    reg ^= p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    reg = crc->step[3][reg & 0xFF] ^ crc->step[2][(reg >> 8) & 0xFF] ^ crc->step[1][(reg >> 16) & 0xFF] ^
          crc->step[0][reg >> 24];
  }
  for (; count > 0; ++p, --count) reg = crc->step[0][(reg ^ *p) & 0xFF] ^ (reg >> 8);
  return reg;
}
#endif

}  // namespace

std::uint32_t Crc32Update(std::uint32_t reg, const void* bytes, std::uint32_t count) {
  if (count == 0) return reg;
#ifdef ZTX_CRC_LIBDEFLATE
  // libdeflate computes the common CRC-32, the complement of the register.
  return ~libdeflate_crc32(~reg, bytes, count);
#else
  return TableCrc(reg, static_cast<const std::uint8_t*>(bytes), count);
#endif
}

std::uint32_t RangeCrc(FileLayer& files, FileHandle file, std::uint32_t start, std::uint32_t end,
                       std::uint32_t reg) {
  if (start >= end || !files.SeekTo(file, start)) return reg;
  std::vector<std::uint8_t> buffer(std::min(kPiece, end - start));
  for (std::uint32_t at = start; at < end;) {
    const std::uint32_t n = std::min<std::uint32_t>(kPiece, end - at);
    if (!files.ReadBytes(file, buffer.data(), n)) break;
    reg = Crc32Update(reg, buffer.data(), n);
    at += n;
  }
  return reg;
}

std::uint32_t FileCrc(FileLayer& files, FileHandle file, std::uint32_t exclude_offset,
                      std::uint32_t exclude_length) {
  const std::uint32_t size = files.FileSize(file);
  if (exclude_length == 0) return RangeCrc(files, file, 0, size, kCrcInitial);
  // Both ranges are clipped to the file; a range that would wrap past 4 GiB
  // leaves nothing behind it.
  const std::uint64_t resume = std::uint64_t{exclude_offset} + exclude_length;
  const std::uint32_t reg = RangeCrc(files, file, 0, std::min(exclude_offset, size), kCrcInitial);
  if (resume >= size) return reg;
  return RangeCrc(files, file, static_cast<std::uint32_t>(resume), size, reg);
}

}  // namespace ztx

#ifndef ZTX_CRC_LIBDEFLATE
// zlib's two checksums, for the Windows builds. The inflater refers to them for
// the zlib and gzip wrappers, which a patch body never has (it is raw DEFLATE);
// defined here, in an object every build links, they keep zlib's own versions
// and their 10 KB of tables out of the applier. They compute what zlib's do,
// for any caller.
extern "C" {

uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  if (buf == nullptr) return 0;
  return ~ztx::TableCrc(~static_cast<std::uint32_t>(crc), buf, len) & 0xFFFFFFFFu;
}

uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len) {
  if (buf == nullptr) return 1;
  constexpr std::uint32_t kBase = 65521;  // the largest prime below 2^16
  constexpr uInt kRun = 5552;             // sums of this many bytes cannot pass 2^32
  std::uint32_t a = adler & 0xFFFF, b = (adler >> 16) & 0xFFFF;
  while (len > 0) {
    const uInt n = std::min(len, kRun);
    for (uInt i = 0; i < n; ++i) {
      a += buf[i];
      b += a;
    }
    a %= kBase;
    b %= kBase;
    buf += n;
    len -= n;
  }
  return (b << 16) | a;
}

}  // extern "C"
#endif
