#include "core/lzma_decoder.h"

#include <algorithm>
#include <cstdlib>

#include "LzmaDec.h"
#include "core/little_endian.h"
#include "platform/large_buffer.h"

namespace ztx {
namespace {

void* Allocate(void*, std::size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc kAllocator = {Allocate, Free};

// The most one call produces: readers waiting for the script get its bytes in
// steps of this, not a whole window at a time. A small patch's file is then
// rebuilt while its record unpacks, as a large one's is.
constexpr SizeT kMaxStep = 64 * 1024;

}  // namespace

// The SDK's state with a window of our own (its "dictionary interface"): the
// decoder writes straight into it and the bytes are taken from there.
struct LzmaDecoder::State {
  CLzmaDec dec;
  bool probs_allocated = false;
  Byte* window = nullptr;
  ~State() {
    if (probs_allocated) LzmaDec_FreeProbs(&dec, &kAllocator);
    std::free(window);
  }
};

bool ParseLzmaHeader(const std::uint8_t* bytes, LzmaHeader* header) {
  header->properties = bytes[0];
  header->dictionary_size = static_cast<std::uint32_t>(LittleEndian(bytes + 1, 4));
  header->unpacked_size = LittleEndian(bytes + 5, 8);
  const unsigned lc = header->properties % 9;
  const unsigned lp = header->properties / 9 % 5;
  const unsigned pb = header->properties / 45;
  return pb <= 4 && lc + lp <= 4 && header->dictionary_size <= kMaxLzmaDictionary &&
         header->unpacked_size != ~std::uint64_t{0};
}

LzmaDecoder::LzmaDecoder() : state_(std::make_unique<State>()) { LzmaDec_Construct(&state_->dec); }

LzmaDecoder::~LzmaDecoder() = default;

LzmaDecoder::Status LzmaDecoder::Start(const LzmaHeader& header) {
  Byte properties[LZMA_PROPS_SIZE] = {header.properties};
  for (int i = 0; i < 4; ++i) properties[1 + i] = static_cast<Byte>(header.dictionary_size >> (8 * i));
  CLzmaDec& dec = state_->dec;
  if (LzmaDec_AllocateProbs(&dec, properties, LZMA_PROPS_SIZE, &kAllocator) != SZ_OK) return Status::kNoMemory;
  state_->probs_allocated = true;
  // A match never reaches further back than the bytes produced so far, so a
  // window of the unpacked size serves a smaller script whatever dictionary
  // its header names (the SDK raises one below 4 KiB to 4 KiB).
  const std::uint64_t window = header.unpacked_size < dec.prop.dicSize ? header.unpacked_size : dec.prop.dicSize;
  dec.dicBufSize = static_cast<SizeT>(window > 0 ? window : 1);
  state_->window = AllocateLargeBuffer(dec.dicBufSize).release();
  if (state_->window == nullptr) return Status::kNoMemory;
  dec.dic = state_->window;
  LzmaDec_Init(&dec);
  unpacked_size_ = header.unpacked_size;
  produced_ = 0;
  return Status::kMore;
}

LzmaDecoder::Status LzmaDecoder::Decode(const std::uint8_t* in, std::size_t* in_size,
                                        const std::uint8_t** out, std::size_t* out_size) {
  CLzmaDec& dec = state_->dec;
  if (dec.dicPos == dec.dicBufSize) dec.dicPos = 0;  // the window wraps around
  const SizeT start = dec.dicPos;
  const std::uint64_t left = unpacked_size_ - produced_;
  const SizeT room = std::min<SizeT>(dec.dicBufSize - start, kMaxStep);
  // The declared size ends inside this step: the stream must end there too
  // (LZMA_FINISH_END refuses one that runs on).
  const bool last = left <= room;
  const SizeT limit = start + (last ? static_cast<SizeT>(left) : room);
  SizeT consumed = *in_size;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  const SRes result = LzmaDec_DecodeToDic(&dec, limit, in, &consumed, last ? LZMA_FINISH_END : LZMA_FINISH_ANY,
                                          &status);
  *in_size = consumed;
  *out = dec.dic + start;
  *out_size = dec.dicPos - start;
  produced_ += *out_size;
  if (result != SZ_OK) return Status::kDamaged;
  const bool ended = status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
  if (ended && produced_ == unpacked_size_) return Status::kFinished;
  if (status == LZMA_STATUS_FINISHED_WITH_MARK) return Status::kDamaged;  // an end marker too early
  return Status::kMore;
}

}  // namespace ztx
