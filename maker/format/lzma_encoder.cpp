#include "maker/format/lzma_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "LzmaEnc.h"

namespace ztx {
namespace {

void* Allocate(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc kAllocator = {Allocate, Free};

// The SDK's streams are C structs of function pointers; each of ours starts
// with one, so that the SDK's pointer is also a pointer to the whole.
struct Input {
  ISeqInStream stream;
  const std::vector<std::shared_ptr<const std::string>>* pieces;
  size_t piece = 0, offset = 0;  // where the next byte is
  // Reads from one piece at a time: the SDK asks again until a read gives 0.
  static SRes Read(void* p, void* buffer, size_t* size) {
    Input* in = static_cast<Input*>(p);
    while (in->piece < in->pieces->size() && in->offset == (*in->pieces)[in->piece]->size()) {
      ++in->piece;
      in->offset = 0;
    }
    if (in->piece == in->pieces->size()) {
      *size = 0;
      return SZ_OK;
    }
    const std::string& bytes = *(*in->pieces)[in->piece];
    *size = std::min(*size, bytes.size() - in->offset);
    std::copy_n(bytes.data() + in->offset, *size, static_cast<char*>(buffer));
    in->offset += *size;
    return SZ_OK;
  }
};

struct Output {
  ISeqOutStream stream;
  std::vector<std::uint8_t>* bytes;
  static size_t Write(void* p, const void* data, size_t size) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    static_cast<Output*>(p)->bytes->insert(static_cast<Output*>(p)->bytes->end(), b, b + size);
    return size;
  }
};

struct Progress {
  ICompressProgress progress;
  const LzmaProgress* told;
  static SRes Tell(void* p, UInt64 in_size, UInt64 /*out_size*/) {
    if (in_size != static_cast<UInt64>(-1)) (*static_cast<Progress*>(p)->told)(in_size);  // -1: not known
    return SZ_OK;
  }
};

}  // namespace

std::vector<std::uint8_t> LzmaBody(const SharedBytes& data, const LzmaSettings& settings,
                                   const LzmaProgress& progress) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 9;
  props.dictSize = static_cast<UInt32>(
      std::clamp<size_t>(data.size(), 4096, std::min(settings.dictionary, kMaxLzmaDictionary)));
  props.lc = settings.lc;
  props.lp = settings.lp;
  props.pb = settings.pb;
  props.fb = settings.nice_length;
  props.algo = 1;    // the optimal parse
  props.btMode = settings.hash_chain ? 0 : 1;
  props.numHashBytes = 4;
  props.writeEndMark = 0;  // the header says where the stream ends
  props.numThreads = 1;

  CLzmaEncHandle encoder = LzmaEnc_Create(&kAllocator);
  if (encoder == nullptr) throw std::runtime_error("LZMA encoder: out of memory");
  std::vector<std::uint8_t> out(kLzmaHeaderSize);
  SizeT properties_size = LZMA_PROPS_SIZE;
  SRes result = LzmaEnc_SetProps(encoder, &props);
  if (result == SZ_OK) result = LzmaEnc_WriteProperties(encoder, out.data(), &properties_size);
  if (result == SZ_OK) {
    Input in{{&Input::Read}, &data.pieces()};
    Output sink{{&Output::Write}, &out};
    Progress told{{&Progress::Tell}, &progress};
    result = LzmaEnc_Encode(encoder, &sink.stream, &in.stream, progress ? &told.progress : nullptr, &kAllocator,
                            &kAllocator);
  }
  LzmaEnc_Destroy(encoder, &kAllocator, &kAllocator);
  if (result != SZ_OK) throw std::runtime_error("LZMA encoder failed (" + std::to_string(result) + ")");
  for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<std::uint8_t>(std::uint64_t{data.size()} >> (8 * i));
  return out;
}

}  // namespace ztx
